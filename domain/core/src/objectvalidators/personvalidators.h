// The validators of the person card (database object OBJECT_PERSON) and the
// organisation card (O_ORGANZ). Refusals raise ui::EAbortValidation.
//
// Person: birth and death dates against today and each other, the letters of the names,
// the birth region and settlement (required only while the configuration default
// "КонтРегРож" is on), the person's INN; at the record check, a settlement given for a
// regional centre is refused and a death date equal to the birth date must be confirmed.
// Organisation: registration and exclusion dates, the company INN.
#pragma once

#include "ui/fieldvalidator.h"

namespace qel {

class TPersonFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TPersonFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

class TOrganizationFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TOrganizationFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

}  // namespace qel
