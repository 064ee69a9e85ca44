// The desk menu of the main window: one toolbar item per desk-menu section, titled as the
// program asks, and the idle refresher that keeps the connection's desk-menu cache fresh.
// The dictionary holds no desk-menu section table yet, so a section's item has no entries
// and the refresher runs the refresh it is given (none by default).
//
//   auto item = ui::BuildDeskMenu(connection, "&Регламентные работы", 4);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/saferef.h"
#include "core/wbase.h"

namespace core {
class tIdleClient;
}

namespace ui {

class TDravoConnection;
class TMenuItemComponent;

// Refreshes the desk-menu cache of a connection at idle time, at most once per period, and
// not while the connection runs an asynchronous request. Stops when the connection goes.
class TIdleDeskMenuCacheRefresher : public core::TWBaseClass {
 public:
  TIdleDeskMenuCacheRefresher(TDravoConnection& connection, std::function<void()> refresh,
                              std::uint32_t periodMs = 60000);
  ~TIdleDeskMenuCacheRefresher() override;
  const char* ClassName() const override { return "TIdleDeskMenuCacheRefresher"; }
  int Refreshes() const { return refreshes_; }

 private:
  core::TSafeRef<TDravoConnection> connection_;
  std::function<void()> refresh_;
  std::unique_ptr<core::tIdleClient> idle_;
  int refreshes_ = 0;
};

// The toolbar item of one desk-menu section ("DeskMenu_<section>", captioned title).
std::unique_ptr<TMenuItemComponent> BuildDeskMenu(TDravoConnection& connection, const std::string& title,
                                                  int section);

}  // namespace ui
