// Fields a card enables only while a leading field passes a test (the dependent-fields
// enabler). The leading field may lie in the card's dataset or another one (a virtual-
// fields dataset), and so may each dependent field; each dependent field is enabled or
// disabled on its own dataset's record controller (made when the dataset has none), under
// the reason "DEPENDENT_ON_<leading field>".
//
//   auto* h = card.AddHandler(std::make_unique<ui::TFHBaseDependentFieldsEnable>(card, *card.DataSet(),
//       "СостАкт", std::vector<ui::TDependentField>{{card.DataSet(), "АлкОпьян"}}, ui::LeadingFieldIsTrue, false));
//   h->SetEnabled(true);   // evaluates now and on every change of the leading field
//
//   card.AddHandler(std::make_unique<ui::TFHDependentFieldsEnable>(card, "КодМерВзск",
//       std::vector<std::string>{"id_IVS_MOV"}, [](const ui::TField& f) { return f.AsInteger() == 2; }));
//
// With clearing on, a dependent field is cleared when the person's edit of the leading
// field disables it (and its dataset is being edited); moving to another record clears
// nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/saferef.h"
#include "ui/card.h"
#include "ui/fieldnotifier.h"

namespace ui {

class TDataSet;
class TField;

struct TDependentField {
  TDataSet* DataSet = nullptr;
  std::string FieldName;
};

// Answers whether the dependent fields are enabled for the leading field's value.
using TDependentFieldsTest = std::function<bool(const TField& leading)>;

// The default test: the leading field holds a value (the type's empty value holds none).
bool LeadingFieldIsFilled(const TField& leading);
// The leading field holds a value that reads as true.
bool LeadingFieldIsTrue(const TField& leading);

class TFHBaseDependentFieldsEnable : public TCommonViewEditFormHandler {
 public:
  // Switched off until SetEnabled(true); a null test is LeadingFieldIsFilled.
  TFHBaseDependentFieldsEnable(tCommonViewEditForm& form, TDataSet& leadingDataSet, std::string leadingField,
                               std::vector<TDependentField> dependents, TDependentFieldsTest test,
                               bool clearWhenDisabled);
  const char* ClassName() const override { return "TFHBaseDependentFieldsEnable"; }
  void SetEnabled(bool on);
  bool Enabled() const { return enabled_; }
  // Evaluates the test on the leading field's current value.
  void Update();

 private:
  void Apply(TFieldValueChangeKind kind);
  core::TSafeRef<TDataSet> leadingDataSet_;
  std::string leadingField_;
  std::vector<TDependentField> dependents_;
  TDependentFieldsTest test_;
  bool clearWhenDisabled_;
  bool enabled_ = false;
};

// The common form: leading and dependent fields of the card's dataset, switched on at
// once, nothing cleared.
class TFHDependentFieldsEnable : public TFHBaseDependentFieldsEnable {
 public:
  TFHDependentFieldsEnable(tCommonViewEditForm& form, const std::string& masterField,
                           const std::vector<std::string>& dependentFields, TDependentFieldsTest test = nullptr);
  const char* ClassName() const override { return "TFHDependentFieldsEnable"; }
};

}  // namespace ui
