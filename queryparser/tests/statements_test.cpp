// Requests compiled into statements and clauses, compared with trees made by the
// node constructors.
#include "sqlmodel/exprutil_tags.h"
#include "support.h"

namespace parser_test {
namespace {

using namespace stmtree;
using stmtreeparser::cmForDesigner;
using stmtreeparser::cmForFinishing;

std::unique_ptr<TQualifiedRField> F(const std::string& alias, const std::string& name) {
  return std::make_unique<TQualifiedRField>(alias, name);
}

std::unique_ptr<TPredicateComparison> StatementCmp(std::unique_ptr<TColumnExpression> left, TComparisonOperation op,
                                          std::unique_ptr<TColumnExpression> right) {
  auto p = std::make_unique<TPredicateComparison>(op);
  p->set_Left(std::move(left));
  p->set_Right(std::move(right));
  return p;
}

std::unique_ptr<TValueConst> Int(long long v) { return std::make_unique<TValueConst>(core::Variant(v), "INTEGER"); }

std::unique_ptr<TFromClauseItem> Table(const std::string& name, const std::string& alias,
                                       std::unique_ptr<TJoin> join = nullptr) {
  auto item = std::make_unique<TFromClauseItem>();
  auto expr = std::make_unique<TTableExpression>();
  expr->set_Alias(alias);
  expr->set_Source(std::make_unique<TSource_Table>(name));
  item->InsertItem(std::move(expr));
  if (join) item->InsertItem(std::move(join));
  return item;
}

std::unique_ptr<TSelectedColumn> Column(std::unique_ptr<TColumnExpression> expr, const std::string& alias = {}) {
  auto column = std::make_unique<TSelectedColumn>();
  column->set_ColExpr(std::move(expr));
  column->set_Alias(alias);
  return column;
}

class Statements : public ParserTest {};

TEST_F(Statements, TheIssueRequestGivesTheTreeOfTheNodeConstructors) {
  const std::string text =
      "SELECT DISTINCT a.x, SUM(a.y), COUNT(*) FROM T a LEFT JOIN U b ON a.id = b.tid "
      "WHERE (a.z = :P OR b.v = :P) AND (a.w > 1 OR a.w IS NULL) GROUP BY a.x ORDER BY a.x DESC";
  auto tree = Parse(text, cmForFinishing);

  auto select = std::make_unique<TSelect>();
  select->set_Distinct(true);
  auto* columns = select->NewColumns();
  columns->InsertItem(Column(F("a", "x")));
  auto sum = std::make_unique<TExpression>("SUM(??)", false);
  sum->InsertItem(F("a", "y"));
  columns->InsertItem(Column(std::move(sum)));
  columns->InsertItem(Column(std::make_unique<TExpression>(EXPR_Count("*"), false)));
  auto* from = select->NewFrom();
  from->InsertItem(Table("T", "a"));
  auto join = std::make_unique<TJoin>(jtLeft);
  join->set_JoinOn(StatementCmp(F("a", "id"), coEqual, F("b", "tid")));
  from->InsertItem(Table("U", "b", std::move(join)));
  select->NewParams()->AddQueryParam("P", ptInput);
  auto where = std::make_unique<TConditions>(boAnd);
  auto first = std::make_unique<TConditions>(boOr);
  first->InsertItem(StatementCmp(F("a", "z"), coEqual, std::make_unique<TParamRef>("P")));
  first->InsertItem(StatementCmp(F("b", "v"), coEqual, std::make_unique<TParamRef>("P")));
  where->InsertItem(std::move(first));
  auto second = std::make_unique<TConditions>(boOr);
  second->InsertItem(StatementCmp(F("a", "w"), coGreat, Int(1)));
  auto isNull = std::make_unique<TPredicateIsNull>();
  isNull->set_Expr(F("a", "w"));
  second->InsertItem(std::move(isNull));
  where->InsertItem(std::move(second));
  select->SetWhere(std::move(where));
  select->NewGroupBy()->get_TupleItems()->InsertItem(F("a", "x"));
  auto expected = ToCursorSpecification(std::move(select));
  auto orderBy = std::make_unique<TOrderBy>();
  orderBy->AddOrder(F("a", "x"), odDesc, noNone, false);
  expected->SetOrderBy(std::move(orderBy));

  EXPECT_TRUE(SameTree(tree.get(), expected.get()));
  // :P, used twice, is declared once.
  auto* cursor = As<TCursorSpecification>(tree);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->GetParams()->get_ItemCount(), 1);
}

TEST_F(Statements, SpecifiersAndOrderBy) {
  auto distinct = Parse("SELECT DISTINCT a FROM T");
  ASSERT_NE(As<TSelect>(distinct), nullptr);
  EXPECT_TRUE(As<TSelect>(distinct)->get_Distinct());
  auto all = Parse("SELECT ALL a FROM T");
  ASSERT_NE(As<TSelect>(all), nullptr);
  EXPECT_FALSE(As<TSelect>(all)->get_Distinct());

  auto ordered = Parse("SELECT a FROM T ORDER BY a Desc, b");
  auto* cursor = As<TCursorSpecification>(ordered);
  ASSERT_NE(cursor, nullptr);
  std::vector<TOrderDirection> directions;
  for (TOrderByItem* item : cursor->GetOrderBy()->GetEnumerator()) directions.push_back(item->get_Direction());
  EXPECT_EQ(directions, (std::vector<TOrderDirection>{odDesc, odAsc}));

  const char* twoOrderBys =
      "[{'kind': 'select'}, [{'kind': 'columns'}, [{'kind': 'column'}, {'kind': 'qname', 'cnt': 'a'}]],"
      " [{'kind': 'order by'}], [{'kind': 'order by'}]]";
  EXPECT_THROW(CompilePy(twoOrderBys), core::EContractFailed);
}

TEST_F(Statements, HintComesFromTheCommentAfterSelect) {
  auto tree = Parse("SELECT /*+ INDEX(a) */ a.x FROM T a");
  ASSERT_NE(As<TSelect>(tree), nullptr);
  EXPECT_EQ(As<TSelect>(tree)->get_Hint(), "INDEX(a)");
  // A plain comment is no hint.
  auto plain = Parse("SELECT /* INDEX(a) */ a.x FROM T a");
  ASSERT_NE(As<TSelect>(plain), nullptr);
  EXPECT_EQ(As<TSelect>(plain)->get_Hint(), "");
}

TEST_F(Statements, UnitedSelectsGetTheirUnionTypes) {
  struct Case {
    const char* text;
    std::vector<TUnionType> types;
  } cases[] = {
      {"SELECT a FROM T UNION ALL SELECT b FROM U", {utUnionAll}},
      {"SELECT a FROM T UNION SELECT b FROM U", {utUnion}},
      {"SELECT a FROM T EXCEPT SELECT b FROM U", {utMinus}},
      {"SELECT a FROM T MINUS SELECT b FROM U INTERSECT SELECT c FROM V", {utMinus, utIntersect}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto tree = Parse(c.text);
    auto* select = As<TSelect>(tree);
    ASSERT_NE(select, nullptr);
    std::vector<TUnionType> types;
    for (TUnionItem* item : select->GetUnions()->GetEnumerator()) {
      types.push_back(item->get_UnionType());
      EXPECT_NE(item->get_Select(), nullptr);
    }
    EXPECT_EQ(types, c.types);
  }
}

TEST_F(Statements, UnionParametersAreDeclaredOnTheOutermostSelectAndOrderByMakesACursor) {
  auto tree = Parse("SELECT a FROM T WHERE a = :P UNION SELECT b FROM U WHERE b = :p ORDER BY 1");
  auto* cursor = As<TCursorSpecification>(tree);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->GetParams()->get_ItemCount(), 1);
  TQueryParams* memberParams = nullptr;
  TUnionItem* member = *cursor->GetSelect()->GetUnions()->GetEnumerator().begin();
  EXPECT_FALSE(member->get_Select()->TryGetParams(memberParams));
}

TEST_F(Statements, WhereKeepsASingleGroupAndMergesAndGroups) {
  auto orTree = Parse("SELECT a FROM T WHERE a = 1 OR b = 2");
  TConditions* where = As<TSelect>(orTree)->GetWhere();
  EXPECT_EQ(where->get_BooleanOp(), boOr);
  EXPECT_EQ(where->get_ItemCount(), 2);

  // A predicate and a non-negated AND group give one AND group.
  auto merged = CompilePy(
      "[{'kind': 'where'},"
      " [{'kind': 'comparison'}, [{'kind': 'qname', 'cnt': 'a'}, {'kind': 'op_compare', 'cnt': '='}, "
      "{'kind': 'value', 'type': 'number', 'cnt': '1'}]],"
      " [{'kind': 'boolean_expr'}, [[{'kind': 'is null'}, {'kind': 'qname', 'cnt': 'b'}],"
      " {'kind': 'op_bool', 'cnt': 'AND'}, [{'kind': 'is null'}, {'kind': 'qname', 'cnt': 'c'}]]]]");
  auto* group = As<TConditions>(merged);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->get_BooleanOp(), boAnd);
  ASSERT_EQ(group->get_ItemCount(), 3);
  EXPECT_NE(dynamic_cast<TPredicateComparison*>(group->get_SubItems()[0]), nullptr);
  EXPECT_NE(dynamic_cast<TPredicateIsNull*>(group->get_SubItems()[2]), nullptr);
}

TEST_F(Statements, OrderItemDirections) {
  auto item = [](const char* direction) {
    return CompilePy(std::string("[{'kind': 'order_item'}, {'kind': 'qname', 'cnt': 'a'}, "
                                 "{'kind': 'order_dir', 'cnt': '") +
                     direction + "'}]");
  };
  EXPECT_EQ(As<TOrderByItem>(item("Desc"))->get_Direction(), odDesc);
  EXPECT_EQ(As<TOrderByItem>(item("asc"))->get_Direction(), odAsc);
  EXPECT_EQ(As<TOrderByItem>(item(""))->get_Direction(), odAsc);
  EXPECT_THROW(item("up"), core::EContractFailed);
}

TEST_F(Statements, ColumnAliasLosesItsQuotesTableAliasKeepsThem) {
  auto tree = Parse("SELECT x.a \"My Alias\", x.b AS c FROM \"My T\" \"x\"");
  auto* select = As<TSelect>(tree);
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(select->GetColumns()->get_Columns(0)->get_Alias(), "My Alias");
  EXPECT_EQ(select->GetColumns()->get_Columns(1)->get_Alias(), "c");
  TFromClauseItem* item = select->GetFrom()->get_From(0);
  EXPECT_EQ(item->get_TableExpr()->get_Alias(), "\"x\"");
  EXPECT_EQ(item->get_TableName(), "My T");
}

TEST_F(Statements, TableExpressionWithJoinAndSubSelect) {
  auto joined = CompilePy(
      "[{'kind': 'table_expr'}, {'kind': 'source_table', 'cnt': 'U'}, {'kind': 'alias', 'cnt': 'b'},"
      " {'kind': 'join_type', 'cnt': 'LEFT'}, [{'kind': 'is null'}, {'kind': 'qname', 'cnt': 'b.x'}]]");
  auto join = std::make_unique<TJoin>(jtLeft);
  auto isNull = std::make_unique<TPredicateIsNull>();
  isNull->set_Expr(F("b", "x"));
  join->set_JoinOn(std::move(isNull));
  auto expected = Table("U", "b", std::move(join));
  EXPECT_TRUE(SameTree(joined.get(), expected.get()));

  auto tree = Parse("SELECT s.x FROM (SELECT a x FROM T) s INNER JOIN V ON s.x = V.y");
  auto* select = As<TSelect>(tree);
  ASSERT_NE(select, nullptr);
  TTableExpression* sub = select->GetFrom()->get_From(0)->get_TableExpr();
  EXPECT_NE(dynamic_cast<TSource_Query*>(sub->get_Source()), nullptr);
  ASSERT_NE(sub->get_Select(), nullptr);
  EXPECT_EQ(select->GetFrom()->get_From(1)->get_Join()->get_JoinType(), jtInner);
}

TEST_F(Statements, WithClauseAndCycle) {
  auto tree = Parse(
      "WITH r (n, p) AS (SELECT t.n, t.p FROM T t WHERE t.k = :K) CYCLE n SET c TO 'Y' DEFAULT 'N' "
      "SELECT r.n FROM r");
  auto* select = As<TSelect>(tree);
  ASSERT_NE(select, nullptr);
  TCommonTableExpression* cte = nullptr;
  ASSERT_TRUE(select->GetWith()->TryFindCTE("r", cte));
  EXPECT_EQ(cte->get_Columns(), (std::vector<std::string>{"n", "p"}));
  EXPECT_NE(cte->get_Select(), nullptr);
  ASSERT_NE(cte->get_Cycle(), nullptr);
  EXPECT_EQ(cte->get_Cycle()->get_Columns(), (std::vector<std::string>{"n"}));
  EXPECT_EQ(cte->get_Cycle()->get_MarkerCycleColumn(), "c");
  EXPECT_EQ(cte->get_Cycle()->get_MarkerCycleValue(), "'Y'");
  EXPECT_EQ(cte->get_Cycle()->get_MarkerCycleValueDefault(), "'N'");
  // The parameter inside the WITH item is declared on the outer SELECT.
  EXPECT_EQ(select->GetParams()->get_ItemCount(), 1);

  // The rest of the request knows a WITH item's columns only by the names it lists.
  EXPECT_EQ(MessageOf<stmtreeparser::ECompileTextError>([] { Parse("WITH r AS (SELECT a FROM T) SELECT r.a FROM r"); }),
            "Для подзапроса WITH \"r\" не задан список колонок");
  EXPECT_EQ(MessageOf<stmtreeparser::ECompileTextError>([] {
              Parse("WITH q (k) AS (SELECT 1 FROM T), w AS (SELECT 2 FROM T) SELECT q.k FROM q", cmForDesigner);
            }),
            "Для подзапроса WITH \"w\" не задан список колонок");

  const char* badCycleKinds =
      "[{'kind': 'with_cycle'}, [[{'kind': 'cycle_columns'}, [{'kind': 'cycle_column'}, "
      "{'kind': 'identifier', 'cnt': 'n'}]], {'kind': 'cycle_marker', 'cnt': 'c'}, "
      "{'kind': 'cycle_marker', 'cnt': \"'Y'\"}, {'kind': 'cycle_marker_default', 'cnt': \"'N'\"}]]";
  EXPECT_THROW(CompilePy(badCycleKinds), core::EContractFailed);
}

TEST_F(Statements, HavingSitsInTheGroupBy) {
  auto grouped = Parse("SELECT a.x FROM T a GROUP BY a.x, a.y HAVING COUNT(*) > 1 AND MAX(a.z) < 5");
  TGroupBy* groupBy = As<TSelect>(grouped)->GetGroupBy();
  EXPECT_EQ(groupBy->get_TupleItems()->get_ItemCount(), 2);
  TConditions* having = nullptr;
  ASSERT_TRUE(groupBy->TryGetHaving(having));
  EXPECT_EQ(having->get_BooleanOp(), boAnd);
  EXPECT_EQ(having->get_ItemCount(), 2);

  // No writer prints a HAVING without grouping items: refused as the builder refuses it,
  // in either mode and inside a sub-select too.
  for (const char* text : {"SELECT COUNT(*) FROM T HAVING COUNT(*) > 1",
                           "SELECT a.x FROM T a WHERE a.x IN (SELECT MAX(b.x) FROM T b HAVING COUNT(*) > 1)"})
    for (TCompileMode mode : {stmtreeparser::cmForFinishing, stmtreeparser::cmForDesigner})
      EXPECT_EQ(MessageOf<stmtreeparser::ECompileTextError>([&] { Parse(text, mode); }),
                "Условие HAVING задано без выражений GROUP BY")
          << text;
}

TEST_F(Statements, ParseSelectTextAlwaysGivesACursorSpecification) {
  auto designer = stmtreeparser::ParseSelectText("SELECT COUNT(*) FROM T");
  EXPECT_EQ(dynamic_cast<TExpression*>(designer->GetSelect()->GetColumns()->get_Columns(0)->get_ColExpr())->get_Expr(),
            "КОЛИЧЕСТВО(*)");
  auto cursor = stmtreeparser::ParseSelectText("SELECT a FROM T WHERE a = :P");
  ASSERT_NE(cursor, nullptr);
  EXPECT_NE(cursor->GetSelect(), nullptr);
  EXPECT_FALSE(cursor->IsOrdered());
  EXPECT_EQ(cursor->GetParams()->get_ItemCount(), 1);  // the parameters moved up
  auto ordered = stmtreeparser::ParseSelectText("SELECT a FROM T ORDER BY a");
  EXPECT_TRUE(ordered->IsOrdered());
  EXPECT_THROW(stmtreeparser::ParseSelectText(""), core::EContractFailed);
}

}  // namespace
}  // namespace parser_test
