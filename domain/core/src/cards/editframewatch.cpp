/*
 * Keeps track of the input control an edit frame currently uses and reports each change to a
 * callback as a pair of new and previous control. The state is a chain: the frame supplies a
 * controller, the controller supplies a control, and the watcher subscribes to events at each
 * link. A frame reset re-enters the chain at the controller, while a new-control event re-enters
 * it at the control. Destruction events drop the stored pointer for the link that is going away.
 */
#include "qel/core/editframewatch.h"

#include "ui/components.h"
#include "ui/objectchoice.h"

namespace qel {

THDBEditFrameControlWatcher::THDBEditFrameControlWatcher(core::TWBaseClass& owner, ui::TDBEditFrame& frame,
                                                         TEditFrameControlCallback callback)
    : frame_(&frame), callback_(std::move(callback)) {
  core::CloseSelf(this, &owner);
  core::CloseSelf(this, &frame);
  core::InstallEventHandler(&frame, ui::evEditFrameResetControl,
                            core::EventMethod(this, &THDBEditFrameControlWatcher::OnFrameReset));
  // Picks up whatever the frame already has, so the callback can run before the constructor
  // returns.
  TakeController(frame.InputController());
}

THDBEditFrameControlWatcher::~THDBEditFrameControlWatcher() {
  if (ui::TDBEditFrame* frame = frame_.Get())
    core::RemoveEventHandler(frame, ui::evEditFrameResetControl,
                             core::EventMethod(this, &THDBEditFrameControlWatcher::OnFrameReset));
  // Reuses the normal release path, so a control still held is reported once more as (nullptr,
  // control) during destruction.
  TakeController(nullptr);
}

void THDBEditFrameControlWatcher::TakeController(ui::TDBInputController* controller) {
  ui::TDBInputController* current = controller_.Get();
  if (controller != current) {
    if (current) {
      core::RemoveEventHandler(current, ui::evInputControllerNewControl,
                               core::EventMethod(this, &THDBEditFrameControlWatcher::OnNewControl));
      core::RemoveEventHandler(current, core::evObjectDestroying,
                               core::EventMethod(this, &THDBEditFrameControlWatcher::OnControllerDestroyed));
    }
    // Stored before subscribing, after the old controller has lost both handlers; at most one
    // controller is subscribed at a time.
    controller_ = controller;
    if (controller) {
      core::InstallEventHandler(controller, ui::evInputControllerNewControl,
                                core::EventMethod(this, &THDBEditFrameControlWatcher::OnNewControl));
      core::InstallEventHandler(controller, core::evObjectDestroying,
                                core::EventMethod(this, &THDBEditFrameControlWatcher::OnControllerDestroyed));
    }
  }
  // Runs even when the controller is unchanged, because the same controller may by now hold a
  // different control.
  TakeControl(controller ? controller->Control() : nullptr);
}

void THDBEditFrameControlWatcher::TakeControl(ui::TComponent* control) {
  ui::TComponent* current = control_.Get();
  // Stops a repeated report when several events lead to the same control.
  if (control == current) return;
  if (current)
    core::RemoveEventHandler(current, core::evObjectDestroying,
                             core::EventMethod(this, &THDBEditFrameControlWatcher::OnControlDestroyed));
  control_ = control;
  if (control)
    core::InstallEventHandler(control, core::evObjectDestroying,
                              core::EventMethod(this, &THDBEditFrameControlWatcher::OnControlDestroyed));
  if (callback_) callback_(control, current);
}

void THDBEditFrameControlWatcher::OnFrameReset(core::TComEvent& event) {
  core::PassEvent(event);
  if (ui::TDBEditFrame* frame = frame_.Get()) TakeController(frame->InputController());
}

void THDBEditFrameControlWatcher::OnNewControl(core::TComEvent& event) {
  core::PassEvent(event);
  TakeControl(static_cast<ui::TComponent*>(event.Data));
}

void THDBEditFrameControlWatcher::OnControllerDestroyed(core::TComEvent& event) {
  core::PassEvent(event);
  // Clearing directly bypasses TakeController, which would try to unsubscribe from the controller
  // being destroyed.
  controller_.Clear();
  TakeControl(nullptr);
}

void THDBEditFrameControlWatcher::OnControlDestroyed(core::TComEvent& event) {
  core::PassEvent(event);
  // The old pointer is kept for the callback, which receives a control already in destruction and
  // can use it to recognise which one went.
  ui::TComponent* old = control_.Get();
  control_.Clear();
  if (callback_) callback_(nullptr, old);
}

}  // namespace qel
