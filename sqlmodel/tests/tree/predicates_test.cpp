/*
 * Checks how predicate nodes are put together: condition groups that regroup when a condition
 * arrives under another operator, comparisons that restrict their operands, and equi-joins built
 * from arrays of field names. The group tests build a tree with Cmp and Group, change it, and
 * compare the text that Shape makes of it, so a whole structure is checked as one string. The
 * remaining tests look at the child slots directly, through their ids, counts and classes.
 */
#include <gtest/gtest.h>

#include "support/test_helpers.h"

using namespace stmtree;
using core::Variant;
using stmtree_test::MessageOf;

namespace {

// Builds t.field = 1. The right side is the same for each call, so the field name alone identifies
// a leaf in the text made by Shape.
std::unique_ptr<TPredicate> Cmp(const std::string& field) {
  auto p = std::make_unique<TPredicateComparison>(coEqual);
  p->set_Left(std::make_unique<TQualifiedField>("t", field));
  p->set_Right(std::make_unique<TValueConst>(Variant(1), "INTEGER"));
  return p;
}

// A readable form of a predicate tree: AND(A,B), NOT OR(...), fields by name.
std::string Shape(const TSqlObject* node) {
  if (auto* g = dynamic_cast<const TConditions*>(node)) {
    std::string s = std::string(g->get_Not() ? "NOT " : "") + (g->get_BooleanOp() == boAnd ? "AND(" : "OR(");
    bool first = true;
    for (TSqlObject* c : g->get_SubItems()) {
      if (!first) s += ",";
      first = false;
      s += Shape(c);
    }
    return s + ")";
  }
  // The cast of the left side is unchecked; it holds for comparisons made by Cmp, whose left
  // operand is a TQualifiedField.
  if (auto* c = dynamic_cast<const TPredicateComparison*>(node))
    return static_cast<TQualifiedField*>(c->get_Left())->get_FieldName();
  return "?";
}

// Conditions are added without naming an operator, which keeps the group's own one: boOr with A
// and B gives OR(A,B).
std::unique_ptr<TConditions> Group(TBooleanOp op, bool negated, std::vector<std::string> fields) {
  auto g = std::make_unique<TConditions>(op, negated);
  for (const auto& f : fields) g->AddCondition(Cmp(f));
  return g;
}

}  // namespace

TEST(Conditions, AddConditionRegroups) {
  struct Case {
    TBooleanOp op;
    bool negated;
    std::vector<std::string> present;
    TBooleanOp addOp;
    std::string expected;
  };
  // An empty group takes the new operator and drops its NOT. A lone condition without NOT lets the
  // operator change in place, so AND(A) plus C under boOr is OR(A,C). Otherwise a different
  // operator or a NOT forces the old content into a nested group, and the NOT goes down with it:
  // NOT OR(A,B) plus C under boAnd is AND(NOT OR(A,B),C). Without that nesting the NOT would also
  // cover C.
  std::vector<Case> cases = {
      {boAnd, false, {"A", "B"}, boAnd, "AND(A,B,C)"},
      {boAnd, false, {"A"}, boOr, "OR(A,C)"},
      {boOr, true, {}, boAnd, "AND(C)"},
      {boAnd, true, {}, boAnd, "AND(C)"},
      {boAnd, false, {"A", "B"}, boOr, "OR(AND(A,B),C)"},
      {boOr, true, {"A", "B"}, boAnd, "AND(NOT OR(A,B),C)"},
      {boAnd, true, {"A"}, boAnd, "AND(NOT AND(A),C)"},
  };
  for (const auto& c : cases) {
    auto g = Group(c.op, c.negated, c.present);
    g->AddCondition(Cmp("C"), c.addOp);
    // g is read after the change, so the group the caller holds must stay the root; regrouping
    // moves the old content below it.
    EXPECT_EQ(Shape(g.get()), c.expected);
  }
}

TEST(Conditions, AddConditionsForms) {
  auto same = Group(boAnd, false, {"A"});
  std::vector<std::unique_ptr<TPredicate>> list;
  list.push_back(Cmp("B"));
  list.push_back(Cmp("C"));
  // The operator of the list equals that of the group, so the items are added flat, with no nested
  // group.
  same->AddConditions(boAnd, std::move(list));
  EXPECT_EQ(Shape(same.get()), "AND(A,B,C)");

  auto other = Group(boAnd, false, {"A"});
  // A moved-from vector has an unspecified content, so it is cleared before being filled again.
  list.clear();
  list.push_back(Cmp("B"));
  list.push_back(Cmp("C"));
  // The list's operator differs from the group's, so B and C go into a nested OR that counts as
  // one condition beside A.
  other->AddConditions(boOr, std::move(list));
  EXPECT_EQ(Shape(other.get()), "AND(A,OR(B,C))");

  auto outer = Group(boAnd, true, {"A", "B"});
  list.clear();
  list.push_back(Cmp("C"));
  // The third argument joins the old content to the new. Both sides become groups of their own,
  // even the list with the single item C, and the NOT stays on the outer group, whereas
  // AddCondition moves it inward.
  outer->AddConditions(boAnd, std::move(list), boOr);
  EXPECT_EQ(Shape(outer.get()), "NOT OR(AND(A,B),AND(C))");

  auto empty = Group(boAnd, false, {});
  // An empty list must not leave an empty OR group behind.
  empty->AddConditions(boOr, {});
  EXPECT_EQ(Shape(empty.get()), "AND()");
}

TEST(Conditions, IsEmpty) {
  auto g = std::make_unique<TConditions>();
  EXPECT_TRUE(g->IsEmpty());
  // Emptiness is judged through the nesting: two levels of groups without a comparison still count
  // as empty.
  g->NewChild<TConditions>()->NewChild<TConditions>(boOr);
  EXPECT_TRUE(g->IsEmpty());
  g->AddCondition(Cmp("A"));
  EXPECT_FALSE(g->IsEmpty());
}

TEST(CodeComparison, OperandRules) {
  TPredicateForCodeComparison p;
  EXPECT_EQ(p.get_Comparison(), ccoRootAll);
  EXPECT_THROW(p.set_Left(std::make_unique<TExpression>("x", true)), core::EContractFailed);
  p.set_Field(std::make_unique<TQualifiedField>("t", "Код"));
  EXPECT_EQ(p.get_Field()->get_Id(), "COMPARISON_LEFT");
  // A null passes whatever its type, here "STRING", and so does a parameter reference; a constant
  // with a value has to be of type "CODE".
  p.set_CodeValue(TValueConst::CreateNull("STRING"));
  p.set_CodeValue(std::make_unique<TParamRef>("P"));
  p.set_CodeValue(TValueConst::CreateCode("01"));
  const long live = LiveSqlObjectCount();
  EXPECT_EQ(
      MessageOf<core::EWException>([&] { p.set_CodeValue(std::make_unique<TValueConst>(Variant("x"), "STRING")); }),
      "TPredicateForCodeComparison может содержать значение типа \"CODE\" или NULL. Передано \"STRING\"");
  // The refused constant is freed, and the code "01" set before it stays in place.
  EXPECT_EQ(LiveSqlObjectCount(), live);
  EXPECT_EQ(static_cast<TValueConst*>(p.get_CodeValue())->get_Code(), "01");
}

TEST(Predicates, InAndBetween) {
  TPredicateInTuple in(true, "");
  EXPECT_EQ(in.get_ItemCount(), 1);  // the tuple
  // The null expression is skipped, which is why the tuple holds one item afterwards.
  in.TupleAdd(std::make_unique<TValueConst>(Variant(1), "INTEGER"))->TupleAdd(nullptr);
  in.set_Expr(std::make_unique<TQualifiedField>("t", "A"));
  EXPECT_EQ(in.get_Tuple()->get_ItemCount(), 1);
  // The constructor has already supplied a tuple, and a second one is refused.
  EXPECT_THROW(in.InsertItem(std::make_unique<TTupleExpressions>()), core::EWException);

  TPredicateBetween between;
  between.set_Expr(std::make_unique<TQualifiedField>("t", "A"));
  between.set_Left(std::make_unique<TValueConst>(Variant(1), "INTEGER"));
  between.set_Right(std::make_unique<TValueConst>(Variant(2), "INTEGER"));
  EXPECT_EQ(between.get_Expr()->get_Id(), "BETWEEN_EXPR");
  EXPECT_EQ(between.get_ItemCount(), 3);

  TPredicate_RegExpMatch re;
  EXPECT_TRUE(re.get_CaseSensitive());
  TPredicateExists exists;
  EXPECT_THROW(exists.get_Select(), core::EContractFailed);
}

TEST(Join, EquiJoinFromArrays) {
  auto join = TJoin::CreateEquiJoin({{"a", "X"}}, {{"b", "Y"}}, jtInner, false);
  EXPECT_EQ(join->get_JoinType(), jtInner);
  auto* group = dynamic_cast<TConditions*>(join->get_JoinOn());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->get_BooleanOp(), boAnd);
  auto* cmp = dynamic_cast<TPredicateComparison*>(group->get_FirstSubItem());
  ASSERT_NE(cmp, nullptr);
  // Comparing the addresses of the class records tests for the exact class; a dynamic_cast would
  // also accept a derived one.
  EXPECT_EQ(&cmp->get_Left()->GetClass(), &TQualifiedField::ClassInfo);
  EXPECT_EQ(static_cast<TQualifiedField*>(cmp->get_Right())->get_QName(), (dataschema::TQualifiedName{"b", "Y"}));
  // The last argument picks the node class of the operands: TQualifiedField for false,
  // TQualifiedRField for true.
  auto byNames = TJoin::CreateEquiJoin({{"a", "X"}}, {{"b", "Y"}}, jtLeft, true);
  auto* cmp2 = static_cast<TPredicateComparison*>(byNames->get_JoinOn()->get_FirstSubItem());
  EXPECT_EQ(&cmp2->get_Left()->GetClass(), &TQualifiedRField::ClassInfo);
  // The arrays are paired by position, so one field against none is refused.
  EXPECT_THROW(TJoin::CreateEquiJoin({{"a", "X"}}, {}, jtLeft, false), core::EContractFailed);
}
