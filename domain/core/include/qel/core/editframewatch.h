// THDBEditFrameControlWatcher follows the control a person types into in an edit frame:
// the frame's current input controller (made anew at each reset of the frame) and that
// controller's current control. Whenever the control changes the callback hears the new
// and the old one; a controller or control that is destroyed leaves none, and the
// watcher's own end reports none a last time.
//
//   new qel::THDBEditFrameControlWatcher(handler, *frame, [](ui::TComponent* now, ui::TComponent* before) { ... });
#pragma once

#include <functional>

#include "core/events.h"
#include "core/saferef.h"
#include "core/wbase.h"

namespace ui {
class TComponent;
class TDBEditFrame;
class TDBInputController;
}  // namespace ui

namespace qel {

using TEditFrameControlCallback = std::function<void(ui::TComponent* newControl, ui::TComponent* oldControl)>;

// Freed with the owner or the frame.
class THDBEditFrameControlWatcher : public core::TWBaseClass {
 public:
  THDBEditFrameControlWatcher(core::TWBaseClass& owner, ui::TDBEditFrame& frame, TEditFrameControlCallback callback);
  ~THDBEditFrameControlWatcher() override;
  const char* ClassName() const override { return "THDBEditFrameControlWatcher"; }
  ui::TComponent* Control() const { return control_.Get(); }

 private:
  void TakeController(ui::TDBInputController* controller);
  void TakeControl(ui::TComponent* control);
  void OnFrameReset(core::TComEvent& event);
  void OnNewControl(core::TComEvent& event);
  void OnControllerDestroyed(core::TComEvent& event);
  void OnControlDestroyed(core::TComEvent& event);

  core::TSafeRef<ui::TDBEditFrame> frame_;
  core::TSafeRef<ui::TDBInputController> controller_;
  core::TSafeRef<ui::TComponent> control_;
  TEditFrameControlCallback callback_;
};

}  // namespace qel
