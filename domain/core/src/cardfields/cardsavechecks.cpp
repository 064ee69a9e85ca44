/*
 * Adds two checks to the validation of a record. The first throws its message when the field
 * behind an edit frame is empty; the second makes validation of a leading controller also validate
 * a dependent one. Both open a closed dataset before checking.
 */
#include "qel/core/cardsavechecks.h"

#include "cardfields/cardfieldkit.h"
#include "core/exceptions.h"
#include "ui/dataset.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"

namespace qel {

TFH_CheckIsExternalFieldEmptyOnSave::TFH_CheckIsExternalFieldEmptyOnSave(ui::tCommonViewEditForm& form,
                                                                         ui::TEditFrame& frame, std::string message)
    : ui::TCommonViewEditFormHandler(form), frame_(&frame), message_(std::move(message)) {
  if (ui::TDataSetRecordController* controller = GetRecordController())
    core::InstallEventHandler(controller, ui::evValidateRecord,
                              core::EventMethod(this, &TFH_CheckIsExternalFieldEmptyOnSave::OnValidateRecord));
}

void TFH_CheckIsExternalFieldEmptyOnSave::OnValidateRecord(core::TComEvent&) {
  ui::TEditFrame* frame = frame_.Get();
  ui::TDataSet* data = frame ? ui::EditFrameDataSet(*frame) : nullptr;
  // A frame that is gone or has no dataset lets the record pass.
  if (!data) return;
  if (!data->Active()) data->Open();
  if (detail::FieldHasData(data->FieldByName(frame->FieldName))) return;
  // Focus moves before the exception, as nothing after the throw would run.
  Form().SetFocus(frame);
  throw core::EError(message_);
}

TRCHJointValidation::TRCHJointValidation(ui::TDataSetRecordController& leading, ui::TDataSetRecordController& dependent)
    : leading_(&leading), dependent_(&dependent) {
  // Closes with whichever controller goes first, so the handler can use dependent_ without testing
  // it.
  core::CloseSelf(this, &leading);
  core::CloseSelf(this, &dependent);
  core::InstallEventHandler(&leading, ui::evValidateRecord,
                            core::EventMethod(this, &TRCHJointValidation::OnValidateRecord));
}

void TRCHJointValidation::OnValidateRecord(core::TComEvent& event) {
  // The other validation handlers run first; if one throws, the dependent record is not validated.
  core::PassEvent(event);
  ui::TDataSet& data = dependent_->DataSet();
  if (!data.Active()) data.Open();
  dependent_->ValidateRecord();
}

}  // namespace qel
