// The protocol card's five colouring check boxes (virtual Boolean fields, one per
// TDyeFlag): filled from the protocol's ADM_OKR rows when the record opens or is inserted,
// and handed to the protocol's save as dataset attributes, which the protocol's trigger
// turns into rows again.
#pragma once

#include "ui/card.h"

namespace qel {

class TVFHDyeFlags : public ui::TVirtualFieldsHandler {
 public:
  // virtualFields: the card's dataset of virtual fields, holding the flags' fields.
  TVFHDyeFlags(ui::tCommonViewEditForm& form, ui::TDataSet& virtualFields);
  const char* ClassName() const override { return "TVFHDyeFlags"; }

  // Each flag's field: true when the protocol has a row of the flag's code.
  void SetVirtualFields() override;
  // Each flag's field value into the protocol dataset's attribute of the flag.
  void SetFromVirtualFields() override;

 private:
  ui::TDataSet& virtualFields_;
};

}  // namespace qel
