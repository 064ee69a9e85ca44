// The taxpayer number (INN) check: 12 digits for a person, 10 for an organisation, with
// the published check digits (the weighted sum of the leading digits modulo 11, then
// modulo 10). CheckINN only reports; CheckINNField turns a bad number held in a field
// into the card's refusal.
//
//   if (qel::CheckINN("7707083893", qel::innCompany) == qel::inncsValid) ...
//   qel::CheckINNField(dataSet.FieldByName("ИНН"), qel::innPerson);  // EAbortValidation
#pragma once

#include <cstdint>
#include <string_view>

namespace ui {
class TField;
}

namespace qel {

enum TINNKind : std::uint8_t { innPerson, innCompany };
enum TINNCheckStatus : std::uint8_t { inncsValid, inncsInvalidLength, inncsInvalidChar, inncsInvalidCheckSum };

// Never raises: a text that is no number reports a bad length or a bad character.
TINNCheckStatus CheckINN(std::string_view text, TINNKind kind);

// A null field passes; a bad number is refused with ui::EAbortValidation ("ИНН должен
// состоять из %d цифр." for a bad length or character, "Неверное значение контрольной
// суммы ИНН." for a check digit).
void CheckINNField(const ui::TField& field, TINNKind kind);

}  // namespace qel
