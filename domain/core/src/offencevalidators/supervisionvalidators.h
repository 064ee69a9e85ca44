// The validators of a person's supervision and court-ordered measures: administrative
// supervision (NADZORLC), court restrictions (OGR_SUDA), court decisions on preventive
// registration (LC_P_SUD) and the list of persons under an administrative ban (FAN_LST).
// Refusals raise ui::EAbortValidation.
//
// Supervision: its basis is required while the card lets the person give it, and an end
// date before the start is refused (an open supervision, without an end date, passes).
// The others keep a period's dates in order at the record check: a restriction may end
// on its first day, a decision may not be redeemed on the day it was taken.
#pragma once

#include "ui/fieldvalidator.h"

namespace qel {

class TAdmSupervisionFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TAdmSupervisionFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

class TOgrSudaFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TOgrSudaFieldsValidator"; }
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

class TLcPSudFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TLcPSudFieldsValidator"; }
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

class TFVFan : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFVFan"; }
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

}  // namespace qel
