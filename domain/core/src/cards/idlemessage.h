// A message shown once at the next idle moment: the card that raised it has finished
// opening by then. Hangs on its owner (freed with it) and frees itself once shown; held back
// while the connection runs an asynchronous request.
//
//   new qel::TIdleMessage(ui::Application(), text, &connection);
#pragma once

#include <memory>
#include <string>

#include "core/idle.h"
#include "core/wbase.h"

namespace ui {
class TDravoConnection;
}

namespace qel {

class TIdleMessage : public core::TWBaseClass {
 public:
  TIdleMessage(core::TWBaseClass& owner, std::string text, ui::TDravoConnection* connection = nullptr);
  ~TIdleMessage() override;
  const char* ClassName() const override { return "TIdleMessage"; }
  const std::string& Text() const { return text_; }
  // True while a message of that text waits to be shown.
  static bool IsPending(const std::string& text);

 private:
  void OnIdle();
  std::string text_;
  std::unique_ptr<core::tIdleClient> client_;
};

}  // namespace qel
