/*
 * Refreshes the desk menu cache from an idle client and makes menu items for desk sections. The
 * refresher owns the idle client, whose callback runs the given function while the connection is
 * there and connected.
 */
#include "ui/deskmenubuild.h"

#include "core/idle.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/idleblocker.h"

namespace ui {

TIdleDeskMenuCacheRefresher::TIdleDeskMenuCacheRefresher(TDravoConnection& connection, std::function<void()> refresh,
                                                         std::uint32_t periodMs)
    : connection_(&connection), refresh_(std::move(refresh)) {
  idle_ = std::make_unique<core::tIdleClient>([this] {
    // Runs without a live connection are skipped and not counted in refreshes_.
    if (!connection_.Get() || !connection_.Get()->Connected()) return;
    ++refreshes_;
    if (refresh_) refresh_();
  });
  new core::thIdleClient_TimeOut(idle_.get(), periodMs);  // hangs on the client, freed with it
  BlockWhileAsyncRequest(*idle_, connection);
}

TIdleDeskMenuCacheRefresher::~TIdleDeskMenuCacheRefresher() = default;

std::unique_ptr<TMenuItemComponent> BuildDeskMenu(TDravoConnection& /*connection*/, const std::string& title,
                                                  int section) {
  // The section number goes into the component name, so section 3 becomes DeskMenu_3.
  auto item = std::make_unique<TMenuItemComponent>("DeskMenu_" + std::to_string(section));
  item->Caption = title;
  return item;
}

}  // namespace ui
