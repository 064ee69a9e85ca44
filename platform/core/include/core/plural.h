// The Russian plural form of a word after a count, by the language's rules (ICU's plural rules).
//
//   core::RussianPlural(1, "часть", "части", "частей");   // "часть"
//   core::RussianPlural(22, "часть", "части", "частей");  // "части"
//   core::RussianPlural(111, "часть", "части", "частей"); // "частей"
#pragma once

#include <cstdint>
#include <string>

namespace core {

enum class TPluralForm { One, Few, Many };

// The form that follows a whole count (its sign does not matter).
TPluralForm RussianPluralForm(std::int64_t count);

// One of the three words, by RussianPluralForm(count).
std::string RussianPlural(std::int64_t count, const std::string& one, const std::string& few,
                          const std::string& many);

}  // namespace core
