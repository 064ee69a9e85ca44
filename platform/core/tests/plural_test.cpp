/*
 * Checks how a count selects a Russian plural form and that the matching word is then picked from
 * three.
 */
#include "core/plural.h"

#include <gtest/gtest.h>

namespace core {
namespace {

TEST(CorePlural, RussianFormsByTheLastTwoDigits) {
  struct Case {
    std::int64_t count;
    TPluralForm form;
  };
  // Endings 11 to 14 win over the last digit: 111 is Many while 101 is One. Negative counts go by
  // magnitude, and INT64_MIN (...808) has none that fits in 64 signed bits.
  const Case cases[] = {
      {0, TPluralForm::Many},    {1, TPluralForm::One},     {2, TPluralForm::Few},   {4, TPluralForm::Few},
      {5, TPluralForm::Many},    {11, TPluralForm::Many},   {12, TPluralForm::Many}, {14, TPluralForm::Many},
      {21, TPluralForm::One},    {22, TPluralForm::Few},    {25, TPluralForm::Many}, {101, TPluralForm::One},
      {111, TPluralForm::Many},  {112, TPluralForm::Many},  {1001, TPluralForm::One}, {1012, TPluralForm::Many},
      {-1, TPluralForm::One},    {-22, TPluralForm::Few},   {INT64_MIN, TPluralForm::Many},
      {INT64_MAX, TPluralForm::Many},  // ...807
      {4000000001, TPluralForm::One},  // past the 32-bit range
  };
  for (const Case& c : cases) EXPECT_EQ(RussianPluralForm(c.count), c.form) << c.count;
}

TEST(CorePlural, PicksTheWordOfTheForm) {
  // The words are passed in the order One, Few, Many.
  EXPECT_EQ(RussianPlural(1, "часть", "части", "частей"), "часть");
  EXPECT_EQ(RussianPlural(3, "часть", "части", "частей"), "части");
  EXPECT_EQ(RussianPlural(11, "часть", "части", "частей"), "частей");
}

}  // namespace
}  // namespace core
