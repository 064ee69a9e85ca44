#include "dataschema/phonetickey.h"

#include "core/casefold.h"
#include "core/strutils.h"

namespace dataschema {

namespace {

// The Latin letters a..z as Cyrillic (X gives two letters; 0 ends a shorter entry).
constexpr char32_t kLatin[26][2] = {{U'А', 0}, {U'Б', 0}, {U'К', 0},    {U'Д', 0}, {U'Е', 0}, {U'Ф', 0}, {U'Г', 0},
                                    {U'Х', 0}, {U'И', 0}, {U'Й', 0},    {U'К', 0}, {U'Л', 0}, {U'М', 0}, {U'Н', 0},
                                    {U'О', 0}, {U'П', 0}, {U'К', 0},    {U'Р', 0}, {U'С', 0}, {U'Т', 0}, {U'У', 0},
                                    {U'В', 0}, {U'В', 0}, {U'К', U'С'}, {U'Ы', 0}, {U'З', 0}};

// The Cyrillic upper-case letter of a folded code point, 0 for any other character.
char32_t CyrillicLetter(char32_t folded) {
  if (folded >= U'а' && folded <= U'я') return folded - 0x20;
  if (folded == U'ё') return U'Е';
  return 0;
}

// The letter after the signs and vowel classes (rules 3 and 4); 0 when it is dropped.
char32_t Classed(char32_t letter) {
  switch (letter) {
    case U'Ъ':
    case U'Ь': return 0;
    case U'О':
    case U'Я': return U'А';
    case U'Е':
    case U'Э':
    case U'Ы':
    case U'Й': return U'И';
    case U'Ю': return U'У';
    default: return letter;
  }
}

bool IsVoiceless(char32_t letter) {
  switch (letter) {
    case U'П':
    case U'Ф':
    case U'К':
    case U'Т':
    case U'Ш':
    case U'С':
    case U'Х':
    case U'Ц':
    case U'Ч':
    case U'Щ': return true;
    default: return false;
  }
}

// The voiceless pair of a voiced consonant, 0 for any other letter.
char32_t Devoiced(char32_t letter) {
  switch (letter) {
    case U'Б': return U'П';
    case U'В': return U'Ф';
    case U'Г': return U'К';
    case U'Д': return U'Т';
    case U'Ж': return U'Ш';
    case U'З': return U'С';
    default: return 0;
  }
}

// The key holds digits (one byte) and letters А..Я, two bytes each (D0 90..D0 AF).
void PutLetter(std::string& key, char32_t letter) {
  if (letter) core::AppendUtf8(key, letter);
}
char32_t LetterAt(const std::string& key, std::size_t pos) {
  return (static_cast<char32_t>(static_cast<unsigned char>(key[pos]) & 0x1F) << 6) |
         (static_cast<unsigned char>(key[pos + 1]) & 0x3F);
}
void SetLetterAt(std::string& key, std::size_t pos, char32_t letter) {
  key[pos] = static_cast<char>(0xC0 | (letter >> 6));
  key[pos + 1] = static_cast<char>(0x80 | (letter & 0x3F));
}

}  // namespace

std::string PhoneticKey(std::string_view utf8) {
  if (!core::IsValidUtf8(utf8))
    throw EPhoneticKeyText("Текст не в кодировке UTF-8: фонетический ключ для него не вычисляется");
  std::string key;
  key.reserve(utf8.size() + 2);
  // Rules 1 to 4, character by character.
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t folded = core::FoldCaseCodePoint(core::NextUtf8(utf8, pos));
    if (folded >= U'0' && folded <= U'9') {
      key += static_cast<char>(folded);
    } else if (folded >= U'a' && folded <= U'z') {
      if ((folded == U'c' || folded == U's' || folded == U'z' || folded == U'k') && pos < utf8.size()) {
        std::size_t next = pos;
        if (core::FoldCaseCodePoint(core::NextUtf8(utf8, next)) == U'h') {
          pos = next;
          PutLetter(key, folded == U'c' ? U'Ч' : folded == U's' ? U'Ш' : folded == U'z' ? U'Ж' : U'Х');
          continue;
        }
      }
      for (char32_t letter : kLatin[folded - U'a']) PutLetter(key, Classed(letter));
    } else {
      PutLetter(key, Classed(CyrillicLetter(folded)));
    }
  }
  // Rule 5, from the end: what follows a letter is already in its final form.
  char32_t following = 0;  // 0: the end of the key; a digit stands for itself
  for (std::size_t end = key.size(); end > 0;) {
    if (static_cast<unsigned char>(key[end - 1]) < 0x80) {
      following = static_cast<unsigned char>(key[--end]);
      continue;
    }
    end -= 2;
    char32_t letter = LetterAt(key, end);
    if (const char32_t devoiced = Devoiced(letter); devoiced && (following == 0 || IsVoiceless(following))) {
      letter = devoiced;
      SetLetterAt(key, end, letter);
    }
    following = letter;
  }
  // Rule 6, in place: a letter equal to the letter kept just before it is left out.
  std::size_t kept = 0;
  for (std::size_t pos = 0; pos < key.size();) {
    const std::size_t width = static_cast<unsigned char>(key[pos]) < 0x80 ? 1 : 2;
    const bool repeated = width == 2 && kept >= 2 && static_cast<unsigned char>(key[kept - 1]) >= 0x80 &&
                          key[kept - 2] == key[pos] && key[kept - 1] == key[pos + 1];
    if (!repeated) {
      for (std::size_t k = 0; k < width; ++k) key[kept + k] = key[pos + k];
      kept += width;
    }
    pos += width;
  }
  key.resize(kept);
  return key;
}

IFieldSpecPtr FindOSKField(const ITableSpec& table, const IFieldSpec& field) {
  if (field.PhoneticCompanion().empty()) return nullptr;
  return table.FindField(field.PhoneticCompanion());
}

std::string PhoneticCompanionValue(const IFieldSpec& companion, std::string_view text) {
  if (text.find('\0') != std::string_view::npos)
    throw EPhoneticKeyText("Текст содержит символ с кодом 0: такой текст не записывается");
  std::string key = PhoneticKey(text);
  if (companion.Size() > 0 && core::Utf8Length(key) > static_cast<std::size_t>(companion.Size()))
    key.resize(core::Utf8Offset(key, static_cast<std::size_t>(companion.Size())));
  return key.empty() ? std::string(" ") : key;
}

std::vector<TPhoneticPair> PhoneticPairs(const ITableSpec& table) {
  std::vector<TPhoneticPair> pairs;
  for (const IFieldSpecPtr& field : table.Fields())
    if (IFieldSpecPtr companion = FindOSKField(table, *field)) pairs.push_back({field, companion});
  return pairs;
}

}  // namespace dataschema
