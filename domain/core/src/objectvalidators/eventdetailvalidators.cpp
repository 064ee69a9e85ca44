/*
 * Validates event detail records: two validators demand at least one filled field, the third
 * checks an operation date against the current one. Each also calls the base class validation.
 */
#include "objectvalidators/eventdetailvalidators.h"

#include "core/casefold.h"
#include "qel/core/datefieldchecks.h"
#include "ui/dataset.h"
#include "ui/field.h"

namespace qel {

void TFVSB_STAT::DoValidateRecord(ui::TDataSet& dataSet) {
  bool anyFilled = false;
  for (int i = 0; i < dataSet.FieldCount() && !anyFilled; ++i) {
    const ui::TField& field = dataSet.Fields(i);
    const std::string name = field.FieldName();
    // These two fields do not count as content, so a record holding nothing else is refused.
    if (core::SameText(name, "КодСобытия") || core::SameText(name, "КодОМ")) continue;
    anyFilled = !field.IsNull();
  }
  if (!anyFilled) throw ui::EAbortValidation("Необходимо заполнить хотя бы одно поле!");
  TFieldValidator::DoValidateRecord(dataSet);
}

void TFVTelTrafficAnyRequired::DoValidateRecord(ui::TDataSet& dataSet) {
  // The base check comes first because the loop returns at the first filled field and would
  // otherwise skip it.
  TFieldValidator::DoValidateRecord(dataSet);
  for (const char* name : {"IPОткуда", "IPКуда", "ЗвонОткуда", "ЗвонокКуда"})
    if (!dataSet.FieldByName(name).IsNull()) return;
  throw ui::EAbortValidation(
      "Должно быть заполнено хотя бы одно из полей: с телефонного номера, на телефонный номер, c IP-адреса, на "
      "IP-адрес.");
}

void TFVRelsch::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  if (field.FieldName() == "ДатаОперац" && !field.IsNull()) CheckDateIsNotGreaterThanCurrent(field, "операции");
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

}  // namespace qel
