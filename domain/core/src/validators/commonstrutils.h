// Digit-only tests of texts (digits are the ASCII 0 to 9).
//
//   std::string digits;
//   if (!qel::StringContainsOnlyDigits("12 3", digits)) ...   // digits == "123"
#pragma once

#include <string>
#include <string_view>

namespace qel {

// True when every character is a digit; true for the empty text.
bool StringContainsOnlyDigits(std::string_view text);
// Collects the digits of text, in order, into digits; true when no other character occurs.
bool StringContainsOnlyDigits(std::string_view text, std::string& digits);

}  // namespace qel
