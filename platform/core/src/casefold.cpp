/*
 * Folds, compares and converts the case of UTF-8 text. FoldCase and CompareText work one code
 * point at a time, with short paths for ASCII and Cyrillic and ICU for the rest. UpperCase and
 * LowerCase pass the whole text through ICU, while the Latin functions change or compare bytes and
 * fold only A to Z. The results of these groups are not interchangeable.
 */
#include "core/casefold.h"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/strutils.h"

namespace core {

namespace {

// Maps one code point to one code point, so a letter whose full folding is longer, such as ß,
// stays single.
char32_t Fold(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  // The basic Cyrillic letters, the bulk of our names, without a call into ICU.
  if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;  // А..Я
  // Ё (0x401) becomes ё (0x451), which remains different from е (0x435).
  if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;  // Ѐ..Џ
  if (cp >= 0x430 && cp <= 0x45F) return cp;         // а..я, ѐ..џ
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT));
}

bool IsAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// Reads the code point at text[pos] and advances pos. Decodes ASCII and well-formed
// two-byte sequences (Cyrillic) itself; anything else goes through NextUtf8.
char32_t NextCodePoint(std::string_view text, size_t& pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  // Lead bytes 0xC0 and 0xC1 are excluded because they could only start overlong forms. For А the
  // bytes D0 90 give (0x10 << 6) | 0x10 = 0x410.
  if (b0 >= 0xC2 && b0 <= 0xDF && pos + 1 < text.size()) {
    const auto b1 = static_cast<unsigned char>(text[pos + 1]);
    if ((b1 & 0xC0) == 0x80) {
      pos += 2;
      return (static_cast<char32_t>(b0 & 0x1F) << 6) | (b1 & 0x3F);
    }
  }
  // pos has not moved yet, so NextUtf8 starts at the same byte and decides how to treat a longer
  // or broken sequence.
  return NextUtf8(text, pos);
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

char32_t FoldCaseCodePoint(char32_t cp) { return Fold(cp); }

std::string FoldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    if (IsAscii(text[pos])) {
      out += AsciiLower(text[pos++]);
      continue;
    }
    const char32_t cp = Fold(NextCodePoint(text, pos));
    // The lower bound matters: the Kelvin sign U+212A folds to plain k, which must not be written
    // as two bytes.
    if (cp >= 0x80 && cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      AppendUtf8(out, cp);
    }
  }
  return out;
}

// Orders by folded code point, not by the rules of a language, so ё (0x451) comes after я (0x44F).
// When one text is the beginning of the other, the shorter comes first.
int CompareText(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t x, y;
    if (IsAscii(a[i]) && IsAscii(b[j])) {
      x = static_cast<unsigned char>(AsciiLower(a[i++]));
      y = static_cast<unsigned char>(AsciiLower(b[j++]));
    } else {
      // Each side advances by its own character length, so i and j may drift apart.
      x = Fold(NextCodePoint(a, i));
      y = Fold(NextCodePoint(b, j));
    }
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

// Full case mapping may change the length, as ß becomes SS. The root locale keeps the result
// independent of the machine's language settings.
std::string UpperCase(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::string out;
  s.toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string LowerCase(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::string out;
  s.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

int CompareTextLatin(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so bytes of non-ASCII characters sort after ASCII whether or not char
    // is signed.
    const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
    const auto y = static_cast<unsigned char>(AsciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameTextLatin(std::string_view a, std::string_view b) {
  // Folding A to Z never changes the length, so texts of different sizes are rejected without a
  // scan.
  return a.size() == b.size() && CompareTextLatin(a, b) == 0;
}

std::string UpperCaseLatin(std::string_view text) {
  std::string out(text);
  // Bytes of multibyte UTF-8 characters lie outside a to z and pass through unchanged.
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::string LowerCaseLatin(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

}  // namespace core
