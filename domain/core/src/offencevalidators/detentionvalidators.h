// The validators of detention records: the register of detentions (DETENREG), bringing-in
// records (SU_DOST), cell placements in temporary detention (IVS_MOV) and disciplinary
// records of detainees (DSCP_REC). Refusals raise ui::EAbortValidation.
//
// Detentions and bringing-ins: their moments not later than now, and in order at the
// record check (detention, protocol, end of the term; bringing-in, decision; bringing-in,
// sent from, sent until). A placement in a single cell needs its reason. A penalty is
// imposed on or after the day the breach was found, at most ten days later (only told
// when the person leaves the field), and executed within a month of its imposition.
#pragma once

#include "ui/fieldvalidator.h"

namespace qel {

class TDetenRegFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TDetenRegFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

class TSuDostFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TSuDostFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

class TIVS_MOVEFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TIVS_MOVEFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

class TDSCP_RECFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TDSCP_RECFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

// The date a month after date (the day kept, or the month's last day when it has fewer).
double AddOneMonth(double date);

}  // namespace qel
