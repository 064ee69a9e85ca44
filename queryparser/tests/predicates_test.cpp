// Conditions: AND/OR/NOT groups and the single predicates.
#include "support.h"

namespace parser_test {
namespace {

using namespace stmtree;

// Builds the expected tree of "field = value" for a name without an alias. The negation is a flag
// of the comparison, not a node around it. The type is fixed to INTEGER, so the value must be
// small enough for the parser to choose that type too: 5000000000 would be read as LARGEINT.
std::unique_ptr<TPredicate> Cmp(const std::string& field, long long value, bool negated = false) {
  auto p = std::make_unique<TPredicateComparison>(coEqual);
  p->set_Left(std::make_unique<TQualifiedRField>("", field));
  p->set_Right(std::make_unique<TValueConst>(core::Variant(value), "INTEGER"));
  p->set_Not(negated);
  return p;
}

// Takes the items by value and moves each into the group, which owns them afterwards and keeps
// their order.
std::unique_ptr<TConditions> Group(TBooleanOp op, bool negated, std::vector<std::unique_ptr<TPredicate>> items) {
  auto group = std::make_unique<TConditions>(op, negated);
  for (auto& item : items) group->InsertItem(std::move(item));
  return group;
}

// A braced vector would copy its elements, which unique_ptr forbids, so the items are pushed one
// by one. The comma fold runs left to right and keeps their order. Each argument is moved from,
// and a pointer to a derived predicate or a nested group converts to the base pointer.
template <class... P>
std::vector<std::unique_ptr<TPredicate>> List(P&&... items) {
  std::vector<std::unique_ptr<TPredicate>> list;
  (list.push_back(std::move(items)), ...);
  return list;
}

// The condition of SELECT 1 FROM T a WHERE <text>, taken out of its WHERE group.
std::unique_ptr<TSqlObject> Condition(const std::string& text) {
  auto tree = Parse("SELECT 1 FROM T a WHERE " + text);
  TConditions* where = As<TSelect>(tree)->GetWhere();
  // WHERE is itself a group. A single predicate in it is returned alone, so "a.x IS NULL" gives
  // the null test without a wrapper. With several items, or a nested group as the only item, the
  // whole group is returned. Either way the result is detached, because the parsed tree is
  // destroyed on return.
  if (where->get_ItemCount() == 1 && !dynamic_cast<TConditions*>(where->get_FirstSubItem()))
    return TakeOut(where->get_FirstSubItem());
  return TakeOut(where);
}

class Conditions : public ParserTest {};

TEST_F(Conditions, PrecedenceAndNegationGiveTheRightTrees) {
  struct Case {
    const char* text;
    std::unique_ptr<TPredicate> expected;
  };
  // Filled by push_back because a Case owns its expected tree and cannot be copied out of a braced
  // list.
  std::vector<Case> cases;
  // AND binds tighter than OR, so b and c form their own group, the second item of the OR.
  cases.push_back({"a = 1 OR b = 2 AND c = 3",
                   Group(boOr, false, List(Cmp("a", 1), Group(boAnd, false, List(Cmp("b", 2), Cmp("c", 3)))))});
  cases.push_back({"a = 1 AND NOT b = 2", Group(boAnd, false, List(Cmp("a", 1), Cmp("b", 2, true)))});
  // The Russian operator words build the same groups as the English ones; here the AND group comes
  // first.
  cases.push_back({"a = 1 И НЕ b = 2 ИЛИ c = 3",
                   Group(boOr, false, List(Group(boAnd, false, List(Cmp("a", 1), Cmp("b", 2, true))), Cmp("c", 3)))});
  // Two negations cancel out, leaving a bare comparison with no group around it.
  cases.push_back({"NOT NOT a = 1", Cmp("a", 1)});
  // The NOT stays on the group; it is not pushed down into the comparisons.
  cases.push_back({"NOT (a = 1 OR b = 2)", Group(boOr, true, List(Cmp("a", 1), Cmp("b", 2)))});
  // A negated group that starts a run of its own operator keeps its NOT.
  cases.push_back({"NOT (a = 1 AND b = 2) AND c = 3",
                   Group(boAnd, false, List(Group(boAnd, true, List(Cmp("a", 1), Cmp("b", 2))), Cmp("c", 3)))});
  // Merging c into the negated group would change the meaning. With a = 1 and c = 3 both true, the
  // condition holds through c, while NOT (a = 1 OR b = 2 OR c = 3) is false.
  cases.push_back({"NOT (a = 1 OR b = 2) OR c = 3",
                   Group(boOr, false, List(Group(boOr, true, List(Cmp("a", 1), Cmp("b", 2))), Cmp("c", 3)))});
  cases.push_back({"c = 3 AND NOT (a = 1 AND b = 2)",
                   Group(boAnd, false, List(Cmp("c", 3), Group(boAnd, true, List(Cmp("a", 1), Cmp("b", 2)))))});
  // A group without NOT dissolves into a run of the same operator, giving one AND with three
  // items.
  cases.push_back({"(a = 1 AND b = 2) AND c = 3", Group(boAnd, false, List(Cmp("a", 1), Cmp("b", 2), Cmp("c", 3)))});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto tree = ParseExpr(c.text);
    EXPECT_TRUE(SameTree(tree.get(), c.expected.get()));
  }
}

// These shapes skip the grammar, which settles precedence for texts, so only the compiler's own
// left-to-right folding is at work.
TEST_F(Conditions, ItemsApplyLeftToRightOnCompilerShapes) {
  const std::string a = "[{'kind': 'is null'}, {'kind': 'qname', 'cnt': 'a'}]";
  const std::string b = "[{'kind': 'is null'}, {'kind': 'qname', 'cnt': 'b'}]";
  const std::string c = "[{'kind': 'is null'}, {'kind': 'qname', 'cnt': 'c'}]";
  auto op = [](const char* o) { return std::string("{'kind': 'op_bool', 'cnt': '") + o + "'}"; };
  auto isNull = [](const char* f) {
    auto p = std::make_unique<TPredicateIsNull>();
    p->set_Expr(std::make_unique<TQualifiedRField>("", f));
    return p;
  };
  // a AND b is folded first, and that group then becomes the first item of the OR. The operator "
  // or " is accepted in lower case and with spaces around it.
  auto first =
      CompilePy("[{'kind': 'boolean_expr'}, [" + a + ", " + op("AND") + ", " + b + ", " + op(" or ") + ", " + c + "]]");
  auto expected = Group(boOr, false, List(Group(boAnd, false, List(isNull("a"), isNull("b"))), isNull("c")));
  EXPECT_TRUE(SameTree(first.get(), expected.get()));
  // A leading NOT in a flat list negates the whole group: the result is NOT (a AND b), not (NOT a)
  // AND b.
  auto second = CompilePy("[{'kind': 'boolean_node'}, [" + op("NOT") + ", " + a + ", " + op("AND") + ", " + b + "]]");
  auto expected2 = Group(boAnd, true, List(isNull("a"), isNull("b")));
  EXPECT_TRUE(SameTree(second.get(), expected2.get()));
  EXPECT_EQ(MessageOf<core::EWException>(
                [&] { CompilePy("[{'kind': 'boolean_expr'}, [" + a + ", " + op("xor") + ", " + b + "]]"); }),
            "Неизвестная двухместная логическая операция \"XOR\"");
  // A two-place operator with no left operand, and then two operands with no operator between
  // them, break the contract of the shape. An unknown operator raises a different exception, with
  // a message.
  EXPECT_THROW(CompilePy("[{'kind': 'boolean_expr'}, [" + op("AND") + ", " + b + "]]"), core::EContractFailed);
  EXPECT_THROW(CompilePy("[{'kind': 'boolean_expr'}, [" + a + ", " + b + "]]"), core::EContractFailed);
}

TEST_F(Conditions, SinglePredicates) {
  struct Case {
    const char* text;
    const TSqlClassInfo* cls;
    bool negated;
  } cases[] = {
      {"a.x BETWEEN 1 AND 2", &TPredicateBetween::ClassInfo, false},
      {"a.x NOT BETWEEN 1 AND 2", &TPredicateBetween::ClassInfo, true},
      {"a.x IN (1, 2, 3)", &TPredicateInTuple::ClassInfo, false},
      {"a.x НЕ IN (1)", &TPredicateInTuple::ClassInfo, true},
      {"a.x IN (SELECT b.y FROM U b)", &TPredicateInQuery::ClassInfo, false},
      {"(a.x, a.y) IN (SELECT b.x, b.y FROM U b)", &TPredicateInQuery::ClassInfo, false},
      {"EXISTS (SELECT 1 FROM U)", &TPredicateExists::ClassInfo, false},
      {"NOT EXISTS (SELECT 1 FROM U)", &TPredicateExists::ClassInfo, true},
      {"NOT NOT EXISTS (SELECT 1 FROM U)", &TPredicateExists::ClassInfo, false},
      {"a.x LIKE 'a%'", &TPredicateLike::ClassInfo, false},
      {"a.x NOT LIKE 'a%'", &TPredicateLike::ClassInfo, true},
      {"a.x IS NULL", &TPredicateIsNull::ClassInfo, false},
      {"a.x IS NOT NULL", &TPredicateIsNull::ClassInfo, true},
      {"NOT a.x IS NOT NULL", &TPredicateIsNull::ClassInfo, false},
      {"REGEXP_LIKE(a.x, '^a')", &TPredicate_RegExpMatch::ClassInfo, false},
      {"a.x <> 1", &TPredicateComparison::ClassInfo, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto tree = Condition(c.text);
    auto* predicate = As<TPredicate>(tree);
    ASSERT_NE(predicate, nullptr);
    // Comparing class names demands the exact class; a derived one would not pass.
    EXPECT_STREQ(predicate->ClassName(), c.cls->Name);
    EXPECT_EQ(predicate->get_Not(), c.negated);
  }
}

TEST_F(Conditions, PredicateDetails) {
  auto in = Condition("(a.x, a.y) IN (SELECT b.x, b.y FROM U b)");
  // The parenthesized pair on the left becomes a tuple of two items beside the subselect.
  EXPECT_EQ(As<TPredicateInQuery>(in)->get_Tuple()->get_ItemCount(), 2);
  EXPECT_NE(As<TPredicateInQuery>(in)->get_Select(), nullptr);

  auto like = Condition("a.x LIKE 'a!%%' ESCAPE '!'");
  EXPECT_EQ(As<TPredicateLike>(like)->get_Escape(), "!");

  // In 'im' the i turns case sensitivity off and the m turns multi-line on. Without an s,
  // PointAsCRLF stays false.
  auto regexp = Condition("REGEXP_LIKE(a.x, '^a', 'im')");
  auto* match = As<TPredicate_RegExpMatch>(regexp);
  ASSERT_NE(match, nullptr);
  EXPECT_FALSE(match->get_CaseSensitive());
  EXPECT_TRUE(match->get_MultiLine());
  EXPECT_FALSE(match->get_PointAsCRLF());
  // With no flags argument the match is case-sensitive.
  auto plain = Condition("REGEXP_LIKE(a.x, '^a')");
  EXPECT_TRUE(As<TPredicate_RegExpMatch>(plain)->get_CaseSensitive());
  auto dotAll = Condition("REGEXP_LIKE(a.x, '^a', 's')");
  EXPECT_TRUE(As<TPredicate_RegExpMatch>(dotAll)->get_PointAsCRLF());

  // Expr is the tested value; Left and Right are the lower and upper bounds in the order written.
  auto between = Condition("a.x BETWEEN 1 AND 2");
  auto* b = As<TPredicateBetween>(between);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(dynamic_cast<TQualifiedField*>(b->get_Expr())->get_FieldName(), "x");
  EXPECT_EQ(dynamic_cast<TValueConst*>(b->get_Left())->get_Value(), core::Variant(1));
  EXPECT_EQ(dynamic_cast<TValueConst*>(b->get_Right())->get_Value(), core::Variant(2));

  auto comparisons = {std::pair{"a.x >= 1", coGreatEqual}, std::pair{"a.x != 1", coNotEqual},
                      std::pair{"a.x < 1", coLess}};
  for (auto [text, op] : comparisons) {
    SCOPED_TRACE(text);
    // The tree from Condition is a temporary that lives until the end of this statement, long
    // enough to read its operator.
    EXPECT_EQ(As<TPredicateComparison>(Condition(text))->get_Comparison(), op);
  }
}

// Adding ИЛИ РАВНО (or equal) to a relation turns the ccoCode operation into its ccoRoot
// counterpart. The Latin keywords name the operation directly, and the code may be a parameter
// instead of a CODE literal.
TEST_F(Conditions, CodeComparisons) {
  struct Case {
    const char* text;
    TComparisonCodeOperation op;
  } cases[] = {
      {"a.k ПОДЧИНЕНО НЕПОСРЕДСТВЕННО CODE '0A'", ccoCodeVassal},
      {"a.k ПОДЧИНЕНО НЕПОСРЕДСТВЕННО ИЛИ РАВНО CODE '0A'", ccoRootVassal},
      {"a.k ЛИСТ CODE '0A'", ccoCodeLeaf},
      {"a.k ЛИСТ ИЛИ РАВНО CODE '0A'", ccoRootLeaf},
      {"a.k ПОДЧИНЕНО CODE '0A'", ccoCodeAll},
      {"a.k ROOT_ALL CODE '0A'", ccoRootAll},
      {"a.k CODE_LEAF :C", ccoCodeLeaf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Parsed as a whole request because the last row uses :C, and a parameter needs a query to be
    // registered in.
    auto tree = Parse(std::string("SELECT a.x FROM T a WHERE ") + c.text);
    // Read in place: the predicate still belongs to the tree, which must outlive the checks below.
    auto* predicate = dynamic_cast<TPredicateForCodeComparison*>(As<TSelect>(tree)->GetWhere()->get_FirstSubItem());
    ASSERT_NE(predicate, nullptr);
    EXPECT_EQ(predicate->get_Comparison(), c.op);
    // The field name comes without its alias: "k", not "a.k".
    EXPECT_EQ(predicate->get_Field()->get_FieldName(), "k");
    EXPECT_NE(predicate->get_CodeValue(), nullptr);
  }
  // The field must be a field.
  EXPECT_THROW(ParseExpr("1 ЛИСТ CODE '0A'"), core::EContractFailed);
}

}  // namespace
}  // namespace parser_test
