// The validators of three small tables around events and objects: the statistics of an
// event (SB_STAT), telephone traffic (TEL_TRAF) and the operations on an account (RELSCH).
// Refusals raise ui::EAbortValidation.
#pragma once

#include "ui/fieldvalidator.h"

namespace qel {

// At least one field besides the event and the department must be filled.
class TFVSB_STAT : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFVSB_STAT"; }
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

// At least one of the two numbers or the two IP addresses must be filled.
class TFVTelTrafficAnyRequired : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFVTelTrafficAnyRequired"; }
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

// The operation's date is not later than today.
class TFVRelsch : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFVRelsch"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

}  // namespace qel
