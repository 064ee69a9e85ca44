// The SELECT builder and its parts: selected columns, FROM items and joins, set
// operations, WITH items and their CYCLE clause.
#include "fluent/fluent_builders.h"

#include "core/casefold.h"
#include "core/format.h"
#include "dataschema/qualifiedname.h"

namespace stmtree {

// ---- selected column ----------------------------------------------------------------------------

TSelectedColumnBuilder::TSelectedColumnBuilder(IColumnExpressionPtr expr, std::string alias)
    : alias_(std::move(alias)), expr_(std::move(expr)) {
  // Column skips null expressions before it gets here, so this contract catches code that creates
  // the builder directly. It tests the member because the parameter has been moved from.
  SqlContract(expr_ != nullptr, "Column: Не задано выражение для колонки");
}

std::unique_ptr<TSqlObject> TSelectedColumnBuilder::DoBuildSqlObject() {
  auto column = std::make_unique<TSelectedColumn>(alias_);
  column->set_ColExpr(BuildAs<TColumnExpression>(expr_));
  return column;
}

// ---- FROM items ---------------------------------------------------------------------------------

IFromClauseItemPtr TFromClauseItemBuilder_Common::SetRawAlias(bool value) {
  raw_ = value;
  return SelfRef<IFromClauseItem>(this);
}

// A stored name text longer than the alias means that a table name was given, and it wins.
// Otherwise the question passes to the subquery, which asks its own first FROM item, so nested
// subqueries are followed down to a real table. With neither source there is no name and the call
// throws.
std::string TFromClauseItemBuilder_Common::GetTableName() {
  if (names_.size() > aliasLength_) return Table();
  if (select_) return select_->GetTableName();
  throw core::EWException(
      "Не удается получить имя таблицы из элемента раздела FROM - не заданы ни имя таблицы, ни подзапрос");
}

std::unique_ptr<TSqlObject> TFromClauseItemBuilder_Common::DoBuildSqlObject() {
  auto item = std::make_unique<TFromClauseItem>();
  auto tableExpr = std::make_unique<TTableExpression>(Alias());
  if (select_) {
    auto select = BuildAs<TSelect>(select_);
    // The alias is mandatory for a subquery only; a plain table may go without one.
    if (aliasLength_ == 0) throw core::EWException("Подзапросу в разделе FROM должен быть назначен алиас!");
    auto source = std::make_unique<TSource_Query>();
    source->set_Select(std::move(select));
    tableExpr->set_Source(std::move(source));
  } else {
    // With no subquery set, GetTableName returns the table or throws, so an item that has neither
    // source cannot be built.
    tableExpr->set_Source(std::make_unique<TSource_Table>(GetTableName()));
  }
  item->set_TableExpr(std::move(tableExpr));
  if (IsJoin()) {
    auto join = std::make_unique<TJoin>(static_cast<TJoinType>(joinType_));
    // A join that never received On is still built, with no condition inside the join node.
    if (on_) join->InsertItem(BuildAs<TPredicate>(on_));
    item->set_Join(std::move(join));
  }
  item->set_IsRaw(raw_);
  return item;
}

// Finishes a join and hands back the select, so the chain can go on with further clauses. The
// select owns this item through its FROM list, so the item refers back weakly; a strong pointer
// would form a cycle and neither would be freed. The price is that the caller must keep the select
// alive until On is called. Both checks come before the assignment, so a failed call leaves the
// condition as it was.
ISelectPtr TFromClauseItemBuilder::On(IPredicatePtr predicate) {
  if (!isJoin_)
    throw core::EWException(core::Format("Источник записей %s не объявлен как слияние",
                                         {dataschema::FormQualifiedNameString(Table(), Alias(), "")}));
  ISelectPtr owner = owner_.lock();
  SqlContract(owner != nullptr, "Слияние завершается (On) после освобождения своего запроса");
  on_ = std::move(predicate);
  return owner;
}

// A standalone item has no select to return to, so it returns itself; the caller then passes it to
// From or Join.
IFromClauseItemPtr TFromClauseItemStandaloneBuilder::On(IPredicatePtr predicate) {
  on_ = std::move(predicate);
  return SelfRef<IFromClauseItem>(this);
}

// Makes an item that is not a join. The join type only fills the parameter, and the empty owner
// does not matter because On throws on a non-join before it looks at the owner.
IFromClauseItemPtr FromItemBuilder(const std::string& table, ISelectPtr select, const std::string& alias) {
  return std::make_shared<TFromClauseItemBuilder>(table, std::move(select), alias, false, jtLeft,
                                                  std::weak_ptr<ISelect>());
}

// ---- set operations -------------------------------------------------------------------------------

TUnionItemBuilder::TUnionItemBuilder(TUnionType kind, ISelectPtr select) : kind_(kind), select_(std::move(select)) {
  // Refuses a null query at once, so UnionEx with a null select fails at that call and not during
  // the build.
  core::Contract(select_ != nullptr);
}

std::unique_ptr<TSqlObject> TUnionItemBuilder::DoBuildSqlObject() {
  auto item = std::make_unique<TUnionItem>(kind_);
  item->set_Select(BuildAs<TSelect>(select_));
  return item;
}

// ---- WITH items -------------------------------------------------------------------------------------

ICTECycleClausePtr TCTECycleClauseBuilder::Set(const std::string& v) {
  // The setters of this clause only store the text. Trimming and checking wait for the build, so
  // they can be called in any order and the last value wins.
  marker_ = v;
  return SelfRef<ICTECycleClause>(this);
}

ICTECycleClausePtr TCTECycleClauseBuilder::To(const std::string& v) {
  value_ = v;
  return SelfRef<ICTECycleClause>(this);
}

ICTECycleClausePtr TCTECycleClauseBuilder::Default(const std::string& v) {
  default_ = v;
  return SelfRef<ICTECycleClause>(this);
}

ICTECycleClausePtr TCTECycleClauseBuilder::Using(const std::string& v) {
  path_ = v;
  return SelfRef<ICTECycleClause>(this);
}

// Trims the builder's own fields in place and then checks them, so a name made of blanks counts as
// empty. Building again is harmless because trimming trimmed text changes nothing. At least one
// column is required, and the marker, its value and its default must all be present.
std::unique_ptr<TSqlObject> TCTECycleClauseBuilder::DoBuildSqlObject() {
  core::Contract(!columns_.empty());
  for (auto& column : columns_) {
    column = FluentTrim(column);
    core::Contract(!column.empty());
  }
  marker_ = FluentTrim(marker_);
  value_ = FluentTrim(value_);
  default_ = FluentTrim(default_);
  core::Contract(!marker_.empty() && !value_.empty() && !default_.empty());
  // The value marks rows that close a cycle and the default marks the rest, so equal texts would
  // make them indistinguishable. The comparison follows the trimming: " Y" and "Y" count as equal.
  core::Contract(!core::SameText(value_, default_));
  // The path is the one part that is not checked, so it may stay empty and is passed on that way.
  path_ = FluentTrim(path_);
  auto node = std::make_unique<TCTECycleClause>();
  node->SetColumns(columns_)->Set(marker_)->To(value_)->Default(default_)->Using(path_);
  return node;
}

// Completes the WITH item and returns the select it was started from. The owner is held weakly for
// the same reason as in a join, so it must still be alive. The body is required, while a null
// cycle means no CYCLE clause. Nothing is stored until the checks have passed.
ISelectPtr TCommonTableExpressionBuilder::As(ISelectPtr body, ICTECycleClausePtr cycle) {
  core::Contract(body != nullptr);
  ISelectPtr owner = owner_.lock();
  SqlContract(owner != nullptr, "Элемент WITH завершается (As) после освобождения своего запроса");
  body_ = std::move(body);
  cycle_ = std::move(cycle);
  return owner;
}

std::unique_ptr<TSqlObject> TCommonTableExpressionBuilder::DoBuildSqlObject() {
  auto node = std::make_unique<TCommonTableExpression>();
  // The body is null as long as As has not been called; the node then gets no SELECT child.
  if (body_) node->InsertItem(BuildAs<TSelect>(body_));
  node->SetColumns(columns_)->SetAlias(name_);
  if (cycle_) node->InsertItem(BuildAs<TCTECycleClause>(cycle_));
  return node;
}

// ---- SELECT -----------------------------------------------------------------------------------------

std::string TSelectBuilder::GetTableName() {
  // The first FROM item counts as the main table, so the order of From and join calls matters to
  // callers of this method.
  SqlContract(!from_.empty(), "Не удается получить имя основной таблицы из запроса - не заполнен раздел FROM");
  return from_.front()->GetTableName();
}

ISelectPtr TSelectBuilder::Params(IQueryParamsPtr params) {
  SetQueryParams(std::move(params));
  return SelfRef<ISelect>(this);
}

ISelectPtr TSelectBuilder::Distinct(bool value) {
  distinct_ = value;
  return SelfRef<ISelect>(this);
}

// A null expression adds no column and raises no error.
ISelectPtr TSelectBuilder::Column(IColumnExpressionPtr expr, const std::string& alias) {
  if (expr) AppendTo(columns_, std::make_shared<TSelectedColumnBuilder>(std::move(expr), alias));
  return SelfRef<ISelect>(this);
}

ISelectPtr TSelectBuilder::Columns(const std::vector<ISelectedColumnPtr>& columns) {
  for (const auto& c : columns)
    if (c) AppendTo(columns_, c);
  return SelfRef<ISelect>(this);
}

// Adds one column per name, all qualified with the same alias and without an alias of their own:
// Columns("o", {"id", "sum"}) selects o.id and o.sum.
ISelectPtr TSelectBuilder::Columns(const std::string& alias, const TStringArray& fieldNames) {
  for (const auto& name : fieldNames)
    AppendTo(columns_, std::make_shared<TSelectedColumnBuilder>(std::make_shared<TQualifiedFieldBuilder>(alias, name),
                                                                std::string()));
  return SelfRef<ISelect>(this);
}

// Works like Columns with names, but wraps each name in TQualifiedRFieldBuilder.
ISelectPtr TSelectBuilder::ColumnsR(const std::string& alias, const TStringArray& fieldNames) {
  for (const auto& name : fieldNames)
    AppendTo(columns_, std::make_shared<TSelectedColumnBuilder>(std::make_shared<TQualifiedRFieldBuilder>(alias, name),
                                                                std::string()));
  return SelfRef<ISelect>(this);
}

// Every From and join call ends here. Items are compared by pointer, not by name: passing the same
// item object twice fails, while a self-join such as From("emp", "a") and LeftJoin("emp", "b") is
// fine because each call creates its own item.
void TSelectBuilder::AddFromItem(IFromClauseItemPtr item) {
  if (!item) return;
  for (const auto& known : from_)
    SqlContract(known != item, "Повторяющиеся ссылки на источники записей в разделе From");
  AppendTo(from_, std::move(item));
}

ISelectPtr TSelectBuilder::From(const std::string& table, const std::string& alias) {
  AddFromItem(FromItemBuilder(table, nullptr, alias));
  return SelfRef<ISelect>(this);
}

// The test for null keeps FROM unchanged. Without it an item with neither table nor query would be
// added and would throw at build.
ISelectPtr TSelectBuilder::From(ISelectPtr subSelect, const std::string& alias) {
  if (subSelect) AddFromItem(FromItemBuilder(std::string(), std::move(subSelect), alias));
  return SelfRef<ISelect>(this);
}

ISelectPtr TSelectBuilder::From(IFromClauseItemPtr item) {
  AddFromItem(std::move(item));
  return SelfRef<ISelect>(this);
}

// Does the same as From with an item; whether the item is a join is decided by the item itself,
// not by this call.
ISelectPtr TSelectBuilder::Join(IFromClauseItemPtr item) {
  AddFromItem(std::move(item));
  return SelfRef<ISelect>(this);
}

// Puts the item into FROM before the caller gets it, so the join is part of the query even if On
// is never called. It returns the join instead of the select; On leads back to the select. The
// owner is passed as a weak pointer because this select will hold the item.
IJoinPtr TSelectBuilder::AddJoin(const std::string& table, ISelectPtr subSelect, const std::string& alias,
                                 TJoinType type) {
  auto join = std::make_shared<TFromClauseItemBuilder>(table, std::move(subSelect), alias, true, type,
                                                       std::weak_ptr<ISelect>(SelfRef<ISelect>(this)));
  AddFromItem(join);
  return join;
}

IJoinPtr TSelectBuilder::LeftJoin(const std::string& table, const std::string& alias) {
  return AddJoin(table, nullptr, alias, jtLeft);
}
IJoinPtr TSelectBuilder::LeftJoin(ISelectPtr subSelect, const std::string& alias) {
  // The empty table name makes the item use the subquery as its source; the other joins on a
  // subquery do the same.
  return AddJoin(std::string(), std::move(subSelect), alias, jtLeft);
}
IJoinPtr TSelectBuilder::RightJoin(const std::string& table, const std::string& alias) {
  return AddJoin(table, nullptr, alias, jtRight);
}
IJoinPtr TSelectBuilder::RightJoin(ISelectPtr subSelect, const std::string& alias) {
  return AddJoin(std::string(), std::move(subSelect), alias, jtRight);
}
IJoinPtr TSelectBuilder::InnerJoin(const std::string& table, const std::string& alias) {
  return AddJoin(table, nullptr, alias, jtInner);
}
IJoinPtr TSelectBuilder::InnerJoin(ISelectPtr subSelect, const std::string& alias) {
  return AddJoin(std::string(), std::move(subSelect), alias, jtInner);
}
IJoinPtr TSelectBuilder::FullOuterJoin(const std::string& table, const std::string& alias) {
  return AddJoin(table, nullptr, alias, jtFullOuter);
}
IJoinPtr TSelectBuilder::FullOuterJoin(ISelectPtr subSelect, const std::string& alias) {
  return AddJoin(std::string(), std::move(subSelect), alias, jtFullOuter);
}

// Where and Having store a group, so other predicates are wrapped here. The library's own group is
// recognised first and returned through a pointer that shares ownership with the predicate but
// points at its IConditions part. Another implementation of IConditions is found by the dynamic
// cast. Anything else becomes the only member of an AND group.
IConditionsPtr TSelectBuilder::AsConditions(IPredicatePtr predicate) {
  if (auto* own = ExactBuilder<TConditionsBuilder>(predicate.get()))
    return IConditionsPtr(predicate, static_cast<IConditions*>(own));
  if (auto conditions = std::dynamic_pointer_cast<IConditions>(predicate)) return conditions;
  return ConditionsBuilder(boAnd, {predicate});
}

// Replaces the earlier condition and does not add to it: after Where(a) and Where(b) only b
// remains. Having works the same way.
ISelectPtr TSelectBuilder::Where(IPredicatePtr predicate) {
  where_ = AsConditions(std::move(predicate));
  return SelfRef<ISelect>(this);
}

ISelectPtr TSelectBuilder::Having(IPredicatePtr predicate) {
  having_ = AsConditions(std::move(predicate));
  return SelfRef<ISelect>(this);
}

// Returns the new WITH item, not the select; calling As on it supplies the body and returns here.
// The item is already in the list by then, so WITH items keep the order of the With calls.
ICommonTableExpressionPtr TSelectBuilder::With(const std::string& name, const TStringArray& columns) {
  auto item =
      std::make_shared<TCommonTableExpressionBuilder>(std::weak_ptr<ISelect>(SelfRef<ISelect>(this)), name, columns);
  AppendTo(with_, item);
  return item;
}

ISelectPtr TSelectBuilder::GroupBy(IColumnExpressionPtr expr) {
  if (expr) AppendTo(groupBy_, std::move(expr));
  return SelfRef<ISelect>(this);
}

ISelectPtr TSelectBuilder::GroupBy(const TColumnExpressionArray& exprs) {
  for (const auto& e : exprs)
    if (e) AppendTo(groupBy_, e);
  return SelfRef<ISelect>(this);
}

// Splits the text into alias and name, so "o.id" groups by field id of alias o.
ISelectPtr TSelectBuilder::GroupBy(const std::string& qualifiedName) {
  dataschema::TQualifiedName qname = dataschema::StringToQualifiedName(qualifiedName);
  return GroupBy(std::make_shared<TQualifiedFieldBuilder>(qname.Alias, qname.Name));
}

ISelectPtr TSelectBuilder::UnionEx(TUnionType kind, ISelectPtr select) {
  AppendTo(unions_, std::make_shared<TUnionItemBuilder>(kind, std::move(select)));
  return SelfRef<ISelect>(this);
}

ISelectPtr TSelectBuilder::SetRawTableAliases(bool value) {
  rawTableAliases_ = value;
  return SelfRef<ISelect>(this);
}

std::unique_ptr<TSqlQuery> TSelectBuilder::DoCreateQueryInstance() { return std::make_unique<TSelect>(); }

// The cast relies on DoCreateQueryInstance, which makes a TSelect. A container is created only for
// a part that has items, so unused clauses leave no empty nodes behind.
void TSelectBuilder::DoConstructQuery(TSqlQuery& node) {
  auto& select = static_cast<TSelect&>(node);
  select.set_Distinct(distinct_);
  select.set_IsRawTableAliases(rawTableAliases_);
  if (!columns_.empty()) {
    TSelectedColumnsContainer* columns = select.NewColumns();
    for (const auto& c : columns_) columns->InsertItem(BuildAs<TSelectedColumn>(c));
  }
  if (!from_.empty()) {
    TFromContainer* from = select.NewFrom();
    for (const auto& item : from_) from->InsertItem(BuildAs<TFromClauseItem>(item));
  }
  if (where_) {
    auto where = BuildAs<TPredicate>(where_);
    // Only looks at the type of the node; where still owns it at this point.
    auto* conditions = SqlCast<TConditions>(where.get());
    if (conditions && conditions->get_ItemCount() == 0) {
      where.reset();
    } else if (conditions) {
      where.release();
      // Both pointers refer to the same object, so where has to give up ownership before the new
      // unique_ptr takes it; otherwise the node would be deleted twice.
      select.SetWhere(std::unique_ptr<TConditions>(conditions));
    } else {
      // SetWhere accepts only a group, so a single predicate is wrapped in an AND group of one,
      // which does not change its meaning.
      auto wrapper = std::make_unique<TConditions>(boAnd, false, std::string());
      wrapper->InsertItem(std::move(where));
      select.SetWhere(std::move(wrapper));
    }
  }
  // HAVING lives in the GROUP BY node: without a grouping expression it would be lost.
  SqlContract(!having_ || !groupBy_.empty(), "Условие HAVING задано без выражений GROUP BY");
  if (!groupBy_.empty()) {
    TGroupBy* groupBy = select.NewGroupBy();
    TTupleExpressions* tuple = groupBy->get_TupleItems();
    for (const auto& e : groupBy_) tuple->InsertItem(BuildAs<TColumnExpression>(e));
    // AsConditions has already turned the condition into a group, so it can be built directly as
    // TConditions. It follows the grouping expressions, which were placed in the tuple above.
    if (having_) groupBy->InsertItem(BuildAs<TConditions>(having_));
  }
  if (!unions_.empty()) {
    TUnionsContainer* unions = select.NewUnions();
    for (const auto& u : unions_) unions->InsertItem(BuildAs<TUnionItem>(u));
  }
  if (!with_.empty()) {
    TCTEsContainer* with = select.NewWith();
    for (const auto& w : with_) with->InsertItem(BuildAs<TCommonTableExpression>(w));
  }
}

}  // namespace stmtree
