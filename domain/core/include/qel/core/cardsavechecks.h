// Checks that run when a card's record is validated before it is saved:
// - TFH_CheckIsExternalFieldEmptyOnSave: a field shown on the card from another dataset
//   must hold a value (the focus goes to it and the caller's message is raised);
// - TRCHJointValidation: a dependent record controller is validated with its leading one,
//   so that the leading record is not saved while the dependent one is refused.
//
//   card.AddHandler(std::make_unique<qel::TFH_CheckIsExternalFieldEmptyOnSave>(card, frame, "Укажите адрес"));
//   new qel::TRCHJointValidation(cardController, addressController);
#pragma once

#include <string>

#include "core/events.h"
#include "core/saferef.h"
#include "core/wbase.h"
#include "ui/card.h"

namespace ui {
class TDataSetRecordController;
}

namespace qel {

class TFH_CheckIsExternalFieldEmptyOnSave : public ui::TCommonViewEditFormHandler {
 public:
  TFH_CheckIsExternalFieldEmptyOnSave(ui::tCommonViewEditForm& form, ui::TEditFrame& frame, std::string message);
  const char* ClassName() const override { return "TFH_CheckIsExternalFieldEmptyOnSave"; }

 private:
  void OnValidateRecord(core::TComEvent& event);
  core::TSafeRef<ui::TEditFrame> frame_;
  std::string message_;
};

// Freed with either controller.
class TRCHJointValidation : public core::TWBaseClass {
 public:
  TRCHJointValidation(ui::TDataSetRecordController& leading, ui::TDataSetRecordController& dependent);
  const char* ClassName() const override { return "TRCHJointValidation"; }

 private:
  void OnValidateRecord(core::TComEvent& event);
  ui::TDataSetRecordController* leading_;
  ui::TDataSetRecordController* dependent_;
};

}  // namespace qel
