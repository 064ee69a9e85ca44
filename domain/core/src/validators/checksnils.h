// The pension insurance number (SNILS) check: "999-999-999 99", the last two digits being
// the check number of the first nine (weights 9 down to 1, modulo 101, then modulo 100);
// numbers up to 001-001-998 were issued before check numbers and pass without one.
// TSNILSValidator refuses a bad "СНИЛС" on the card of table SNILS.
//
//   qel::CheckSNILS("112-233-445 95") == qel::snilscsValid
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/fieldvalidator.h"

namespace qel {

enum TSNILSCheckStatus : std::uint8_t {
  snilscsValid,
  snilscsInvalidLength,
  snilscsInvalidChar,
  snilscsInvalidCheckSum
};

// Never raises.
TSNILSCheckStatus CheckSNILS(std::string_view text);

class TSNILSValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TSNILSValidator"; }
  // "СНИЛС": a bad shape (an empty value included) is refused with the format text, a
  // bad check number with "СНИЛС введён неверно.".
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

}  // namespace qel
