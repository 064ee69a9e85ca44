/*
 * Runs PrepareWithClauses on small select trees and checks where the WITH items end up. The call
 * changes the tree in place: items found in nested selects move to the WITH list of the outermost
 * select, and the nested lists disappear. Helpers build the trees bottom up by moving ownership
 * into the parent, so the tests keep raw pointers to the nodes they want to look at afterwards.
 * Items of one name coming from different sub-selects end in an exception.
 */
#include <gtest/gtest.h>

#include "sqlmodel/exprutil_withclause.h"
#include "sqlmodel/stmtree.h"

namespace stmtree {
namespace {

std::unique_ptr<TSelect> Select(const std::string& table) {
  auto s = std::make_unique<TSelect>();
  s->NewColumns()->AddColumn(std::make_unique<TQualifiedField>(table, "F"), "F");
  s->NewFrom()->AddTable(table, table, nullptr);
  return s;
}

std::unique_ptr<TCommonTableExpression> Cte(const std::string& name, std::vector<std::string> columns,
                                            std::unique_ptr<TSelect> body) {
  auto c = std::make_unique<TCommonTableExpression>();
  c->SetAlias(name)->SetColumns(columns);
  c->set_Select(std::move(body));
  return c;
}

// Relies on NewWith returning the list already there: with a fresh list per call, the second
// AddCte on one select would drop the first item. The returned pointer does not own the item.
TCommonTableExpression* AddCte(TSelect* select, std::unique_ptr<TCommonTableExpression> cte) {
  return select->NewWith()->InsertItem(std::move(cte));
}

std::vector<std::string> WithNames(const TSelect* select) {
  std::vector<std::string> names;
  TCTEsContainer* with = nullptr;
  if (!select->TryGetWith(with)) return names;
  for (TCommonTableExpression* c : with->GetEnumerator()) names.push_back(c->get_Alias());
  return names;
}

bool HasWith(const TSelect* select) {
  TCTEsContainer* with = nullptr;
  return select->TryGetWith(with);
}

TEST(ExprutilWithClause, OwnItemsKeepTheirOrder) {
  auto top = Select("T");
  AddCte(top.get(), Cte("A", {}, Select("X")));
  AddCte(top.get(), Cte("B", {}, Select("Y")));
  auto before = top->GetClone();
  PrepareWithClauses(top.get());
  EXPECT_EQ(WithNames(top.get()), (std::vector<std::string>{"A", "B"}));
  // A null root is accepted and must not throw.
  PrepareWithClauses(nullptr);
}

TEST(ExprutilWithClause, ItemsOfABodyMoveInFrontOfTheItem) {
  auto body = Select("A");
  AddCte(body.get(), Cte("A", {"F"}, Select("X")));
  auto top = Select("B");
  // B's body reads from A, so A has to be declared before B in the lifted list. The pointer b is
  // used after the call, so the item must stay the same node.
  TCommonTableExpression* b = AddCte(top.get(), Cte("B", {}, std::move(body)));
  PrepareWithClauses(top.get());
  EXPECT_EQ(WithNames(top.get()), (std::vector<std::string>{"A", "B"}));
  EXPECT_FALSE(HasWith(b->get_Select()));
}

TEST(ExprutilWithClause, SubSelectItemsFollowTheOwnOnes) {
  auto inner = Select("S");
  AddCte(inner.get(), Cte("X", {}, Select("X1")));
  AddCte(inner.get(), Cte("Y", {}, Select("Y1")));
  TSelect* innerRaw = inner.get();
  auto exists = std::make_unique<TPredicateExists>();
  exists->set_Select(std::move(inner));

  auto cursor = std::make_unique<TCursorSpecification>();
  TSelect* top = cursor->NewSelect();
  top->NewColumns()->AddColumn(std::make_unique<TQualifiedField>("T", "F"), "F");
  top->NewFrom()->AddTable("T", "T", nullptr);
  top->NewWhere()->AddCondition(std::move(exists));
  AddCte(top, Cte("OWN", {}, Select("O")));

  // The root here is the cursor, yet the items collect on its select. OWN was added last but still
  // comes before X and Y.
  PrepareWithClauses(cursor.get());
  EXPECT_EQ(WithNames(top), (std::vector<std::string>{"OWN", "X", "Y"}));
  EXPECT_FALSE(HasWith(innerRaw));
}

TEST(ExprutilWithClause, DuplicatesInDifferentSubSelectsAreRefused) {
  // The message lists each distinct signature once: X(a) and X(b,c) give two lines, X(a) twice
  // gives one. Equal columns do not make the items acceptable.
  struct Case {
    std::vector<std::string> columns1, columns2;
    std::string message;
  } cases[] = {
      {{"a"}, {"b", "c"}, "В запросе найдены дублирующиеся CTE-подзапросы:\r\nX(a)\r\nX(b,c)"},
      {{"a"}, {"a"}, "В запросе найдены дублирующиеся CTE-подзапросы:\r\nX(a)"},
  };
  for (const auto& c : cases) {
    auto s1 = Select("S1");
    AddCte(s1.get(), Cte("X", c.columns1, Select("A")));
    auto s2 = Select("S2");
    AddCte(s2.get(), Cte("X", c.columns2, Select("B")));
    auto top = Select("T");
    top->GetFrom()->AddQuery(std::move(s1), "Q1", nullptr);
    top->GetFrom()->AddQuery(std::move(s2), "Q2", nullptr);
    try {
      PrepareWithClauses(top.get());
      ADD_FAILURE() << "no exception";
    } catch (const ECTECheckerException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(ExprutilWithClause, WithoutItemsOnlyAnEmptyListGoes) {
  auto top = Select("T");
  auto sub = Select("S");
  // Creates a list without items, which must be removed as well. The comparison with a tree that
  // never had one shows that nothing else changed.
  sub->NewWith();
  TSelect* subRaw = sub.get();
  top->GetFrom()->AddQuery(std::move(sub), "Q", nullptr);
  auto expected = Select("T");
  expected->GetFrom()->AddQuery(Select("S"), "Q", nullptr);
  PrepareWithClauses(top.get());
  EXPECT_FALSE(HasWith(subRaw));
  EXPECT_FALSE(HasWith(top.get()));
  EXPECT_TRUE(SqlObjectsEqual(top.get(), expected.get()));
}

}  // namespace
}  // namespace stmtree
