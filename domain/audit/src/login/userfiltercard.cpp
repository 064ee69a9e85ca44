/*
 * Rejects a USER_FILTER record whose IP and MAC addresses are both null, through a validator that
 * CreateFieldValidators_USER_FILTER attaches to the record's controller.
 */
#include "qel/audit/userfiltercard.h"

#include "ui/dataset.h"
#include "ui/dbformutils.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"

namespace qel {

const char* const SOneOfAddressesRequired = "Должно быть заполнено одно из полей: MAC-адрес или IP-адрес";

void TFVOneOfAddressRequired::DoValidateRecord(ui::TDataSet& dataSet) {
  ui::TFieldValidator::DoValidateRecord(dataSet);
  if (!dataSet.FieldByName("IP_адрес").IsNull() || !dataSet.FieldByName("MAC_адрес").IsNull()) return;
  // The focus has to move first, as the throw below leaves the method.
  ui::FocusFieldControl(dataSet, "IP_адрес");
  throw ui::EAbortValidation(SOneOfAddressesRequired);
}

void CreateFieldValidators_USER_FILTER(ui::TDataSetRecordController& controller) {
  ui::CreateValidator<TFVOneOfAddressRequired>(controller);
}

}  // namespace qel
