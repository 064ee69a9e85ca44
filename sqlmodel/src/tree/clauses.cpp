/*
 * Models the clauses of an SQL statement as tree nodes: select list, GROUP BY with HAVING, ORDER
 * BY, set operations, WITH entries and DML assignments. A node keeps its parts as child objects
 * and its plain settings as fields; getters look a child up by class or by id, and setters replace
 * it. The DoValidate overrides name the child classes a node takes and pass other classes on to
 * the base class. Plain fields are not children, so DoCopyPropertiesToClone and
 * DoCollectProperties list them by hand after calling the base, and a new field has to be added to
 * both.
 */
#include "sqlmodel/clauses.h"

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/strutils.h"
#include "sqlmodel/statements.h"

namespace stmtree {

STMTREE_DEFINE_CLASS(TSelectedColumnsContainer, TSqlObject)
STMTREE_DEFINE_CLASS(TSelectedColumn, TSqlObject)
STMTREE_DEFINE_CLASS(TGroupBy, TSqlObject)
STMTREE_DEFINE_CLASS(TOrderBy, TSqlObject)
STMTREE_DEFINE_CLASS(TOrderByItem, TSqlObject)
STMTREE_DEFINE_CLASS(TUnionsContainer, TSqlObject)
STMTREE_DEFINE_CLASS(TUnionItem, TSqlObject)
STMTREE_DEFINE_CLASS(TCTEsContainer, TSqlObject)
STMTREE_DEFINE_CLASS(TCommonTableExpression, TSqlObject)
STMTREE_DEFINE_CLASS(TCTECycleClause, TSqlObject)
STMTREE_DEFINE_CLASS(TDMLFieldsAssignments, TSqlObject)
STMTREE_DEFINE_CLASS(TDMLFieldAssignment, TSqlObject)

namespace {

// Ends each item with a newline instead of putting separators between items: {"a", "b"} gives
// "a\nb\n". An empty list therefore gives "", while a list holding one empty name gives "\n", so
// the two stay distinct.
std::string JoinList(const std::vector<std::string>& items) {
  std::string r;
  for (const auto& i : items) r += i + "\n";
  return r;
}

}  // namespace

// ---- select list -------------------------------------------------------------------

TSelectedColumn* TSelectedColumnsContainer::get_Columns(int index) const {
  // The child list does not exist until something has been inserted, so an empty select list is
  // reported here before the pointer is used.
  SqlContract(Items() != nullptr, "Список колонок пуст");
  return SqlCast<TSelectedColumn>(Items()->ItemByIndex(index));
}

// Scans the columns in list order and returns the first whose alias matches under core::SameText.
// On failure column is null, so a caller never sees a stale pointer.
bool TSelectedColumnsContainer::TryGetColumnByAlias(const std::string& alias, TSelectedColumn*& column) const {
  column = nullptr;
  // Columns without an alias carry an empty string; without this test an empty request would match
  // the first of them.
  if (alias.empty()) return false;
  for (TSelectedColumn* c : GetEnumerator())
    if (core::SameText(c->get_Alias(), alias)) {
      column = c;
      return true;
    }
  return false;
}

// Runs the same search as TryGetColumnByAlias and drops the found column, so both agree on what
// counts as a match.
bool TSelectedColumnsContainer::IsExistsColumn(const std::string& alias) const {
  TSelectedColumn* c = nullptr;
  return TryGetColumnByAlias(alias, c);
}

// Throwing form of TryGetColumnByAlias: a missing or empty alias raises EWException with the alias
// in its text, so the result is never null.
TSelectedColumn* TSelectedColumnsContainer::GetColumnByAlias(const std::string& alias) const {
  TSelectedColumn* c = nullptr;
  if (!TryGetColumnByAlias(alias, c)) throw core::EWException(core::Format("Колонка \"%s\" не найдена", {alias}));
  return c;
}

// Takes ownership of a ready column and returns the container, which lets calls be chained.
TSelectedColumnsContainer* TSelectedColumnsContainer::AddColumn(std::unique_ptr<TSelectedColumn>&& column) {
  InsertItem(std::move(column));
  return this;
}

TSelectedColumnsContainer* TSelectedColumnsContainer::AddColumn(std::unique_ptr<TColumnExpression> expr,
                                                                const std::string& alias) {
  // A null expression is skipped before NewChild runs; otherwise a column with an alias but no
  // expression would stay in the list.
  if (!expr) return this;
  NewChild<TSelectedColumn>(alias)->set_ColExpr(std::move(expr));
  return this;
}

// Accepts select-list columns at once and leaves the verdict on other classes to the base, the
// pattern that the other DoValidateClassOfChild overrides here follow.
void TSelectedColumnsContainer::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TSelectedColumn::ClassInfo)) return;
  TSqlObject::DoValidateClassOfChild(child);
}

void TSelectedColumn::set_ColExpr(std::unique_ptr<TColumnExpression>&& expr) {
  ReplaceFirst<TColumnExpression>(std::move(expr));
}

void TSelectedColumn::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TSqlObject::DoCopyPropertiesToClone(clone);
  // The cast is unchecked and relies on the clone being of the same class as this object. The
  // expression is a child node, so only the alias is copied here.
  static_cast<TSelectedColumn*>(clone)->alias_ = alias_;
}

void TSelectedColumn::DoCollectProperties(TSqlPropertyList& props) const {
  TSqlObject::DoCollectProperties(props);
  props.emplace_back("Alias", alias_);
}

void TSelectedColumn::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TColumnExpression::ClassInfo)) return;
  TSqlObject::DoValidateClassOfChild(child);
}

// A column has one expression. CheckSingleChild deals with the child if it is a TColumnExpression;
// other classes fall through to the base check.
void TSelectedColumn::DoValidateInsertingPossibility(const TSqlObject* child) const {
  if (CheckSingleChild(child, TColumnExpression::ClassInfo)) return;
  TSqlObject::DoValidateInsertingPossibility(child);
}

// ---- GROUP BY ----------------------------------------------------------------------

TTupleExpressions* TGroupBy::get_TupleItems() {
  // The tuple list is created on first access, so calling this getter on a GROUP BY without one
  // changes the tree.
  if (auto* t = FindFirst<TTupleExpressions>()) return t;
  return NewChild<TTupleExpressions>();
}

TGroupBy* TGroupBy::AddGroup(std::unique_ptr<TColumnExpression>&& expr) {
  // The local takes ownership at once, so the caller's pointer is empty afterwards. With a null
  // expression get_TupleItems is not called, and no empty tuple list is created as a side effect.
  std::unique_ptr<TColumnExpression> held = std::move(expr);
  if (held) get_TupleItems()->InsertItem(std::move(held));
  return this;
}

// HAVING has no field of its own: it is the first TConditions child, and having is set to null
// when there is none.
bool TGroupBy::TryGetHaving(TConditions*& having) const {
  having = FindFirst<TConditions>();
  return having != nullptr;
}

TConditions* TGroupBy::GetHaving() const {
  TConditions* h = nullptr;
  // The search runs inside the contract's condition and fills h, so the return below is reached
  // with a non-null pointer.
  SqlContract(TryGetHaving(h), "В разделе GROUP BY отсутствует HAVING");
  return h;
}

TConditions* TGroupBy::NewHaving() {
  TConditions* h = nullptr;
  // Returns the existing HAVING if there is one, so repeated calls add to the same conditions and
  // never create a second TConditions child.
  return TryGetHaving(h) ? h : NewChild<TConditions>();
}

void TGroupBy::SetHaving(std::unique_ptr<TConditions>&& having) { ReplaceFirst<TConditions>(std::move(having)); }

void TGroupBy::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TTupleExpressions::ClassInfo) || child->IsA(TConditions::ClassInfo)) return;
  TSqlObject::DoValidateClassOfChild(child);
}

void TGroupBy::DoValidateInsertingPossibility(const TSqlObject* child) const {
  // The grouping list and HAVING are each limited to one, and each is checked against its own
  // class, so having one does not block the other.
  if (CheckSingleChild(child, TTupleExpressions::ClassInfo) || CheckSingleChild(child, TConditions::ClassInfo)) return;
  TSqlObject::DoValidateInsertingPossibility(child);
}

// ---- ORDER BY ----------------------------------------------------------------------

TOrderBy* TOrderBy::AddOrder(std::unique_ptr<TColumnExpression> expr, TOrderDirection direction,
                             TOrder_NullOrdering nulls, bool first) {
  // Tested before the item is created, so a null expression leaves no ORDER BY item without an
  // expression.
  if (!expr) return this;
  auto* item = NewChild<TOrderByItem>(direction, nulls);
  item->set_Expr(std::move(expr));
  // The item is appended first and then moved to the front: with a, b in the list, adding c with
  // first set gives c, a, b. Items() exists here because NewChild has just inserted into it.
  if (first) Items()->SetFirst(item);
  return this;
}

TOrderBy* TOrderBy::AddOrder(std::unique_ptr<TOrderByItem>&& item, bool first) {
  TOrderByItem* added = InsertItem(std::move(item));
  // InsertItem may hand back null, so the reordering runs only for an item that was really added.
  if (added && first) Items()->SetFirst(added);
  return this;
}

void TOrderBy::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TOrderByItem::ClassInfo)) return;
  TSqlObject::DoValidateClassOfChild(child);
}

void TOrderByItem::set_Expr(std::unique_ptr<TColumnExpression>&& expr) {
  ReplaceFirst<TColumnExpression>(std::move(expr));
}

void TOrderByItem::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TSqlObject::DoCopyPropertiesToClone(clone);
  auto* c = static_cast<TOrderByItem*>(clone);
  // Direction and null ordering live in fields, not in child nodes; leaving one out here would
  // make a cloned ORDER BY sort differently from its source.
  c->direction_ = direction_;
  c->nullOrdering_ = nullOrdering_;
}

void TOrderByItem::DoCollectProperties(TSqlPropertyList& props) const {
  TSqlObject::DoCollectProperties(props);
  // Enums are listed as their integer values, so renumbering TOrderDirection or
  // TOrder_NullOrdering changes the collected properties.
  props.emplace_back("Direction", static_cast<int>(direction_));
  props.emplace_back("NullOrdering", static_cast<int>(nullOrdering_));
}

void TOrderByItem::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TColumnExpression::ClassInfo)) return;
  TSqlObject::DoValidateClassOfChild(child);
}

void TOrderByItem::DoValidateInsertingPossibility(const TSqlObject* child) const {
  if (CheckSingleChild(child, TColumnExpression::ClassInfo)) return;
  TSqlObject::DoValidateInsertingPossibility(child);
}

// ---- set operations ----------------------------------------------------------------

TUnionsContainer* TUnionsContainer::Add(std::unique_ptr<TUnionItem>&& item) {
  InsertItem(std::move(item));
  return this;
}

// Builds the item around the given SELECT and returns the item itself, whereas the other overload
// returns the container for chaining.
TUnionItem* TUnionsContainer::Add(std::unique_ptr<TSelect> select, TUnionType type) {
  auto* item = NewChild<TUnionItem>(type);
  item->set_Select(std::move(select));
  return item;
}

void TUnionsContainer::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TUnionItem::ClassInfo)) return;
  TSqlObject::DoValidateClassOfChild(child);
}

// Returns null when no SELECT has been set, unlike TCommonTableExpression::get_Select, which
// raises a contract failure.
TSelect* TUnionItem::get_Select() const { return FindFirst<TSelect>(); }

void TUnionItem::set_Select(std::unique_ptr<TSelect>&& select) { ReplaceFirst<TSelect>(std::move(select)); }

void TUnionItem::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TSqlObject::DoCopyPropertiesToClone(clone);
  // The kind of set operation is a field, so it is carried over here, while the SELECT is a child
  // node and not handled in this method.
  static_cast<TUnionItem*>(clone)->unionType_ = unionType_;
}

void TUnionItem::DoCollectProperties(TSqlPropertyList& props) const {
  TSqlObject::DoCollectProperties(props);
  props.emplace_back("UnionType", static_cast<int>(unionType_));
}

void TUnionItem::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TSelect::ClassInfo)) return;
  TSqlObject::DoValidateClassOfChild(child);
}

void TUnionItem::DoValidateInsertingPossibility(const TSqlObject* child) const {
  if (CheckSingleChild(child, TSelect::ClassInfo)) return;
  TSqlObject::DoValidateInsertingPossibility(child);
}

// ---- WITH --------------------------------------------------------------------------

bool TCTEsContainer::TryFindCTE(const std::string& name, TCommonTableExpression*& item) const {
  // Cleared first so that item is null whenever the result is false. Names are compared with
  // core::SameText, while FindCTE in the navigation code compares them with ==.
  item = nullptr;
  for (TCommonTableExpression* c : GetEnumerator())
    if (core::SameText(c->get_Alias(), name)) {
      item = c;
      return true;
    }
  return false;
}

void TCTEsContainer::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TCommonTableExpression::ClassInfo)) return;
  TSqlObject::DoValidateClassOfChild(child);
}

// Exact, case-sensitive comparison: with a column "ID" in the list, "id" is not found.
bool TCommonTableExpression::IsContainsColumn(const std::string& name) const {
  for (const auto& c : columns_)
    if (c == name) return true;
  return false;
}

// A WITH entry must have a query by the time it is read, so the result is never null; set_Select
// has to come first.
TSelect* TCommonTableExpression::get_Select() const {
  TSelect* s = FindFirst<TSelect>();
  SqlContract(s != nullptr, "Элемент WITH не содержит запроса");
  return s;
}

void TCommonTableExpression::set_Select(std::unique_ptr<TSelect>&& select) { ReplaceFirst<TSelect>(std::move(select)); }

void TCommonTableExpression::set_Cycle(std::unique_ptr<TCTECycleClause>&& cycle) {
  ReplaceFirst<TCTECycleClause>(std::move(cycle));
}

void TCommonTableExpression::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TSqlObject::DoCopyPropertiesToClone(clone);
  auto* c = static_cast<TCommonTableExpression*>(clone);
  c->alias_ = alias_;
  // The column names are copied as a whole vector, so later changes to the clone's list do not
  // reach the source.
  c->columns_ = columns_;
}

void TCommonTableExpression::DoCollectProperties(TSqlPropertyList& props) const {
  TSqlObject::DoCollectProperties(props);
  props.emplace_back("Alias", alias_);
  props.emplace_back("Columns", JoinList(columns_));
}

void TCommonTableExpression::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TSelect::ClassInfo) || child->IsA(TCTECycleClause::ClassInfo)) return;
  TSqlObject::DoValidateClassOfChild(child);
}

void TCommonTableExpression::DoValidateInsertingPossibility(const TSqlObject* child) const {
  // One query and one CYCLE clause are allowed side by side, each counted by its own class.
  if (CheckSingleChild(child, TSelect::ClassInfo) || CheckSingleChild(child, TCTECycleClause::ClassInfo)) return;
  TSqlObject::DoValidateInsertingPossibility(child);
}

// These four setters trim their input, so a value made only of blanks is stored as an empty string
// and blanks around a name make no difference when properties are compared.
void TCTECycleClause::set_MarkerCycleColumn(const std::string& v) { markerCycleColumn_ = core::Trim(v); }
void TCTECycleClause::set_MarkerCycleValue(const std::string& v) { markerCycleValue_ = core::Trim(v); }
void TCTECycleClause::set_MarkerCycleValueDefault(const std::string& v) { markerCycleValueDefault_ = core::Trim(v); }
void TCTECycleClause::set_ColumnPath(const std::string& v) { columnPath_ = core::Trim(v); }

void TCTECycleClause::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TSqlObject::DoCopyPropertiesToClone(clone);
  auto* c = static_cast<TCTECycleClause*>(clone);
  // Fields are assigned directly instead of through the setters, since the stored values have been
  // trimmed already.
  c->columns_ = columns_;
  c->markerCycleColumn_ = markerCycleColumn_;
  c->markerCycleValue_ = markerCycleValue_;
  c->markerCycleValueDefault_ = markerCycleValueDefault_;
  c->columnPath_ = columnPath_;
}

void TCTECycleClause::DoCollectProperties(TSqlPropertyList& props) const {
  TSqlObject::DoCollectProperties(props);
  props.emplace_back("Columns", JoinList(columns_));
  props.emplace_back("MarkerCycleColumn", markerCycleColumn_);
  props.emplace_back("MarkerCycleValue", markerCycleValue_);
  props.emplace_back("MarkerCycleValueDefault", markerCycleValueDefault_);
  props.emplace_back("ColumnPath", columnPath_);
}

// ---- assignments -------------------------------------------------------------------

TColumnExpression* TDMLFieldAssignment::get_Field() const { return ChildById<TColumnExpression>("FIELD"); }
// Both sides of an assignment are TColumnExpression children, so class alone cannot tell them
// apart; the ids "FIELD" and "EXPR" do, and the setters must use the same strings.
TColumnExpression* TDMLFieldAssignment::get_Expr() const { return ChildById<TColumnExpression>("EXPR"); }

// Looks up the current child first and hands it to do_Replace with the new one and the id, so that
// get_Field finds the new child afterwards.
void TDMLFieldAssignment::set_Field(std::unique_ptr<TColumnExpression>&& field) {
  do_Replace(get_Field(), std::move(field), "FIELD");
}

void TDMLFieldAssignment::set_Expr(std::unique_ptr<TColumnExpression>&& expr) {
  do_Replace(get_Expr(), std::move(expr), "EXPR");
}

void TDMLFieldAssignment::DoValidateClassOfChild(const TSqlObject* child) const {
  // Only the class is checked. There is no single-child check as in the other clauses, because an
  // assignment holds two children of this same class.
  if (child->IsA(TColumnExpression::ClassInfo)) return;
  TSqlObject::DoValidateClassOfChild(child);
}

void TDMLFieldsAssignments::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TDMLFieldAssignment::ClassInfo)) return;
  TSqlObject::DoValidateClassOfChild(child);
}

}  // namespace stmtree
