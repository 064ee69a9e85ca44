/*
 * Checks whole statements and their clauses. The main subject is the conversion between a SELECT
 * and a cursor specification, where parameters and their handlers must travel with the outermost
 * statement, either moved or copied. Pointer identity and handler tags show which of the two took
 * place, and the count of live nodes shows what was freed. The other tests cover the clause
 * accessors, RETURNING and SET in data changes, savepoint commands, and the ordering, union, WITH
 * and column containers.
 */
#include <gtest/gtest.h>

#include "support/test_helpers.h"

using namespace stmtree;
using core::Variant;
using stmtree_test::MessageOf;

namespace {

// Clone adds an apostrophe to the tag, so a tag shows how often its handler was copied: "h" was
// moved or left alone, "h''" is a copy of a copy.
class TTestHandler : public TParamHandler {
 public:
  explicit TTestHandler(std::string tag) : tag(std::move(tag)) {}
  const char* ClassName() const override { return "TTestHandler"; }
  std::unique_ptr<TParamHandler> Clone() const override { return std::make_unique<TTestHandler>(tag + "'"); }
  std::string tag;
};

// Looks at the first handler alone and assumes it is a TTestHandler; an empty result means that
// the query has no handlers.
std::string HandlerTag(const TSqlQuery& q) {
  return q.ParamHandlers().IsEmpty() ? "" : static_cast<TTestHandler*>(q.ParamHandlers().Item(0))->tag;
}

// Provides one of each thing that a conversion has to carry along: a parameter and a handler, with
// a table to recognise the SELECT by.
std::unique_ptr<TSelect> SelectWithParam() {
  auto select = std::make_unique<TSelect>();
  select->NewFrom()->AddTable("S.T", "t", nullptr);
  select->NewParams()->AddQueryParam("P", Variant(1), "INTEGER", ptInput);
  select->ParamHandlers().Add(std::make_unique<TTestHandler>("h"));
  return select;
}

}  // namespace

TEST(Select, ClauseAccessors) {
  TSelect select;
  TConditions* where = nullptr;
  EXPECT_FALSE(select.TryGetWhere(where));
  EXPECT_THROW(select.GetWhere(), core::EContractFailed);
  TConditions* created = select.NewWhere();
  EXPECT_EQ(created->get_BooleanOp(), boAnd);
  EXPECT_TRUE(created->IsEmpty());
  // A second NewWhere returns the existing clause, so conditions already in it are kept.
  EXPECT_EQ(select.NewWhere(), created);
  // The SELECT takes one FROM container; the second insertion is the one that throws.
  EXPECT_EQ(MessageOf<core::EWException>([&] {
              select.InsertItem(std::make_unique<TFromContainer>());
              select.InsertItem(std::make_unique<TFromContainer>());
            }),
            "Объект TSelect может содержать только один подчинённый объект одного из классов: TFromContainer");
  // Setting null removes the clause, after which TryGetWhere fails as it did at the start.
  select.SetWhere(nullptr);
  EXPECT_FALSE(select.TryGetWhere(where));
}

TEST(Select, CursorSpecificationRoundTripMovesParametersAndHandlers) {
  auto select = SelectWithParam();
  // Ownership passes to the cursor below, but the SELECT and its parameter live on inside it, so
  // these raw pointers stay valid for the identity checks.
  TSelect* raw = select.get();
  TQueryParam* param = select->GetParams()->FindParam("P");
  auto cursor = ToCursorSpecification(std::move(select));
  EXPECT_EQ(cursor->GetSelect(), raw);
  TQueryParams* params = nullptr;
  // The parameters belong to the outer statement now, and the SELECT is left without a list, not
  // with an empty one.
  EXPECT_FALSE(raw->TryGetParams(params));
  EXPECT_EQ(cursor->GetParams()->FindParam("P"), param);
  EXPECT_EQ(HandlerTag(*cursor), "h");
  EXPECT_TRUE(raw->ParamHandlers().IsEmpty());

  const long live = LiveSqlObjectCount();
  auto back = ToSelect(std::move(cursor));
  EXPECT_EQ(back.get(), raw);
  EXPECT_EQ(back->GetParams()->FindParam("P"), param);
  EXPECT_EQ(HandlerTag(*back), "h");
  // The cursor and its emptied parameter list go; the SELECT gets a new list.
  EXPECT_EQ(LiveSqlObjectCount(), live - 1);
}

TEST(Select, CopyFormsLeaveTheSourceAlone) {
  auto select = SelectWithParam();
  // With true the cursor gets a copy of the SELECT, so the source keeps its parameter and its
  // handler "h", and the cursor's handler is the clone "h'".
  auto cursor = select->ToCursorSpecification(true);
  EXPECT_NE(cursor->GetSelect(), select.get());
  EXPECT_TRUE(select->GetParams()->IsExistParam("P"));
  EXPECT_TRUE(cursor->GetParams()->IsExistParam("p"));
  EXPECT_EQ(HandlerTag(*cursor), "h'");
  EXPECT_EQ(HandlerTag(*select), "h");

  auto copy = cursor->ToSelect(true);
  EXPECT_TRUE(copy->GetParams()->IsExistParam("P"));
  EXPECT_TRUE(cursor->GetParams()->IsExistParam("P"));
  // The handler was cloned once on the way to the cursor and once on the way back.
  EXPECT_EQ(HandlerTag(*copy), "h''");
  EXPECT_EQ(GetRequestFullTableName(copy.get()), "S.T");

  auto request = CloneRequest(select.get());
  EXPECT_EQ(HandlerTag(*request), "h'");
  // Equality holds although the handler tags are "h'" and "h", so handler tags do not take part in
  // the comparison.
  EXPECT_TRUE(SqlObjectsEqual(request.get(), select.get()));
}

TEST(Select, InTreeSelectMovesOutOfItsParent) {
  TScalar scalar;
  scalar.set_Select(SelectWithParam());
  // With false the SELECT itself is moved: it leaves its parent, and the scalar then reports no
  // SELECT.
  auto cursor = scalar.get_Select()->ToCursorSpecification(false);
  EXPECT_EQ(scalar.get_Select(), nullptr);
  EXPECT_TRUE(cursor->GetParams()->IsExistParam("P"));
  EXPECT_THROW(cursor->ToSelect(false), core::EContractFailed);  // a root: use ToSelect(unique_ptr)
}

TEST(DataChange, ReturningIntoAndUpdateSet) {
  TSqlQueryUpdate update;
  // The first read creates the tuple and later reads return the same one, so this pointer can be
  // used to watch what AddReturning does.
  TTupleExpressions* returning = update.get_Returning();
  EXPECT_EQ(update.get_Returning(), returning);
  EXPECT_EQ(returning->get_Id(), "RETURNING");
  update.AddReturning(std::make_unique<TQualifiedField>("", "A"));
  EXPECT_EQ(returning->get_ItemCount(), 1);
  update.set_IntoVariables("v1,v2");
  // The names are given with commas but read back one to a line, with a line end after the last
  // one too.
  EXPECT_EQ(update.get_IntoVariables(), "v1\nv2\n");

  update.Set(std::make_unique<TQualifiedField>("", "A"), std::make_unique<TValueConst>(Variant(1), "INTEGER"));
  auto assignments = update.get_Assignments()->GetEnumerator();
  // The next line dereferences the first element, so the test must stop here if there is none.
  ASSERT_EQ(assignments.size(), 1u);
  TDMLFieldAssignment* assignment = *assignments.begin();
  // Both parts of the assignment are child nodes, told apart by their ids.
  EXPECT_EQ(assignment->get_Field()->get_Id(), "FIELD");
  EXPECT_EQ(assignment->get_Expr()->get_Id(), "EXPR");
  // Each refused Set below receives one real node along with the null; that node has to be freed
  // as well, so the count must not rise.
  const long live = LiveSqlObjectCount();
  EXPECT_EQ(MessageOf<core::EContractFailed>([&] { update.Set(nullptr, TValueConst::CreateNull("STRING")); }),
            "Не задано поле для запроса Update");
  EXPECT_EQ(MessageOf<core::EContractFailed>([&] { update.Set(std::make_unique<TQualifiedField>("", "A"), nullptr); }),
            "Не задано выражение для поля в запросе Update");
  EXPECT_EQ(LiveSqlObjectCount(), live);
}

TEST(TransactionCommand, SavePointCommandsNeedAName) {
  EXPECT_EQ(MessageOf<core::EContractFailed>(
                [] { CheckTransactionCommand(CreateTransactionCommand(tcRollBackTo, "").get()); }),
            "Для команд (tcSetSavePoint,tcRollBackTo,tcRemoveSavePoint) необходимо указывать имя точки "
            "сохранения");
  // An empty name is fine for tcCommit, which refers to no savepoint; tcSetSavePoint passes once
  // it has one.
  EXPECT_NO_THROW(CheckTransactionCommand(CreateTransactionCommand(tcCommit, "").get()));
  EXPECT_NO_THROW(CheckTransactionCommand(CreateTransactionCommand(tcSetSavePoint, "sp").get()));
}

TEST(Clauses, OrderUnionsAndWith) {
  TOrderBy order;
  order.AddOrder(std::make_unique<TQualifiedField>("", "A"), odAsc, noNone, false);
  order.AddOrder(std::make_unique<TQualifiedField>("", "B"), odAsc, noNone, false);
  // The last argument puts the item at the front: A and B were appended, so the order becomes C,
  // A, B.
  order.AddOrder(std::make_unique<TQualifiedField>("", "C"), odDesc, noNullsLast, true);
  auto* first = static_cast<TOrderByItem*>(order.get_FirstSubItem());
  EXPECT_EQ(static_cast<TQualifiedField*>(first->get_Expr())->get_FieldName(), "C");
  EXPECT_EQ(first->get_Direction(), odDesc);
  EXPECT_EQ(first->get_NullOrdering(), noNullsLast);

  TUnionsContainer unions;
  EXPECT_EQ(unions.Add(std::make_unique<TSelect>(), utMinus)->get_UnionType(), utMinus);
  // An item made without a type is a UNION ALL.
  EXPECT_EQ(TUnionItem().get_UnionType(), utUnionAll);

  TCTEsContainer with;
  auto* cte = with.NewChild<TCommonTableExpression>()->SetAlias("Cte")->SetColumns({"Col"});
  TCommonTableExpression* found = nullptr;
  // The alias of a common table expression is found whatever its case, but its column names must
  // match exactly: "cTE" finds "Cte", while "col" does not match "Col".
  EXPECT_TRUE(with.TryFindCTE("cTE", found));
  EXPECT_EQ(found, cte);
  EXPECT_TRUE(cte->IsContainsColumn("Col"));
  EXPECT_FALSE(cte->IsContainsColumn("col"));
  // A missing SELECT is a broken contract here, whereas a scalar returns null for it.
  EXPECT_THROW(cte->get_Select(), core::EContractFailed);

  TCTECycleClause cycle;
  cycle.set_MarkerCycleColumn("  m ");
  // Set replaces the marker column and keeps the blanks as given, while set_ColumnPath trims its
  // value.
  cycle.Set(" m2 ");
  EXPECT_EQ(cycle.get_MarkerCycleColumn(), " m2 ");
  cycle.set_ColumnPath(" p ");
  EXPECT_EQ(cycle.get_ColumnPath(), "p");

  TSelectedColumnsContainer columns;
  columns.AddColumn(std::make_unique<TQualifiedField>("", "A"), "Колонка");
  TSelectedColumn* column = nullptr;
  // Case is ignored for Cyrillic letters too.
  EXPECT_TRUE(columns.TryGetColumnByAlias("КОЛОНКА", column));
  // The empty alias matches no column, unlike the empty name in a FROM container.
  EXPECT_FALSE(columns.TryGetColumnByAlias("", column));
  EXPECT_EQ(MessageOf<core::EWException>([&] { columns.GetColumnByAlias("x"); }), "Колонка \"x\" не найдена");
}
