/*
 * Checks that a Variant survives being turned into text and back, first on its own and then inside
 * a composite record id. EveryKind supplies the sample values, and both round-trip tests loop over
 * it, so a value added there is tested in both places. The text must not contain '/' or ';'. The
 * remaining tests cover input that has to be refused and what an id holds after a refusal.
 */
#include "dataschema/variant_serializer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/datetime.h"
#include "dataschema/recid.h"

namespace dataschema {
namespace {

using core::Variant;

// The string with an embedded zero byte is built with an explicit length of 10, since a plain
// literal would end at "nul". The last array nests another array holding bytes and an empty
// string, so recursion and empty elements are covered too.
std::vector<Variant> EveryKind() {
  return {
      Variant(),
      Variant::Null(),
      Variant(true),
      Variant(false),
      Variant(0),
      Variant(std::numeric_limits<long long>::max()),
      Variant(std::numeric_limits<long long>::min()),
      Variant(0.1),
      Variant(-1.0 / 3.0),
      Variant(1e300),
      Variant(""),
      Variant(" "),
      Variant("a/b;c,d(e)f%g"),
      Variant("N дела\n\t\"КодАдмНар.\""),
      Variant(std::string("nul\0inside", 10)),
      Variant::FromDateTime(-1.25),
      Variant::FromDateTime(25569.5 + 1.0 / 86400000.0),
      Variant::FromDateTime(core::SDateNulInDateTime),
      Variant(core::Bytes{}),
      Variant(core::Bytes{0x00, 0x2F, 0x3B, 0xFF}),
      Variant(core::VariantArray{}),
      Variant(core::VariantArray{Variant(1), Variant("x,y"), Variant::Null(), Variant(),
                                 Variant(core::VariantArray{Variant(core::Bytes{1}), Variant("")})}),
  };
}

TEST(VariantSerializer, EveryKindRoundTripsWithoutSeparators) {
  for (const Variant& v : EveryKind()) {
    std::string text = TVariantSerializer::Serialize(v);
    EXPECT_EQ(text.find('/'), std::string::npos) << text;
    EXPECT_EQ(text.find(';'), std::string::npos) << text;
    Variant back = TVariantSerializer::Deserialize(text);
    // The type is compared apart from the value, so a result that compares equal but came back as
    // another kind still fails.
    EXPECT_EQ(back.Type(), v.Type()) << text;
    EXPECT_EQ(back, v) << text;
  }
}

// These values need their own checks because == cannot judge them: NaN differs from itself, and
// -0.0 equals 0.0, so only the sign bit shows that the minus survived.
TEST(VariantSerializer, DoublesAndDatesAreBitExact) {
  double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(TVariantSerializer::Deserialize(TVariantSerializer::Serialize(Variant(nan))).AsDouble()));
  double negZero = TVariantSerializer::Deserialize(TVariantSerializer::Serialize(Variant(-0.0))).AsDouble();
  EXPECT_TRUE(std::signbit(negZero));
  Variant empty = TVariantSerializer::Deserialize(TVariantSerializer::Serialize(Variant()));
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_FALSE(empty.IsNull());
}

TEST(VariantSerializer, CorruptTextIsRefused) {
  const char* corrupt[] = {"",     "Q",  "I",    "I12x",   "B2",     "D123", "T00000000000000ZZ",    "S%4", "S%ZZ",
                           "XABC", "A(", "A(I1", "A(I1,)", "A(I1))", "NN",   "I99999999999999999999"};
  // The last sample has 20 digits, more than a long long can hold, so overflow must throw as well.
  // The empty text is refused here, while an id accepts it as "no values".
  for (const char* text : corrupt) EXPECT_THROW(TVariantSerializer::Deserialize(text), EVariantSerializer) << text;
}

TEST(VariantSerializer, ObjectHandlesAreRefused) {
  EXPECT_THROW(TVariantSerializer::Serialize(Variant::FromObject(nullptr)), EVariantSerializer);
}

TEST(RecId, TextRoundTripOfCompositeIds) {
  for (const Variant& v : EveryKind()) {
    TRecIdValueWrapper id({Variant(42), v});
    std::string text = id.Serialized();
    EXPECT_EQ(text.find('/'), std::string::npos);
    EXPECT_EQ(text.find(';'), std::string::npos);
    TRecIdValueWrapper back = TRecIdValueWrapper::FromSerialized(text);
    // ASSERT leaves the test on a wrong count, so Value(1) below is not read from an id that lacks
    // it.
    ASSERT_EQ(back.Count(), 2) << text;
    EXPECT_EQ(back.Value(1).Type(), v.Type()) << text;
    EXPECT_EQ(back, id) << text;
  }
}

TEST(RecId, EmptyIdAndCorruptText) {
  TRecIdValueWrapper id;
  EXPECT_TRUE(id.IsEmpty());
  EXPECT_EQ(id.Serialized(), "");
  // The id is filled first, so the check after SetSerialized("") proves that empty text clears old
  // values.
  id.SetValues({Variant(7)});
  id.SetSerialized("");
  EXPECT_TRUE(id.IsEmpty());
  id.SetValues({Variant(7)});
  EXPECT_THROW(id.SetSerialized("I7"), EVariantSerializer);   // not an array
  EXPECT_THROW(id.SetSerialized("A()"), EVariantSerializer);  // no values
  EXPECT_THROW(id.SetSerialized("A(I7"), EVariantSerializer);
  EXPECT_EQ(id.Values(), (std::vector<Variant>{Variant(7)}));  // unchanged after a refusal
}

}  // namespace
}  // namespace dataschema
