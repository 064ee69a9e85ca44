// The validators of records hung on a person: the preventive registration (LC_D_PRF),
// the supervision mark on it (NZ_FORML) and a relation between objects (A_RELAT).
//
// - TProfAccFieldsValidator: the registration date not later than today and not more
//   than 25 whole years back, the end date not more than 20; the end not before the
//   registration.
// - TVAProfAcc_PersonLivesInAdmite: a registration on an administrative site asks for
//   confirmation when the person has no residence relation (types 501, 502) to an
//   address of that site; any answer but Yes ends the post silently (ui::EAbort).
// - TFFUASFieldsValidator: supervision only of a person of full age, marked by the
//   department that registered the person.
#pragma once

#include "ui/fieldvalidator.h"

namespace qel {

class TProfAccFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TProfAccFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

class TVAProfAcc_PersonLivesInAdmite : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TVAProfAcc_PersonLivesInAdmite"; }
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

class TFFUASFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFFUASFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

// A relation's end (A_RELAT "ДатаПрекр."): not before its start, not later than today.
class TRelationStopDateFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TRelationStopDateFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

}  // namespace qel
