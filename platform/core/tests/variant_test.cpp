/*
 * Checks the Variant value type and the two facilities tested beside it, Delphi-style formatting
 * and contract failures. The Variant tests go from the kind a constructor picks, through
 * conversions, to text forms and equality. Formatting takes its arguments as Variants, so its
 * results rest on those conversions. The contract tests check the exception type and the message
 * it carries.
 */
#include "core/variant.h"

#include <gtest/gtest.h>

#include <functional>

#include <cmath>

#include "core/exceptions.h"
#include "core/format.h"

namespace core {
namespace {

TEST(CoreVariant, KindsOfConstructors) {
  EXPECT_EQ(Variant().Type(), VarType::Empty);
  EXPECT_EQ(Variant::Null().Type(), VarType::Null);
  EXPECT_EQ(Variant(true).Type(), VarType::Boolean);
  EXPECT_EQ(Variant(5).Type(), VarType::Int);
  EXPECT_EQ(Variant(5LL << 40).Type(), VarType::Int);
  EXPECT_EQ(Variant(0.5).Type(), VarType::Double);
  EXPECT_EQ(Variant("s").Type(), VarType::String);
  EXPECT_EQ(Variant::FromDateTime(1.0).Type(), VarType::DateTime);
  EXPECT_EQ(Variant(Bytes{1, 2}).Type(), VarType::Bytes);
  EXPECT_EQ(Variant(VariantArray{1, 2}).Type(), VarType::Array);
  const std::size_t count = 3;
  // An unsigned size becomes an ordinary integer value, so it can be passed straight into a format
  // argument list.
  EXPECT_EQ(Variant(count), Variant(3));
  EXPECT_EQ(Format("%d шт.", {count}), "3 шт.");
}

TEST(CoreVariant, Conversions) {
  EXPECT_EQ(Variant("12").AsInt(), 12);
  EXPECT_EQ(Variant(" -7 ").AsInt64(), -7);
  EXPECT_EQ(Variant("2.5").AsInt(), 2);  // classic rounding: half to even
  // Ties go to the even neighbour: 3.5 gives 4, while 2.5 gives 2 and -2.5 gives -2.
  EXPECT_EQ(Variant(3.5).AsInt(), 4);
  EXPECT_EQ(Variant(-2.5).AsInt(), -2);
  EXPECT_EQ(Variant(true).AsInt(), 1);
  // Empty reads as zero, whereas Null in the list below is refused.
  EXPECT_EQ(Variant().AsInt(), 0);
  EXPECT_DOUBLE_EQ(Variant("1.25").AsDouble(), 1.25);
  EXPECT_DOUBLE_EQ(Variant(3).AsDouble(), 3.0);
  EXPECT_TRUE(Variant("True").AsBool());
  EXPECT_FALSE(Variant("false").AsBool());
  EXPECT_TRUE(Variant(2).AsBool());
  EXPECT_FALSE(Variant("0").AsBool());
  // Date values count days, with the time as a fraction: 1970-01-01 is day 25569 and noon adds
  // 0.5.
  EXPECT_DOUBLE_EQ(Variant("1970-01-01 12:00:00").AsDateTime(), 25569.5);
  EXPECT_EQ(Variant(9223372036854775807LL).AsInt64(), 9223372036854775807LL);

  // The reasons differ: text that is not wholly a number, Null, a double beyond the 64-bit range,
  // and kinds that have no numeric reading.
  const Variant notIntegers[] = {Variant("abc"), Variant("12abc"),  Variant::Null(),
                                 Variant(1e30),  Variant(Bytes{1}), Variant(VariantArray{})};
  for (const Variant& v : notIntegers) EXPECT_THROW(v.AsInt64(), EConvertError) << v.DebugString();
  EXPECT_THROW(Variant("abc").AsDouble(), EVariantError);
  EXPECT_THROW(Variant("abc").AsBool(), EVariantError);
  EXPECT_THROW(Variant::Null().AsDouble(), EVariantError);
  // 99999999999 would fit in 64 bits but not in the 32-bit result, so it raises instead of being
  // cut.
  EXPECT_THROW(Variant("99999999999").AsInt(), EVariantError);
  EXPECT_THROW(Variant("31.02.2024").AsDateTime(), EConvertError);
  EXPECT_THROW(Variant(1).AsBytes(), EVariantError);
  const Variant text("строка");
  // The stored text itself: the string lies inside the value, not in a copy elsewhere.
  const auto* at = reinterpret_cast<const char*>(&text.AsStringRef());
  EXPECT_TRUE(at >= reinterpret_cast<const char*>(&text) && at < reinterpret_cast<const char*>(&text + 1));
  EXPECT_EQ(text.AsStringRef(), "строка");
  // AsStringRef hands out a reference to stored text, so it converts nothing: even Empty and Null
  // raise here, though AsString gives "" for both.
  const Variant notStrings[] = {Variant(),         Variant::Null(),           Variant(1), Variant(1.5), Variant(true),
                                Variant(Bytes{1}), Variant::FromDateTime(1.0)};
  for (const Variant& v : notStrings) EXPECT_THROW(v.AsStringRef(), EVariantError) << v.DebugString();
  EXPECT_THROW(Variant(1).AsArray(), EVariantError);
  // Asking a non-object for an object gives null rather than an exception, unlike AsArray above.
  EXPECT_EQ(Variant(1).AsObject(), nullptr);
}

TEST(CoreVariant, AssignTextMakesAStringAndKeepsTheRoomOfOne) {
  // Whatever the value held, it becomes exactly the text.
  const Variant before[] = {Variant(),         Variant::Null(), Variant(7),
                            Variant(Bytes{1}), Variant("old"),  Variant(VariantArray{1, "x"})};
  // The loop variable is a copy, since AssignText changes it and the table is const.
  for (Variant v : before) {
    const std::string was = v.DebugString();
    v.AssignText("новый текст");
    EXPECT_EQ(v, Variant("новый текст")) << was;
    v.AssignText("");
    EXPECT_EQ(v, Variant("")) << was;
  }
  // A String value filled again keeps its buffer while the new text fits.
  Variant cell(std::string(100, 'a'));
  // 100 characters are stored first so that 60 fit in the existing room. The pointer is compared
  // to show the buffer was reused; after 500 characters just the text is checked, as the buffer
  // may have moved.
  const char* buffer = cell.AsStringRef().data();
  cell.AssignText(std::string(60, 'b'));
  EXPECT_EQ(cell.AsStringRef(), std::string(60, 'b'));
  EXPECT_EQ(cell.AsStringRef().data(), buffer);
  cell.AssignText(std::string(500, 'c'));
  EXPECT_EQ(cell.AsStringRef(), std::string(500, 'c'));
}

TEST(CoreVariant, StringForms) {
  struct Case {
    Variant value;
    const char* text;
  };
  // For a date before day zero the fraction still counts forward from midnight: -10225.4375 is day
  // -10225 plus 0.4375 of a day, which is 10:30.
  const Case cases[] = {
      {Variant(), ""},
      {Variant::Null(), ""},
      {Variant(true), "True"},
      {Variant(-42), "-42"},
      {Variant(0.1), "0.1"},
      {Variant(1.0 / 3), "0.3333333333333333"},
      {Variant(100.0), "100"},
      {Variant(-2.5), "-2.5"},
      {Variant(1e20), "1E+20"},
      {Variant("Ёж"), "Ёж"},
      {Variant::FromDateTime(-10225.4375), "1872-01-01 10:30:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.AsString(), c.text) << c.value.DebugString();
  // The shortest text reads back to the same double.
  for (double d : {0.1, 1.0 / 3, 123456.789, 1e-7, 5e-324}) EXPECT_EQ(Variant(Variant(d).AsString()).AsDouble(), d);
  EXPECT_THROW(Variant(Bytes{1}).AsString(), EVariantError);
}

TEST(CoreVariant, Equality) {
  struct Case {
    Variant a, b;
    bool equal;
  };
  // Numbers compare by value across Int and Double, but Boolean, String and DateTime never equal a
  // number here. The last pair would be equal if compared as doubles, because 9007199254740993
  // rounds to 9007199254740992.
  const Case cases[] = {
      {Variant(), Variant(), true},
      {Variant::Null(), Variant::Null(), true},
      {Variant::Null(), Variant(), false},
      {Variant(1), Variant(1.0), true},
      {Variant(1), Variant(true), false},
      {Variant(1), Variant("1"), false},
      {Variant("a"), Variant("a"), true},
      {Variant("a"), Variant("A"), false},
      {Variant::FromDateTime(1.5), Variant::FromDateTime(1.5), true},
      {Variant::FromDateTime(1.5), Variant(1.5), false},
      {Variant(Bytes{1, 2}), Variant(Bytes{1, 2}), true},
      {Variant(Bytes{1, 2}), Variant(Bytes{1}), false},
      {Variant(VariantArray{1, "x"}), Variant(VariantArray{1, "x"}), true},
      {Variant(VariantArray{1, "x"}), Variant(VariantArray{1, "y"}), false},
      {Variant(9007199254740993LL), Variant(9007199254740992LL), false},  // exact 64-bit
  };
  for (const Case& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.a.DebugString() << " vs " << c.b.DebugString();
}

TEST(CoreVariant, DebugStrings) {
  EXPECT_EQ(Variant::Null().DebugString(), "Null");
  EXPECT_EQ(Variant().DebugString(), "Empty");
  EXPECT_EQ(Variant(12).DebugString(), "12");
  EXPECT_EQ(Variant("t").DebugString(), "'t'");
  EXPECT_EQ(Variant::FromDateTime(EncodeDate(2024, 1, 1)).DebugString(), "#2024-01-01 00:00:00");
  EXPECT_EQ(Variant(Bytes{0x0A, 0x1B}).DebugString(), "x0A1B");
  // Array items are shown in their own debug form, which is why the inner string keeps its quotes.
  EXPECT_EQ(Variant(VariantArray{1, "a"}).DebugString(), "[1, 'a']");
}

TEST(CoreFormat, Cases) {
  struct Case {
    const char* fmt;
    std::vector<Variant> args;
    const char* expected;
  };
  // Precision on an integer pads the digits and leaves the sign out: "%.2d" of -5 is "-05". Width
  // counts characters, so "Ёж" in six gets four spaces. In "%1:s-%0:s-%s" the plain "%s" continues
  // after the last explicit index, taking argument 1 again. "%*d" takes its width 4 from the
  // arguments before the value 7. The double nearest to 1.005 lies just below it, hence "1.00".
  const Case cases[] = {
      {"Таблица %s не найдена", {"O_LICO"}, "Таблица O_LICO не найдена"},
      {"%d из %d", {3, 10}, "3 из 10"},
      {"%.3d", {7}, "007"},
      {"%.2d", {-5}, "-05"},
      {"%5d|%-5d|", {42, 42}, "   42|42   |"},
      {"%x", {255}, "FF"},
      {"%.4x", {26}, "001A"},
      {"%f", {1.005}, "1.00"},
      {"%.2f", {2.5}, "2.50"},
      {"%.0f", {3}, "3"},
      {"%g", {0.1}, "0.1"},
      {"%g", {1e20}, "1E20"},
      {"%g", {1e-5}, "1E-5"},
      {"100%%", {}, "100%"},
      {"%1:s-%0:s-%s", {"a", "b"}, "b-a-b"},
      {"%0:s %0:s", {"x"}, "x x"},
      {"[%6s]", {"Ёж"}, "[    Ёж]"},
      {"[%-4s]", {"ab"}, "[ab  ]"},
      {"%.2s", {"Ёжик"}, "Ёж"},
      {"%*d", {4, 7}, "   7"},
      {"%s %s", {Variant::Null(), 1.5}, " 1.5"},
      {"%d", {"12"}, "12"},
      {"%u", {5}, "5"},
      {"%e", {12345.678}, "1.23456780000000E+004"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatV(c.fmt, c.args), c.expected) << c.fmt;
}

TEST(CoreFormat, InvalidFormatsRaise) {
  struct Case {
    const char* fmt;
    std::vector<Variant> args;
  };
  // Bad formats and unsuitable arguments raise rather than print something approximate. Indexes
  // start at 0, so "%2:s" needs three arguments, and a precision point must be followed by digits.
  const Case cases[] = {
      {"%s", {}},                                     // missing argument
      {"%d", {1.5}},                                  // float for an integer
      {"%d", {"abc"}}, {"%f", {"abc"}}, {"%q", {1}},  // unknown type
      {"50%", {}},                                    // dangling percent
      {"%2:s", {"a"}},                                // index past the arguments
      {"%.s", {"a"}},
  };
  for (const Case& c : cases) EXPECT_THROW(FormatV(c.fmt, c.args), EConvertError) << c.fmt;
}

TEST(CoreContracts, RaiseWithTheGivenOrDefaultMessage) {
  EXPECT_NO_THROW(Contract(true));
  EXPECT_NO_THROW(Contract(true, "не нарушено"));
  try {
    Contract(false);
    // Reached just when Contract returned without raising; FAIL then leaves the test.
    FAIL();
  } catch (const EContractFailed& e) {
    EXPECT_STREQ(e.what(), kDefaultContractMessage);
    EXPECT_STREQ(e.ClassName(), "EContractFailed");
  }
  // Literal, built and empty messages; null and empty give the default text.
  const char* const noMessage = nullptr;
  // Each call is wrapped in a lambda so that literals, built strings and a null pointer go through
  // one loop although their argument types differ.
  const std::pair<std::function<void()>, const char*> failures[] = {
      {[] { Contract(false, "Нет поля"); }, "Нет поля"},
      {[] { Contract(false, std::string("Нет ") + "таблицы"); }, "Нет таблицы"},
      {[] { Contract(false, ""); }, kDefaultContractMessage},
      {[] { Contract(false, std::string()); }, kDefaultContractMessage},
      {[noMessage] { Contract(false, noMessage); }, kDefaultContractMessage},
  };
  for (const auto& [fail, text] : failures) {
    try {
      fail();
      // ADD_FAILURE, unlike FAIL, lets the remaining cases run.
      ADD_FAILURE() << text;
    } catch (const EContractFailed& e) {
      EXPECT_STREQ(e.what(), text);
    }
  }
  try {
    ContractFmt(false, "Нет потомка %s у %d", {"X", 3});
    FAIL();
  } catch (const EContractFailed& e) {
    EXPECT_STREQ(e.what(), "Нет потомка X у 3");
  }
  EXPECT_THROW(AbstractMethodError("TSqlObject", "Write"), EAbstractError);
}

}  // namespace
}  // namespace core
