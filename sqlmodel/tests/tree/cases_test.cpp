/*
 * Builds CASE expressions, an INSERT and a stored procedure call through their setters and checks
 * where the parts land. A part set by role is read back under that role's id, the enumerators show
 * the WHEN/THEN items, and a child of the wrong class is refused with an exception. Clones of the
 * finished trees are compared with their sources.
 */
#include <gtest/gtest.h>

#include "support/test_helpers.h"

using namespace stmtree;
using core::Variant;

TEST(Case, SimpleAndSearchedItemsByRole) {
  TCaseSimple simple;
  simple.set_Case(std::make_unique<TQualifiedField>("t", "A"));
  for (int i = 0; i < 2; ++i) {
    auto* item = simple.NewChild<TCaseSimpleWhenThen>();
    item->set_When(std::make_unique<TValueConst>(Variant(i), "INTEGER"));
    item->set_Then(std::make_unique<TValueConst>(Variant("x"), "STRING"));
  }
  simple.set_Else(TValueConst::CreateNull("STRING"));
  EXPECT_EQ(simple.get_Case()->get_Id(), "CASE");
  EXPECT_EQ(simple.get_Else()->get_Id(), "CASE_ELSE");
  // The operand and the ELSE are set by now too, yet both enumerators count just the two WHEN/THEN
  // items.
  EXPECT_EQ(simple.GetEnumerator().size(), 2u);
  EXPECT_EQ(simple.TCase::GetEnumerator().size(), 2u);
  auto* first = *simple.GetEnumerator().begin();
  EXPECT_EQ(first->get_When()->get_Id(), "WHEN");
  EXPECT_EQ(first->get_Then()->get_Id(), "THEN");
  EXPECT_THROW(simple.InsertItem(std::make_unique<TCaseSearchWhenThen>()), EStmtree_InvalidClassOfChild);

  TCaseSearch searched;
  auto* item = searched.NewChild<TCaseSearchWhenThen>();
  item->set_When(std::make_unique<TPredicateIsNull>());
  item->set_Then(std::make_unique<TExpression>("1", true));
  EXPECT_EQ(item->get_When()->get_Id(), "WHEN");
  // An item cannot hold another item, and the searched form refuses an item of the simple form.
  EXPECT_THROW(item->InsertItem(std::make_unique<TCaseSimpleWhenThen>()), EStmtree_InvalidClassOfChild);
  EXPECT_THROW(searched.InsertItem(std::make_unique<TCaseSimpleWhenThen>()), EStmtree_InvalidClassOfChild);

  auto copy = simple.CloneAs<TCaseSimple>();
  EXPECT_TRUE(SqlObjectsEqual(copy.get(), &simple));
  EXPECT_EQ(copy->get_Else()->get_Id(), "CASE_ELSE");
}

TEST(DataChange, InsertFromSelectAndSingleClauses) {
  TSqlQueryInsert insert;
  insert.set_Table("T");
  TDMLFieldsAssignments* assignments = insert.get_Assignments();
  // Asking twice gives the same node, so a caller may fetch the assignments again without losing
  // them.
  EXPECT_EQ(insert.get_Assignments(), assignments);
  insert.set_Select(std::make_unique<TSelect>());
  EXPECT_NE(insert.get_Select(), nullptr);
  // One select is already in place, so a second is refused.
  EXPECT_THROW(insert.InsertItem(std::make_unique<TSelect>()), core::EWException);
  EXPECT_THROW(insert.InsertItem(std::make_unique<TConditions>()), EStmtree_InvalidClassOfChild);

  TCallStoredProcedure call("PKG.PROC");
  call.AddSPArgument(std::make_unique<TValueConst>(Variant(1), "INTEGER"))->AddSPArgument(nullptr);
  // The null argument adds nothing: two calls leave one item in the tuple.
  EXPECT_EQ(call.get_Tuple()->get_ItemCount(), 1);
  EXPECT_TRUE(SqlObjectsEqual(call.CloneAs<TCallStoredProcedure>().get(), &call));
}
