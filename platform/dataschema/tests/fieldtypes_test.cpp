/*
 * Pins down how field type names and Variant values relate: which type a value suggests, which
 * family a name belongs to, how a value is converted to a type, and what a type's empty value is.
 * A conversion can be asked for by type name alone, or with a TFieldValueConversion obtained from
 * FieldValueConversionOf beforehand and passed along with the value. A value that does not fit, or
 * a type name that is not known, ends in EConvertError. The tests are mostly tables of cases, with
 * the boundary numbers next to each other so that a shifted limit shows.
 */
#include "dataschema/fieldtypes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/datetime.h"
#include "core/exceptions.h"
#include "dataschema/fieldvalue.h"

namespace dataschema {
namespace {

using core::Variant;

// An integer's type depends on whether it fits 32 signed bits: 2147483647 is still INTEGER and
// 2147483648 is LARGEINT, with the same turn at the negative end. An empty, null or array value
// suggests no type and answers an empty name.
TEST(FieldTypes, TypeIdFromVariantTable) {
  const std::pair<Variant, const char*> cases[] = {
      {Variant(true), "BOOLEAN"},
      {Variant(5), "INTEGER"},
      {Variant(2147483647LL), "INTEGER"},
      {Variant(-2147483648LL), "INTEGER"},
      {Variant(2147483648LL), "LARGEINT"},
      {Variant(-2147483649LL), "LARGEINT"},
      {Variant(1.5), "FLOAT"},
      {Variant("text"), "STRING"},
      {Variant::FromDateTime(45000.5), "DATETIME"},
      {Variant(core::Bytes{1, 2}), "CODE"},
      {Variant(), ""},
      {Variant::Null(), ""},
      {Variant(core::VariantArray{Variant(1)}), ""},
  };
  for (const auto& [value, type] : cases) EXPECT_EQ(FieldTypeIdFromVariant(value), type) << value.DebugString();
}

TEST(FieldTypes, MembershipIgnoresCase) {
  EXPECT_TRUE(FieldTypeIDIs("code", {"UNKNOWN", "CODE"}));
  EXPECT_TRUE(FieldTypeIDIs("Unknown", {"UNKNOWN", "CODE"}));
  EXPECT_FALSE(FieldTypeIDIs("STRING", {"UNKNOWN", "CODE"}));
  EXPECT_FALSE(FieldTypeIDIs("", {"UNKNOWN"}));
}

// The families do not follow the look of a value: BOOLEAN is not numeric though it is stored as a
// number in the databases, and CODE is not text though hexadecimal text converts to it.
TEST(FieldTypes, TypeTestsAndVariantKinds) {
  EXPECT_TRUE(IsTextDataType("memo"));
  EXPECT_FALSE(IsTextDataType("CODE"));
  EXPECT_TRUE(IsNumericDataType("WORD"));
  EXPECT_TRUE(IsNumericDataType("FLOAT"));
  EXPECT_FALSE(IsNumericDataType("BOOLEAN"));
  EXPECT_TRUE(IsDateTimeDataType("time"));
  EXPECT_TRUE(IsFloatDataType("FLOAT"));
  EXPECT_FALSE(IsFloatDataType("LARGEINT"));
  EXPECT_EQ(VariantTypeOfFieldType("LARGEINT"), core::VarType::Int);
  EXPECT_EQ(VariantTypeOfFieldType("CODE"), core::VarType::Bytes);
  EXPECT_EQ(VariantTypeOfFieldType("DATE"), core::VarType::DateTime);
  // UNKNOWN is a valid type name without a kind of its own, hence Empty. NUMBER is no type name at
  // all, and asking for its kind throws.
  EXPECT_EQ(VariantTypeOfFieldType("UNKNOWN"), core::VarType::Empty);
  EXPECT_THROW(VariantTypeOfFieldType("NUMBER"), core::EConvertError);
  EXPECT_FALSE(IsKnownFieldType("NUMBER"));
  EXPECT_TRUE(IsKnownFieldType("byte"));
}

// A value given up converts exactly as a copy does: taken as it is when it is already of
// the type's kind, converted (or refused, left intact) otherwise.
TEST(FieldTypes, ConversionOfAValueGivenUpAnswersAsTheCopy) {
  // The cases mix the three outcomes: taken as it is (7 for INTEGER), converted (12 for STRING
  // gives "12"), and refused (256 for BYTE, or 5 for a type name that is not known).
  const std::pair<Variant, const char*> cases[] = {
      {Variant("Строка номер 100000"), "STRING"}, {Variant(12), "STRING"},      {Variant(255), "BYTE"},
      {Variant(256), "BYTE"},                   {Variant(3.0), "INTEGER"},   {Variant(7), "INTEGER"},
      {Variant(2147483648LL), "INTEGER"},       {Variant(1.5), "FLOAT"},     {Variant(2), "FLOAT"},
      {Variant::FromDateTime(45000.5), "DATETIME"}, {Variant("0a1b"), "CODE"}, {Variant(core::Bytes{1}), "BLOB"},
      {Variant("x"), "BLOB"},                   {Variant(1), "BOOLEAN"},     {Variant("x"), "UNKNOWN"},
      {Variant::Null(), "INTEGER"},             {Variant(), "STRING"},       {Variant(5), "NUMBER"},
  };
  for (const auto& [value, type] : cases) {
    SCOPED_TRACE(value.DebugString() + " " + type);
    const TFieldValueConversion conversion = FieldValueConversionOf(type);
    Variant expected;
    bool refused = false;
    try {
      // The case value is const and cannot be moved from, so this call gives the reference answer,
      // or the reference refusal, for the call below that gives its value up.
      expected = VariantToFieldType(value, conversion, type);
    } catch (const core::EConvertError&) {
      refused = true;
    }
    Variant given = value;
    if (refused) {
      // The move is just an offer: the conversion must decide on refusal before it takes the
      // contents, so that a caller who catches the error still holds the value.
      EXPECT_THROW(VariantToFieldType(std::move(given), conversion, type), core::EConvertError);
      EXPECT_EQ(given, value);  // a refused value is not taken
      continue;
    }
    const Variant converted = VariantToFieldType(std::move(given), conversion, type);
    // The kind is compared separately, so that the check does not rest on how equality treats an
    // integer and a real of the same amount: 3.0 given to INTEGER must come back as an Int.
    EXPECT_EQ(converted.Type(), expected.Type());
    EXPECT_EQ(converted, expected);
  }
}

// A value a loader may keep without converting is exactly one the conversion answers
// unchanged; values of another kind or out of range, codes and flags are not kept.
TEST(FieldTypes, AValueIsKeptOnlyWhereTheConversionAnswersItUnchanged) {
  // A case is not kept when converting would change it (12 for STRING becomes "12", 3.0 for
  // INTEGER changes kind) or refuse it (256 for BYTE). CODE and BOOLEAN are not kept even when the
  // value is already of their kind, while null and empty values are kept.
  const struct {
    Variant value;
    const char* type;
    bool kept;
  } cases[] = {
      {Variant("Строка номер 100000"), "STRING", true}, {Variant(12), "STRING", false},
      {Variant(255), "BYTE", true},                     {Variant(256), "BYTE", false},
      {Variant(7), "INTEGER", true},                    {Variant(2147483648LL), "INTEGER", false},
      {Variant(3.0), "INTEGER", false},                 {Variant(1.5), "FLOAT", true},
      {Variant(2), "FLOAT", false},                     {Variant::FromDateTime(45000.5), "DATETIME", true},
      {Variant("2024-01-02"), "DATETIME", false},       {Variant(core::Bytes{1}), "BLOB", true},
      {Variant(core::Bytes{1}), "CODE", false},         {Variant("0a1b"), "CODE", false},
      {Variant(true), "BOOLEAN", false},                {Variant("x"), "UNKNOWN", true},
      {Variant::Null(), "INTEGER", true},               {Variant(), "STRING", true},
      {Variant(5), "NUMBER", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.value.DebugString() + " " + k.type);
    const TFieldValueConversion conversion = FieldValueConversionOf(k.type);
    EXPECT_EQ(FieldTypeKeepsValue(k.value, conversion), k.kept);
    // An answer of false promises nothing about the conversion, which may succeed or throw, so
    // there is nothing further to compare.
    if (!k.kept) continue;
    const Variant converted = VariantToFieldType(k.value, conversion, k.type);
    EXPECT_EQ(converted.Type(), k.value.Type());
    // Keeping is a shortcut past the conversion and is valid just where the conversion would be
    // the identity, in kind and in value.
    EXPECT_EQ(converted, k.value);
  }
}

// Limits are inclusive and values outside them are refused, not wrapped or clipped: 255 fits BYTE
// and 256 does not, -1 is below WORD, and 2147483648 is too large for INTEGER but fits LARGEINT.
TEST(FieldTypes, ConversionToTypeChecksIntegerRanges) {
  EXPECT_EQ(VariantToFieldType(Variant(255), "BYTE"), Variant(255));
  EXPECT_THROW(VariantToFieldType(Variant(256), "BYTE"), core::EConvertError);
  EXPECT_THROW(VariantToFieldType(Variant(-1), "WORD"), core::EConvertError);
  EXPECT_THROW(VariantToFieldType(Variant(2147483648LL), "INTEGER"), core::EConvertError);
  EXPECT_EQ(VariantToFieldType(Variant(2147483648LL), "LARGEINT"), Variant(2147483648LL));
  // A real without a fraction is accepted and changes kind to Int; one with a fraction is refused
  // rather than rounded, so no part of the value is lost silently.
  EXPECT_EQ(VariantToFieldType(Variant(3.0), "INTEGER").Type(), core::VarType::Int);
  EXPECT_THROW(VariantToFieldType(Variant(3.5), "INTEGER"), core::EConvertError);
  // Text is read as the number it holds: a fraction is refused as for a real.
  EXPECT_EQ(VariantToFieldType(Variant("42"), "INTEGER"), Variant(42));
  EXPECT_EQ(VariantToFieldType(Variant("3.0"), "INTEGER"), Variant(3));
  EXPECT_THROW(VariantToFieldType(Variant("3.5"), "INTEGER"), core::EConvertError);
  EXPECT_THROW(VariantToFieldType(Variant("3.5"), "LARGEINT"), core::EConvertError);
  EXPECT_THROW(VariantToFieldType(Variant("три"), "INTEGER"), core::EConvertError);
  EXPECT_EQ(VariantToFieldType(Variant(12), "STRING"), Variant("12"));
  // Null passes through whatever the range of the type.
  EXPECT_TRUE(VariantToFieldType(Variant::Null(), "INTEGER").IsNull());
  EXPECT_EQ(VariantToFieldType(Variant("x"), "UNKNOWN"), Variant("x"));
  // Text for CODE is read as pairs of hexadecimal digits, so "0a1b" gives the two bytes 0x0A and
  // 0x1B and "zz" is refused. BLOB has the same kind but accepts no text.
  EXPECT_EQ(VariantToFieldType(Variant("0a1b"), "code"), Variant(core::Bytes{0x0A, 0x1B}));
  EXPECT_THROW(VariantToFieldType(Variant("zz"), "CODE"), core::EConvertError);
  EXPECT_THROW(VariantToFieldType(Variant("text"), "BLOB"), core::EConvertError);
}

TEST(FieldTypes, ConversionOfTypeNamesInAnyCase) {
  // These two stand for "no narrower limit". Types that are not integers carry them too, while a
  // name that is not known carries 0 and 0.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // The expected conversion of one type name. Code is what separates CODE from BLOB, as both have
  // the kind Bytes; Lo and Hi are the inclusive integer limits.
  struct TCase {
    const char* Name;
    bool Known;
    core::VarType Kind;
    bool Code;
    std::int64_t Lo, Hi;
  };
  // Known names appear in mixed case. "INTEGERS" and "INTEGE" are one letter longer and one
  // shorter than a real name, so a lookup that compared just a prefix or a length would be caught.
  const TCase cases[] = {
      {"STRING", true, core::VarType::String, false, kMin, kMax},
      {"memo", true, core::VarType::String, false, kMin, kMax},
      {"Integer", true, core::VarType::Int, false, -2147483648LL, 2147483647LL},
      {"WORD", true, core::VarType::Int, false, 0, 65535},
      {"byte", true, core::VarType::Int, false, 0, 255},
      {"LargeInt", true, core::VarType::Int, false, kMin, kMax},
      {"FLOAT", true, core::VarType::Double, false, kMin, kMax},
      {"date", true, core::VarType::DateTime, false, kMin, kMax},
      {"TIME", true, core::VarType::DateTime, false, kMin, kMax},
      {"DateTime", true, core::VarType::DateTime, false, kMin, kMax},
      {"BOOLEAN", true, core::VarType::Boolean, false, kMin, kMax},
      {"blob", true, core::VarType::Bytes, false, kMin, kMax},
      {"Code", true, core::VarType::Bytes, true, kMin, kMax},
      {"UNKNOWN", true, core::VarType::Empty, false, kMin, kMax},
      {"INTEGERS", false, core::VarType::Empty, false, 0, 0},
      {"INTEGE", false, core::VarType::Empty, false, 0, 0},
      {"", false, core::VarType::Empty, false, 0, 0},
  };
  for (const TCase& c : cases) {
    // Asked twice: the second answer must be the first one.
    for (int round = 0; round < 2; ++round) {
      const TFieldValueConversion conversion = FieldValueConversionOf(c.Name);
      EXPECT_EQ(conversion.Known, c.Known) << c.Name;
      EXPECT_EQ(conversion.Kind, c.Kind) << c.Name;
      EXPECT_EQ(conversion.Code, c.Code) << c.Name;
      EXPECT_EQ(conversion.Lo, c.Lo) << c.Name;
      EXPECT_EQ(conversion.Hi, c.Hi) << c.Name;
    }
  }
  EXPECT_EQ(VariantToFieldType(Variant(255), "byte"), Variant(255));
  EXPECT_THROW(VariantToFieldType(Variant(256), "Byte"), core::EConvertError);
  // Asking for the conversion of an unknown name does not throw but answers Known as false; the
  // error comes when a value is converted with it.
  EXPECT_THROW(VariantToFieldType(Variant(1), "NOSUCHTYPE"), core::EConvertError);
}

// The empty value is often not null: STRING has a single space, not a text of length zero, and
// CODE has one zero byte. BLOB and MEMO do answer null.
TEST(FieldTypes, EmptyValues) {
  EXPECT_EQ(EmptyValueOfFieldType("STRING"), Variant(" "));
  EXPECT_EQ(EmptyValueOfFieldType("LARGEINT"), Variant(0));
  EXPECT_EQ(EmptyValueOfFieldType("BOOLEAN"), Variant(false));
  EXPECT_EQ(EmptyValueOfFieldType("DATE").AsDateTime(), core::SDateNulInDateTime);
  EXPECT_EQ(EmptyValueOfFieldType("CODE"), Variant(core::Bytes{0}));
  EXPECT_TRUE(EmptyValueOfFieldType("BLOB").IsNull());
  EXPECT_TRUE(EmptyValueOfFieldType("MEMO").IsNull());
}

TEST(FieldValue, HoldsTypeAndValue) {
  TFieldValue v;
  EXPECT_EQ(v.TypeId(), "UNKNOWN");
  EXPECT_FALSE(v.HasData());
  // Reading a number from a value without data gives 0 instead of an error.
  EXPECT_EQ(v.AsInt64(), 0);
  v.SetTypeId("LARGEINT");
  // 9000000000 does not fit 32 bits, so a value narrowed on its way in or out would come back
  // different.
  v.SetAsVariant(Variant(9000000000LL));
  EXPECT_TRUE(v.HasData());
  EXPECT_EQ(v.AsInt64(), 9000000000LL);
}

}  // namespace
}  // namespace dataschema
