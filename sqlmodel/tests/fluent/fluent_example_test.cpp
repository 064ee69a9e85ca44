// The fluent form of a whole request against the same tree made with node constructors,
// repeated builds, and the lifetime of joins and WITH items.
#include <gtest/gtest.h>

#include "support/fluent_test_support.h"

using namespace stmtree;
using fluent_test::BuildNode;
using fluent_test::FailureOf;

namespace {

// A cursor with a column, COUNT(??) aliased, FROM with a left join, WHERE on a parameter,
// GROUP BY, ORDER BY, FetchFirst(100) and the parameter declared on the select.
ICursorSpecificationPtr ExampleCursor() {
  return Cursor()
      ->SetSelect(QuerySelect()
                      ->Column(QName("a", "X"))
                      ->Column(Expression("COUNT(?\?)", TListArgs{QName("b", "Y")}), "CNT")
                      ->From("T1", "a")
                      ->LeftJoin("T2", "b")
                      ->On(Compare("a.ID", coEqual, "b.REF"))
                      ->Where(Compare(QName("a", "Z"), coEqual, Parameter("p")))
                      ->GroupBy(QName("a", "X"))
                      ->Params(ParamIn("p", 5)))
      ->OrderBy(OrderItem("a.X", odAsc))
      ->FetchFirst(100);
}

std::unique_ptr<TFromClauseItem> TableItem(const std::string& table, const std::string& alias) {
  auto item = std::make_unique<TFromClauseItem>();
  auto expr = std::make_unique<TTableExpression>(alias);
  expr->set_Source(std::make_unique<TSource_Table>(table));
  item->set_TableExpr(std::move(expr));
  return item;
}

std::unique_ptr<TPredicateComparison> Equal(std::unique_ptr<TColumnExpression> left,
                                            std::unique_ptr<TColumnExpression> right) {
  auto cmp = std::make_unique<TPredicateComparison>(coEqual);
  cmp->set_Left(std::move(left));
  cmp->set_Right(std::move(right));
  return cmp;
}

// The same request, node by node, in the order the builders create the parts.
std::unique_ptr<TCursorSpecification> ExampleTree() {
  auto cursor = std::make_unique<TCursorSpecification>();
  cursor->set_FetchFirst(100);
  auto select = std::make_unique<TSelect>();
  TSelectedColumnsContainer* columns = select->NewColumns();
  columns->AddColumn(std::make_unique<TQualifiedField>("a", "X"), "");
  auto count = std::make_unique<TExpression>("COUNT(?\?)", false);  // not pure SQL
  count->InsertItem(std::make_unique<TQualifiedField>("b", "Y"));
  columns->AddColumn(std::move(count), "CNT");
  TFromContainer* from = select->NewFrom();
  from->AddItem(TableItem("T1", "a"));
  auto joined = TableItem("T2", "b");
  auto join = std::make_unique<TJoin>(jtLeft);
  join->set_JoinOn(Equal(std::make_unique<TQualifiedField>("a", "ID"), std::make_unique<TQualifiedField>("b", "REF")));
  joined->set_Join(std::move(join));
  from->AddItem(std::move(joined));
  auto where = std::make_unique<TConditions>(boAnd);
  where->InsertItem(Equal(std::make_unique<TQualifiedField>("a", "Z"), std::make_unique<TParamRef>("p")));
  select->SetWhere(std::move(where));
  select->NewGroupBy()->AddGroup(std::make_unique<TQualifiedField>("a", "X"));
  select->NewParams();  // emptied: its parameters moved to the cursor
  cursor->SetSelect(std::move(select));
  auto item = std::make_unique<TOrderByItem>(odAsc, noNone);
  item->set_Expr(std::make_unique<TQualifiedField>("a", "X"));
  cursor->NewOrderBy()->InsertItem(std::move(item));
  cursor->NewParams()->AddQueryParam("p", core::Variant(5), "INTEGER", ptInput);
  return cursor;
}

}  // namespace

TEST(FluentExample, BuildsTheSameTreeAsNodeConstructors) {
  auto built = BuildNode<TCursorSpecification>(ExampleCursor());
  ASSERT_NE(built, nullptr);
  auto expected = ExampleTree();
  EXPECT_TRUE(SqlObjectsEqual(built.get(), expected.get()));

  // A few landmarks, so that a failure above points somewhere.
  TSelect* select = built->GetSelect();
  TQueryParams* params = nullptr;
  ASSERT_TRUE(built->TryGetParams(params));
  ASSERT_EQ(params->get_ItemCount(), 1);
  auto* p = dynamic_cast<TParamStatic*>(params->FindParam("p"));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->get_ParamType(), ptInput);
  EXPECT_EQ(p->get_ValueType(), "INTEGER");
  EXPECT_EQ(p->get_Value(), core::Variant(5));
  TQueryParams* selectParams = nullptr;
  ASSERT_TRUE(select->TryGetParams(selectParams));
  EXPECT_EQ(selectParams->get_ItemCount(), 0);
  TFromContainer* from = select->GetFrom();
  ASSERT_EQ(from->get_ItemCount(), 2);
  EXPECT_EQ(from->get_From(0)->get_Join(), nullptr);
  ASSERT_NE(from->get_From(1)->get_Join(), nullptr);
  EXPECT_EQ(fluent_test::Render(from->get_From(1)->get_Join()->get_JoinOn()), "a.ID=b.REF");
  EXPECT_EQ(fluent_test::Render(select->GetWhere()), "AND(a.Z=:p)");
  auto* count = dynamic_cast<TExpression*>(select->GetColumns()->get_Columns(1)->get_ColExpr());
  ASSERT_NE(count, nullptr);
  EXPECT_FALSE(count->get_IsPureSql());
  EXPECT_EQ(select->GetColumns()->get_Columns(1)->get_Alias(), "CNT");
  EXPECT_EQ(built->get_FetchFirst(), 100u);
}

TEST(FluentExample, TwoBuildsGiveIndependentTrees) {
  long before = LiveSqlObjectCount();
  {
    auto builder = ExampleCursor();
    auto first = builder->Build();
    auto second = builder->Build();
    ASSERT_NE(first.get(), second.get());
    EXPECT_TRUE(SqlObjectsEqual(first.get(), second.get()));
    auto* cursor = static_cast<TCursorSpecification*>(first.get());
    cursor->set_FetchFirst(7);
    cursor->GetSelect()->GetColumns()->get_Columns(0)->set_Alias("CHANGED");
    EXPECT_FALSE(SqlObjectsEqual(first.get(), second.get()));
    EXPECT_EQ(static_cast<TCursorSpecification*>(second.get())->get_FetchFirst(), 100u);
    first.reset();
    EXPECT_TRUE(SqlObjectsEqual(second.get(), ExampleTree().get()));
  }
  EXPECT_EQ(LiveSqlObjectCount(), before);
}

TEST(FluentExample, BuildersAnswerTheirAncestorInterfaces) {
  ISelectPtr select = QuerySelect();
  auto asObject = std::dynamic_pointer_cast<ISqlObject>(select);
  auto asQuery = std::dynamic_pointer_cast<ISqlQuery>(select);
  ASSERT_NE(asObject, nullptr);
  ASSERT_NE(asQuery, nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<ISelect>(asQuery), select);
  EXPECT_EQ(std::dynamic_pointer_cast<ISqlObject>(asQuery), asObject);

  IValueConstPtr value = Value(1);
  auto asColumn = std::dynamic_pointer_cast<IColumnExpression>(value);
  ASSERT_NE(asColumn, nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<IValueConst>(asColumn), value);
  EXPECT_NE(std::dynamic_pointer_cast<ISomeValue>(Parameter("p")), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<IValueConst>(Parameter("p")), nullptr);

  EXPECT_EQ(Cursor()->GetTableName(), "");
  EXPECT_EQ(QueryCallProc("P")->GetTableName(), "");
  EXPECT_EQ(QueryDeleteFrom("T")->GetTableName(), "T");
}

// A join or WITH item references its select weakly: left incomplete it keeps nothing
// alive, and completing it after the select is gone is refused.
TEST(FluentExample, IncompleteJoinAndWithDoNotKeepTheSelectAlive) {
  std::weak_ptr<ISelect> watched;
  IJoinPtr join;
  ICommonTableExpressionPtr with;
  {
    ISelectPtr select = QuerySelect()->From("T1", "a");
    join = select->LeftJoin("T2", "b");
    with = select->With("W", {"C"});
    watched = select;
  }
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(FailureOf([&] { join->On(Compare("a.ID", coEqual, "b.ID")); }),
            "EContractFailed: Слияние завершается (On) после освобождения своего запроса");
  EXPECT_EQ(FailureOf([&] { with->As(QuerySelect(), nullptr); }),
            "EContractFailed: Элемент WITH завершается (As) после освобождения своего запроса");

  // A join never completed still builds, as a join without ON.
  ISelectPtr select = QuerySelect()->From("T1", "a");
  select->InnerJoin("T2", "b");
  auto node = BuildNode<TSelect>(select);
  TJoin* j = node->GetFrom()->get_From(1)->get_Join();
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->get_JoinType(), jtInner);
  EXPECT_EQ(j->get_JoinOn(), nullptr);
}
