/*
 * Runs a stored procedure for one named field and lets other fields through untouched.
 */
#include "validators/callbackfieldvalidator.h"

#include "ui/field.h"

namespace qel {

TCallbackFieldValidator::TCallbackFieldValidator(ui::TDataSetRecordController& controller, std::string fieldName,
                                                 TFieldCheckProc proc, std::string text)
    : TFieldValidator(controller), fieldName_(std::move(fieldName)), proc_(std::move(proc)), text_(std::move(text)) {}

void TCallbackFieldValidator::DoValidateField(ui::TField& field, bool, bool) {
  // Calling an empty std::function would throw std::bad_function_call, so proc_ is tested first.
  if (field.FieldName() == fieldName_ && proc_) proc_(field, text_);
}

}  // namespace qel
