/*
 * Refuses a null field with EAbortValidation, naming it in the message by its caption or, when
 * that is empty, by its field name.
 */
#include "ui/fieldvalidator.h"

#include "core/format.h"
#include "ui/field.h"

namespace ui {

const char* const SRequiredFieldEmpty = "Поле \"%s\" должно быть заполнено.";

std::string FieldDisplayName(const TField& field) {
  return field.Info().Caption.empty() ? field.FieldName() : field.Info().Caption;
}

void TRequiredFieldValidator::ValidateField(const TField& field) {
  if (field.IsNull()) throw EAbortValidation(core::Format(SRequiredFieldEmpty, {FieldDisplayName(field)}));
}

}  // namespace ui
