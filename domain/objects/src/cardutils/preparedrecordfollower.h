// A card handler that renews what it sets for every record the card shows: on every
// prepared record of the card's record controller (after the other handlers), and at once
// when it starts following an open dataset. The hook goes with the handler, which the card
// owns, so a closed card's record controller never reaches it.
#pragma once

#include "core/events.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/recordcontroller.h"

namespace qel {

class TFHPreparedRecordFollower : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHPreparedRecordFollower(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {}
  const char* ClassName() const override { return "TFHPreparedRecordFollower"; }

 protected:
  // Called by the derived constructor; applyNow: Apply at once when the dataset is open.
  void Follow(bool applyNow) {
    ui::TDataSet* data = GetDataSet();
    if (!data) return;
    if (applyNow && data->Active()) Apply();
    core::InstallEventHandler(&ui::CreateRecordController(*data), ui::evPrepareRecord,
                              core::EventMethod(this, &TFHPreparedRecordFollower::OnPrepare));
  }
  virtual void Apply() = 0;

 private:
  void OnPrepare(core::TComEvent& event) {
    core::PassEvent(event);
    Apply();
  }
};

}  // namespace qel
