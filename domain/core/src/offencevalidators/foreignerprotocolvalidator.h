// The foreign-citizen data of an administrative protocol (ADM_IG): a protocol whose
// offender is an organisation (an accounting object of O_ORGANZ) holds none. The offender
// is the one of the open protocol card the record is edited from, else the one of the
// protocol the record names ("КодАдмНар."). Refusal: ui::EAbortValidation.
#pragma once

#include "ui/fieldvalidator.h"

namespace qel {

class TForeignerAdmProtocolFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TForeignerAdmProtocolFieldsValidator"; }
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

}  // namespace qel
