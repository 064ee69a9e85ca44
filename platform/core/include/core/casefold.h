// Case-insensitive comparison of names, aliases and parameters: Unicode simple case
// folding (Cyrillic included). The *Latin functions fold ASCII letters only.
#pragma once

#include <string>
#include <string_view>

namespace core {

std::string FoldCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);
// <0, 0, >0 comparing the folded texts by code point.
int CompareText(std::string_view a, std::string_view b);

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
