#include "core/casefold.h"

#include <gtest/gtest.h>

#include <map>

#include "core/exceptions.h"
#include "core/regex.h"

namespace core {
namespace {

TEST(CoreCaseFold, UnicodeFoldingCoversCyrillicAndLatin) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"O_LICO", "o_lico", true},
      {"Фамилия", "ФАМИЛИЯ", true},
      {"ёлка", "ЁЛКА", true},
      {"ёлка", "елка", false},  // Ё is its own letter
      {"Straße", "STRASSE", false},  // simple folding: one character to one
      {"ΣΊΣΥΦΟΣ", "σίσυφος", true},
      {"abc", "abcd", false},
      {"", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " " << c.b;
  EXPECT_EQ(FoldCase("ПРИВЕТ World"), "привет world");
  EXPECT_LT(CompareText("абв", "АБГ"), 0);
  EXPECT_GT(CompareText("Б", "а"), 0);
  EXPECT_LT(CompareText("ab", "ABC"), 0);
}

TEST(CoreCaseFold, LatinOnlyFunctionsLeaveOtherLettersAlone) {
  EXPECT_TRUE(SameTextLatin("Code_1", "CODE_1"));
  EXPECT_FALSE(SameTextLatin("Код", "КОД"));
  EXPECT_EQ(UpperCaseLatin("abc код"), "ABC код");
  EXPECT_EQ(LowerCaseLatin("ABC КОД"), "abc КОД");
  EXPECT_EQ(UpperCase("abc кодё"), "ABC КОДЁ");
  EXPECT_EQ(LowerCase("ABC КОДЁ"), "abc кодё");
}

TEST(CoreCaseFold, MapKeyedWithoutRegardToCase) {
  std::map<std::string, int, TextLess> names;
  names["Фамилия"] = 1;
  EXPECT_EQ(names.count("фамилия"), 1u);
  names["ФАМИЛИЯ"] = 2;
  EXPECT_EQ(names.size(), 1u);
}

TEST(CoreRegex, MatchSearchReplaceAndErrors) {
  EXPECT_TRUE(RegexMatch("[А-ЯЁ]{2}\\d+", "АБ123"));
  EXPECT_FALSE(RegexMatch("\\d+", "12a"));
  EXPECT_TRUE(RegexSearch("\\d+", "a12b"));
  EXPECT_TRUE(RegexMatch("ёж", "ЁЖ", rfCaseInsensitive));
  EXPECT_FALSE(RegexMatch("ёж", "ЁЖ"));
  EXPECT_EQ(RegexReplace("(\\w+)@", "иван@ мария@", "<$1>"), "<иван> <мария>");
  EXPECT_EQ(RegexReplace("a", "aaa", "b", rfNone, false), "baa");
  EXPECT_THROW(RegexMatch("(", "x"), EError);
  TRegex compiled("^\\s*$");
  EXPECT_TRUE(compiled.Match("   "));
  EXPECT_FALSE(compiled.Match(" x "));
}

}  // namespace
}  // namespace core
