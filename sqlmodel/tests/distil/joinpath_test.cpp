/*
 * Checks two operations on joins. JoiningPathAsString writes how a FROM item is joined as one
 * text, in four bracketed parts: what it refers to, the join type, the condition and its own
 * source, so that joins can be compared as strings. ConvertInnerJoinsToLeftJoins changes a SELECT
 * in place: inner joins become left joins, and tests on the joined item's columns go into WHERE to
 * keep the filtering. The path tests compare literal texts, while the conversion tests build the
 * expected tree by hand and compare structures.
 */
#include <gtest/gtest.h>

#include "core/casefold.h"
#include "dataschema/renamingdict.h"
#include "support/merge_test_trees.h"
#include "sqlmodel/exprutil_tags.h"
#include "sqlmodel/joinpath.h"
#include "support/test_helpers.h"

using namespace merge_test;

namespace {

// Main table T1 A; the condition builder gives the join of T2 B.
std::string PathOfJoin(std::unique_ptr<TJoin> join) {
  // B is the item whose path is asked for, so in the conditions B is the own side and A the
  // referred one. The SELECT owns the item and lives until the text has been made.
  auto select = SelectFrom("T1", "A");
  TFromClauseItem* item = AddTable(select.get(), "T2", "B", std::move(join));
  return JoiningPathAsString(item, nullptr);
}

std::unique_ptr<TColumnExpression> Expr(const std::string& text) { return std::make_unique<TExpression>(text, false); }

std::unique_ptr<TColumnExpression> ExprOf(const std::string& text, std::unique_ptr<TColumnExpression> child) {
  auto e = std::make_unique<TExpression>(text, false);
  e->InsertItem(std::move(child));
  return e;
}

}  // namespace

TEST(JoinPathTest, ItemWithoutJoinIsItsTableInUpperCase) {
  auto select = SelectFrom("t1", "a");
  EXPECT_EQ(JoiningPathAsString(select->GetFrom()->get_From(0), nullptr), "T1");
  // The builder only brackets its four parts: "left" keeps its lower case, so changing case is
  // left to the caller.
  EXPECT_EQ(BuildJoiningPath("R", "left", "C", "S"), "(R)(left)(C)(S)");
}

TEST(JoinPathTest, ConditionTexts) {
  // Owns its join, so a case can be used only once. The path is a std::string because one expected
  // text is computed from a tag.
  struct Case {
    const char* name;
    std::unique_ptr<TJoin> join;
    std::string path;
  };
  Case cases[] = {
      {"equality", Join(jtLeft, Eq("A", "ID", "B", "A_ID")), "(T1)(LEFT)(ID=A_ID)(T2)"},
      {"own operand first", Join(jtLeft, Eq("B", "A_ID", "A", "ID")), "(T1)(LEFT)(ID=A_ID)(T2)"},
      {"inner", Join(jtInner, Eq("A", "ID", "B", "A_ID")), "(T1)(INNER)(ID=A_ID)(T2)"},
      {"less", Join(jtLeft, Cmp(F("A", "X"), coLess, F("B", "Y"))), "(T1)(LEFT)(X<Y)(T2)"},
      // The same relation written the other way round reads the same.
      {"greater mirrored", Join(jtLeft, Cmp(F("B", "Y"), coGreat, F("A", "X"))), "(T1)(LEFT)(X<Y)(T2)"},
      {"less mirrored", Join(jtLeft, Cmp(F("B", "Y"), coLess, F("A", "X"))), "(T1)(LEFT)(X>Y)(T2)"},
      {"less-equal mirrored", Join(jtLeft, Cmp(F("B", "Y"), coGreatEqual, F("A", "X"))), "(T1)(LEFT)(X<=Y)(T2)"},
      {"not equal", Join(jtLeft, Cmp(F("B", "Y"), coNotEqual, F("A", "X"))), "(T1)(LEFT)(X<>Y)(T2)"},
      {"and group sorted", Join(jtLeft, Eq("A", "ID", "B", "A_ID"), Cmp(F("B", "KIND"), coEqual, Const(1, "INTEGER"))),
       "(T1)(LEFT)(_AND(1=KINDID=A_ID))(T2)"},
      {"duplicates dropped", Join(jtLeft, Eq("A", "ID", "B", "A_ID"), Eq("B", "A_ID", "A", "ID")),
       "(T1)(LEFT)(_AND(ID=A_ID))(T2)"},
      {"or group", Join(jtLeft, Group(boOr, Eq("A", "ID", "B", "A_ID"), Eq("A", "ID2", "B", "A_ID"))),
       "(T1)(LEFT)(_OR(ID2=A_IDID=A_ID))(T2)"},
      {"empty group left out", Join(jtLeft, Eq("A", "ID", "B", "A_ID"), Group(boAnd)), "(T1)(LEFT)(_AND(ID=A_ID))(T2)"},
      {"parameter", Join(jtLeft, Cmp(F("B", "D"), coEqual, Ref("p1"))), "()(LEFT)(:P1=D)(T2)"},
      // A negated condition is another join.
      {"negated comparison", Join(jtLeft, Negated(Eq("A", "ID", "B", "A_ID"))), "(T1)(LEFT)(_NOT(ID=A_ID))(T2)"},
      {"negated group", Join(jtLeft, Negated(Group(boAnd, Eq("A", "ID", "B", "A_ID"), Eq("A", "K", "B", "K")))),
       "(T1)(LEFT)(_NOT(_AND(ID=A_IDK=K)))(T2)"},
      {"negated empty group", Join(jtLeft, Eq("A", "ID", "B", "A_ID"), Negated(Group(boAnd))),
       "(T1)(LEFT)(_AND(_NOT()ID=A_ID))(T2)"},
      {"expression",
       Join(jtLeft, Cmp(F("B", "Y"), coEqual,
                        ExprOf("upper(?"
                               "?)",
                               F("A", "X")))),
       "(T1)(LEFT)(UPPER(X)=Y)(T2)"},
      {"expression with a tag", Join(jtLeft, Cmp(F("B", "Y"), coEqual, Expr(EXPR_QName("A", "X") + " + :p"))),
       "(T1)(LEFT)(" + core::UpperCase(EXPR_QName("A", "X")) + " + :P=Y)(T2)"},
  };
  // The reference is not const because the join is moved out of the case.
  for (Case& c : cases) EXPECT_EQ(PathOfJoin(std::move(c.join)), c.path) << c.name;
}

TEST(JoinPathTest, ReferredItemsAndWithItems) {
  auto select = SelectFrom("T1", "A");
  AddTable(select.get(), "T2", "B", Join(jtLeft, Eq("A", "ID", "B", "A_ID")));
  // C refers to B first and A second, yet the path lists A before B. A's path is T1 and B's is
  // (T1)(LEFT)(ID=A_ID)(T2); each gets its own brackets, and one more pair encloses both as the
  // first part. The two conditions are sorted as well, ID=A_ID before ID=B_ID.
  TFromClauseItem* c =
      AddTable(select.get(), "t3", "C", Join(jtLeft, Eq("B", "ID", "C", "B_ID"), Eq("A", "ID", "C", "A_ID")));
  // Two referred items: each path wrapped, in alias order.
  EXPECT_EQ(JoiningPathAsString(c, nullptr), "((T1)((T1)(LEFT)(ID=A_ID)(T2)))(LEFT)(_AND(ID=A_IDID=B_ID))(T3)");

  // An item reading a WITH item takes the name the dictionary gives; a plain table does not.
  select->NewWith()->NewChild<TCommonTableExpression>()->SetAlias("X")->set_Select(SelectFrom("T9", "Z"));
  // The item has no alias, so the condition refers to it by its table name X.
  AddTable(select.get(), "X", "", Join(jtLeft, Eq("A", "ID", "X", "A_ID")));
  TFromClauseItem* x = select->GetFrom()->get_From(3);
  dataschema::TRenamingDict dict;
  dict.Add("X", "CTE_7");
  // A decoy: T1 is a plain table, so this entry must have no effect on the path.
  dict.Add("T1", "RENAMED");
  EXPECT_EQ(JoiningPathAsString(x, nullptr), "(T1)(LEFT)(ID=A_ID)(X)");
  EXPECT_EQ(JoiningPathAsString(x, &dict), "(T1)(LEFT)(ID=A_ID)(CTE_7)");
}

TEST(JoinPathTest, SubQueriesNeverMatch) {
  auto select = SelectFrom("T1", "A");
  TFromClauseItem* q1 = AddQuery(select.get(), SelectFrom("T2", "Z"), "Q1", Join(jtLeft, Eq("A", "ID", "Q1", "A_ID")));
  TFromClauseItem* q2 = AddQuery(select.get(), SelectFrom("T2", "Z"), "Q2", Join(jtLeft, Eq("A", "ID", "Q2", "A_ID")));
  const std::string p1 = JoiningPathAsString(q1, nullptr);
  EXPECT_NE(p1, JoiningPathAsString(q2, nullptr));
  // Even the same item asked twice gives two texts, so a path ending in a sub-query is no stable
  // key: it must not be compared with one made earlier.
  EXPECT_NE(p1, JoiningPathAsString(q1, nullptr));
  // Only the beginning can be checked, because the rest of the last part changes from call to
  // call.
  EXPECT_EQ(p1.rfind("(T1)(LEFT)(ID=A_ID)(IWXPHVRCF_SELECT_", 0), 0u) << p1;
}

TEST(JoinPathTest, DifferentConditionsDifferentPaths) {
  // Each pair differs in one respect only: the column, the join type or the negation. If two such
  // paths were equal, different joins would pass for the same one.
  EXPECT_NE(PathOfJoin(Join(jtLeft, Eq("A", "ID", "B", "A_ID"))),
            PathOfJoin(Join(jtLeft, Eq("A", "ID2", "B", "A_ID"))));
  EXPECT_NE(PathOfJoin(Join(jtLeft, Eq("A", "ID", "B", "A_ID"))),
            PathOfJoin(Join(jtInner, Eq("A", "ID", "B", "A_ID"))));
  EXPECT_NE(PathOfJoin(Join(jtLeft, Eq("A", "ID", "B", "A_ID"))),
            PathOfJoin(Join(jtLeft, Negated(Eq("A", "ID", "B", "A_ID")))));
  // The whole condition negated differs from the one-item group holding it.
  auto negatedOn = std::make_unique<TJoin>(jtLeft);
  // Set directly on the join, the negated group is the whole condition. The Join helper would
  // place it as a member inside another group.
  negatedOn->set_JoinOn(Negated(Group(boAnd, Eq("A", "ID", "B", "A_ID"))));
  EXPECT_NE(PathOfJoin(Join(jtLeft, Eq("A", "ID", "B", "A_ID"))), PathOfJoin(std::move(negatedOn)));
}

TEST(JoinPathTest, Refusals) {
  using stmtree_test::MessageOf;
  // Both operands, or neither, on the own alias.
  EXPECT_THROW(PathOfJoin(Join(jtLeft, Eq("B", "X", "B", "Y"))), core::EContractFailed);
  EXPECT_THROW(PathOfJoin(Join(jtLeft, Cmp(F("A", "X"), coEqual, Const(1, "INTEGER")))), core::EContractFailed);
  // A referred alias that names no item.
  EXPECT_THROW(PathOfJoin(Join(jtLeft, Eq("Z", "X", "B", "Y"))), core::EContractFailed);
  // A named argument place and an operand kind without text.
  EXPECT_THROW(PathOfJoin(Join(jtLeft, Cmp(F("B", "Y"), coEqual, ExprOf("f(?arg)", F("A", "X"))))),
               core::EContractFailed);
  // A scalar sub-query has no text form as an operand, and the message names the node's class to
  // show which kind was refused.
  auto scalar = std::make_unique<TScalar>();
  scalar->set_Select(SelectFrom("T1", "S"));
  EXPECT_EQ(
      MessageOf<core::EContractFailed>([&] { PathOfJoin(Join(jtLeft, Cmp(F("B", "Y"), coEqual, std::move(scalar)))); }),
      "ColumnExpressionAsString(TScalar)");

  // LIKE names both aliases properly, so it is refused for its kind alone, and with EStmtree
  // rather than the EContractFailed of the other cases.
  auto like = std::make_unique<TPredicateLike>();
  like->set_Left(F("B", "NAME"));
  like->set_Right(F("A", "NAME"));
  EXPECT_EQ(MessageOf<EStmtree>([&] { PathOfJoin(Join(jtLeft, std::move(like))); }),
            "Условиями слияния могут быть только сравнения");

  // Conditions that refer to each other in a ring.
  auto select = SelectFrom("T1", "A");
  // B's path needs the path of C, which needs B's again; without the refusal the descent would not
  // end. B may name C before C is added, since aliases are looked up only when the path is asked
  // for.
  TFromClauseItem* b = AddTable(select.get(), "T2", "B", Join(jtLeft, Eq("C", "ID", "B", "C_ID")));
  AddTable(select.get(), "T3", "C", Join(jtLeft, Eq("B", "ID", "C", "B_ID")));
  EXPECT_THROW(JoiningPathAsString(b, nullptr), core::EContractFailed);
}

// --- inner joins to left joins ---------------------------------------------------------

namespace {

// Builds one test in the form the conversion is expected to produce, with IsRaw set, for use in
// the expected trees.
std::unique_ptr<TPredicate> NotNull(std::unique_ptr<TColumnExpression> column) {
  auto test = std::make_unique<TPredicateIsNull>(true, std::string());
  test->set_IsRaw(true);
  test->set_Expr(std::move(column));
  return test;
}

}  // namespace

TEST(JoinPathInnerJoinsTest, OrWhereIsWrappedWithTheTests) {
  auto select = SelectFrom("T1", "A");
  AddTable(select.get(), "T2", "B", Join(jtInner, Eq("A", "ID", "B", "A_ID")));
  // A test appended to this OR group would be one more way for a row to pass. The OR group
  // therefore has to become a single member of a new AND group, beside the test.
  select->SetWhere(Group(boOr, Eq("A", "X", "A", "Y"), Eq("A", "X", "A", "Z")));

  auto expected = SelectFrom("T1", "A");
  // A left join keeps rows of A without a match and fills B with NULL. A.ID = B.A_ID cannot hold
  // for a NULL, so testing B.A_ID removes just the rows the inner join would have dropped.
  AddTable(expected.get(), "T2", "B", Join(jtLeft, Eq("A", "ID", "B", "A_ID")));
  expected->SetWhere(
      Group(boAnd, Group(boOr, Eq("A", "X", "A", "Y"), Eq("A", "X", "A", "Z")), NotNull(F("B", "A_ID"))));

  ConvertInnerJoinsToLeftJoins(select.get());
  EXPECT_TRUE(SqlObjectsEqual(select.get(), expected.get()));
}

TEST(JoinPathInnerJoinsTest, WhereShapes) {
  // No WHERE: one is created. An AND WHERE: the tests are appended to it. A negated
  // group: wrapped, since NOT(W AND test) would turn the test around.
  auto noWhere = SelectFrom("T1", "A");
  AddTable(noWhere.get(), "T2", "B", Join(jtInner, Eq("A", "ID", "B", "A_ID")));
  ConvertInnerJoinsToLeftJoins(noWhere.get());
  auto expected = Group(boAnd, NotNull(F("B", "A_ID")));
  EXPECT_TRUE(SqlObjectsEqual(noWhere->GetWhere(), expected.get()));

  auto andWhere = SelectFrom("T1", "A");
  AddTable(andWhere.get(), "T2", "B", Join(jtInner, Eq("A", "ID", "B", "A_ID")));
  andWhere->SetWhere(Group(boAnd, Eq("A", "X", "A", "Y")));
  ConvertInnerJoinsToLeftJoins(andWhere.get());
  // The existing condition stays first and the test joins the same group; no second AND level
  // appears.
  expected = Group(boAnd, Eq("A", "X", "A", "Y"), NotNull(F("B", "A_ID")));
  EXPECT_TRUE(SqlObjectsEqual(andWhere->GetWhere(), expected.get()));

  auto negated = SelectFrom("T1", "A");
  AddTable(negated.get(), "T2", "B", Join(jtInner, Eq("A", "ID", "B", "A_ID")));
  auto where = Group(boAnd, Eq("A", "X", "A", "Y"));
  where->set_Not(true);
  negated->SetWhere(std::move(where));
  ConvertInnerJoinsToLeftJoins(negated.get());
  // The original group was moved into the statement, so the expected one is built anew. The
  // negation stays on this inner group and the outer AND is not negated.
  auto inner = Group(boAnd, Eq("A", "X", "A", "Y"));
  inner->set_Not(true);
  expected = Group(boAnd, std::move(inner), NotNull(F("B", "A_ID")));
  EXPECT_TRUE(SqlObjectsEqual(negated->GetWhere(), expected.get()));
}

TEST(JoinPathInnerJoinsTest, ColumnsCollectedOncePerCondition) {
  auto select = SelectFrom("T1", "A");
  // B.A_ID twice (once in another letter case), an R-name column, and tags in an
  // expression: R-name tags first, then plain ones; another alias's columns are skipped.
  auto expr = std::make_unique<TExpression>(
      EXPR_QName("b", "Q") + "+" + EXPR_QRName("B", "R") + "+" + EXPR_QName("A", "Z") + "+??", false);
  expr->InsertItem(F("B", "CHILD"));
  AddTable(select.get(), "T2", "B",
           Join(jtInner, Eq("A", "ID", "B", "A_ID"), Eq("A", "ID2", "b", "a_id"),
                Cmp(std::make_unique<TQualifiedRField>("B", "Код."), coEqual, Const(1, "INTEGER")),
                Cmp(F("A", "W"), coEqual, std::move(expr))));
  AddTable(select.get(), "T3", "C", Join(jtInner, Eq("A", "ID", "C", "A_ID")));
  // Already a left join, so D.A_ID must get no test: rows of A without a D were kept before and
  // must stay.
  AddTable(select.get(), "T4", "D", Join(jtLeft, Eq("A", "ID", "D", "A_ID")));

  ConvertInnerJoinsToLeftJoins(select.get());

  // Tests follow FROM order, then the order of the conditions. B gives A_ID once for its two
  // spellings, then Код., then the expression's R and Q tags and its child CHILD; C gives A_ID.
  // A.Z and A.W belong to another alias and leave no test.
  auto expected = Group(boAnd, NotNull(F("B", "A_ID")), NotNull(std::make_unique<TQualifiedRField>("B", "Код.")),
                        NotNull(std::make_unique<TQualifiedRField>("B", "R")), NotNull(F("B", "Q")),
                        NotNull(F("B", "CHILD")), NotNull(F("C", "A_ID")));
  EXPECT_TRUE(SqlObjectsEqual(select->GetWhere(), expected.get()));
  for (TFromClauseItem* item : select->GetFrom()->GetEnumerator()) {
    // The main table has no join, so it is passed over.
    if (item->get_Join()) {
      EXPECT_EQ(item->get_Join()->get_JoinType(), jtLeft);
    }
  }
}

TEST(JoinPathInnerJoinsTest, NothingToTestAndRefusals) {
  // No inner join: nothing changes.
  auto select = SelectFrom("T1", "A");
  AddTable(select.get(), "T2", "B", Join(jtLeft, Eq("A", "ID", "B", "A_ID")));
  // An empty WHERE is put in on purpose: with no inner join to convert, even this must stay
  // untouched.
  select->NewWhere();
  // The conversion works in place, so a copy is needed to compare against.
  auto before = select->CloneAs<TSelect>();
  ConvertInnerJoinsToLeftJoins(select.get());
  EXPECT_TRUE(SqlObjectsEqual(select.get(), before.get()));

  // A converted join that reads no own column: an empty WHERE goes.
  auto noColumns = SelectFrom("T1", "A");
  // The condition compares A.ID with a parameter and reads nothing of B, so there is no column to
  // test. The join type still changes, and the empty WHERE is removed, unlike in the case above.
  AddTable(noColumns.get(), "T2", "B", Join(jtInner, Cmp(F("A", "ID"), coEqual, Ref("P"))));
  noColumns->NewWhere();
  ConvertInnerJoinsToLeftJoins(noColumns.get());
  TConditions* where = nullptr;
  EXPECT_FALSE(noColumns->TryGetWhere(where));
  EXPECT_EQ(noColumns->GetFrom()->get_From(1)->get_Join()->get_JoinType(), jtLeft);

  auto noCondition = SelectFrom("T1", "A");
  // A join without a condition is refused, where one with a condition but no own column is
  // accepted.
  AddTable(noCondition.get(), "T2", "B", std::make_unique<TJoin>(jtInner));
  EXPECT_THROW(ConvertInnerJoinsToLeftJoins(noCondition.get()), core::EContractFailed);
}

// The request text parser writes a lone comparison, not a group, as a join condition: it
// reads as an AND group of that comparison.
TEST(JoinPathInnerJoinsTest, LoneComparisonReadsAsOneItemGroup) {
  auto lone = SelectFrom("T1", "A");
  auto join = std::make_unique<TJoin>(jtInner);
  // Sets the bare comparison as the condition, whereas the Join helper used for the other
  // statement puts it in a group.
  join->set_JoinOn(Eq("A", "ID", "B", "A_ID"));
  AddTable(lone.get(), "T2", "B", std::move(join));
  auto grouped = SelectFrom("T1", "A");
  AddTable(grouped.get(), "T2", "B", Join(jtInner, Eq("A", "ID", "B", "A_ID")));
  EXPECT_EQ(JoiningPathAsString(lone->GetFrom()->get_From(1), nullptr),
            JoiningPathAsString(grouped->GetFrom()->get_From(1), nullptr));

  ConvertInnerJoinsToLeftJoins(lone.get());
  ConvertInnerJoinsToLeftJoins(grouped.get());
  EXPECT_EQ(lone->GetFrom()->get_From(1)->get_Join()->get_JoinType(), jtLeft);
  EXPECT_TRUE(SqlObjectsEqual(lone->GetWhere(), grouped->GetWhere()));
  auto expected = Group(boAnd, NotNull(F("B", "A_ID")));
  // Comparing the two results alone would also succeed if both were wrong in the same way, so one
  // is checked against a tree built by hand.
  EXPECT_TRUE(SqlObjectsEqual(lone->GetWhere(), expected.get()));
}
