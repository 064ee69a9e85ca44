/*
 * Checks a taxpayer number in stages, length first, then characters, then check digits, and stops
 * at the first failure. CheckINNField passes a field's text through CheckINN and turns a bad
 * status into an exception.
 */
#include "validators/checkinn.h"

#include <array>
#include <string>

#include "ui/field.h"
#include "ui/fieldvalidator.h"

namespace qel {

namespace {

constexpr std::array<int, 9> kCompanyWeights = {2, 4, 10, 3, 5, 9, 4, 6, 8};
constexpr std::array<int, 10> kPersonEleventhWeights = {7, 2, 4, 10, 3, 5, 9, 4, 6, 8};
constexpr std::array<int, 11> kPersonTwelfthWeights = {3, 7, 2, 4, 10, 3, 5, 9, 4, 6, 8};

// The check digit of the digits before it matches the digit that follows them.
template <std::size_t N>
bool CheckDigitMatches(std::string_view digits, const std::array<int, N>& weights) {
  int sum = 0;
  for (std::size_t i = 0; i < N; ++i) sum += (digits[i] - '0') * weights[i];
  // A sum of 267 gives 267 % 11 = 3, so the check digit is 3. A remainder of 10 becomes 0.
  return sum % 11 % 10 == digits[N] - '0';
}

}  // namespace

TINNCheckStatus CheckINN(std::string_view text, TINNKind kind) {
  const std::size_t length = kind == innPerson ? 12 : 10;
  if (text.size() != length) return inncsInvalidLength;
  for (char c : text)
    if (c < '0' || c > '9') return inncsInvalidChar;
  if (kind == innCompany) return CheckDigitMatches(text, kCompanyWeights) ? inncsValid : inncsInvalidCheckSum;
  // The twelfth digit is only worth testing once the eleventh holds.
  if (!CheckDigitMatches(text, kPersonEleventhWeights)) return inncsInvalidCheckSum;
  return CheckDigitMatches(text, kPersonTwelfthWeights) ? inncsValid : inncsInvalidCheckSum;
}

void CheckINNField(const ui::TField& field, TINNKind kind) {
  // Only null is let through; an empty string that is not null fails the length check.
  if (field.IsNull()) return;
  switch (CheckINN(field.AsString(), kind)) {
    case inncsValid: return;
    case inncsInvalidLength:
    case inncsInvalidChar:
      throw ui::EAbortValidation("ИНН должен состоять из " + std::to_string(kind == innCompany ? 10 : 12) + " цифр.");
    case inncsInvalidCheckSum: throw ui::EAbortValidation("Неверное значение контрольной суммы ИНН.");
  }
}

}  // namespace qel
