/*
 * Tests whether a text consists of ASCII digits alone, either stopping at the first other
 * character or scanning to the end to collect the digits.
 */
#include "validators/commonstrutils.h"

namespace qel {

namespace {

bool StrUtilIsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool StringContainsOnlyDigits(std::string_view text) {
  for (char c : text)
    if (!StrUtilIsDigit(c)) return false;
  return true;
}

bool StringContainsOnlyDigits(std::string_view text, std::string& digits) {
  digits.clear();
  bool only = true;
  for (char c : text) {
    if (StrUtilIsDigit(c))
      digits += c;
    else
      only = false;
  }
  return only;
}

}  // namespace qel
