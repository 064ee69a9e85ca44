/*
 * Checks Normalize, which rewrites a statement tree in place: it simplifies nested and/or groups
 * and puts the children of each node into a fixed order. The tests build trees with their parts
 * set in the wrong order or left out, normalize them, and then read the children back through
 * Shape, ClassesOf or their ids. Optional lists that are absent get created, while a node lacking
 * a part it cannot do without raises EContractFailed. The fixture calls InitExprUtils before each
 * test.
 */
#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "exprutil/exprutil_init.h"
#include "sqlmodel/exprutil_normalize.h"
#include "sqlmodel/stmtree.h"

namespace stmtree {
namespace {

using Pred = std::unique_ptr<TPredicate>;

// Builds a leaf whose name is stored as the predicate's hint, which is what Shape prints.
Pred L(const std::string& name, bool negated = false) { return std::make_unique<TPredicate>(negated, name); }

Pred G(TBooleanOp op, bool negated, std::vector<Pred> children) {
  auto g = std::make_unique<TConditions>(op, negated);
  for (auto& c : children) g->AddCondition(std::move(c));
  return g;
}

// Takes the predicates by value and moves them in one by one, because a std::initializer_list
// would have to copy them and unique_ptr cannot be copied.
template <class... P>
std::vector<Pred> List(P... items) {
  std::vector<Pred> out;
  (out.push_back(std::move(items)), ...);
  return out;
}

// "and(A,!B,NOT or(C,D))"
std::string Shape(const TSqlObject* node) {
  // Whatever is not a group is cast to TPredicate without a check, so this works only on condition
  // trees such as those built from L and G.
  auto* g = dynamic_cast<const TConditions*>(node);
  if (!g) {
    auto* p = static_cast<const TPredicate*>(node);
    return (p->get_Not() ? "!" : "") + p->get_Hint();
  }
  std::string out = std::string(g->get_Not() ? "NOT " : "") + BooleanOpToString[g->get_BooleanOp()] + "(";
  bool first = true;
  // The order of the children is part of the printed shape, so a reordering by Normalize shows up
  // in the comparison.
  for (TSqlObject* c : g->get_SubItems()) {
    if (!first) out += ",";
    out += Shape(c);
    first = false;
  }
  return out + ")";
}

// Lists only the direct children, in their current order, without descending further.
std::vector<std::string> ClassesOf(const TSqlObject* node) {
  std::vector<std::string> out;
  for (TSqlObject* c : node->get_SubItems()) out.push_back(c->ClassName());
  return out;
}

class ExprutilNormalize : public ::testing::Test {
 protected:
  void SetUp() override { InitExprUtils(); }
};

TEST_F(ExprutilNormalize, GroupSimplification) {
  struct Case {
    Pred tree;
    std::string expected;
  };
  // A nested group with the same operator is merged into its parent, and its children go to the
  // end: and(A,and(B,C),D) becomes and(A,D,B,C). A group whose only child is a group takes over
  // that child's operator, and two negations cancel, so NOT and(NOT or(A,B)) becomes or(A,B). A
  // nested group with one plain child gives way to that child and passes its negation on, so NOT
  // or(!P) becomes P. A top group left with one plain child is written as "and".
  Case cases[] = {
      {G(boAnd, false, List(L("A"), G(boAnd, false, List(L("B"), L("C"))))), "and(A,B,C)"},
      {G(boAnd, false, List(L("A"), G(boAnd, false, List(L("B"), L("C"))), L("D"))), "and(A,D,B,C)"},
      {G(boOr, false, List(L("A"), G(boAnd, false, List(L("B"), L("C"))))), "or(A,and(B,C))"},
      {G(boAnd, false, List(G(boOr, true, List(L("A"), L("B"))))), "NOT or(A,B)"},
      {G(boAnd, true, List(G(boOr, true, List(L("A"), L("B"))))), "or(A,B)"},
      {G(boAnd, false, List(L("X"), G(boAnd, true, List(L("P"))))), "and(X,!P)"},
      {G(boAnd, false, List(L("X"), G(boOr, true, List(L("P", true))))), "and(X,P)"},
      {G(boOr, false, List(L("A"))), "and(A)"},
      {G(boAnd, false, List(L("A"), G(boOr, false, List(L("B"))))), "and(A,B)"},
      {G(boAnd, false, List(G(boOr, false, List(L("A"), G(boOr, false, List(L("B"), L("C"))))))), "or(A,B,C)"},
      {G(boOr, false, List(G(boAnd, true, List(L("A"), L("B"))), L("C"))), "or(NOT and(A,B),C)"},
  };
  for (auto& c : cases) {
    // The count is taken inside the loop because the trees of all cases are alive at once, so only
    // the difference made by this call matters. Simplifying may free nodes but must not leave
    // extra ones behind.
    const long live = LiveSqlObjectCount();
    Normalize(c.tree.get());
    EXPECT_EQ(Shape(c.tree.get()), c.expected);
    EXPECT_LE(LiveSqlObjectCount(), live);
  }
  // A null tree is accepted and does nothing.
  Normalize(nullptr);
}

TEST_F(ExprutilNormalize, SelectAndCursorPartsComeInOrder) {
  // The parts are created in reverse, ORDER BY before the select and WHERE before the columns, so
  // the expected order can come only from Normalize. The select pointer is used again afterwards,
  // which requires that nodes are moved and not rebuilt.
  auto cursor = std::make_unique<TCursorSpecification>();
  cursor->NewOrderBy()->AddOrder(std::make_unique<TQualifiedField>("T", "F"), odAsc, noNone, false);
  TSelect* select = cursor->NewSelect();
  select->NewWhere()->AddCondition(L("W"));
  select->NewParams();
  select->NewFrom()->AddTable("T", "T", nullptr);
  select->NewColumns()->AddColumn(std::make_unique<TQualifiedField>("T", "F"), "F");

  Normalize(cursor.get());

  EXPECT_EQ(ClassesOf(cursor.get()), (std::vector<std::string>{"TSelect", "TOrderBy"}));
  EXPECT_EQ(ClassesOf(select),
            (std::vector<std::string>{"TSelectedColumnsContainer", "TFromContainer", "TConditions", "TQueryParams"}));
}

TEST_F(ExprutilNormalize, DataChangeStatementsGetTheirLists) {
  // Nothing is set on this statement, so the single child is the RETURNING list that Normalize
  // adds.
  TSqlQueryDelete del;
  Normalize(&del);
  EXPECT_EQ(ClassesOf(&del), (std::vector<std::string>{"TTupleExpressions"}));
  TSqlQueryDelete delWhere;
  // The RETURNING list is requested before the WHERE is set, so that Normalize has to put the
  // conditions in front of it. The list stays empty, and the id check confirms which list it is.
  delWhere.get_Returning();
  delWhere.SetWhere(std::make_unique<TConditions>(boAnd));
  Normalize(&delWhere);
  EXPECT_EQ(ClassesOf(&delWhere), (std::vector<std::string>{"TConditions", "TTupleExpressions"}));
  EXPECT_EQ(delWhere.get_SubItems()[1]->get_Id(), "RETURNING");
  EXPECT_EQ(delWhere.get_Returning()->get_ItemCount(), 0);

  // Only the WHERE is set here, yet the assignments list must come out before it and the RETURNING
  // list after it.
  TSqlQueryUpdate upd;
  upd.SetWhere(std::make_unique<TConditions>(boAnd));
  Normalize(&upd);
  EXPECT_EQ(ClassesOf(&upd), (std::vector<std::string>{"TDMLFieldsAssignments", "TConditions", "TTupleExpressions"}));

  TSqlQueryInsert ins;
  // As with the delete, RETURNING is requested first, and it must end up behind the select. The
  // assignments list is first even though the test never fills it.
  ins.get_Returning();
  ins.set_Select(std::make_unique<TSelect>());
  Normalize(&ins);
  EXPECT_EQ(ClassesOf(&ins), (std::vector<std::string>{"TDMLFieldsAssignments", "TSelect", "TTupleExpressions"}));
}

TEST_F(ExprutilNormalize, OperandsComeInOrder) {
  // Both operands have the same class, so the ids set by the slots tell them apart where class
  // names could not.
  TPredicateComparison cmp(coLess);
  cmp.set_Right(std::make_unique<TQualifiedField>("T", "R"));
  cmp.set_Left(std::make_unique<TQualifiedField>("T", "L"));
  Normalize(&cmp);
  EXPECT_EQ(cmp.get_SubItems()[0]->get_Id(), "COMPARISON_LEFT");
  EXPECT_EQ(cmp.get_SubItems()[1]->get_Id(), "COMPARISON_RIGHT");

  // The three operands are set in exactly the reverse of the expected order: tested expression,
  // lower bound, upper bound.
  TPredicateBetween between;
  between.set_Right(std::make_unique<TQualifiedField>("T", "HI"));
  between.set_Left(std::make_unique<TQualifiedField>("T", "LO"));
  between.set_Expr(std::make_unique<TQualifiedField>("T", "X"));
  Normalize(&between);
  EXPECT_EQ(between.get_SubItems()[0]->get_Id(), "BETWEEN_EXPR");
  EXPECT_EQ(between.get_SubItems()[1]->get_Id(), "COMPARISON_LEFT");
  EXPECT_EQ(between.get_SubItems()[2]->get_Id(), "COMPARISON_RIGHT");

  TPredicateLike like("");
  like.set_Right(std::make_unique<TValueConst>(core::Variant("a%"), "STRING"));
  like.set_Left(std::make_unique<TQualifiedField>("T", "S"));
  Normalize(&like);
  EXPECT_EQ(like.get_SubItems()[0]->get_Id(), "COMPARISON_LEFT");

  // No values are given, so the tuple list after the expression is there only because it is part
  // of the node's fixed layout.
  TPredicateInTuple in(false, "");
  in.set_Expr(std::make_unique<TQualifiedField>("T", "X"));
  Normalize(&in);
  EXPECT_EQ(ClassesOf(&in), (std::vector<std::string>{"TQualifiedField", "TTupleExpressions"}));

  TPredicateInQuery inQuery(false, "");
  // The select is set before the tuple is filled, but the tuple, as the left side of IN, must come
  // first.
  inQuery.set_Select(std::make_unique<TSelect>());
  inQuery.get_Tuple()->InsertItem(std::make_unique<TQualifiedField>("T", "X"));
  Normalize(&inQuery);
  EXPECT_EQ(ClassesOf(&inQuery), (std::vector<std::string>{"TTupleExpressions", "TSelect"}));
  // Unlike an absent list, an absent sub-select cannot be filled in, so normalizing fails.
  TPredicateInQuery noSelect(false, "");
  EXPECT_THROW(Normalize(&noSelect), core::EContractFailed);

  TFromClauseItem item;
  item.set_Join(std::make_unique<TJoin>(jtInner));
  item.set_TableExpr(std::make_unique<TTableExpression>("T", "A"));
  Normalize(&item);
  EXPECT_EQ(ClassesOf(&item), (std::vector<std::string>{"TTableExpression", "TJoin"}));
}

TEST_F(ExprutilNormalize, CaseParts) {
  TCaseSimple simple;
  simple.set_Else(std::make_unique<TValueConst>(core::Variant(0), "INTEGER"));
  auto item = std::make_unique<TCaseSimpleWhenThen>();
  item->set_Then(std::make_unique<TValueConst>(core::Variant(1), "INTEGER"));
  item->set_When(std::make_unique<TValueConst>(core::Variant("a"), "STRING"));
  // InsertItem takes ownership and returns a raw pointer, which later shows that the very same
  // item is in place and not a copy.
  auto* itemRaw = simple.InsertItem(std::move(item));
  simple.set_Case(std::make_unique<TQualifiedField>("T", "K"));
  Normalize(&simple);
  EXPECT_EQ(simple.get_SubItems()[0]->get_Id(), "CASE");
  EXPECT_EQ(simple.get_SubItems()[1], itemRaw);
  EXPECT_EQ(simple.get_SubItems()[2]->get_Id(), "CASE_ELSE");
  // Only the outer CASE is passed to Normalize, so WHEN standing before THEN shows that it also
  // orders the nodes below.
  EXPECT_EQ(itemRaw->get_SubItems()[0]->get_Id(), "WHEN");
  EXPECT_EQ(itemRaw->get_SubItems()[1]->get_Id(), "THEN");

  TCaseSearch search;
  // The search form has no CASE operand, so its items start at index 0 and ELSE follows them.
  search.set_Else(std::make_unique<TValueConst>(core::Variant(0), "INTEGER"));
  auto sitem = std::make_unique<TCaseSearchWhenThen>();
  sitem->set_Then(std::make_unique<TValueConst>(core::Variant(1), "INTEGER"));
  sitem->set_When(L("P"));
  auto* sitemRaw = search.InsertItem(std::move(sitem));
  Normalize(&search);
  EXPECT_EQ(search.get_SubItems()[0], sitemRaw);
  EXPECT_EQ(search.get_SubItems()[1]->get_Id(), "CASE_ELSE");
  EXPECT_EQ(sitemRaw->get_SubItems()[0]->get_Id(), "WHEN");

  // The base class is neither the simple nor the search form, so there is no child order to apply
  // and Normalize raises an error.
  TCase plain;
  EXPECT_THROW(Normalize(&plain), core::EContractFailed);
}

}  // namespace
}  // namespace stmtree
