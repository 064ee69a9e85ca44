/*
 * Pins the exact text that the value formatters produce. ParamsAsString and JavaValueAsString form
 * one style, with <null>, unquoted text and a size after arrays; VariantToStr and
 * VariantArrayToStr form another, with NULL, quoted text and an optional type in braces. The tests
 * share no state: each builds its variants and compares whole strings, or just the ends where the
 * text is cut. The masking of secret parameters is checked both through ParamsAsString and
 * directly on appserver::IsSecretName.
 */
#include <gtest/gtest.h>

#include "appserver/procedures.h"
#include "core/datetime.h"
#include "servercalls/valuetext.h"

using namespace apsbridge;
using core::Variant;
using core::VariantArray;

TEST(ValueText, ParamsAsStringCases) {
  const std::string prefix = "\r\nПараметры:\r\n";
  const std::string sep = ",\r\n";
  EXPECT_EQ(ParamsAsString(Variant(), prefix, sep), "");
  EXPECT_EQ(ParamsAsString(Variant::Null(), prefix, sep), "");
  // An array of one element gives no text at all, not even the prefix, while the two elements
  // below are printed.
  EXPECT_EQ(ParamsAsString(Variant(VariantArray{Variant(1)}), prefix, sep), "");
  EXPECT_EQ(ParamsAsString(Variant(VariantArray{Variant(1), Variant("x")}), prefix, sep), prefix + "[1,\r\nx] size 2");
  // parameter triples [name, value, sql type], nested arrays use ", "
  const Variant params(VariantArray{Variant(VariantArray{Variant("A"), Variant(5), Variant(4)}),
                                    Variant(VariantArray{Variant("B"), Variant::Null(), Variant(12)})});
  EXPECT_EQ(ParamsAsString(params, prefix, sep), prefix + "[[A, 5, 4] size 3,\r\n[B, <null>, 12] size 3] size 2");
}

TEST(ValueText, LongTextsAndArraysAreCut) {
  const std::string text300(300, 'x');
  EXPECT_EQ(JavaValueAsString(Variant(text300), true), std::string(255, 'x') + "... size: 300");
  // The limit is inclusive: exactly 255 characters stay whole, with no size added.
  EXPECT_EQ(JavaValueAsString(Variant(std::string(255, 'y')), true), std::string(255, 'y'));
  // characters, not bytes
  std::string cyr;
  // Each letter takes two bytes in UTF-8, so a byte count would report 600 instead of 300.
  for (int i = 0; i < 300; ++i) cyr += "ж";
  const std::string shown = JavaValueAsString(Variant(cyr), true);
  EXPECT_EQ(shown.substr(shown.size() - 13), "... size: 300");

  VariantArray many;
  for (int i = 0; i < 300; ++i) many.emplace_back(i);
  const std::string arrayText = JavaValueAsString(Variant(many), true);
  EXPECT_EQ(arrayText.substr(0, 9), "[0, 1, 2,");
  // Each element equals its index, so the last number shown marks the cut: 0 to 255 are printed,
  // which is 256 elements, and the size still tells the full 300.
  EXPECT_NE(arrayText.find(", 255..."), std::string::npos);
  EXPECT_EQ(arrayText.find("256"), std::string::npos);
  EXPECT_EQ(arrayText.substr(arrayText.size() - 10), "] size 300");
}

TEST(ValueText, BlankAndSpecialValues) {
  EXPECT_EQ(JavaValueAsString(Variant::Null(), true), "<null>");
  // Quotes make a text of blanks visible in the output.
  EXPECT_EQ(JavaValueAsString(Variant("  "), true), "'  '");
  EXPECT_EQ(JavaValueAsString(Variant(), true), "''<Default>");
  EXPECT_EQ(JavaValueAsString(Variant(2.5), true), "2.5");
  EXPECT_EQ(JavaValueAsString(Variant(core::Bytes{1, 255}), true), "[1, 255] size 2");
}

TEST(ValueText, SecretParameterValuesAreHidden) {
  const std::string prefix = "P:";
  const Variant params(VariantArray{Variant(VariantArray{Variant("LOGIN"), Variant("ivanov"), Variant(12)}),
                                    Variant(VariantArray{Variant("NewPassword"), Variant("Tajna-77"), Variant(12)}),
                                    Variant(VariantArray{Variant("Пароль_Старый"), Variant("Staryj-11"), Variant(12)}),
                                    Variant(VariantArray{Variant("TICKET"), Variant("t-0001"), Variant(12)})});
  const std::string text = ParamsAsString(params, prefix, ",");
  EXPECT_NE(text.find("ivanov"), std::string::npos);
  for (const char* secret : {"Tajna-77", "Staryj-11", "t-0001"}) EXPECT_EQ(text.find(secret), std::string::npos);
  // Only the value is masked; the name and the type code stay readable.
  EXPECT_NE(text.find(std::string("[NewPassword, ***, 12]")), std::string::npos);
  for (const char* name : {"pwd", "user_passwd", "API_TOKEN", "Secret", "ПАРОЛЬ"})
    EXPECT_TRUE(appserver::IsSecretName(name)) << name;
  // The match ignores case and finds a word inside a longer name, yet "PASS" alone does not count
  // as secret.
  for (const char* name : {"LOGIN", "PASS", "ИМЯ"}) EXPECT_FALSE(appserver::IsSecretName(name)) << name;
}

TEST(ValueText, VariantToStrCases) {
  EXPECT_EQ(VariantToStr(Variant::Null(), false), "NULL");
  EXPECT_EQ(VariantToStr(Variant(), true), "EMPTY{Default}");
  EXPECT_EQ(VariantToStr(Variant(VariantArray{Variant(1), Variant(2)}), false), "[1,2]");
  EXPECT_EQ(VariantToStr(Variant(VariantArray{}), false), "[]");
  EXPECT_EQ(VariantToStr(Variant("a"), true), "'a'{string}");
  EXPECT_EQ(VariantToStr(Variant(7), true), "7{Int64}");
  EXPECT_EQ(VariantToStr(Variant(true), false), "True");
  // The last field is milliseconds, so 45 must be padded to .045; the day is printed before the
  // month.
  const core::TDateTime d = core::EncodeDateTime({2024, 3, 5, 7, 8, 9, 45});
  EXPECT_EQ(VariantToStr(Variant::FromDateTime(d), true), "05/03/2024 07:08:09.045{Date}");
  // The list form has no brackets and separates with ", ", where VariantToStr puts "," between
  // elements.
  EXPECT_EQ(VariantArrayToStr({Variant(1), Variant("b"), Variant::Null()}, false), "1, 'b', NULL");
  EXPECT_EQ(VariantToStr(Variant(VariantArray{Variant(1)}), true), "[1]{Array of Variant}");
}
