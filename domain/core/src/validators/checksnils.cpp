/*
 * Checks a pension insurance number: the fixed shape first, then the check number computed from
 * the first nine digits. The validator applies this to one field and turns a failure into a
 * refusal.
 */
#include "validators/checksnils.h"

#include <string>

#include "ui/field.h"

namespace qel {

namespace {
// The largest number issued without a check number: 001-001-998.
constexpr int kLastNumberWithoutCheck = 1001998;
}  // namespace

TSNILSCheckStatus CheckSNILS(std::string_view text) {
  if (text.size() != 14) return snilscsInvalidLength;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Positions 3 and 7 must hold a hyphen, position 11 a space and the rest digits, so the
    // arithmetic below can rely on it.
    const bool ok = i == 3 || i == 7 ? c == '-' : i == 11 ? c == ' ' : c >= '0' && c <= '9';
    if (!ok) return snilscsInvalidChar;
  }
  int number = 0;
  int sum = 0;
  int weight = 9;
  for (std::size_t i = 0; i < 11; ++i) {
    if (text[i] == '-') continue;
    const int digit = text[i] - '0';
    number = number * 10 + digit;
    sum += digit * weight--;
  }
  // For these low numbers the last two digits are not compared, though they must still be digits.
  if (number <= kLastNumberWithoutCheck) return snilscsValid;
  const int check = (text[12] - '0') * 10 + (text[13] - '0');
  // For 112-233-445 the weighted sum is 95, so the check number is 95. Sums of 100 and 101 both
  // give 00.
  return sum % 101 % 100 == check ? snilscsValid : snilscsInvalidCheckSum;
}

void TSNILSValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  if (field.FieldName() == "СНИЛС") {
    switch (CheckSNILS(field.IsNull() ? std::string() : field.AsString())) {
      case snilscsValid: break;
      case snilscsInvalidLength:
      case snilscsInvalidChar:
        throw ui::EAbortValidation("СНИЛС должен иметь формат XXX-XXX-XXX ХХ, где Х - число от 0 до 9.");
      case snilscsInvalidCheckSum: throw ui::EAbortValidation("СНИЛС введён неверно.");
    }
  }
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

}  // namespace qel
