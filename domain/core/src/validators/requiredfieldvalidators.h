// Fields that become required because other fields are filled. The refusal is the
// framework's required-field text (ui::TRequiredFieldValidator).
//
//   // "Причина" and "Основание" are required once "ДатаПрекр." holds a date
//   ui::CreateValidator<qel::TFVDependentFieldsRequired>(controller, "ДатаПрекр.",
//                                                        std::vector<std::string>{"Причина", "Основание"});
//   // "КодОМ" is required once any of "ДатаРегист", "N регистр." is filled
//   ui::CreateValidator<qel::TFVFieldsRequiredIfFieldsreNotNull>(controller, conditions, required);
#pragma once

#include <string>
#include <vector>

#include "ui/fieldvalidator.h"

namespace qel {

// The dependent fields (names without regard to case) are required while the master
// field is not null. The master field is found on first use and kept.
class TFVDependentFieldsRequired : public ui::TFieldValidator {
 public:
  TFVDependentFieldsRequired(ui::TDataSetRecordController& controller, std::string masterFieldName,
                             std::vector<std::string> dependentFieldNames);
  const char* ClassName() const override { return "TFVDependentFieldsRequired"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;

 private:
  std::string masterFieldName_;
  std::vector<std::string> dependentFieldNames_;
  ui::TField* masterField_ = nullptr;
};

// The required fields (exact names) are required while any condition field is filled.
class TFVFieldsRequiredIfFieldsreNotNull : public ui::TFieldValidator {
 public:
  TFVFieldsRequiredIfFieldsreNotNull(ui::TDataSetRecordController& controller,
                                     std::vector<std::string> conditionFieldNames,
                                     std::vector<std::string> requiredFieldNames);
  const char* ClassName() const override { return "TFVFieldsRequiredIfFieldsreNotNull"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;

 private:
  std::vector<std::string> conditionFieldNames_;
  std::vector<std::string> requiredFieldNames_;
};

}  // namespace qel
