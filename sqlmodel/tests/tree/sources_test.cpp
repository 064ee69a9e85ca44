/*
 * Checks the FROM clause from the container down to the table name. A container holds items, an
 * item holds a table expression with an alias, and the expression leads to a table source or a
 * nested SELECT, from which names are read back up. Name lookup respects case, while the duplicate
 * check at the end of an update and the numbering of repeated tables ignore it. The last test runs
 * the same set of checks on a table source after different changes to its schema and table.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/test_helpers.h"

using namespace stmtree;
using stmtree_test::MessageOf;

TEST(FromContainer, TryFindItem) {
  TFromContainer from;
  TFromClauseItem* item = nullptr;
  // The empty name stands for the first item, so in an empty container it finds nothing.
  EXPECT_FALSE(from.TryFindItem("", item));
  from.AddTable("S.T1", "a", nullptr)->AddTable("T2", "", nullptr);
  struct Case {
    std::string name;
    bool found;
    int index;
  };
  // An item answers to its alias, or to its table name if it has no alias. "T1" is therefore not
  // found, as that table goes by "a", while "T2" is; "A" and "t2" fail on case alone.
  std::vector<Case> cases = {{"", true, 0},   {"a", true, 0},    {"A", false, -1},
                             {"T2", true, 1}, {"t2", false, -1}, {"T1", false, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(from.TryFindItem(c.name, item), c.found) << c.name;
    // The index -1 marks a miss and must not reach get_From.
    if (c.found) {
      EXPECT_EQ(item, from.get_From(c.index)) << c.name;
    }
  }
  EXPECT_EQ(MessageOf<core::EWException>([&] { from.FindItem("zz"); }),
            "Элемент раздела FROM с алиасом (или именем) \"zz\" не найден");
}

TEST(FromContainer, EndUpdateReportsAliasesDifferingInCase) {
  TFromContainer from;
  // Updates nest, and the alias check waits for the outermost EndUpdate, so a clash may exist for
  // a while during the update.
  from.BeginUpdate();
  from.AddTable("T1", "Алиас", nullptr)->AddTable("T2", "алиас", nullptr)->AddTable("T3", "b", nullptr);
  from.AddTable("T4", "B", nullptr)->AddTable("T5", "c", nullptr);
  from.BeginUpdate();
  from.EndUpdate();  // still inside the outer update: no check
  // Each clash is listed once, in the spelling that came first: "Алиас" for the pair with "алиас",
  // "b" for the pair with "B". The alias "c" has no partner and is left out.
  EXPECT_EQ(MessageOf<core::EWException>([&] { from.EndUpdate(); }),
            "Дублирование следующих алиасов (имён) табличных выражений: Алиас\nb\n в контейнере "
            "\"TFromContainer\"");
}

TEST(FromClauseItem, TableExpressionAndNames) {
  TFromContainer from;
  auto* fresh = from.InsertItem(std::make_unique<TFromClauseItem>());
  // Called for its effect: reading the table expression creates it as a child of the item. It has
  // no source yet, so asking for the table name still fails.
  fresh->get_TableExpr();
  EXPECT_EQ(fresh->get_ItemCount(), 1);
  EXPECT_THROW(fresh->get_TableName(), core::EContractFailed);
  fresh->set_TableName("S.T");
  // The second name replaces the source instead of adding another, so the expression keeps one
  // child.
  fresh->set_TableName("S.U");
  EXPECT_EQ(fresh->get_TableExpr()->get_ItemCount(), 1);
  EXPECT_EQ(fresh->get_TableExpr()->get_Source()->get_FullTableName(), "S.U");
  // Without an alias the item goes by its table name, with the schema "S" left off.
  EXPECT_EQ(fresh->get_AliasOrName(), "U");
  EXPECT_TRUE(fresh->get_IsFirst());
  EXPECT_FALSE(fresh->get_IsJoined());
  EXPECT_THROW(TSource_Table().set_Table("  "), core::EWException);
  EXPECT_EQ(MessageOf<core::EWException>([] { TSource_Table().set_Table(""); }),
            "TSource_Table: Не задано имя таблицы");
}

TEST(FromClauseItem, OrderOfJoining) {
  TFromContainer from;
  from.AddTable("T", "a", nullptr)
      ->AddTable("X", "x", std::make_unique<TJoin>())
      ->AddTable("t", "b", std::make_unique<TJoin>())
      ->AddTable("T", "c", std::make_unique<TJoin>());
  from.AddQuery(std::make_unique<TSelect>(), "q", std::make_unique<TJoin>(jtInner));
  // The order counts the earlier items that read the same table, ignoring case. With T, X, t, T
  // and a query in the list, items 0, 2 and 3 get 0, 1 and 2; the query at index 4 gets 0.
  EXPECT_EQ(from.get_From(0)->get_OrderOfJoining(), 0);
  EXPECT_EQ(from.get_From(2)->get_OrderOfJoining(), 1);
  EXPECT_EQ(from.get_From(3)->get_OrderOfJoining(), 2);
  EXPECT_EQ(from.get_From(4)->get_OrderOfJoining(), 0);
  EXPECT_TRUE(from.get_From(1)->get_IsJoined());
  // The number depends on the neighbours, so an item outside a FROM clause cannot have one.
  EXPECT_EQ(MessageOf<core::EWException>([] { TFromClauseItem().get_OrderOfJoining(); }),
            "Элемент не содержится в разделе FROM запроса");
}

TEST(FromClauseItem, RawFlagComesFromTheSelectToo) {
  TSelect select;
  auto* item = select.NewFrom()->AddTable("T", "a", nullptr)->get_From(0);
  EXPECT_FALSE(item->get_IsRaw());
  // Set after the item was added, so the item has to consult its SELECT when asked. Its own flag
  // stays false.
  select.set_IsRawTableAliases(true);
  EXPECT_TRUE(item->get_IsRaw());
  EXPECT_FALSE(item->get_OwnIsRaw());
}

TEST(TableExpression, SubSelectSource) {
  auto inner = std::make_unique<TSelect>();
  inner->NewFrom()->AddTable("S.T", "t", nullptr);
  TTableExpression expr;
  expr.set_Select(std::move(inner));
  EXPECT_NE(expr.get_Select(), nullptr);
  // The expression has no table itself; the name comes from the table source inside the nested
  // SELECT.
  EXPECT_EQ(expr.get_TableName(), "T");
  EXPECT_EQ(expr.get_Source()->get_FullTableName(), "S.T");
}

// A table source's schema and table change apart from each other, also in a copy.
TEST(SourceTable, SchemaAndTableChangeApart) {
  struct Case {
    const char* name;
    std::function<void(TSource_Table&)> change;
    std::string schema, table, full;
  };
  // The names are longer and shorter than the original, so a change to one part that damaged the
  // other would show. Blanks around a table name are trimmed, and an empty schema also drops the
  // dot, giving "T" and not ".T".
  const std::vector<Case> cases = {
      {"as made", [](TSource_Table&) {}, "S", "T", "S.T"},
      {"another table keeps the schema", [](TSource_Table& s) { s.set_Table("  LONGER_TABLE_NAME "); }, "S",
       "LONGER_TABLE_NAME", "S.LONGER_TABLE_NAME"},
      {"a shorter table", [](TSource_Table& s) { s.set_Table("X"); }, "S", "X", "S.X"},
      {"no schema", [](TSource_Table& s) { s.set_Schema(""); }, "", "T", "T"},
      {"a long schema, then another table",
       [](TSource_Table& s) {
         s.set_Schema("A_RATHER_LONG_SCHEMA");
         s.set_Table("U");
       },
       "A_RATHER_LONG_SCHEMA", "U", "A_RATHER_LONG_SCHEMA.U"},
      {"a refused table keeps both", [](TSource_Table& s) { EXPECT_THROW(s.set_Table(" "), core::EWException); }, "S",
       "T", "S.T"},
      {"a whole name", [](TSource_Table& s) { s.set_FullTableName("Q.R"); }, "Q", "R", "Q.R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new source for each case, so that no change carries over into the next.
    TSource_Table source("S.T");
    c.change(source);
    EXPECT_EQ(source.get_Schema(), c.schema);
    EXPECT_EQ(source.get_Table(), c.table);
    EXPECT_EQ(source.get_FullTableName(), c.full);
    // The copy is compared both by its full name and node by node.
    auto copy = source.CloneAs<TSource_Table>();
    EXPECT_EQ(copy->get_FullTableName(), c.full);
    EXPECT_TRUE(SqlObjectsEqual(copy.get(), &source));
    TSqlPropertyList props;
    source.DoCollectProperties(props);
    // The schema is reported as a property even when it is empty, as the "no schema" case
    // requires.
    EXPECT_NE(std::find(props.begin(), props.end(), std::make_pair(std::string("Schema"), core::Variant(c.schema))),
              props.end());
    EXPECT_NE(std::find(props.begin(), props.end(), std::make_pair(std::string("Table"), core::Variant(c.table))),
              props.end());
  }
  TSource_Table fresh;
  EXPECT_EQ(fresh.get_Schema(), "");
  EXPECT_EQ(fresh.get_Table(), "");
  // The parts may arrive in either order; the schema set first must survive the first set_Table.
  fresh.set_Schema("S");  // a schema before any table
  fresh.set_Table("T");
  EXPECT_EQ(fresh.get_FullTableName(), "S.T");
}
