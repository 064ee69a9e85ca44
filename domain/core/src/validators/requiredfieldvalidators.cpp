/*
 * Makes fields required depending on other fields of the same record. One validator asks whether a
 * single master field is filled, the other whether at least one of several condition fields is.
 * Both act just when the field being checked is on their list of dependent or required fields, and
 * then hand it to ui::TRequiredFieldValidator.
 */
#include "validators/requiredfieldvalidators.h"

#include <algorithm>

#include "core/casefold.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"

namespace qel {

TFVDependentFieldsRequired::TFVDependentFieldsRequired(ui::TDataSetRecordController& controller,
                                                       std::string masterFieldName,
                                                       std::vector<std::string> dependentFieldNames)
    : TFieldValidator(controller),
      masterFieldName_(std::move(masterFieldName)),
      dependentFieldNames_(std::move(dependentFieldNames)) {}

void TFVDependentFieldsRequired::DoValidateField(ui::TField& field, bool, bool) {
  const bool dependent = std::any_of(dependentFieldNames_.begin(), dependentFieldNames_.end(),
                                     [&](const std::string& name) { return core::SameText(name, field.FieldName()); });
  if (!dependent) return;
  // Looked up on the first check that needs it and kept as a pointer, so the field object must
  // stay alive as long as this validator is used.
  if (!masterField_) masterField_ = &Controller().DataSet().FieldByName(masterFieldName_);
  if (!masterField_->IsNull()) ui::TRequiredFieldValidator::ValidateField(field);
}

TFVFieldsRequiredIfFieldsreNotNull::TFVFieldsRequiredIfFieldsreNotNull(ui::TDataSetRecordController& controller,
                                                                       std::vector<std::string> conditionFieldNames,
                                                                       std::vector<std::string> requiredFieldNames)
    : TFieldValidator(controller),
      conditionFieldNames_(std::move(conditionFieldNames)),
      requiredFieldNames_(std::move(requiredFieldNames)) {}

void TFVFieldsRequiredIfFieldsreNotNull::DoValidateField(ui::TField& field, bool, bool) {
  // Names are compared exactly here, whereas TFVDependentFieldsRequired goes through
  // core::SameText.
  if (std::find(requiredFieldNames_.begin(), requiredFieldNames_.end(), field.FieldName()) == requiredFieldNames_.end())
    return;
  const ui::TDataSet& dataSet = field.DataSet();
  // The condition fields are read anew on each check, up to the first filled one. With conditions
  // A and B, a value in B alone is enough; an empty condition list requires nothing.
  const bool anyFilled = std::any_of(conditionFieldNames_.begin(), conditionFieldNames_.end(),
                                     [&](const std::string& name) { return !dataSet.FieldByName(name).IsNull(); });
  if (anyFilled) ui::TRequiredFieldValidator::ValidateField(field);
}

}  // namespace qel
