// Statement shapes: SELECT parts, cursor parameters, procedure calls and data changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataschema/qualifiedname.h"
#include "dataschema/recid.h"
#include "support/fluent_test_support.h"

using namespace stmtree;
using fluent_test::BuildNode;
using fluent_test::Render;

// A clause that was not used leaves no empty container behind, so a fresh select has no children
// at all.
TEST(FluentSelect, EmptySelectHasNoParts) {
  auto node = BuildNode<TSelect>(QuerySelect());
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->get_ItemCount(), 0);
}

TEST(FluentSelect, ColumnsAndFromItems) {
  // The sub-select has its own alias s inside, which is independent of the alias q it gets in the
  // outer FROM.
  auto sub = QuerySelect()->Column(QName("s", "A"))->From("INNER_T", "s");
  auto select = QuerySelect()
                    ->Distinct(true)
                    ->Column(Expression(""), "IGNORED")  // an absent expression adds nothing
                    ->Columns("t", {"A", "B"})
                    ->ColumnsR("t", {"Код"})
                    ->From(sub, "q")
                    ->From("T", "t")
                    ->SetRawTableAliases(true);
  EXPECT_EQ(select->GetTableName(), "INNER_T");  // the first item is the sub-select
  auto node = BuildNode<TSelect>(select);
  EXPECT_TRUE(node->get_Distinct());
  EXPECT_TRUE(node->get_IsRawTableAliases());
  TSelectedColumnsContainer* columns = node->GetColumns();
  // Columns gives two and ColumnsR one. The absent expression disappears together with the alias
  // passed beside it.
  ASSERT_EQ(columns->get_ItemCount(), 3);
  EXPECT_EQ(Render(columns->get_Columns(0)->get_ColExpr()), "t.A");
  // The "t" passed to Columns qualifies the fields and is not an alias of the selected columns, so
  // the column's own alias stays empty.
  EXPECT_EQ(columns->get_Columns(1)->get_Alias(), "");
  EXPECT_EQ(Render(columns->get_Columns(1)->get_ColExpr()), "t.B");
  // ColumnsR differs from Columns in the class of the field node, which is what later stages can
  // tell the two apart by.
  EXPECT_TRUE(columns->get_Columns(2)->get_ColExpr()->IsA(TQualifiedRField::ClassInfo));
  TFromContainer* from = node->GetFrom();
  ASSERT_EQ(from->get_ItemCount(), 2);
  // A sub-select hangs on the table expression of its FROM item, and its outer alias is stored on
  // that same table expression.
  TSelect* inner = from->get_From(0)->get_TableExpr()->get_Select();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(from->get_From(0)->get_TableExpr()->get_Alias(), "q");
  EXPECT_EQ(from->get_From(1)->get_TableName(), "T");

  // Clearing acts on the builder, so it takes a new build to see it. The columns container is then
  // missing altogether, not just empty, and the lookup answers false.
  select->ClearColumns();
  EXPECT_FALSE(BuildNode<TSelect>(select)->TryGetColumns(columns));
}

// A FROM item keeps its table and alias apart whatever their lengths, through every way
// it is made, and names both in its messages.
TEST(FluentSelect, FromItemTableAndAlias) {
  // Short and long texts are paired both ways, so that the length of one part cannot shift or cut
  // the other.
  const std::string longTable = "A_TABLE_WITH_A_LONG_NAME", longAlias = "an_alias_that_is_long";
  struct Case {
    std::string table, alias;
  };
  // The list covers an absent alias as well as Cyrillic names, which take more than one byte a
  // letter in UTF-8, so byte and character counts differ.
  const std::vector<Case> cases = {
      {"T", "t"}, {"T", ""}, {longTable, "t"}, {"T", longAlias}, {longTable, longAlias}, {"Люди", "люди_алиас"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table + " " + c.alias);
    // The same pair goes through three routes: a FROM item made beforehand, a join started on the
    // select, and a join made on its own and then passed to Join.
    IFromClauseItemPtr standalone = FromTable(c.table, c.alias);
    EXPECT_EQ(standalone->GetTableName(), c.table);
    auto select = QuerySelect()->From(standalone);
    // The result is dropped here, yet the join counts, because the select records it in place.
    select->InnerJoin(c.table, c.alias)->On(Compare("a.ID", coEqual, "b.ID"));
    select = select->Join(InnerJoin(c.table, c.alias)->On(Compare("a.ID", coEqual, "b.ID")));
    auto node = BuildNode<TSelect>(select);
    ASSERT_NE(node, nullptr);
    TFromContainer* from = node->GetFrom();
    ASSERT_EQ(from->get_ItemCount(), 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(from->get_From(i)->get_TableName(), c.table);
      EXPECT_EQ(from->get_From(i)->get_TableExpr()->get_Alias(), c.alias);
      // The first item is a plain table and has no join node; the two after it were made as joins.
      EXPECT_EQ(from->get_From(i)->get_Join() != nullptr, i > 0);
    }
    EXPECT_EQ(from->get_From(1)->get_Join()->get_JoinType(), jtInner);
    // A plain FROM item also answers the IJoin interface, so the cast succeeds and the refusal
    // comes from On itself. The message must name both the table and the alias.
    EXPECT_EQ(fluent_test::FailureOf([&] { std::dynamic_pointer_cast<IJoin>(standalone)->On(nullptr); }),
              "EWException: Источник записей " + dataschema::FormQualifiedNameString(c.table, c.alias, "") +
                  " не объявлен как слияние");
  }
  // A sub-select's item answers its select's table and needs an alias.
  auto sub = FromQuery(QuerySelect()->From(longTable, "s"), longAlias);
  EXPECT_EQ(sub->GetTableName(), longTable);
  EXPECT_EQ(BuildNode<TFromClauseItem>(sub)->get_TableExpr()->get_Alias(), longAlias);
  // The whole chain runs inside the callback, so the test requires the failure but does not fix
  // whether FromQuery or Build raises it.
  EXPECT_EQ(fluent_test::FailureOf([&] { FromQuery(QuerySelect()->From("T", "s"), "")->Build(); }),
            "EWException: Подзапросу в разделе FROM должен быть назначен алиас!");
}

TEST(FluentSelect, JoinsStandaloneAndMadeBySelect) {
  // This join is made before the select exists and attached at the end, so its position in FROM
  // comes from the Join call and not from its creation.
  auto standalone = LeftJoin("T3", "c")->On(Compare("c.ID", coEqual, "a.ID"));
  auto select = QuerySelect()
                    ->From(FromTable("T1", "a"))
                    ->From(FromTable("T1", "a"))  // equal tables under two builders: accepted
                    ->RightJoin("T2", "b")
                    ->On(Compare("b.ID", coEqual, "a.ID"))
                    ->Join(standalone->SetRawAlias(true));
  auto node = BuildNode<TSelect>(select);
  TFromContainer* from = node->GetFrom();
  // Two plain tables, the right join and the left join make four; the repeated T1 is not merged
  // with the first.
  ASSERT_EQ(from->get_ItemCount(), 4);
  EXPECT_EQ(from->get_From(1)->get_Join(), nullptr);
  ASSERT_NE(from->get_From(2)->get_Join(), nullptr);
  EXPECT_EQ(from->get_From(2)->get_Join()->get_JoinType(), jtRight);
  TFromClauseItem* last = from->get_From(3);
  ASSERT_NE(last->get_Join(), nullptr);
  EXPECT_EQ(last->get_Join()->get_JoinType(), jtLeft);
  EXPECT_EQ(Render(last->get_Join()->get_JoinOn()), "c.ID=a.ID");  // stored unwrapped
  // SetRawAlias was called on the join before it was attached, and the flag must survive on the
  // FROM item.
  EXPECT_TRUE(last->get_OwnIsRaw());
}

TEST(FluentSelect, WhereGroupByHavingAndGetWhere) {
  auto select = QuerySelect()->From("T", "t");
  select->Where(Compare("t.A", coEqual, "t.B"));
  select->Where(Compare("t.C", coLess, "t.D"));  // replaces
  // GetWhere answers the group the select holds, so conditions added to it join those given to
  // Where. The null condition is skipped.
  select->GetWhere()->AddCondition(nullptr)->AddCondition(IsNull("t.E"));
  // Unlike Where, repeated GroupBy calls add up: t.A from the first and t.B from the second, with
  // the null dropped.
  select->GroupBy("t.A")
      ->GroupBy(TColumnExpressionArray{QName("t", "B"), nullptr})
      ->Having(Or({Compare("t.A", coGreat, "t.B")}));
  auto node = BuildNode<TSelect>(select);
  // The condition on t.A is gone because the second Where replaced it. Render shows the IS NULL
  // predicate by its class name, so that name stands in the expected text.
  EXPECT_EQ(Render(node->GetWhere()), "AND(t.C<t.D,TPredicateIsNull)");
  TGroupBy* groupBy = node->GetGroupBy();
  ASSERT_EQ(groupBy->get_TupleItems()->get_ItemCount(), 2);
  EXPECT_EQ(Render(groupBy->get_TupleItems()->get_FirstSubItem()), "t.A");
  // HAVING is stored under the GROUP BY node, not beside it on the select.
  EXPECT_EQ(Render(groupBy->GetHaving()), "OR(t.A>t.B)");

  // An empty AND group, or a WHERE of nothing, builds no WHERE.
  TConditions* where = nullptr;
  EXPECT_FALSE(BuildNode<TSelect>(QuerySelect()->Where(And({})))->TryGetWhere(where));
  EXPECT_FALSE(BuildNode<TSelect>(QuerySelect()->Where(nullptr))->TryGetWhere(where));
}

TEST(FluentSelect, SetOperationsAndWith) {
  // The lambda returns a new builder on each call, so the set operations, the CTE and the
  // comparisons below do not share one.
  auto part = [] { return QuerySelect()->From("T2", "u"); };
  auto select = QuerySelect()->From("T1", "t")->Union(part())->UnionEx(utMinus, part())->Intersect(part());
  // The names in the cycle clause are trimmed, so " A " becomes "A" and " M " becomes "M". No path
  // column is set here, and it must read as empty.
  select->With("W", {"A", "B"})->As(part(), CTECycle({" A "})->Set(" M ")->To("1")->Default("0"));
  auto node = BuildNode<TSelect>(select);
  std::vector<TUnionType> kinds;
  for (TUnionItem* item : node->GetUnions()->GetEnumerator()) {
    kinds.push_back(item->get_UnionType());
    EXPECT_NE(item->get_Select(), nullptr);
  }
  // Set operations must keep the order of the calls, since MINUS gives another result when its
  // place in the chain changes.
  EXPECT_EQ(kinds, (std::vector<TUnionType>{utUnion, utMinus, utIntersect}));
  // Minus is a short form of UnionEx with utMinus, so the two trees must be equal as a whole.
  auto minusA = BuildNode<TSelect>(QuerySelect()->Minus(part()));
  auto minusB = BuildNode<TSelect>(QuerySelect()->UnionEx(utMinus, part()));
  EXPECT_TRUE(SqlObjectsEqual(minusA.get(), minusB.get()));

  TCommonTableExpression* cte = nullptr;
  ASSERT_TRUE(node->GetWith()->TryFindCTE("W", cte));
  EXPECT_EQ(cte->get_Columns(), (std::vector<std::string>{"A", "B"}));
  ASSERT_NE(cte->get_Cycle(), nullptr);
  EXPECT_EQ(cte->get_Cycle()->get_Columns(), std::vector<std::string>{"A"});
  EXPECT_EQ(cte->get_Cycle()->get_MarkerCycleColumn(), "M");
  EXPECT_EQ(cte->get_Cycle()->get_ColumnPath(), "");
  EXPECT_NE(cte->get_Select(), nullptr);
}

// Parameters declared on the select belong to the cursor specification once the select is placed
// in a cursor. The test reads both places, so a copy left behind would be found.
TEST(FluentCursor, ParametersDeclaredOnTheSelectMoveToTheCursor) {
  auto select = QuerySelect()->From("T", "t")->Params(ParamIn("A", 1)->ParamIn("B", "x"));
  auto cursor = Cursor()->SetSelect(select);
  cursor->SetQueryParams(ParamIn("IGNORED", 1));  // a cursor's parameters come from its select
  cursor->FetchFirst(0);
  auto node = BuildNode<TCursorSpecification>(cursor);
  TQueryParams* params = nullptr;
  ASSERT_TRUE(node->TryGetParams(params));
  std::vector<std::string> names;
  for (TQueryParam* p : params->GetEnumerator()) names.push_back(p->get_ParameterName());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
  TQueryParams* selectParams = nullptr;
  // The select still has its parameters container, but it is empty: A and B were moved and are
  // declared once in the tree.
  ASSERT_TRUE(node->GetSelect()->TryGetParams(selectParams));
  EXPECT_EQ(selectParams->get_ItemCount(), 0);
  EXPECT_EQ(node->get_FetchFirst(), 0u);
  // No OrderBy was called, so the cursor must not count as ordered even though a fetch limit was
  // set.
  EXPECT_FALSE(node->IsOrdered());
  EXPECT_TRUE(cursor->IsSelectAssigned());
}

TEST(FluentCursor, OrderItems) {
  // An absent expression gives a null order item, and OrderBy skips null items, so callers can
  // pass an optional sort column through without testing it.
  EXPECT_EQ(OrderItem(IColumnExpressionPtr(), odAsc), nullptr);
  auto cursor = Cursor()
                    ->SetSelect(QuerySelect()->From("T", "t"))
                    ->OrderBy({OrderItem("t.A", odDesc), nullptr, OrderItem(Value(1), odAsc)});
  auto node = BuildNode<TCursorSpecification>(cursor);
  std::vector<std::string> items;
  for (TOrderByItem* item : node->GetOrderBy()->GetEnumerator()) {
    items.push_back(Render(item->get_Expr()) + " " + OrderDirectionToStr[item->get_Direction()]);
    // Null ordering was not requested, so the items must say noNone and leave the placement of
    // nulls to the database.
    EXPECT_EQ(item->get_NullOrdering(), noNone);
  }
  EXPECT_EQ(items, (std::vector<std::string>{"t.A desc", "[INTEGER]1 asc"}));
}

TEST(FluentParams, DeclarationsAndTheirValues) {
  // The second argument of ParamIn is a value, while that of ParamOut is a type: R gets type
  // INTEGER and no value.
  auto declared = ParamIn("P", 5)
                      ->ParamOut("R", "INTEGER")
                      ->Param("C", "0A", "CODE", ptInputOutput)
                      ->ParamIn("V", ValueRecId(dataschema::TRecIdValueWrapper({core::Variant(12)}).Serialized()));
  IQueryParamPtr same = ParamStatic("S", nullptr, ptInput);
  declared->AddParam(same)->AddParam(same)->AddParam(nullptr);  // the same builder stays once
  auto node = BuildNode<TQueryParams>(declared);
  // P, R, C, V and S make five. The repeated S and the null declaration add nothing.
  ASSERT_EQ(node->get_ItemCount(), 5);
  // FindParam answers a more general type, so the cast is needed to reach the value, type and
  // direction.
  auto param = [&](const char* name) { return dynamic_cast<TParamStatic*>(node->FindParam(name)); };
  EXPECT_EQ(param("P")->get_ValueType(), "INTEGER");
  EXPECT_EQ(param("P")->get_ParamType(), ptInput);
  EXPECT_EQ(param("R")->get_ParamType(), ptOutput);
  EXPECT_EQ(param("R")->get_ValueType(), "INTEGER");
  EXPECT_TRUE(param("R")->get_Value().IsEmpty());
  EXPECT_EQ(param("C")->get_ValueType(), "CODE");
  EXPECT_EQ(param("C")->get_ParamType(), ptInputOutput);
  EXPECT_TRUE(param("V")->IsRecId());
  // A null value leaves this declaration empty, where Parameter with a null value in a query body
  // holds Null.
  EXPECT_TRUE(param("S")->get_Value().IsEmpty());
}

TEST(FluentProcedure, ArgumentsAndParameters) {
  // The null argument is dropped, and SPArg appends after the list, so R comes last.
  auto call = QueryCallProc("PKG.PROC", TListArgs{Value(1), nullptr, QName("t", "A")})
                  ->SPArg(Parameter("R"))
                  ->Params(ParamOut("R", "STRING"));
  auto node = BuildNode<TCallStoredProcedure>(call);
  EXPECT_EQ(node->get_SPName(), "PKG.PROC");
  std::vector<std::string> args;
  for (TColumnExpression* e : node->get_Tuple()->GetEnumerator()) args.push_back(Render(e));
  // The argument :R only refers to the parameter by name. Its type and direction come from the
  // separate declaration given to Params.
  EXPECT_EQ(args, (std::vector<std::string>{"[INTEGER]1", "t.A", ":R"}));
  TQueryParams* params = nullptr;
  ASSERT_TRUE(node->TryGetParams(params));
  EXPECT_TRUE(params->IsExistParam("R"));
}

TEST(FluentDataChange, DeleteWhereAndReturning) {
  TConditions* where = nullptr;
  // An empty group must leave the WHERE out entirely, as it does for SELECT.
  auto emptyWhere = BuildNode<TSqlQueryDelete>(QueryDeleteFrom("T")->Where(And({})));
  EXPECT_FALSE(emptyWhere->TryGetWhere(where));
  EXPECT_EQ(emptyWhere->get_Table(), "T");

  auto del = QueryDeleteFrom("T")
                 ->Where(Compare("T.A", coEqual, "T.B"))
                 ->IntoVariable("LOST")  // INTO names wait for RETURNING
                 ->Params(ParamIn("P", 1));
  auto node = BuildNode<TSqlQueryDelete>(del);
  ASSERT_TRUE(node->TryGetWhere(where));
  // A single predicate is wrapped in an AND group, so the node's WHERE has the same shape for one
  // condition and for several.
  EXPECT_EQ(Render(where), "AND(T.A=T.B)");
  // LOST is remembered by the builder, but it stays out of the node while there is no RETURNING
  // clause to fill it.
  EXPECT_TRUE(node->IntoVariablesList().empty());
  TQueryParams* params = nullptr;
  EXPECT_TRUE(node->TryGetParams(params));

  // The builder is changed after its first build. IntoVariables adds to the name already waiting
  // and skips the empty one, which gives LOST, V1, V2.
  del->Returning(TColumnExpressionArray{QName("T", "ID")})->IntoVariables({"V1", "", "V2"});
  node = BuildNode<TSqlQueryDelete>(del);
  EXPECT_EQ(node->get_Returning()->get_ItemCount(), 1);
  EXPECT_EQ(node->IntoVariablesList(), (std::vector<std::string>{"LOST", "V1", "V2"}));
}

TEST(FluentDataChange, InsertValuesOrSelect) {
  // Fields and values are collected separately and paired by position. The null is dropped before
  // pairing, so the code 0A added afterwards meets the third field instead of a fourth place.
  auto values = QueryInsertInto("T")
                    ->Fields({"A", "t.B"})
                    ->FieldR("Код")
                    ->Values({Value(1), Parameter("p"), nullptr})
                    ->Value(ValueCode("0A"));
  auto node = BuildNode<TSqlQueryInsert>(values);
  std::vector<std::string> pairs;
  for (TDMLFieldAssignment* a : node->get_Assignments()->GetEnumerator())
    pairs.push_back(Render(a->get_Field()) + "=" + Render(a->get_Expr()));
  // A field without a qualifier renders with a leading dot because its alias is empty, while "t.B"
  // was split into alias and name.
  EXPECT_EQ(pairs, (std::vector<std::string>{".A=[INTEGER]1", "t.B=:p", ".Код=[CODE]0A"}));
  EXPECT_EQ(node->get_Select(), nullptr);

  auto fromSelect = QueryInsertInto("T")->Fields({"A", "B", "C"})->FromQuery(QuerySelect()->From("S", "s"));
  node = BuildNode<TSqlQueryInsert>(fromSelect);
  EXPECT_NE(node->get_Select(), nullptr);
  int count = 0;
  for (TDMLFieldAssignment* a : node->get_Assignments()->GetEnumerator()) {
    ++count;
    // With a select as the source the assignments only name the target fields. Their expressions
    // stay null because the values come from the select.
    EXPECT_EQ(a->get_Expr(), nullptr);
  }
  EXPECT_EQ(count, 3);

  // A ready select node goes to the first tree; the second Build no longer has it.
  node.reset();
  // The baseline is read after the previous tree was released. Otherwise the assignment to node
  // below would free that tree and the final count would fall short of the baseline.
  long before = LiveSqlObjectCount();
  {
    // The select node is handed over by ownership, not described by a builder, so it cannot be
    // made a second time for another tree.
    auto ready = QueryInsertInto("T")->Field("A")->FromQuery(std::make_unique<TSelect>());
    node = BuildNode<TSqlQueryInsert>(ready);
    EXPECT_NE(node->get_Select(), nullptr);
    EXPECT_EQ(fluent_test::FailureOf([&] { ready->Build(); }),
              std::string("EContractFailed: ") + core::kDefaultContractMessage);
    node.reset();
  }
  // The tree, the builder and the partly finished second build are gone by now, so a higher count
  // would mean that a node leaked.
  EXPECT_EQ(LiveSqlObjectCount(), before);
}

TEST(FluentDataChange, UpdateAssignmentsWhereReturning) {
  // Set and SetR share one ordered list of assignments, and both accept a name with or without a
  // qualifier.
  auto update = QueryUpdate("T")
                    ->Set("A", Value(1))
                    ->SetR("t.Код", QName("t", "B"))
                    ->Where(And({Compare("t.ID", coEqual, "t.REF")}))
                    ->Returning(QName("t", "A"))
                    ->IntoVariable("V");
  auto node = BuildNode<TSqlQueryUpdate>(update);
  std::vector<std::string> pairs;
  for (TDMLFieldAssignment* a : node->get_Assignments()->GetEnumerator())
    pairs.push_back(Render(a->get_Field()) + "=" + Render(a->get_Expr()));
  EXPECT_EQ(pairs, (std::vector<std::string>{".A=[INTEGER]1", "t.Код=t.B"}));
  // The search goes below the second assignment, where SetR must have produced the special field
  // class. The rendered text above does not show that difference.
  EXPECT_TRUE(node->get_Assignments()->get_SubItems()[1]->FindFirst<TQualifiedRField>() != nullptr);
  EXPECT_EQ(Render(node->GetWhere()), "AND(t.ID=t.REF)");
  EXPECT_EQ(node->IntoVariablesList(), std::vector<std::string>{"V"});
  EXPECT_EQ(update->GetTableName(), "T");
}

TEST(FluentSelect, LongListsKeepTheirOrder) {
  // Lists grow past their first room several times; every item stays once and in place.
  std::vector<std::string> names, expected;
  // The prefixes a and b keep the two halves apart: twenty columns are added one by one and twenty
  // in a single call, forty in the expected list.
  auto select = QuerySelect();
  for (int i = 0; i < 20; ++i) {
    names.push_back("F" + std::to_string(i));
    select->Column(QName("a", names.back()));
    expected.push_back("a." + names.back());
  }
  select->Columns("b", names);
  for (const auto& name : names) expected.push_back("b." + name);
  select->From("T0", "a");
  for (int i = 1; i < 12; ++i)
    select = select->LeftJoin("T" + std::to_string(i), "j" + std::to_string(i))->On(Compare("a.ID", coEqual, "a.ID"));
  auto node = BuildNode<TSelect>(select);
  std::vector<std::string> columns;
  for (TSelectedColumn* column : node->GetColumns()->GetEnumerator()) columns.push_back(Render(column->get_ColExpr()));
  EXPECT_EQ(columns, expected);
  TFromContainer* from = node->GetFrom();
  // T0 and the eleven joins make twelve items.
  ASSERT_EQ(from->get_ItemCount(), 12);
  // The loop starts at 1 because the first item has the alias a. From there, item i must carry the
  // alias j followed by i.
  for (int i = 1; i < 12; ++i) EXPECT_EQ(from->get_From(i)->get_TableExpr()->get_Alias(), "j" + std::to_string(i));
}

namespace {

// Implementations of the interfaces other than the library's own builders.
class ForeignConditions : public IConditions {
 public:
  // The returned pointer shares ownership with the object's existing owner and points to this
  // wrapper, not to the inner group, so a chained call stays on the wrapper. The object must
  // therefore be owned by a shared_ptr, or shared_from_this throws.
  IConditionsPtr AddCondition(IPredicatePtr predicate) override {
    inner_->AddCondition(std::move(predicate));
    return IConditionsPtr(shared_from_this(), this);
  }
  IConditionsPtr AddConditions(const TPredicateArray& predicates) override {
    inner_->AddConditions(predicates);
    return IConditionsPtr(shared_from_this(), this);
  }
  void InvertNot() override { inner_->InvertNot(); }
  // The node comes from the inner group, so the tree contains an ordinary conditions node and no
  // trace of the wrapper.
  std::unique_ptr<TSqlObject> Build() override { return inner_->Build(); }

 private:
  // An OR group is used so that copying its members into an AND group would show in the rendered
  // text.
  IConditionsPtr inner_ = Or({});
};

// A declaration that provides its own name and builds its own node. The node takes the same name_,
// so the answer of GetName and the name in the tree agree.
class ForeignParam : public IQueryParam, public ISqlObject {
 public:
  explicit ForeignParam(std::string name) : name_(std::move(name)) {}
  std::string GetName() override { return name_; }
  std::unique_ptr<TSqlObject> Build() override {
    auto param = std::make_unique<TParamStatic>(name_, ptOutput);
    // SetEmpty gives the parameter its type while leaving it without a value, as suits an output
    // parameter.
    param->SetEmpty("STRING");
    return param;
  }

 private:
  std::string name_;
};

}  // namespace

TEST(FluentSelect, WhereKeepsTheGroupItIsGiven) {
  // The library's own group and another implementation are both kept as they are: more
  // conditions added through GetWhere reach the built WHERE.
  IConditionsPtr own = And({Compare("t.A", coEqual, "t.B")});
  // The object is made with make_shared because AddCondition, called on the next line, needs a
  // shared owner.
  auto foreign = std::make_shared<ForeignConditions>();
  foreign->AddCondition(Compare("t.C", coLess, "t.D"));
  struct Case {
    IConditionsPtr group;
    std::string where;
  };
  for (const Case& c : {Case{own, "AND(t.A=t.B,t.E>t.F)"}, Case{foreign, "OR(t.C<t.D,t.E>t.F)"}}) {
    auto select = QuerySelect()->From("T", "t")->Where(c.group);
    // The pointers themselves are compared, so an equal copy of the group would not pass.
    EXPECT_EQ(select->GetWhere(), c.group);
    // The condition added here also lands in the caller's own group, since the select holds that
    // same object.
    select->GetWhere()->AddCondition(Compare("t.E", coGreat, "t.F"));
    EXPECT_EQ(Render(BuildNode<TSelect>(select)->GetWhere()), c.where);
  }
}

// AddParam must accept a declaration written outside the library and take its node from Build, so
// the direction and type seen below are those set by ForeignParam.
TEST(FluentParams, DeclarationsOfAnotherImplementation) {
  auto declared = ParamIn("P", 5)->AddParam(std::make_shared<ForeignParam>("R"));
  auto node = BuildNode<TQueryParams>(declared);
  ASSERT_EQ(node->get_ItemCount(), 2);
  auto* foreign = dynamic_cast<TParamStatic*>(node->FindParam("R"));
  ASSERT_NE(foreign, nullptr);
  EXPECT_EQ(foreign->get_ParamType(), ptOutput);
  EXPECT_EQ(foreign->get_ValueType(), "STRING");
  // The library's own declaration next to it keeps its input direction.
  EXPECT_EQ(dynamic_cast<TParamStatic*>(node->FindParam("P"))->get_ParamType(), ptInput);
}
