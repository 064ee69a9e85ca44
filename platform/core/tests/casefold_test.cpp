#include "core/casefold.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include <unicode/uchar.h>

#include "core/exceptions.h"
#include "core/regex.h"
#include "core/strutils.h"

namespace core {
namespace {

std::string Utf8Of(UChar32 cp) {
  std::string out;
  AppendUtf8(out, static_cast<char32_t>(cp));
  return out;
}

TEST(CoreCaseFold, UnicodeFoldingCoversCyrillicAndLatin) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"O_LICO", "o_lico", true},   {"Фамилия", "ФАМИЛИЯ", true}, {"ёлка", "ЁЛКА", true},
      {"ёлка", "елка", false},       // Ё is its own letter
      {"Straße", "STRASSE", false},  // simple folding: one character to one
      {"ΣΊΣΥΦΟΣ", "σίσυφος", true}, {"abc", "abcd", false},       {"", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " " << c.b;
  EXPECT_EQ(FoldCase("ПРИВЕТ World"), "привет world");
  EXPECT_LT(CompareText("абв", "АБГ"), 0);
  EXPECT_GT(CompareText("Б", "а"), 0);
  EXPECT_LT(CompareText("ab", "ABC"), 0);
}

// SameText answers ASCII pairs itself: it must still agree with CompareText where a
// character outside ASCII folds to an ASCII letter, where a difference comes before such a
// character, and for signs that differ from a letter by the case bit alone.
TEST(CoreCaseFold, SameTextAgreesWithCompareTextAcrossAsciiAndOtherCharacters) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"\xC5\xBFTRING", "string", true},     // U+017F LONG S folds to "s"
      {"STRIN\xC5\xBF", "strins", true},     // ... and at the end
      {"\xE2\x84\xAA" "elvin", "KELVIN", true},  // U+212A KELVIN SIGN folds to "k"
      {"X\xC5\xBF", "Ys", false},           // the ASCII difference comes first
      {"@", "`", false},                     // 0x40 and 0x60: not letters
      {"[", "{", false},                     // 0x5B and 0x7B
      {"_ID", "_id", true},
      {"ab", "abc", false},
      {"abc\xD0\x96", "ABC", false},         // the longer text has one more letter
      {"\xD0", "\x80", true},                // malformed bytes read as U+FFFD alike
      {"\xD0\x41", "\xEF\xBF\xBD" "a", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(SameText(c.b, c.a), c.same) << c.b << " " << c.a;
    EXPECT_EQ(SameText(c.a, c.b), CompareText(c.a, c.b) == 0) << c.a << " " << c.b;
  }
}

// Folding agrees with ICU's simple case folding for every code point of the first
// two UTF-8 lengths (Latin, Greek, Cyrillic...), and a few beyond.
TEST(CoreCaseFold, AgreesWithIcuSimpleFolding) {
  std::vector<UChar32> points;
  for (UChar32 cp = 1; cp < 0x800; ++cp) points.push_back(cp);
  for (UChar32 cp : {0x1E9E, 0x2C00, 0xFF21, 0x10400}) points.push_back(cp);
  for (UChar32 cp : points) {
    const std::string text = Utf8Of(cp);
    const std::string folded = Utf8Of(static_cast<UChar32>(u_foldCase(cp, U_FOLD_CASE_DEFAULT)));
    EXPECT_EQ(FoldCase(text), folded) << std::hex << cp;
    EXPECT_EQ(CompareText(text, folded), 0) << std::hex << cp;
    EXPECT_EQ(FoldCase("a" + text + "Z"), "a" + folded + "z") << std::hex << cp;
  }
}

TEST(CoreCaseFold, MalformedTextComparesAsReplacementCharacters) {
  // A lone lead byte, a stray continuation byte and an overlong form each read as U+FFFD.
  const std::string bad[] = {"\xD0", "\x80", "\xC0\xAF", "\xD0\x41"};
  for (const std::string& b : bad) {
    EXPECT_EQ(FoldCase("Я" + b).substr(0, 2), "я") << b;
    EXPECT_NE(FoldCase(b).find("\xEF\xBF\xBD"), std::string::npos) << b;
  }
  EXPECT_EQ(CompareText("\xD0", "\xEF\xBF\xBD"), 0);
  EXPECT_EQ(CompareText("\xD0\x41",
                        "\xEF\xBF\xBD"
                        "a"),
            0);  // the lead byte alone is malformed
  EXPECT_LT(CompareText("\x7F", "\xD0"), 0);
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
  EXPECT_EQ(RegexReplace("x*", "abx", "-"), "-a-b--");  // empty matches as ICU gives them
  EXPECT_THROW(RegexMatch("(", "x"), EError);
  TRegex compiled("^\\s*$");
  EXPECT_TRUE(compiled.Match("   "));
  EXPECT_FALSE(compiled.Match(" x "));
}

// Without the time limit each of these would take hours: exponential backtracking.
TEST(CoreRegex, CatastrophicBacktrackingEndsWithAClearError) {
  const std::string text = std::string(40, 'a') + "b";
  const TRegex nested("(a+)+$");
  for (auto match : {&TRegex::Match, &TRegex::Search}) {
    try {
      (nested.*match)(text);
      ADD_FAILURE() << "no error";
    } catch (const EError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Регулярное выражение \"(a+)+$\" выполняется слишком долго: сопоставление прервано по пределу времени");
    }
  }
  EXPECT_THROW(nested.Replace(text, "x"), EError);
  // The same pattern on a text it matches, and an ordinary pattern on a long text, finish.
  EXPECT_TRUE(nested.Search(std::string(40, 'a')));
  EXPECT_TRUE(RegexSearch("[0-9]+z$", std::string(1000000, 'a') + "123z"));
}

}  // namespace
}  // namespace core
