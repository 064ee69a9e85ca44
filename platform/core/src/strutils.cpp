/*
 * Splits, joins, trims and slices strings, compares variants and walks UTF-8 text. SequenceLength
 * is the one place that judges a UTF-8 sequence. The functions that count or step through
 * characters take an invalid byte as one character, so lengths, offsets and substrings agree even
 * on damaged text, and SliceString relies on that.
 */
#include "core/strutils.h"

#include <algorithm>

namespace core {

std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> items;
  // Empty text gives no items at all, while "a," split at "," gives "a" and an empty item.
  if (text.empty()) return items;
  // find would match an empty separator at start again and again, and the loop below would not
  // end.
  if (separator.empty()) {
    items.push_back(text);
    return items;
  }
  size_t start = 0;
  while (true) {
    const size_t pos = text.find(separator, start);
    if (pos == std::string::npos) {
      items.push_back(text.substr(start));
      break;
    }
    items.push_back(text.substr(start, pos - start));
    start = pos + separator.size();
  }
  return items;
}

std::string Join(const std::vector<std::string>& items, const std::string& separator) {
  std::string out;
  bool first = true;
  for (const std::string& item : items) {
    // Empty items vanish together with their separator, so splitting "a,,b" and joining it again
    // gives "a,b".
    if (item.empty()) continue;
    if (!first) out += separator;
    out += item;
    first = false;
  }
  return out;
}

std::string Trim(const std::string& text) {
  size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = text.find_last_not_of(" \t\r\n");
  return text.substr(b, e - b + 1);
}

// Positions are 1-based characters, end is exclusive, negative values count from the end, and 0
// leaves that side open. For "hello", 2 and 4 become [1, 3) and give "el"; -3 and 0 become [2, 5)
// and give "llo".
std::string SliceString(const std::string& text, int start, int end) {
  const long len = static_cast<long>(Utf8Length(text));
  // To 0-based [from, to).
  long from = start > 0 ? start - 1 : (start < 0 ? len + start : 0);
  long to = end > 0 ? end - 1 : (end < 0 ? len + end : len);
  // Positions outside the text are cut to its edges: start -10 on 5 characters gives -5, then 0.
  from = std::clamp(from, 0L, len);
  to = std::clamp(to, 0L, len);
  if (to <= from) return {};
  return Utf8Substr(text, static_cast<size_t>(from), static_cast<size_t>(to - from));
}

VariantArray ArrayToDynArray(std::initializer_list<Variant> items) { return VariantArray(items); }

bool dbIsVariantsEqual(const Variant& a, const Variant& b) {
  const bool an = a.IsEmptyOrNull(), bn = b.IsEmptyOrNull();
  // Empty and Null count as equal to each other and as different from any real value.
  if (an || bn) return an && bn;
  return a == b;
}

std::string AddBackSlash(const std::string& path) {
  // An empty path stays empty, since a lone slash would mean the root directory.
  if (path.empty() || path.back() == '/') return path;
  return path + '/';
}

namespace {

// Length of the UTF-8 sequence starting at text[pos], or 0 when it is invalid.
size_t SequenceLength(std::string_view text, size_t pos, char32_t* cp) {
  // Requires pos < text.size().
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    if (cp) *cp = b0;
    return 1;
  }
  size_t n;
  char32_t value;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2;
    value = b0 & 0x1F;
    // min is the smallest code point that needs this many bytes. It exposes overlong forms: C0 80
    // decodes to 0, which is below 0x80.
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3;
    value = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4;
    value = b0 & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (pos + n > text.size()) return 0;
  for (size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    value = (value << 6) | (b & 0x3F);
  }
  // Surrogates are refused too: they belong to UTF-16 and are no characters in UTF-8.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  if (cp) *cp = value;
  return n;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const size_t n = SequenceLength(text, pos, nullptr);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

char32_t NextUtf8(std::string_view text, size_t& pos) {
  char32_t cp = 0xFFFD;
  const size_t n = SequenceLength(text, pos, &cp);
  // An invalid sequence moves on by one byte, so a caller's loop makes progress and can pick up at
  // the next valid lead byte. Requires pos < text.size().
  pos += n == 0 ? 1 : n;
  return n == 0 ? 0xFFFD : cp;
}

size_t Utf8Length(std::string_view text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size(); ++count) {
    const size_t n = SequenceLength(text, pos, nullptr);
    pos += n == 0 ? 1 : n;
  }
  return count;
}

// Turns a character index into a byte offset by walking from the start, so the cost grows with the
// index. An index past the end gives text.size().
size_t Utf8Offset(std::string_view text, size_t charIndex) {
  size_t pos = 0;
  for (size_t i = 0; i < charIndex && pos < text.size(); ++i) {
    const size_t n = SequenceLength(text, pos, nullptr);
    pos += n == 0 ? 1 : n;
  }
  return std::min(pos, text.size());
}

std::string Utf8Substr(std::string_view text, size_t start, size_t count) {
  const size_t from = Utf8Offset(text, start);
  if (count == std::string::npos) return std::string(text.substr(from));
  // The second walk starts at from, so its result is relative and has to be added back.
  const size_t to = from + Utf8Offset(text.substr(from), count);
  return std::string(text.substr(from, to - from));
}

void AppendUtf8(std::string& out, char32_t cp) {
  // Values that UTF-8 can't encode become U+FFFD, which keeps the appended bytes valid.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // 0x416 splits into 0x10 and 0x16 and is written as D0 96.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace core
