// The phone card's validator (fields "N телефона" and "Доп N"): numbers hold digits only,
// and a number is stored without its leading "8". While the record is being edited a
// wrong value is corrected in place; at the final field check (the framework's second
// flag false) a corrected or suspicious value is refused with what was done, so the
// person sees the correction and posts again. The record check only warns.
#pragma once

#include "ui/fieldvalidator.h"

namespace qel {

class TPhoneNumberFieldValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TPhoneNumberFieldValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

}  // namespace qel
