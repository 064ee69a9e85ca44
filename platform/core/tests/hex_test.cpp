/*
 * Checks that bytes turn into hexadecimal text and back, and that malformed text is refused as a
 * whole. HexDecode reports a bad text by throwing, while the two Try functions report it through
 * their result.
 */
#include "core/hex.h"

#include <array>

#include <gtest/gtest.h>

#include "core/exceptions.h"

namespace core {
namespace {

TEST(CoreHex, RoundTripsInBothCases) {
  struct Case {
    Bytes bytes;
    const char* upper;
    const char* lower;
  };
  const Case cases[] = {
      {{}, "", ""},
      {{0x00}, "00", "00"},
      {{0x0A, 0x1B, 0xFF}, "0A1BFF", "0a1bff"},
      {{0x80, 0x7F, 0x09, 0xA0}, "807F09A0", "807f09a0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexEncode(c.bytes), c.upper);
    EXPECT_EQ(HexEncode(c.bytes, THexCase::Lower), c.lower);
    EXPECT_EQ(HexDecode(c.upper), c.bytes) << c.upper;
    EXPECT_EQ(HexDecode(c.lower), c.bytes) << c.lower;
  }
  EXPECT_EQ(HexDecode("aBcD"), (Bytes{0xAB, 0xCD}));
  // The byte 0xFE must come out as two digits even where char is signed.
  EXPECT_EQ(HexEncode(std::string_view("\x01\xfe", 2)), "01FE");
}

TEST(CoreHex, RefusesOddLengthAndNonDigits) {
  // The last text is two Cyrillic letters that look like "aa". They take four bytes, an even
  // length, so only the digit check can refuse them.
  for (const char* bad : {"0", "ABC", "0G", "G0", " 0A", "0A ", "0x0A", "-1", "0A\n", "+A", "\xd0\xb0\xd0\xb0"}) {
    EXPECT_THROW(HexDecode(bad), EConvertError) << bad;
    EXPECT_FALSE(TryHexDecode(bad).has_value()) << bad;
  }
  try {
    HexDecode("0G");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_NE(std::string(e.what()).find("0G"), std::string::npos) << e.what();
  }
}

// "ABCG" goes wrong only at its last digit, when the first byte could already have been stored, so
// the old 0x11 and 0x22 must survive. "AB" and "ABCDEF" are valid digits but don't fill the two
// bytes exactly.
TEST(CoreHex, DecodeIntoWritesNothingUnlessTheWholeTextReads) {
  std::array<std::uint8_t, 2> out{0x11, 0x22};
  for (const char* bad : {"ABCG", "AB", "ABCDEF", "AB C"}) {
    EXPECT_FALSE(TryHexDecodeInto(bad, out)) << bad;
    EXPECT_EQ(out, (std::array<std::uint8_t, 2>{0x11, 0x22})) << bad;
  }
  EXPECT_TRUE(TryHexDecodeInto("beEF", out));
  EXPECT_EQ(out, (std::array<std::uint8_t, 2>{0xBE, 0xEF}));
}

}  // namespace
}  // namespace core
