/*
 * Exercises writing attributes to text, reading them back and copying them between objects. Values
 * are set on one TWBaseClass, passed through the function under test and read from another, with
 * extra attributes on the target to show what is kept or removed.
 */
#include "core/attrtext.h"

#include <gtest/gtest.h>

#include "core/exceptions.h"

namespace core {
namespace {

TEST(AttributesText, EveryValueKindComesBackAsItWent) {
  TWBaseClass source;
  TWBaseClass object;
  const std::vector<std::pair<std::string, Variant>> values = {
      {"NULL00001", Variant::Null()},
      {"BOOL00001", Variant(true)},
      {"INT000001", Variant(-9000000000LL)},
      {"DOUBLE001", Variant(2.0)},
      {"TEXT00001", Variant("Окраска \"1\"\n")},
      {"DATE00001", Variant::FromDateTime(46000.25)},
      {"BYTES0001", Variant(Bytes{0, 0x7f, 0xff})},
      {"ARRAY0001", Variant(VariantArray{1, "два", Variant(VariantArray{Variant::Null()})})},
  };
  for (const auto& [id, value] : values) source.set_Attr(id, value);
  // Passing false leaves ownership with the test; an owned object would be deleted by source
  // although it lives on the stack.
  source.set_Attr("OBJECT001", &object, false);

  const std::string text = WriteAttributesText(source);
  TWBaseClass target;
  target.set_Attr("KEPT00001", Variant(5));
  ReadAttributesText(text, target);
  for (const auto& [id, value] : values) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(target.HasAttr(id));
    // The kind is checked separately because operator== compares numbers by value: a Double 2.0
    // that came back as Int 2 would still be equal.
    EXPECT_EQ(target.get_Attr(id).Type(), value.Type());
    EXPECT_EQ(target.get_Attr(id), value);
  }
  EXPECT_FALSE(target.HasAttr("OBJECT001")) << "an object reference does not travel";
  EXPECT_EQ(target.get_Attr("KEPT00001"), Variant(5)) << "attributes the text lacks stay";

  EXPECT_EQ(WriteAttributesText(TWBaseClass()), "");
  ReadAttributesText("", target);
  // Eight values plus the kept attribute make nine, so reading empty text neither adds nor removes
  // anything.
  EXPECT_EQ(target.AttrIds().size(), values.size() + 1);
}

TEST(AttributesText, MalformedTextIsRefusedAndSetsNothing) {
  // Several texts put a valid "A" before a broken "B", so a reader that stored attributes while
  // parsing would leave "A" behind and fail the emptiness check.
  for (const char* text : {"[1]", "{\"A\":", "{\"A\":1,\"B\":{\"x\":1}}", "{\"A\":1,\"B\":{\"Bytes\":\"abc\"}}",
                           "{\"A\":1,\"B\":{\"Bytes\":\"zz\"}}", "7"}) {
    SCOPED_TRACE(text);
    TWBaseClass target;
    EXPECT_THROW(ReadAttributesText(text, target), EError);
    EXPECT_TRUE(target.AttrIds().empty());
  }
}

TEST(AttributesText, CopyMakesTheValueAttributesEqualAndKeepsObjects) {
  TWBaseClass from;
  TWBaseClass to;
  TWBaseClass object;
  from.set_Attr("BOTH00001", Variant("новое"));
  from.set_Attr("FROM00001", Variant(1));
  to.set_Attr("BOTH00001", Variant("старое"));
  to.set_Attr("GONE00001", Variant(2));
  to.set_Attr("OBJECT001", &object, false);
  CopyValueAttributes(from, to);
  // AttrIds walks a std::map, so the ids come sorted and the exact order can be compared.
  EXPECT_EQ(to.AttrIds(), (std::vector<std::string>{"BOTH00001", "FROM00001", "OBJECT001"}));
  EXPECT_EQ(to.get_Attr("BOTH00001").AsString(), "новое");
  EXPECT_EQ(to.get_AttrObject("OBJECT001"), &object);
}

}  // namespace
}  // namespace core
