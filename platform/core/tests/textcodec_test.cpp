/*
 * Checks conversion between UTF-8 and the CP1251, CP866 and UTF-16 encodings. Round trips cover
 * the CP1251 characters, fixed byte values pin the table itself, and the remaining cases settle
 * what happens to input that has no counterpart.
 */
#include "core/textcodec.h"

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "core/strutils.h"

namespace core {
namespace {

TEST(CoreCp1251, EveryRussianLetterAndSignRoundTrips) {
  const std::string upper = "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ";
  const std::string lower = "абвгдеёжзийклмнопрстуфхцчшщъыьэюя";
  const std::string signs = "№«»–—‘’“”„€…";
  for (const std::string& text : {upper, lower, signs}) {
    // Starts as true, so the check below proves that the call clears the flag.
    bool lost = true;
    const std::string bytes = Utf8ToCp1251(text, &lost);
    EXPECT_FALSE(lost);
    EXPECT_EQ(bytes.size(), Utf8Length(text));  // one byte per character
    EXPECT_EQ(Cp1251ToUtf8(bytes), text);
  }
  EXPECT_EQ(Utf8ToCp1251("А"), "\xC0");
  EXPECT_EQ(Utf8ToCp1251("я"), "\xFF");
  EXPECT_EQ(Utf8ToCp1251("Ё"), "\xA8");
  EXPECT_EQ(Utf8ToCp1251("ё"), "\xB8");
  EXPECT_EQ(Utf8ToCp1251("№"), "\xB9");
  EXPECT_EQ(Utf8ToCp1251("«»"), "\xAB\xBB");
  EXPECT_EQ(Utf8ToCp1251("€"), "\x88");
  EXPECT_EQ(Utf8ToCp1251("—"), "\x97");
  EXPECT_EQ(Utf8ToCp1251("plain ASCII 123"), "plain ASCII 123");
}

TEST(CoreCp1251, EveryByteDecodesAndAllButTheUnassignedOneRoundTrips) {
  // Zero is left out here; an embedded zero byte is checked in the next test.
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::string text = Cp1251ToUtf8(byte);
    EXPECT_TRUE(IsValidUtf8(text));
    if (b == 0x98) {
      EXPECT_EQ(text, "\xEF\xBF\xBD");  // U+FFFD
      continue;
    }
    EXPECT_EQ(Utf8ToCp1251(text), byte) << b;
  }
}

TEST(CoreCp1251, CharacterWithoutAFormBecomesAQuestionMarkAndIsReported) {
  bool lost = false;
  // The three UTF-8 bytes of the character give one question mark, not three.
  EXPECT_EQ(Utf8ToCp1251("a中b", &lost), "a?b");
  EXPECT_TRUE(lost);
  EXPECT_EQ(Utf8ToCp1251("x\xFFy", &lost), "x?y");  // invalid UTF-8 too
  EXPECT_TRUE(lost);
  EXPECT_EQ(Utf8ToCp1251("\xEF\xBF\xBD"), "?");
  EXPECT_THROW(Utf8ToCp1251Strict("Ω"), EConvertError);
  EXPECT_EQ(Utf8ToCp1251Strict("Ёж"), "\xA8\xE6");
  EXPECT_FALSE(IsCp1251Encodable("😀"));
  EXPECT_TRUE(IsCp1251Encodable("Съешь же ещё"));
  // The explicit length 3 is needed, because a string built from the bare literal would stop at
  // the zero byte.
  EXPECT_EQ(Utf8ToCp1251(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(CoreOtherCodePages, Cp866AndUtf16) {
  // CP866 splits the lowercase letters: 0xAF is "п" but the next letter "р" is 0xE0.
  EXPECT_EQ(Cp866ToUtf8("\x80\xA0\xAF\xE0\xEF\xF0\xF1\xFC"), "АапряЁё№");
  EXPECT_EQ(Cp866ToUtf8("\xC9\xCD\xBB"), "╔═╗");
  EXPECT_EQ(Utf16ToUtf8(u"Ёж 😀"), "Ёж 😀");
  // A lone high surrogate has no character, so U+FFFD stands in for it.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  // The low byte comes first: 01 04 is U+0401 "Ё" and 36 04 is U+0436 "ж".
  EXPECT_EQ(Utf16LEBytesToUtf8(std::string("\x01\x04\x36\x04", 4)), "Ёж");
  EXPECT_EQ(Utf8ToUtf16("Ёж 😀"), u"Ёж 😀");
}

}  // namespace
}  // namespace core
