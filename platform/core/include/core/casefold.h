// Case-insensitive comparison of names, aliases and parameters: Unicode simple case
// folding (Cyrillic included). The *Latin functions fold ASCII letters only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

std::string FoldCase(std::string_view text);
// The simple case folding of one code point, the routine FoldCase and CompareText apply to
// each character (for code that folds as it reads, without a folded copy of the text).
char32_t FoldCaseCodePoint(char32_t cp);
// <0, 0, >0 comparing the folded texts by code point.
int CompareText(std::string_view a, std::string_view b);
// CompareText(a, b) == 0. Most names compared are ASCII (type names, parameters): while
// both texts are, each letter folds to its lower case in place and the answer comes
// here; at the first other character the pair goes to CompareText.
inline bool SameText(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if ((x | y) & 0x80) return CompareText(a, b) == 0;
    if (x != y && (x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y)) return false;
  }
  // Simple case folding maps one character to one: a text longer than the other differs.
  return a.size() == b.size();
}

// Full Unicode upper and lower case (language-neutral).
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

bool SameTextLatin(std::string_view a, std::string_view b);
int CompareTextLatin(std::string_view a, std::string_view b);
std::string UpperCaseLatin(std::string_view text);
std::string LowerCaseLatin(std::string_view text);

// Ordering for maps keyed by names without regard to case: DMap<std::string, V, TextLess>.
struct TextLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return CompareText(a, b) < 0; }
};

}  // namespace core
