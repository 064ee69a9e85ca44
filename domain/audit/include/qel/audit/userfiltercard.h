// The allowed-devices card (USER_FILTER): a row must name an IP address or a MAC address;
// the other may stay empty, which stands for any value.
#pragma once

#include "ui/fieldvalidator.h"

namespace ui {
class TDataSetRecordController;
}

namespace qel {

extern const char* const SOneOfAddressesRequired;

class TFVOneOfAddressRequired : public ui::TFieldValidator {
 public:
  using ui::TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFVOneOfAddressRequired"; }
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

// The field-validator factory of the USER_FILTER card.
void CreateFieldValidators_USER_FILTER(ui::TDataSetRecordController& controller);

}  // namespace qel
