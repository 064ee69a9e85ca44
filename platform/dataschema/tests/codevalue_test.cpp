/*
 * Pins down the behaviour of TCodeValue: hex and variant conversions, size versus level,
 * incrementing at a byte position and resizing. Byte positions count from 1.
 */
#include "dataschema/codevalue.h"

#include <gtest/gtest.h>

#include "core/exceptions.h"

namespace dataschema {
namespace {

// Size counts every byte and level stops at the last nonzero one. The storage form drops trailing
// zeros but keeps one byte for an all-zero code.
TEST(CodeValue, HexInEitherCaseSizeAndLevel) {
  TCodeValue c = TCodeValue::FromHex("0a1b0000");
  EXPECT_EQ(c.Size(), 4);
  EXPECT_EQ(c.Level(), 2);
  EXPECT_EQ(c.AsHex(), "0A1B0000");
  EXPECT_EQ(c.AsStorageHex(), "0A1B");
  EXPECT_EQ(c, TCodeValue::FromHex("0A1B0000"));
  EXPECT_EQ(c.Raw(), (core::Bytes{0x0A, 0x1B, 0, 0}));
  EXPECT_EQ(TCodeValue::FromHex("000000").Level(), 0);
  EXPECT_EQ(TCodeValue::FromHex("000000").AsStorageHex(), "00");
  EXPECT_EQ(TCodeValue::FromHex("01000300").Level(), 3);  // a zero byte inside counts
}

TEST(CodeValue, BadHexIsRefused) {
  EXPECT_THROW(TCodeValue::FromHex("ABC"), core::EConvertError);
  EXPECT_THROW(TCodeValue::FromHex("0G"), core::EConvertError);
  // A number is refused, although a string of hex digits is accepted.
  EXPECT_THROW(TCodeValue::FromVariant(core::Variant(12)), core::EConvertError);
}

TEST(CodeValue, VariantFormsRoundTrip) {
  TCodeValue c = TCodeValue::FromHex("0A1B");
  core::Variant v = c.AsVariant();
  EXPECT_EQ(v.Type(), core::VarType::Bytes);
  EXPECT_EQ(TCodeValue::FromVariant(v), c);
  EXPECT_EQ(TCodeValue::FromVariant(core::Variant("0a1b")), c);
  EXPECT_TRUE(TCodeValue::FromVariant(core::Variant::Null()).IsNull());
  EXPECT_TRUE(TCodeValue::FromVariant(core::Variant()).IsNull());
  EXPECT_TRUE(TCodeValue().AsVariant().IsNull());
  EXPECT_EQ(TCodeValue::Zero().AsHex(), "00");
}

TEST(CodeValue, IncrementRaisesOneByteAndClearsTheRest) {
  // The smallest subordinate of the level-2 code 0A1B0000 is 0A1B0100.
  TCodeValue c = TCodeValue::FromHex("0A1B0000");
  ASSERT_TRUE(c.TryIncrement(c.Level() + 1));
  EXPECT_EQ(c.AsHex(), "0A1B0100");
  // Raises byte 2 from 1B to 1D and clears the 01 set just before in byte 3.
  ASSERT_TRUE(c.TryIncrement(2, 2));
  EXPECT_EQ(c.AsHex(), "0A1D0000");

  // FF cannot be raised and does not carry into the byte before it. Positions 3 and 0 lie outside
  // this two-byte code.
  TCodeValue full = TCodeValue::FromHex("0AFF");
  EXPECT_FALSE(full.TryIncrement(2));
  EXPECT_EQ(full.AsHex(), "0AFF");  // unchanged on overflow
  EXPECT_FALSE(full.TryIncrement(3));
  EXPECT_FALSE(full.TryIncrement(0));

  // The appended zero leaves the level at 2 but makes room for position 3 to be incremented.
  TCodeValue two = TCodeValue::FromHex("0A1B");
  two.AppendByte(0);
  ASSERT_TRUE(two.TryIncrement(3));
  EXPECT_EQ(two.AsHex(), "0A1B01");
}

TEST(CodeValue, ResizeAndBytes) {
  TCodeValue c = TCodeValue::FromHex("0A1B");
  c.SetSize(4);
  EXPECT_EQ(c.AsHex(), "0A1B0000");
  c.SetByte(3, 0xFF);
  EXPECT_EQ(c.Byte(3), 0xFF);
  EXPECT_THROW(c.Byte(5), core::EConvertError);
  // Were the bytes shared, the change would reach both objects and they would still compare equal.
  TCodeValue copy = c.Copy();
  copy.SetByte(1, 0);
  EXPECT_NE(copy, c);
}

}  // namespace
}  // namespace dataschema
