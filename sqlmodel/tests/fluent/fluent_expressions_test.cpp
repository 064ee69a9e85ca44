// Column expressions, values, parameters, CASE and predicates made by the builders.
#include <gtest/gtest.h>

#include "core/datetime.h"
#include "dataschema/codevalue.h"
#include "dataschema/field.h"
#include "dataschema/fieldvalue.h"
#include "dataschema/recid.h"
#include "dataschema/schemabuilder.h"
#include "support/fluent_test_support.h"
#include "sqlmodel/fluent_reldate.h"

using namespace stmtree;
using fluent_test::BuildNode;
using fluent_test::FailureOf;
using fluent_test::Render;

// Build takes a snapshot. The node made before set_Value keeps 5 and the one made after it carries
// 7, so a builder can be changed and built again without disturbing a tree it made earlier.
TEST(FluentValues, ConstantBuilderIsCopiedAtEachBuild) {
  IValueConstPtr value = Value(5);
  EXPECT_EQ(value->get_ValueType(), "INTEGER");
  auto first = BuildNode<TValueConst>(value);
  value->set_Value(7);
  auto second = BuildNode<TValueConst>(value);
  EXPECT_EQ(first->get_Value(), core::Variant(5));
  EXPECT_EQ(second->get_Value(), core::Variant(7));
  // The two results must be separate objects because BuildNode hands each one over to its caller
  // to own.
  EXPECT_NE(first.get(), second.get());

  // A type passed with the value is the one that reaches the field value. With no type passed, as
  // with 5 above, the type follows from the value.
  EXPECT_EQ(Value("abc", "STRING")->GetFieldValue().TypeId(), "STRING");
  EXPECT_EQ(ValueCode("0A01")->get_ValueType(), "CODE");
  // A code value object brings its own type, and get_Code answers the same hexadecimal text it was
  // made from.
  EXPECT_EQ(Value(dataschema::TCodeValue::FromHex("0A"))->get_Code(), "0A");
  // Null and empty are different states. Value(Null) and ValueNull hold null, ValueEmpty holds
  // empty, and a typed null still remembers its type, here DATE.
  EXPECT_TRUE(BuildNode<TValueConst>(Value(core::Variant::Null()))->get_Value().IsNull());
  EXPECT_TRUE(ValueNull("DATE")->get_Value().IsNull());
  EXPECT_EQ(ValueNull("DATE")->get_ValueType(), "DATE");
  EXPECT_TRUE(ValueEmpty("STRING")->get_Value().IsEmpty());
  // The type is fixed before the value arrives, so the number 12 is converted on the way in and
  // kept as the text "12".
  EXPECT_EQ(TypedValue("STRING")->Value(12)->get_Value(), core::Variant("12"));
  EXPECT_EQ(Value(dataschema::TFieldValue("INTEGER", 3))->get_Value(), core::Variant(3));
  // A record id is passed around in serialized form. The wrapper packs the single key value 42,
  // and both the builder and its node must answer exactly that string.
  std::string recId = dataschema::TRecIdValueWrapper({core::Variant(42)}).Serialized();
  EXPECT_EQ(ValueRecId(recId)->get_RecId(), recId);
  auto recIdNode = BuildNode<TValueRecId>(ValueRecId(recId));
  ASSERT_NE(recIdNode, nullptr);
  EXPECT_EQ(recIdNode->get_Serialized(), recId);
}

// The builder keeps its value and type under the node's rules: every sequence of changes
// leaves it, and the node it builds, where the same changes leave a value node.
TEST(FluentValues, ConstantBuilderFollowsTheNodeRules) {
  // One change made to the builder and to the node alike. The kind selects which setter receives
  // the value.
  struct Step {
    enum { kType, kValue, kCode } kind;
    core::Variant value;  // the type's or code's text for kType and kCode
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const core::Variant date = core::Variant::FromDateTime(core::EncodeDate(2024, 5, 17));
  // No expected results are listed, because the node itself serves as the reference. The order
  // inside a sequence matters: a type set first acts on the value that follows, while a value set
  // first meets the type change afterwards.
  const std::vector<Case> cases = {
      {"nothing set", {}},
      {"type from the value, then retyped",
       {{Step::kValue, 5}, {Step::kType, "integer"}, {Step::kType, "STRING"}, {Step::kType, "UNKNOWN"}}},
      {"a value that does not convert to the new type", {{Step::kType, "STRING"}, {Step::kValue, "abc"}, {Step::kType, "INTEGER"}}},
      {"a value refused by its type", {{Step::kType, "INTEGER"}, {Step::kValue, "abc"}}},
      {"text to a number type", {{Step::kType, "STRING"}, {Step::kValue, "12"}, {Step::kType, "INTEGER"}}},
      {"a code, then retyped", {{Step::kCode, "0A01"}, {Step::kType, "STRING"}}},
      {"a code, then a value", {{Step::kCode, "0A"}, {Step::kValue, "0B"}}},
      {"null of a date", {{Step::kType, "DATE"}, {Step::kValue, core::Variant::Null()}}},
      {"a date", {{Step::kType, "DATE"}, {Step::kValue, date}, {Step::kType, "DATETIME"}}},
      {"empty value of an unknown type", {{Step::kValue, core::Variant()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides start as an empty value of type UNKNOWN, so a difference found later can come
    // only from the steps.
    IValueConstPtr builder = ValueEmpty("UNKNOWN");
    std::unique_ptr<TValueConst> node = TValueConst::CreateEmpty("UNKNOWN");
    for (const Step& step : c.steps) {
      // Failures are captured as text instead of ending the test. A refused step therefore does
      // not stop the sequence, and the state left behind by the refusal is compared as well.
      std::string nodeFailure, builderFailure;
      switch (step.kind) {
        case Step::kType:
          nodeFailure = FailureOf([&] { node->set_ValueType(step.value.AsString()); });
          builderFailure = FailureOf([&] { builder->set_ValueType(step.value.AsString()); });
          break;
        case Step::kValue:
          nodeFailure = FailureOf([&] { node->set_Value(step.value); });
          builderFailure = FailureOf([&] { builder->set_Value(step.value); });
          break;
        case Step::kCode:
          nodeFailure = FailureOf([&] { node->set_Code(step.value.AsString()); });
          builderFailure = FailureOf([&] { builder->set_Code(step.value.AsString()); });
          break;
      }
      // Equal texts mean that both setters accepted the change or that both refused it with the
      // same message.
      EXPECT_EQ(builderFailure, nodeFailure);
    }
    EXPECT_EQ(builder->get_ValueType(), node->get_ValueType());
    EXPECT_EQ(builder->get_Value(), node->get_Value());
    EXPECT_EQ(builder->GetFieldValue().TypeId(), node->get_ValueType());
    // Only the outcome of reading the code is compared, so sequences whose value cannot be read as
    // a code can go through the same check.
    EXPECT_EQ(FailureOf([&] { builder->get_Code(); }), FailureOf([&] { node->get_Code(); }));
    std::unique_ptr<TValueConst> built = BuildNode<TValueConst>(builder);
    ASSERT_NE(built, nullptr);
    // The getters above look at the builder. This comparison also catches something lost or
    // altered while Build makes the node.
    EXPECT_TRUE(SqlObjectsEqual(built.get(), node.get()));
  }
}

namespace {

// A field of a dataset with its data-dictionary description.
class FakeField : public dataschema::IField {
 public:
  // The specification may be null, which stands for a field that the data dictionary does not
  // describe.
  FakeField(std::string name, core::Variant value, std::shared_ptr<dataschema::IFieldSpec> spec)
      : name_(std::move(name)), value_(std::move(value)), spec_(std::move(spec)) {}
  std::string FieldName() const override { return name_; }
  core::Variant Value() const override { return value_; }
  std::shared_ptr<dataschema::IFieldSpec> FieldSpec() const override { return spec_; }

 private:
  std::string name_;
  core::Variant value_;
  std::shared_ptr<dataschema::IFieldSpec> spec_;
};

// A source with exactly one field. It borrows the field, so the field must outlive it.
class FakeDataSet : public dataschema::IFieldSource {
 public:
  explicit FakeDataSet(FakeField* field) : field_(field) {}
  // The name is matched exactly, including case, and another name gives null. The stored pointer
  // is read on each call and so must not be null.
  dataschema::IField* FindField(std::string_view name) const override {
    return name == field_->FieldName() ? field_ : nullptr;
  }

 private:
  FakeField* field_;
};

}  // namespace

// The expected type DATE is the one declared in the schema, which reaches the value through the
// field's specification. Passing the field itself and looking it up by name must give the same
// type.
TEST(FluentValues, ValueOfADatasetField) {
  auto schema = dataschema::SchemaBuilder().Table("T").Field("DAY", "DATE").Build();
  auto spec = schema->Tables()[0]->FieldByName("DAY");
  FakeField field("DAY", core::Variant::FromDateTime(45000.0), spec);
  FakeDataSet dataSet(&field);
  EXPECT_EQ(Value(field)->get_ValueType(), "DATE");
  EXPECT_EQ(Value(dataSet, "DAY")->get_ValueType(), "DATE");
  // FailureOf answers "<no exception>" when the callback returns normally, so this inequality
  // means that the call threw. The message itself is left open.
  EXPECT_NE(FailureOf([&] { Value(dataSet, "NONE"); }), "<no exception>");
  FakeField bare("X", 1, nullptr);
  // The field holds 1 but has no specification to take a type from, and making a value from it
  // must throw instead of guessing the type from the content.
  EXPECT_NE(FailureOf([&] { Value(bare); }), "<no exception>");
}

// A parameter built from a name alone becomes a reference, TParamRef. Once a value argument is
// given, even a null one, it becomes TParamStatic, which carries a value, a type and a direction.
TEST(FluentValues, ParametersInTheQueryBody) {
  // Blanks around the name are removed, so " p " is stored as "p".
  auto ref = BuildNode<TParamRef>(Parameter(" p "));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->get_ParameterName(), "p");

  // A null value pointer gives the parameter the value Null, not an empty one, and the direction
  // passed beside it is kept.
  auto typed = BuildNode<TParamStatic>(Parameter("q", nullptr, ptInput));
  ASSERT_NE(typed, nullptr);
  EXPECT_TRUE(typed->get_Value().IsNull());
  EXPECT_EQ(typed->get_ParamType(), ptInput);

  IParamStaticPtr withValue = Parameter("v", Value(3));
  EXPECT_EQ(withValue->get_ValueType(), "INTEGER");
  EXPECT_EQ(withValue->get_Value(), core::Variant(3));
  // Changing the type converts the value already held: 3 becomes the text "3". This is visible on
  // the builder before anything is built.
  withValue->set_ValueType("STRING");
  EXPECT_EQ(withValue->get_Value(), core::Variant("3"));
  auto node = BuildNode<TParamStatic>(withValue);
  EXPECT_EQ(node->get_ValueType(), "STRING");
  // No direction was given for this parameter, so it stays ptUnknown.
  EXPECT_EQ(node->get_ParamType(), ptUnknown);

  // A parameter made from a record id keeps wrapping that record id. Setting 25 writes into the
  // wrapped value, which then answers the text "25", and the parameter's own type stays UNKNOWN
  // instead of becoming INTEGER.
  IParamStaticPtr recId = Parameter("r", ValueRecId("1"));
  EXPECT_TRUE(recId->IsRecId());
  recId->set_Value(25);
  EXPECT_EQ(std::dynamic_pointer_cast<IValueRecId>(recId->get_IValue())->get_RecId(), "25");
  EXPECT_EQ(recId->get_Value(), core::Variant("25"));
  EXPECT_EQ(recId->get_ValueType(), "UNKNOWN");

  // With no type set beforehand, the value decides it: true makes the parameter BOOLEAN. Setting
  // only the type, as below, leaves the value empty.
  IParamStaticPtr late = Parameter("l");
  late->set_Value(true);
  EXPECT_EQ(late->get_ValueType(), "BOOLEAN");
  IParamStaticPtr typeFirst = Parameter("t");
  typeFirst->set_ValueType("DATE");
  EXPECT_TRUE(typeFirst->get_Value().IsEmpty());
  EXPECT_EQ(typeFirst->get_ValueType(), "DATE");
}

TEST(FluentExpressions, ArgumentsAndSpecialColumns) {
  // Empty text gives a null pointer instead of a builder with nothing in it. List-building calls
  // skip such a null, so an absent expression can be passed straight on.
  EXPECT_EQ(Expression(""), nullptr);
  auto positional = BuildNode<TExpression>(Expression("f(?\?,?\?)", TListArgs{QName("a", "X"), nullptr, Value(1)}));
  ASSERT_EQ(positional->get_ItemCount(), 2);
  EXPECT_EQ(positional->get_SubItems()[0]->get_Id(), "");
  EXPECT_EQ(Render(positional->get_SubItems()[1]), "[INTEGER]1");
  EXPECT_FALSE(positional->get_IsPureSql());

  // Named marks carry their names into the items as ids, where positional items have an empty id.
  // A query given as an argument arrives wrapped in a TScalar.
  auto named = BuildNode<TExpression>(
      Expression("?b + ?s", TDictArgs{ExprArg("b", QName("a", "B")), ExprArg("s", QuerySelect())}));
  ASSERT_EQ(named->get_ItemCount(), 2);
  EXPECT_EQ(named->get_SubItems()[0]->get_Id(), "b");
  EXPECT_EQ(named->get_SubItems()[1]->get_Id(), "s");
  EXPECT_TRUE(named->get_SubItems()[1]->IsA(TScalar::ClassInfo));

  // Asterisk writes plain expression text, and an empty alias gives "*" with no leading dot.
  // SAsterisk makes a qualified field node instead, which renders the same way.
  EXPECT_EQ(BuildNode<TExpression>(Asterisk(""))->get_Expr(), "*");
  EXPECT_EQ(BuildNode<TExpression>(Asterisk("T"))->get_Expr(), "T.*");
  EXPECT_EQ(Render(BuildNode<TQualifiedField>(SAsterisk("T")).get()), "T.*");
  // The record id column is a qualified field whose name is empty, so the alias alone identifies
  // it.
  auto recordId = BuildNode<TQualifiedField>(RecordId("T"));
  EXPECT_EQ(recordId->get_FieldName(), "");
  EXPECT_EQ(recordId->get_Alias(), "T");
  EXPECT_TRUE(BuildNode<TQualifiedField>(QRName("T.Код"))->IsA(TQualifiedRField::ClassInfo));

  // The function call becomes a SELECT whose first column is an expression holding the arguments,
  // so it can be used like another query.
  auto func = BuildNode<TSelect>(QueryCallFunc("F(?\?, ?\?)", TListArgs{Value(1), Value(2)}));
  TExpression* column = dynamic_cast<TExpression*>(func->GetColumns()->get_Columns(0)->get_ColExpr());
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->get_ItemCount(), 2);
}

// Case with an operand builds TCaseSimple, and Case without one builds TCaseSearch, whose WHEN
// parts are predicates instead of values.
TEST(FluentExpressions, CaseSimpleAndSearched) {
  auto simple = BuildNode<TCaseSimple>(
      Case(QName("a", "K"))->When(Value(1))->Then(Value("one"))->When(Value(2))->Then(Value("two"))->Else(Value("x")));
  ASSERT_NE(simple, nullptr);
  EXPECT_EQ(Render(simple->get_Case()), "a.K");
  // The pairs are gathered in order because the first matching WHEN wins in SQL, so a reordering
  // would change the result.
  std::vector<std::string> pairs;
  for (TCaseSimpleWhenThen* item : simple->GetEnumerator())
    pairs.push_back(Render(item->get_When()) + "->" + Render(item->get_Then()));
  EXPECT_EQ(pairs, (std::vector<std::string>{"[INTEGER]1->[STRING]one", "[INTEGER]2->[STRING]two"}));
  EXPECT_EQ(Render(simple->get_Else()), "[STRING]x");

  ICasePtr searched = Case()->When(Compare("a.X", coLess, "a.Y"))->Then(QName("a", "X"))->Else(QName("a", "Y"));
  searched->Else(nullptr)->End();  // an absent ELSE clears it
  // The builder itself is built here although the result of the chain above was dropped, which
  // works because Else and End act on the builder in place.
  auto node = BuildNode<TCaseSearch>(searched);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->get_Else(), nullptr);
  // Counting makes the test fail if the enumeration is empty, when the check inside the loop would
  // never run.
  int count = 0;
  for (TCaseSearchWhenThen* item : node->GetEnumerator()) {
    ++count;
    EXPECT_EQ(Render(item->get_When()), "a.X<a.Y");
  }
  EXPECT_EQ(count, 1);
}

// Not flips a flag on the predicate it is given and does not wrap it in a new one. Groups hold the
// same builder, so a flip made after And was called still shows in the group's node.
TEST(FluentPredicates, NegationIsAFlagOfTheBuilder) {
  IPredicatePtr cmp = Compare("a.X", coEqual, "a.Y");
  auto group = And({cmp});
  Not(cmp);
  EXPECT_EQ(Render(BuildNode<TConditions>(group).get()), "AND(!a.X=a.Y)");  // shared builder negated
  // Two flips cancel out, so the predicate stays negated from the call before. The single flip
  // that follows makes it positive again.
  Not(Not(cmp));
  EXPECT_EQ(Render(BuildNode<TPredicate>(cmp).get()), "!a.X=a.Y");
  Not(cmp);
  EXPECT_EQ(Render(BuildNode<TPredicate>(cmp).get()), "a.X=a.Y");
  // Negating a group marks the group itself and leaves its members alone. The null member is
  // dropped.
  EXPECT_EQ(Render(BuildNode<TConditions>(Not(Or({cmp, nullptr}))).get()), "!OR(a.X=a.Y)");
}

TEST(FluentPredicates, OperandsAndFlags) {
  IColumnExpressionPtr x = QName("a", "X");
  // The three operands are rendered together so that swapped bounds would show.
  auto between = BuildNode<TPredicateBetween>(x->Between(Value(1), Value(9)));
  EXPECT_EQ(Render(between->get_Expr()) + " " + Render(between->get_Left()) + " " + Render(between->get_Right()),
            "a.X [INTEGER]1 [INTEGER]9");

  // With no Escape call the escape text is empty. The free function Like builds the same kind of
  // node as the method.
  auto like = BuildNode<TPredicateLike>(x->Like(Value("a%")));
  EXPECT_EQ(like->get_Escape(), "");
  auto escaped = BuildNode<TPredicateLike>(Like(x, Value("a!%"))->Escape("!"));
  EXPECT_EQ(escaped->get_Escape(), "!");

  auto regexp = BuildNode<TPredicate_RegExpMatch>(x->RegExpMatch(Value("^a")));
  EXPECT_TRUE(regexp->get_CaseSensitive());
  EXPECT_FALSE(regexp->get_PointAsCRLF());
  EXPECT_FALSE(regexp->get_MultiLine());
  // The options start as case-sensitive, with the other two off. Here each is set to the opposite
  // of its start value, so a setter without effect would be noticed.
  auto changed = BuildNode<TPredicate_RegExpMatch>(
      x->RegExpMatch(Value("^a"))->CaseSensitive(false)->PointAsCRLF(true)->MultiLine(true));
  EXPECT_FALSE(changed->get_CaseSensitive());
  EXPECT_TRUE(changed->get_PointAsCRLF());
  EXPECT_TRUE(changed->get_MultiLine());

  EXPECT_TRUE(BuildNode<TPredicateFullTextSearch>(x->Contains(Value("word"))) != nullptr);
  // The second argument is the raw flag, and it must reach the node without changing the operand.
  auto isNull = BuildNode<TPredicateIsNull>(IsNull("a.X", true));
  EXPECT_TRUE(isNull->get_IsRaw());
  EXPECT_EQ(Render(isNull->get_Expr()), "a.X");

  auto code = BuildNode<TPredicateForCodeComparison>(CompareCode(QName("a", "K"), ccoRootVassal, ValueCode("0A")));
  EXPECT_EQ(code->get_Comparison(), ccoRootVassal);
  EXPECT_EQ(Render(code->get_Field()), "a.K");

  // Null entries are skipped, so three list elements give a tuple of two. Tuple below treats its
  // null the same way.
  auto inList = BuildNode<TPredicateInTuple>(x->In(TColumnExpressionArray{Value(1), nullptr, Value(2)}));
  EXPECT_EQ(Render(inList->get_Expr()), "a.X");
  EXPECT_EQ(inList->get_Tuple()->get_ItemCount(), 2);
  auto inQuery = BuildNode<TPredicateInQuery>(Tuple({x, nullptr, QName("a", "Y")})->In(QuerySelect()));
  EXPECT_EQ(inQuery->get_Tuple()->get_ItemCount(), 2);
  EXPECT_NE(inQuery->get_Select(), nullptr);
  // A single expression on the left of IN becomes a tuple of one, so TPredicateInQuery has the
  // same shape for one column and for several.
  auto inSub = BuildNode<TPredicateInQuery>(x->In(QuerySelect()));
  EXPECT_EQ(inSub->get_Tuple()->get_ItemCount(), 1);
  auto exists = BuildNode<TPredicateExists>(Exists(QuerySelect()));
  EXPECT_NE(exists->get_Select(), nullptr);
}

// Date and time sit in separate columns, so the date decides first and the time counts only on
// equal dates. For coLess, 17 May 23:00 comes before 18 May 01:00 through a.D<b.D, although its
// time is later.
TEST(FluentPredicates, CompareDateTimeForEveryOperation) {
  // In coLessEqual the date part stays strict. With a.D<=b.D there, a row of the same day with a
  // later time would pass too. Only the time comparison takes the equality.
  const std::vector<std::pair<TComparisonOperation, std::string>> cases = {
      {coEqual, "AND(a.D=b.D,a.T=b.T)"},
      {coNotEqual, "OR(a.D<>b.D,a.T<>b.T)"},
      {coLess, "OR(a.D<b.D,AND(a.D=b.D,a.T<b.T))"},
      {coLessEqual, "OR(a.D<b.D,AND(a.D=b.D,a.T<=b.T))"},
      {coGreat, "OR(a.D>b.D,AND(a.D=b.D,a.T>b.T))"},
      {coGreatEqual, "OR(a.D>b.D,AND(a.D=b.D,a.T>=b.T))"},
  };
  for (const auto& [op, expected] : cases) {
    auto predicate = CompareDateTime(QName("a", "D"), QName("a", "T"), op, QName("b", "D"), QName("b", "T"));
    // The operation is printed on failure because the six cases share this one check.
    EXPECT_EQ(Render(BuildNode<TConditions>(predicate).get()), expected) << ComparisonToString[op];
  }
}

TEST(FluentExpressions, RelativeDateValueHoldsTheRelativeDateTag) {
  // The start of a day is the day itself: today shifted by -3 days.
  auto days = BuildNode<TExpression>(RelativeDateValue(rdvDays, true, false, -3, rdvDays));
  ASSERT_NE(days, nullptr);
  // The today tag sits directly inside the offset tag with no date modifier between them, and the
  // offset is written as the signed text -3.
  EXPECT_EQ(days->get_Expr(),
            "#B2EX505KE#expr_reldate_relative_offset_days#ACW4SN50U#"
            "#B2EX505KE#expr_reldate_today#ACW4SN50U##BRXPHD63Y#"
            "#ACW19UGBL#-3#BRXPHD63Y#");
  // The start of the current month shifted by "-1" months.
  std::string months = BuildNode<TExpression>(RelativeDateValue(rdvMonths, true, true, 1, rdvMonths))->get_Expr();
  // A reverse search from position 0 can match only at the very start, so this checks the prefix
  // alone.
  EXPECT_EQ(months.rfind("#B2EX505KE#expr_reldate_relative_offset_months#ACW4SN50U#", 0), 0u);
  // In this case the modifier does appear around today, because the start of a month differs from
  // the day itself. The third argument true together with the amount 1 gives the offset -1.
  EXPECT_NE(months.find(EXPR_DateModifier(EXPR_Today(), rdvMonths, true) + "#ACW19UGBL#-1#BRXPHD63Y#"),
            std::string::npos);
}
