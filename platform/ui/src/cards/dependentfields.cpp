/*
 * Enables or disables fields depending on the value of a leading field. A notifier calls Apply
 * when the leading field is edited or its record is replaced; Apply runs the test and passes the
 * result to the record controller of each dependent's dataset. The dependents may belong to
 * datasets other than the leading one.
 */
#include "ui/dependentfields.h"

#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"

namespace ui {

bool LeadingFieldIsFilled(const TField& leading) { return !SFieldIsNull(leading); }

// Null counts as false, and is checked first so that AsBoolean is not asked of an empty field.
bool LeadingFieldIsTrue(const TField& leading) { return !leading.IsNull() && leading.AsBoolean(); }

TFHBaseDependentFieldsEnable::TFHBaseDependentFieldsEnable(tCommonViewEditForm& form, TDataSet& leadingDataSet,
                                                           std::string leadingField,
                                                           std::vector<TDependentField> dependents,
                                                           TDependentFieldsTest test, bool clearWhenDisabled)
    : TCommonViewEditFormHandler(form),
      leadingDataSet_(&leadingDataSet),
      leadingField_(std::move(leadingField)),
      dependents_(std::move(dependents)),
      test_(test ? std::move(test) : TDependentFieldsTest(LeadingFieldIsFilled)),
      clearWhenDisabled_(clearWhenDisabled) {
  new TFHDataSetFieldValueChangeNotifier(*this, leadingDataSet, leadingField_,
                                         FieldChangeKinds({fvcEdited, fvcRecordReplaced}),
                                         [this](TField&, const core::Variant&, TFieldValueChangeKind kind) {
                                           if (enabled_) Apply(kind);
                                         });
}

void TFHBaseDependentFieldsEnable::SetEnabled(bool on) {
  // Switching off stops the reactions to later changes but leaves the dependents in the state they
  // last had.
  enabled_ = on;
  if (on) Update();
}

// Passing the record-replaced kind means a refresh switches fields on or off without clearing
// values.
void TFHBaseDependentFieldsEnable::Update() { Apply(fvcRecordReplaced); }

void TFHBaseDependentFieldsEnable::Apply(TFieldValueChangeKind kind) {
  TDataSet* leading = leadingDataSet_.Get();
  if (!leading || !leading->Active()) return;
  const bool on = test_(leading->FieldByName(leadingField_));
  // The leading field's name is part of the reason, so handlers with different leading fields give
  // different reasons for the same dependent.
  const std::string reason = "DEPENDENT_ON_" + leadingField_;
  for (const TDependentField& dependent : dependents_) {
    if (!dependent.DataSet) continue;
    CreateRecordController(*dependent.DataSet).SetFieldEnabled(this, reason, dependent.FieldName, on);
    const bool editing = dependent.DataSet->State() == dsEdit || dependent.DataSet->State() == dsInsert;
    // Values are cleared after a user's edit alone. If the leading field is emptied, the
    // dependents are cleared; moving to a record where it is already empty leaves the stored
    // values untouched.
    if (!on && clearWhenDisabled_ && kind == fvcEdited && editing) {
      TField& field = dependent.DataSet->FieldByName(dependent.FieldName);
      if (!field.IsNull()) field.Clear();
    }
  }
}

namespace {

std::vector<TDependentField> DependentsOnDataSet(TDataSet* dataSet, const std::vector<std::string>& fields) {
  std::vector<TDependentField> dependents;
  for (const std::string& field : fields) dependents.push_back({dataSet, field});
  return dependents;
}

}  // namespace

// The card must have a dataset, as it is dereferenced for the base class. This variant does not
// clear disabled fields, and it applies the state at once if the dataset is active.
TFHDependentFieldsEnable::TFHDependentFieldsEnable(tCommonViewEditForm& form, const std::string& masterField,
                                                   const std::vector<std::string>& dependentFields,
                                                   TDependentFieldsTest test)
    : TFHBaseDependentFieldsEnable(form, *form.DataSet(), masterField, DependentsOnDataSet(form.DataSet(), dependentFields),
                                   std::move(test), false) {
  SetEnabled(true);
}

}  // namespace ui
