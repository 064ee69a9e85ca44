// The phonetic key of names ("ОСК"): one text that names sounding alike share, so that
// "Иванов", "Иваноф" and "Ivanov" are found together. The data layer stores it in a
// field's phonetic companion (IFieldSpec::PhoneticCompanion) on every insert and update;
// loaders and editors that need a key call PhoneticKey too, so a stored key and a computed
// one always match. No other code computes a key.
//
//   PhoneticKey("Петров-Водкин")                       // "ПИТРАВАТКИН"
//   PhoneticCompanionValue(*companion, "Соловьёв")     // "САЛАВИФ", cut to the field's size
//
// The rules, applied in this order:
//
//   1  case        Unicode simple case folding (core::FoldCaseCodePoint), then upper case;
//                  Ё becomes Е
//   2  letters     Latin letters become Cyrillic; CH, SH, ZH, KH are read first:
//                    CH Ч   SH Ш   ZH Ж   KH Х
//                    A А   B Б   C К   D Д   E Е   F Ф   G Г   H Х   I И   J Й   K К
//                    L Л   M М   N Н   O О   P П   Q К   R Р   S С   T Т   U У   V В
//                    W В   X КС  Y Ы   Z З
//                  digits are kept; every other character (blanks, hyphens, points,
//                  apostrophes, control characters, letters of other alphabets) is dropped
//   3  signs       Ъ and Ь are dropped
//   4  vowels      О А Я -> А;   Е Э И Ы Й -> И;   У Ю -> У
//   5  devoicing   Б->П  В->Ф  Г->К  Д->Т  Ж->Ш  З->С  before a voiceless consonant
//                  (П Ф К Т Ш С Х Ц Ч Щ) and at the end of the key; read from the end, so a
//                  run of voiced consonants before a voiceless one is devoiced whole
//   6  runs        a run of one letter becomes one letter (digits stay as they are)
//   7  size        the caller cuts the key to the companion field's size in characters
//                  (PhoneticCompanionValue); an empty key is the field's empty value
//
// Changing any rule changes every stored key: it is a change of the data dictionary (a new
// version whose upgrade has a {"refill_phonetic": "<table>"} step for every table with a
// companion, schemaupgrade.h), never a change of this function alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/exceptions.h"
#include "dataschema/schemaspec.h"

namespace dataschema {

// A text whose key cannot be computed: it is not UTF-8, or (PhoneticCompanionValue) it
// holds a NUL.
class EPhoneticKeyText : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EPhoneticKeyText"; }
};

// The key of utf8 by the rules above: Cyrillic upper-case letters and digits, "" when
// none remain. Pure: no locale, no clock, nothing allocated but the result. Raises
// EPhoneticKeyText when utf8 is not valid UTF-8.
std::string PhoneticKey(std::string_view utf8);

// The phonetic column of field in table (the field its PhoneticCompanion names); nullptr
// when it has none.
IFieldSpecPtr FindOSKField(const ITableSpec& table, const IFieldSpec& field);

// What the companion stores for a field holding text: the key cut to the companion's
// size in characters, or the text empty value " " when the key is empty. Raises
// EPhoneticKeyText for a text that is not UTF-8 or holds a NUL.
std::string PhoneticCompanionValue(const IFieldSpec& companion, std::string_view text);

// The fields of table that have a phonetic column, each with it, in dictionary order.
struct TPhoneticPair {
  IFieldSpecPtr Field;
  IFieldSpecPtr Companion;
};
std::vector<TPhoneticPair> PhoneticPairs(const ITableSpec& table);

}  // namespace dataschema
