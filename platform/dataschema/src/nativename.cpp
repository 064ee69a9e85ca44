/*
 * Derives an upper-case Latin database identifier from a name that may be Cyrillic. Letters are
 * transliterated, runs of other characters shrink to one underscore, and the result is then
 * adjusted so it is never empty, never starts with a digit and is not a reserved SQL word.
 * Different names can give the same result, since Е and Э both become E.
 */
#include "dataschema/nativename.h"

#include "core/casefold.h"
#include "core/strutils.h"
#include "dataschema/qualifiedname.h"

namespace dataschema {

namespace {

// Latin form of a lower-case Cyrillic letter; nullptr when cp is not one.
const char* Translit(char32_t cp) {
  // Indexed by distance from а, so the order must follow the alphabet. Ё lies outside that range
  // and is handled apart.
  static const char* const table[32] = {"A",  "B",  "V",  "G",    "D", "E", "ZH", "Z", "I",  "Y", "K",
                                        "L",  "M",  "N",  "O",    "P", "R", "S",  "T", "U",  "F", "KH",
                                        "TS", "CH", "SH", "SHCH", "",  "Y", "",   "E", "YU", "YA"};
  if (cp >= U'а' && cp <= U'я') return table[cp - U'а'];
  if (cp >= U'А' && cp <= U'Я') return table[cp - U'А'];
  if (cp == U'ё' || cp == U'Ё') return "YO";
  return nullptr;
}

}  // namespace

std::string NativeNameOf(std::string_view name) {
  std::string out;
  std::size_t pos = 0;
  while (pos < name.size()) {
    char32_t cp = core::NextUtf8(name, pos);
    // The test is for a null pointer, not empty text: the hard and soft signs map to "" and vanish
    // without leaving an underscore, so "Объект" gives OBEKT.
    if (const char* latin = Translit(cp)) {
      out += latin;
    } else if (cp >= 'a' && cp <= 'z') {
      out += static_cast<char>(cp - 'a' + 'A');
    } else if ((cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '$' || cp == '#') {
      out += static_cast<char>(cp);
    } else if (out.empty() || out.back() != '_') {
      out += '_';  // also for '_' itself, so runs shrink to one
    }
  }
  // Trims underscores at both ends; a name of separators only becomes empty and then "F".
  std::size_t b = out.find_first_not_of('_');
  std::size_t e = out.find_last_not_of('_');
  out = b == std::string::npos ? std::string() : out.substr(b, e - b + 1);
  if (out.empty()) return "F";
  // A leading digit, $ or # gets a prefix: "1С" becomes F_1S.
  if ((out[0] >= '0' && out[0] <= '9') || out[0] == '$' || out[0] == '#') out = "F_" + out;
  // Checked last, on the final spelling; the underscore added here would be lost if trimming came
  // later.
  if (IsReservedSqlWord(out)) out += "_";
  return out;
}

}  // namespace dataschema
