/*
 * Checks the rules for values in a statement tree: normalising a raw Variant against a type name,
 * holding it in a constant or record-id node, and deriving an expression's flags and technical
 * info from its text and type. Each test builds its own nodes, but inside a test the order of
 * calls matters, because setters change a node that later lines read. Refusals are checked by
 * exception class, and by exact message where MessageOf is used.
 */
#include <gtest/gtest.h>

#include "core/datetime.h"
#include "core/exceptions.h"
#include "dataschema/codevalue.h"
#include "support/test_helpers.h"

using namespace stmtree;
using core::Variant;
using stmtree_test::MessageOf;

// The type name is matched here without regard to case, and hex text becomes bytes, two digits to
// a byte: "0A1B" gives 0x0A, 0x1B.
TEST(ValuesSupport, PrepareValueRules) {
  Variant code = TValuesSupport::PrepareValue("0A1B", "code");
  ASSERT_EQ(code.Type(), core::VarType::Bytes);
  EXPECT_EQ(code.AsBytes(), (core::Bytes{0x0A, 0x1B}));

  // Null and Empty are different states, and both pass through a numeric type without turning into
  // 0 or into each other.
  EXPECT_TRUE(TValuesSupport::PrepareValue(Variant::Null(), "INTEGER").IsNull());
  EXPECT_TRUE(TValuesSupport::PrepareValue(Variant(), "INTEGER").IsEmpty());
  EXPECT_EQ(TValuesSupport::PrepareValue("12", "INTEGER").AsInt(), 12);

  // One moment, 2024-05-14 15:30, goes through both types: DATE keeps the day and sets the time to
  // midnight, TIME keeps 15:30 and moves it to the base day 1872-01-01.
  core::TDateTime mayAfternoon = core::EncodeDateTime({2024, 5, 14, 15, 30, 0, 0});
  Variant date = TValuesSupport::PrepareValue(Variant::FromDateTime(mayAfternoon), "DATE");
  core::DateParts d = core::DecodeDateTime(date.AsDateTime());
  EXPECT_EQ((std::vector<int>{d.year, d.month, d.day, d.hour, d.minute}), (std::vector<int>{2024, 5, 14, 0, 0}));
  Variant time = TValuesSupport::PrepareValue(Variant::FromDateTime(mayAfternoon), "TIME");
  core::DateParts t = core::DecodeDateTime(time.AsDateTime());
  EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute}), (std::vector<int>{1872, 1, 1, 15, 30}));
}

// Bytes are taken as they are, including a trailing zero, while text is read as hex digits in
// either case. An unassigned Variant gives a code of no bytes.
TEST(ValuesSupport, CodeValueOfBytesAndHexText) {
  const std::pair<Variant, core::Bytes> cases[] = {
      {Variant(core::Bytes{0x01, 0x02, 0x00}), core::Bytes{0x01, 0x02, 0x00}},
      {Variant(core::Bytes{0xFF}), core::Bytes{0xFF}},
      {Variant("0a1B"), core::Bytes{0x0A, 0x1B}},
      {Variant(), core::Bytes{}},
  };
  for (const auto& [value, raw] : cases) {
    // A fresh object for each case, so the empty result expected for the last one cannot be left
    // over from the case before it.
    dataschema::TCodeValue code;
    TValuesSupport::CodeValue(value, code);
    EXPECT_EQ(code.Raw(), raw) << value.DebugString();
  }
  dataschema::TCodeValue code;
  // A number is not a code, and neither is hex text of odd length: "0A1" leaves half a byte over.
  EXPECT_THROW(TValuesSupport::CodeValue(Variant(5), code), core::EConvertError);
  EXPECT_THROW(TValuesSupport::CodeValue(Variant("0A1"), code), core::EConvertError);
}

// The two kinds tell the failures apart: a byte array offered for a type that is not a code, and
// an array of Variants offered where bytes are needed.
TEST(ValuesSupport, ArraysAreCodesOrBlobsOnly) {
  struct Case {
    Variant value;
    std::string type;
    TValuesSupportExceptionType kind;
  };
  std::vector<Case> cases = {
      {Variant(core::Bytes{1, 2}), "STRING", vsetArrayNotCode},
      {Variant(std::vector<Variant>{1, 2}), "CODE", vsetArrayNotBytes},
  };
  for (const auto& c : cases) {
    try {
      TValuesSupport::PrepareValue(c.value, c.type);
      // Without this line a call that raises nothing would skip the catch block and the case would
      // pass unchecked.
      ADD_FAILURE() << "no exception for " << c.type;
    } catch (const EValuesSupport& e) {
      EXPECT_EQ(e.Kind(), c.kind);
    }
  }
  EXPECT_EQ(MessageOf<EValuesSupport>([] { TValuesSupport::CheckArray(Variant(core::Bytes{1}), "STRING"); }),
            "TValuesSupport: Из байтовых массивов поддержаны только коды кодификатора");
  // A BLOB's content is bytes too, and stays as it is.
  EXPECT_EQ(TValuesSupport::PrepareValue(Variant(core::Bytes{0, 7, 255}), "BLOB"), Variant(core::Bytes{0, 7, 255}));
}

TEST(ValueConst, TypeAndValueRules) {
  // A constant given "UNKNOWN" takes its type from the value, so the integer 5 makes it INTEGER.
  TValueConst c(Variant(5), "UNKNOWN");
  EXPECT_EQ(c.get_ValueType(), "INTEGER");
  EXPECT_EQ(c.get_Value().AsInt(), 5);
  c.set_ValueType("integer");  // the same type in other case: nothing changes
  EXPECT_EQ(c.get_ValueType(), "INTEGER");
  EXPECT_EQ(c.get_Value().AsInt(), 5);
  // Going back to UNKNOWN drops the value as well, so a caller that still needs the 5 must read it
  // first.
  c.set_ValueType("UNKNOWN");
  EXPECT_TRUE(c.IsEmpty());
  EXPECT_EQ(c.get_ValueType(), "UNKNOWN");

  // Changing the type and setting a value fail differently: set_ValueType empties the constant and
  // still takes the new type, whereas set_Value below lets the conversion error out.
  TValueConst s(Variant("abc"), "STRING");
  s.set_ValueType("INTEGER");  // cannot convert: emptied, nothing raised
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.get_ValueType(), "INTEGER");

  TValueConst n(Variant(1), "INTEGER");
  EXPECT_THROW(n.set_Value("abc"), core::EWException);  // set_Value propagates
}

TEST(ValueConst, ValueAsString) {
  struct Case {
    std::unique_ptr<TValueConst> value;
    std::string expected;
  };
  // Filled by push_back because a Case owns a unique_ptr and cannot be copied out of an
  // initializer list.
  std::vector<Case> cases;
  cases.push_back({TValueConst::CreateNull("STRING"), "[STRING]NULL"});
  cases.push_back({TValueConst::CreateEmpty("INTEGER"), "[INTEGER]EMPTY"});
  cases.push_back({TValueConst::CreateCode("0a1b00"), "[CODE]0A1B00"});
  cases.push_back({std::make_unique<TValueConst>(Variant(42), "INTEGER"), "[INTEGER]42"});
  cases.push_back({std::make_unique<TValueConst>(
                       Variant::FromDateTime(core::EncodeDateTime({2024, 5, 14, 15, 30, 7, 0})), "DATETIME"),
                   "[DATETIME]2024.05.14 15:30:07"});
  for (const auto& c : cases) EXPECT_EQ(c.value->get_ValueAsString(), c.expected);
}

TEST(ValueConst, CodeValues) {
  // Unlike PrepareValue, get_CodeValue compares the type name exactly, so "code" is refused where
  // "CODE" is accepted.
  auto lower = TValueConst::CreateEmpty("code");
  EXPECT_EQ(MessageOf<core::EWException>([&] { lower->get_CodeValue(); }), "Значение не является кодом кодификатора");
  // An empty CODE constant reads as one zero byte, while TValuesSupport::CodeValue gives no bytes
  // for an unassigned Variant.
  auto empty = TValueConst::CreateEmpty("CODE");
  EXPECT_EQ(empty->get_CodeValue().Raw(), core::Bytes{0});
  auto code = TValueConst::CreateCode("0102");
  EXPECT_EQ(code->get_Code(), "0102");
  // The source is a temporary that is gone after this statement, so the checks below also show
  // that the copy keeps its own state.
  auto copy = TValueConst::CreateFrom(*TValueConst::CreateNull("DATE"));
  EXPECT_TRUE(copy->IsNull());
  EXPECT_EQ(copy->get_ValueType(), "DATE");
}

// A record id accepts a serialized string or Null and refuses a plain number. Its type stays
// UNKNOWN and cannot be set, and a clone must give back the same id.
TEST(ValueRecId, ValueRules) {
  TValueRecId r;
  EXPECT_EQ(MessageOf<core::EWException>([&] { r.set_Value(5); }),
            "Значением для TValueRecId должна быть строка с сериализованным представлением "
            "идентификатора записи");
  r.set_Value(Variant::Null());
  EXPECT_TRUE(r.get_Value().IsNull());
  EXPECT_EQ(r.get_ValueType(), "UNKNOWN");
  dataschema::TRecIdValueWrapper id({Variant(7), Variant("x")});
  r.set_Value(id.Serialized());
  EXPECT_EQ(r.get_Value().AsString(), id.Serialized());
  auto copy = r.CloneAs<TValueRecId>();
  EXPECT_EQ(copy->get_RecId(), id);
  EXPECT_THROW(r.set_ValueType("STRING"), core::EContractFailed);
}

// The base class implements none of the four accessors: each raises EStmtree_Value with a message
// naming the operation.
TEST(Value, AbstractValueRaises) {
  TValue v;
  EXPECT_EQ(MessageOf<EStmtree_Value>([&] { v.get_Value(); }), "Получение значения для TValue не реализовано");
  EXPECT_EQ(MessageOf<EStmtree_Value>([&] { v.set_Value(1); }), "Установка значения для TValue не реализована");
  EXPECT_EQ(MessageOf<EStmtree_Value>([&] { v.get_ValueType(); }), "Получение типа значения для TValue не реализовано");
  EXPECT_EQ(MessageOf<EStmtree_Value>([&] { v.set_ValueType("X"); }),
            "Установка типа значения для TValue не реализована");
}

TEST(Expression, AsteriskAndPureSql) {
  std::string alias;
  auto a = TExpression::CreateAsterisk("  t1 ");
  EXPECT_EQ(a->get_Expr(), "t1.*");
  EXPECT_TRUE(a->IsPureAsterisk(alias));
  EXPECT_EQ(alias, "t1");
  EXPECT_EQ(TExpression::CreateAsterisk("")->get_Expr(), "*");
  EXPECT_TRUE(IsPureAsterisk(TExpression::CreateAsterisk("").get(), alias));
  EXPECT_EQ(alias, "");

  TExpression e;
  // Text carrying a function tag is not pure SQL, plain text is; set_Expr derives the flag from
  // the text each time it changes.
  e.set_Expr("#b2ex505ke#UPPER#ACW4SN50U#??#BRXPHD63Y#");
  EXPECT_FALSE(e.get_IsPureSql());
  e.set_Expr("a + 1");
  EXPECT_TRUE(e.get_IsPureSql());

  // The temporary nodes live until the end of the full expression, so the raw pointers stay valid
  // during the calls.
  EXPECT_TRUE(IsAsterisk(std::make_unique<TQualifiedField>("t", "*").get()));
  EXPECT_TRUE(IsRecordId(std::make_unique<TQualifiedRField>("t", "").get()));
  EXPECT_FALSE(IsRecordId(std::make_unique<TExpression>("", true).get()));
}

TEST(Expression, PureSqlFlagCanBeClearedAfterItsText) {
  TExpression e("a + 1", true);
  e.set_IsPureSql(false);
  EXPECT_FALSE(e.get_IsPureSql());
  e.set_Expr("a + 1");  // the same text leaves the flag alone
  EXPECT_FALSE(e.get_IsPureSql());
  e.set_Expr("b + 1");  // a new text derives it again
  EXPECT_TRUE(e.get_IsPureSql());
}

TEST(TechInfo, GetTechInfoAdjustments) {
  TQualifiedField f("", "ДатаРегист");
  TColumnExprTechInfo info = GetTechInfo(&f);
  EXPECT_EQ(info.FieldName, "ДатаРегист");
  EXPECT_EQ(info.NativeFieldName, "ДатаРегист");
  // For this node type the stored info is not handed back: DATE and Filled go in, and a
  // default-constructed record comes out.
  TQualifiedRField r("", "ДатаРегист");
  TColumnExprTechInfo stored;
  stored.FieldTypeID = "DATE";
  stored.Filled = true;
  SetTechInfo(&r, stored);
  EXPECT_EQ(GetTechInfo(&r), TColumnExprTechInfo());

  TValueConst v(Variant(5), "INTEGER");
  // With UNKNOWN asked for, the type comes from the constant itself, INTEGER, and the info is then
  // marked as filled.
  BuildTechInfoForExpr(&v, "UNKNOWN");
  EXPECT_EQ(GetFieldTypeID(&v), "INTEGER");
  EXPECT_TRUE(IsTechInfoFilled(&v));
  EXPECT_THROW(BuildTechInfoForExpr(&r, "STRING"), core::EContractFailed);
}
