// A card handler that shows something of the card's record: Prepare runs when the handler is
// made and each time the record is prepared ("5S5EFRTA1" on the dataset's controller). The
// controller outlives the card, so the handler goes off it with the card.
#pragma once

#include "core/events.h"
#include "core/saferef.h"
#include "ui/card.h"
#include "ui/recordcontroller.h"

namespace qel::auditforms {

class TFHFollowRecord : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHFollowRecord(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
    controller_ = GetRecordController();
    if (controller_.Get()) core::InstallEventHandler(controller_.Get(), ui::evPrepareRecord, PrepareHandler());
  }
  ~TFHFollowRecord() override {
    if (ui::TDataSetRecordController* controller = controller_.Get())
      core::RemoveEventHandler(controller, ui::evPrepareRecord, PrepareHandler());
  }

 protected:
  // What the record shows; the derived class calls it once at the end of its constructor.
  virtual void Prepare() = 0;

 private:
  core::TEventHandler PrepareHandler() { return core::EventMethod(this, &TFHFollowRecord::OnPrepare); }
  void OnPrepare(core::TComEvent& event) {
    core::PassEvent(event);
    Prepare();
  }
  core::TSafeRef<ui::TDataSetRecordController> controller_;
};

}  // namespace qel::auditforms
