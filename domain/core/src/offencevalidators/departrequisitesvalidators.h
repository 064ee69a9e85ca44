// The validators of a department's update directories (OVD_UPD) and of the payment
// requisites of departments (REK_OVDR) and regions (REK_REG). Refusals raise
// ui::EAbortValidation.
//
// Update directories: at least one directory, and the external one is not the central
// server's global directory (the setting "nax.update.source.address"; compared only when
// the setting holds a value). Requisites: the participant code of the state payment system
// is six digits or Latin letters, the territorial-body code three digits, the region code
// two digits, and the largest number of records for an information-issue mark 5 to 100.
#pragma once

#include "ui/fieldvalidator.h"

namespace qel {

extern const char* const kSettingUpdateSourceAddress;  // "nax.update.source.address"

class TDepartUpdateDirValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TDepartUpdateDirValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

class TREK_OVDRFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TREK_OVDRFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

class TREK_REGFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TREK_REGFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

}  // namespace qel
