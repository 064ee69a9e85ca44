/*
 * Checks who owns a node while the tree is changed by inserting, moving, replacing and removing. A
 * parent owns its children; an insertion hands over a unique_ptr, a move takes a node from one
 * parent to another, and a removal returns the owner, so a dropped result frees the node. A
 * refused operation must leave the tree as it was, and a new node offered in vain must be freed.
 * The tests show this by comparing child lists and parents, and the count of live objects before
 * and after.
 */
#include <gtest/gtest.h>

#include <functional>

#include "support/test_helpers.h"

using namespace stmtree;
using stmtree_test::MessageOf;

namespace {

// A small tree: SELECT with a select list of two columns.
struct SelectFixture {
  // The member order matters: columns is initialised through select, which must exist by then.
  // Only select owns; the other members are plain pointers into its tree and die with it.
  std::unique_ptr<TSelect> select = std::make_unique<TSelect>();
  TSelectedColumnsContainer* columns = select->NewColumns();
  TSelectedColumn* first = nullptr;
  TSelectedColumn* second = nullptr;
  SelectFixture() {
    columns->AddColumn(std::make_unique<TQualifiedField>("t", "A"), "A");
    columns->AddColumn(std::make_unique<TQualifiedField>("t", "B"), "B");
    // Taken once both columns are in the list, and borrowed from it.
    first = columns->get_Columns(0);
    second = columns->get_Columns(1);
  }
};

}  // namespace

TEST(SqlObjectOwnership, ReinsertingAChildKeepsItsPlace) {
  SelectFixture f;
  // The node already has this parent, so it is not taken out and appended, which would give
  // second, first.
  f.columns->MoveItem(f.first);
  EXPECT_EQ(f.columns->get_SubItems(), (TSqlObjectArray{f.first, f.second}));
}

TEST(SqlObjectOwnership, InsertingANodeIntoItselfDoesNothing) {
  SelectFixture f;
  // The call must not detach the node either, so the select is still its parent.
  f.columns->MoveItem(f.columns);
  EXPECT_EQ(f.columns->get_Parent(), f.select.get());
  // A root handed to itself stays with its owner.
  TSelect* raw = f.select.get();
  // The owner is passed as an rvalue but not emptied. Had the root taken itself as a child,
  // nothing outside would own it and it would never be freed.
  EXPECT_EQ(raw->InsertItem(std::move(f.select)), raw);
  ASSERT_NE(f.select, nullptr);
  EXPECT_EQ(f.select->get_Parent(), nullptr);
}

TEST(SqlObjectOwnership, InsertingAnAncestorIsRefusedAndChangesNothing) {
  SelectFixture f;
  // Accepting either ancestor would close a ring in which a node owns its own parent. Count and
  // child list are noted first, since both refusals must leave them unchanged.
  const long live = LiveSqlObjectCount();
  TSqlObjectArray before = f.columns->get_SubItems();
  // The root, offered by its owner to a descendant.
  EXPECT_THROW(f.first->InsertItem(std::move(f.select)), core::EContractFailed);
  ASSERT_NE(f.select, nullptr);  // still owned by the caller
  // An ancestor that sits in the tree, moved under its own descendant.
  EXPECT_THROW(f.first->MoveItem(f.columns), core::EContractFailed);
  EXPECT_EQ(f.columns->get_Parent(), f.select.get());
  EXPECT_EQ(f.columns->get_SubItems(), before);
  EXPECT_EQ(LiveSqlObjectCount(), live);
}

TEST(SqlObjectOwnership, SecondColumnExpressionIsRefusedAndFreed) {
  SelectFixture f;
  // Counted before the refused expression is made. An equal count afterwards means that the
  // expression was freed, and the item count of 1 that the old one stayed.
  const long live = LiveSqlObjectCount();
  std::string msg =
      MessageOf<core::EWException>([&] { f.first->InsertItem(std::make_unique<TExpression>("1", true)); });
  EXPECT_EQ(msg,
            "Объект TSelectedColumn может содержать только один подчинённый объект одного из "
            "классов: TColumnExpression");
  EXPECT_EQ(LiveSqlObjectCount(), live);
  EXPECT_EQ(f.first->get_ItemCount(), 1);
}

TEST(SqlObjectOwnership, ChildOfAWrongClassIsRefusedAndFreed) {
  SelectFixture f;
  const long live = LiveSqlObjectCount();
  // Here the class itself is not allowed under a column, so the refusal has its own exception type
  // and names both classes.
  std::string msg = MessageOf<EStmtree_InvalidClassOfChild>([&] { f.first->InsertItem(std::make_unique<TSelect>()); });
  EXPECT_EQ(msg, "В объект \"TSelectedColumn\" не могут включаться подчинённые \"TSelect\"");
  EXPECT_EQ(LiveSqlObjectCount(), live);
}

TEST(SqlObjectOwnership, MovingKeepsTheNodeInExactlyOneParent) {
  SelectFixture f;
  auto other = std::make_unique<TSelectedColumnsContainer>();
  // The node has to leave the old list as it enters the new one. In both lists at once, it would
  // be freed twice.
  other->MoveItem(f.second);
  EXPECT_EQ(f.second->get_Parent(), other.get());
  EXPECT_EQ(f.columns->get_SubItems(), TSqlObjectArray{f.first});
  EXPECT_EQ(other->get_SubItems(), TSqlObjectArray{f.second});
}

TEST(SqlObjectOwnership, RefusedMoveLeavesTheNodeInItsOldParent) {
  SelectFixture f;
  // The class is right, but the first column already has its one expression. The refusal must come
  // before the node leaves the second column, or it would be left without an owner.
  TColumnExpression* expr = f.second->get_ColExpr();
  EXPECT_THROW(f.first->MoveItem(expr), core::EWException);  // single-child rule
  EXPECT_EQ(expr->get_Parent(), f.second);
  EXPECT_EQ(f.first->get_ItemCount(), 1);
}

TEST(SqlObjectOwnership, ReplacementGivesRoleIdOrKeepsTheOldId) {
  TPredicateComparison cmp;
  cmp.set_Left(std::make_unique<TQualifiedField>("t", "A"));
  EXPECT_EQ(cmp.get_Left()->get_Id(), "COMPARISON_LEFT");
  cmp.set_Left(std::make_unique<TQualifiedField>("t", "B"));  // role replacement
  EXPECT_EQ(cmp.get_ItemCount(), 1);
  EXPECT_EQ(static_cast<TQualifiedField*>(cmp.get_Left())->get_FieldName(), "B");

  // Unlike set_Left, set_ColExpr has no role id to give, so the new node takes over whatever id
  // the old one had.
  TSelectedColumn column;
  column.set_ColExpr(std::make_unique<TQualifiedField>("t", "A"));
  EXPECT_EQ(column.get_ColExpr()->get_Id(), "");  // no old node: empty Id
  column.get_ColExpr()->set_Id("X");
  column.set_ColExpr(std::make_unique<TQualifiedField>("t", "B"));
  EXPECT_EQ(column.get_ColExpr()->get_Id(), "X");  // the old node's Id
  EXPECT_EQ(column.get_ItemCount(), 1);
}

TEST(SqlObjectOwnership, ReplacementTakesTheOldNodesPlaceAndFreesIt) {
  // The three children are of one class, so only place and id tell them apart.
  TConditions list(boAnd);
  TSqlObject* first = list.InsertItem(std::make_unique<TPredicateIsNull>());
  TSqlObject* middle = list.InsertItem(std::make_unique<TPredicateIsNull>());
  TSqlObject* last = list.InsertItem(std::make_unique<TPredicateIsNull>());
  middle->set_Id("M");
  const long live = LiveSqlObjectCount();

  // The Id given is the old node's own: it is read before the old node goes.
  TSqlObject* second = list.do_Replace(middle, std::make_unique<TPredicateIsNull>(), middle->get_Id());
  // The new node stands in the middle, where the old one stood. Removing and appending would give
  // first, last, second.
  EXPECT_EQ(list.get_SubItems(), (TSqlObjectArray{first, second, last}));
  EXPECT_EQ(second->get_Id(), "M");
  EXPECT_EQ(second->get_Parent(), &list);
  EXPECT_EQ(LiveSqlObjectCount(), live);  // one made, one freed

  // An id passed explicitly wins over the "M" of the node that goes.
  TSqlObject* third = list.do_Replace(second, std::make_unique<TPredicateIsNull>(), "N");
  EXPECT_EQ(list.get_SubItems(), (TSqlObjectArray{first, third, last}));
  EXPECT_EQ(third->get_Id(), "N");

  list.do_Replace(third, std::unique_ptr<TSqlObject>());  // no new node: the old one only leaves
  EXPECT_EQ(list.get_SubItems(), (TSqlObjectArray{first, last}));
  // The node was freed with none made in its stead, hence one fewer than at the count above.
  EXPECT_EQ(LiveSqlObjectCount(), live - 1);
}

TEST(SqlObjectOwnership, ReplacementRefusedByClassFreesTheNewNodeOnly) {
  TTableExpression expr("T1", "a");
  TSource* old = expr.get_Source();
  // The table expression already has its source here, so the count includes it. The refused select
  // must be freed while the old source stays in its place.
  const long live = LiveSqlObjectCount();
  EXPECT_THROW(expr.do_Replace(old, std::make_unique<TSelect>()), EStmtree_InvalidClassOfChild);
  EXPECT_EQ(expr.get_Source(), old);
  EXPECT_EQ(LiveSqlObjectCount(), live);
}

TEST(SqlObjectOwnership, FreeingATreeFreesEveryNode) {
  // Taken before the fixture exists, so the final count has to come back to it after the block
  // ends.
  const long live = LiveSqlObjectCount();
  {
    SelectFixture f;
    EXPECT_GT(LiveSqlObjectCount(), live);
    f.select->NewFrom()->AddTable("S.T", "t", std::make_unique<TJoin>(jtInner));
    f.select->RemoveItem(f.select->GetColumns());  // detached, freed by the returned owner
  }
  EXPECT_EQ(LiveSqlObjectCount(), live);
}

TEST(SqlObjectOwnership, TryFindByIdIsCaseSensitive) {
  TCaseSimple::TCaseSimpleWhenThen item;
  item.set_When(std::make_unique<TExpression>("1", true));
  TSqlObject* found = nullptr;
  EXPECT_TRUE(item.TryFindById("WHEN", found));
  // The failed search also resets found, which still pointed to the node of the search before.
  EXPECT_FALSE(item.TryFindById("when", found));
  EXPECT_EQ(found, nullptr);
}

TEST(SqlObjectOwnership, ChildListReordering) {
  auto tuple = std::make_unique<TTupleExpressions>();
  TColumnExpression* n[4];
  // Each expression has its index as text, so an order of children reads as a string of digits, at
  // first "0123".
  for (int i = 0; i < 4; ++i) n[i] = tuple->NewChild<TExpression>(std::to_string(i), true);
  TItemsContainer* items = tuple->Items();
  // Reads the children anew at each call, so it shows the order after the latest step.
  auto order = [&] {
    std::string s;
    for (TSqlObject* c : tuple->get_SubItems()) s += static_cast<TExpression*>(c)->get_Expr();
    return s;
  };
  struct Step {
    std::function<void()> act;
    std::string expected;
  };
  // The steps build on one another and cannot be reordered: 0123, 2013, 0132, 1302, 2130. The node
  // to move comes first and its anchor second: SetAfter(n[0], n[3]) takes 0 out of 0132, leaving
  // 132, and puts it behind 3. The null anchor in the last step leaves the order as it is.
  std::vector<Step> steps = {
      {[&] { items->SetFirst(n[2]); }, "2013"},          {[&] { items->SetLast(n[2]); }, "0132"},
      {[&] { items->SetAfter(n[0], n[3]); }, "1302"},    {[&] { items->SetBefore(n[2], n[1]); }, "2130"},
      {[&] { items->SetAfter(n[2], nullptr); }, "2130"},
  };
  for (const auto& s : steps) {
    s.act();
    EXPECT_EQ(order(), s.expected);
  }
  // In 2130 the node 3 stands at index 2, counted from 0.
  EXPECT_EQ(items->IndexOf(n[3]), 2);
  tuple->InsertAt(1, std::make_unique<TExpression>("x", true));
  EXPECT_EQ(order(), "2x130");
  // Index 9 lies beyond the five children and is refused with an exception.
  EXPECT_THROW(items->ItemByIndex(9), core::EContractFailed);
}

TEST(SqlObjectOwnership, TypedEnumeratorWorksOnASnapshot) {
  auto group = std::make_unique<TConditions>();
  for (int i = 0; i < 3; ++i) group->NewChild<TPredicateComparison>(coEqual);
  // Three seen and none left means that no child was skipped. A walk by index over the live list
  // would lose its place as the items shift down.
  int seen = 0;
  for (TPredicate* p : group->GetEnumerator()) {
    ++seen;
    group->RemoveItem(p);  // freed here; the snapshot goes on
  }
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(group->get_ItemCount(), 0);
}

TEST(SqlObjectOwnership, ClassTestsByReference) {
  TQualifiedRField field("t", "A");
  EXPECT_STREQ(field.ClassName(), "TQualifiedRField");
  // The test by class also holds for the ancestors of the object's class, but not for an unrelated
  // class.
  EXPECT_TRUE(field.IsA(TQualifiedField::ClassInfo));
  EXPECT_TRUE(field.IsA(TColumnExpression::ClassInfo));
  EXPECT_FALSE(field.IsA(TParameter::ClassInfo));
  // One matching class in the list is enough, and a null entry matches nothing.
  EXPECT_TRUE(ObjectClassIs(&field, {&TValue::ClassInfo, &TQualifiedField::ClassInfo}));
  EXPECT_FALSE(ObjectClassIs(&field, {&TValue::ClassInfo, nullptr}));
  // The name of a nested class carries that of the class around it, joined by a dot.
  EXPECT_STREQ(TCaseSimpleWhenThen::ClassInfo.Name, "TCaseSimple.TCaseSimpleWhenThen");
  EXPECT_TRUE(TCaseSimpleWhenThen::ClassInfo.InheritsFrom(TCaseWhenThen::ClassInfo));
}
