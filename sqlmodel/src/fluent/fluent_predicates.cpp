// Predicate builders: comparisons, BETWEEN, IN, LIKE, regular expressions, full-text
// search, IS NULL, EXISTS and AND/OR groups.
#include "fluent/fluent_builders.h"

#include "sqlmodel/writer.h"

namespace stmtree {

namespace {

// Gives true when no entry is false, so an empty list also passes. The constructors below feed it
// null checks: {true, false, true} stops at the second entry and returns false.
bool AllAssigned(std::initializer_list<bool> present) {
  for (bool p : present)
    if (!p) return false;
  return true;
}

// Shared by comparisons, BETWEEN and text searches. A null operand leaves its side of the node
// unset instead of failing, so builders that require both sides must check them beforehand, as
// most here do in their constructors.
void SetOperands(TPredicateComparison_Common& node, const IColumnExpressionPtr& left,
                 const IColumnExpressionPtr& right) {
  if (left) node.set_Left(BuildAs<TColumnExpression>(left));
  if (right) node.set_Right(BuildAs<TColumnExpression>(right));
}

// Keeps null as null. Wrapping a null select would give a non-null builder, and the null tests in
// SetOperands would no longer notice that the operand is missing.
IColumnExpressionPtr ScalarOf(ISelectPtr select) {
  if (!select) return nullptr;
  return std::make_shared<TScalarBuilder>(std::move(select));
}

}  // namespace

// ---- AND/OR groups --------------------------------------------------------------------------

IConditionsPtr TConditionsBuilder::AddCondition(IPredicatePtr predicate) {
  // Null predicates are dropped, so a caller can pass an optional condition without testing it
  // first.
  if (predicate) AppendTo(members_, std::move(predicate));
  return SelfRef<IConditions>(this);
}

IConditionsPtr TConditionsBuilder::AddConditions(const TPredicateArray& predicates) {
  for (const auto& p : predicates)
    if (p) AppendTo(members_, p);
  return SelfRef<IConditions>(this);
}

// Members are built in the order they were added, under one operator and one negation flag. A
// group without members still builds a node; the SELECT, UPDATE and DELETE builders test for that
// empty node and then leave WHERE out.
std::unique_ptr<TSqlObject> TConditionsBuilder::DoBuildSqlObject() {
  auto node = std::make_unique<TConditions>(op_, not_, std::string());
  for (const auto& member : members_) node->InsertItem(BuildAs<TPredicate>(member));
  return node;
}

// The result is a group even when the array is empty or holds only nulls, so callers get an empty
// group here and not a null pointer.
IConditionsPtr ConditionsBuilder(TBooleanOp op, const TPredicateArray& predicates) {
  auto builder = std::make_shared<TConditionsBuilder>(op);
  return builder->AddConditions(predicates);
}

// ---- comparisons ------------------------------------------------------------------------------

TPredicateComparisonBuilder::TPredicateComparisonBuilder(IColumnExpressionPtr left, IColumnExpressionPtr right,
                                                         TComparisonOperation op)
    : left_(std::move(left)), right_(std::move(right)), op_(op) {}

// The overloads that take a query wrap it in a scalar builder right away, so the build step
// handles column expressions only, whichever mix of operands was given.
TPredicateComparisonBuilder::TPredicateComparisonBuilder(IColumnExpressionPtr left, ISelectPtr right,
                                                         TComparisonOperation op)
    : left_(std::move(left)), right_(ScalarOf(std::move(right))), op_(op) {}

TPredicateComparisonBuilder::TPredicateComparisonBuilder(ISelectPtr left, IColumnExpressionPtr right,
                                                         TComparisonOperation op)
    : left_(ScalarOf(std::move(left))), right_(std::move(right)), op_(op) {}

TPredicateComparisonBuilder::TPredicateComparisonBuilder(ISelectPtr left, ISelectPtr right, TComparisonOperation op)
    : left_(ScalarOf(std::move(left))), right_(ScalarOf(std::move(right))), op_(op) {}

// Operands are not required here, unlike in the code comparison and BETWEEN: a null one simply
// stays unset in the node.
std::unique_ptr<TSqlObject> TPredicateComparisonBuilder::DoBuildSqlObject() {
  auto node = std::make_unique<TPredicateComparison>(op_, not_);
  SetOperands(*node, left_, right_);
  return node;
}

TPredicateForCodeComparisonBuilder::TPredicateForCodeComparisonBuilder(IQualifiedFieldPtr field,
                                                                       IColumnExpressionPtr codeValue,
                                                                       TComparisonCodeOperation op)
    : field_(std::move(field)), codeValue_(std::move(codeValue)), op_(op) {
  // The check reads the members because the parameters have already been moved from. Failing in
  // the constructor reports the error where the predicate is written, not later when the whole
  // statement is built.
  SqlContract(AllAssigned({field_ != nullptr, codeValue_ != nullptr}),
              "Для сравнения кодов должны быть заданы поле и значение кода");
}

std::unique_ptr<TSqlObject> TPredicateForCodeComparisonBuilder::DoBuildSqlObject() {
  auto node = std::make_unique<TPredicateForCodeComparison>(op_, not_);
  // The left side must build to a qualified field, not to an arbitrary column expression, which is
  // why this builder does not use SetOperands.
  node->set_Field(BuildAs<TQualifiedField>(field_));
  node->set_CodeValue(BuildAs<TColumnExpression>(codeValue_));
  return node;
}

TPredicateBetweenBuilder::TPredicateBetweenBuilder(IColumnExpressionPtr expr, IColumnExpressionPtr low,
                                                   IColumnExpressionPtr high)
    : expr_(std::move(expr)), low_(std::move(low)), high_(std::move(high)) {
  // All three parts are mandatory; one null among them fails the contract. As above, the
  // moved-from parameters can no longer be tested.
  SqlContract(AllAssigned({expr_ != nullptr, low_ != nullptr, high_ != nullptr}),
              "Для условия Between должны быть заданы: выражение, левая граница, правая граница");
}

std::unique_ptr<TSqlObject> TPredicateBetweenBuilder::DoBuildSqlObject() {
  auto node = std::make_unique<TPredicateBetween>(not_, std::string());
  if (expr_) node->set_Expr(BuildAs<TColumnExpression>(expr_));
  // The bounds travel in the Left and Right slots of the node, while the tested value has a slot
  // of its own. For x BETWEEN 1 AND 10, Expr is x, Left is 1 and Right is 10; swapping the
  // arguments would reverse the range.
  SetOperands(*node, low_, high_);
  return node;
}

// ---- IN -----------------------------------------------------------------------------------------

TPredicateInBuilder::TPredicateInBuilder(const TColumnExpressionArray& tuple) {
  // Items go through AddInTuple so that the null filter applies here too: {a, null, b} gives a
  // tuple of two.
  for (const auto& item : tuple) AddInTuple(item);
}

// Nulls vanish without an error, so a list made up only of nulls ends up empty and is reported
// when the predicate is built.
void TPredicateInBuilder::AddInTuple(IColumnExpressionPtr expr) {
  if (expr) AppendTo(tuple_, std::move(expr));
}

// In this form tuple_ is the list of values to the right of IN and expr_ is the tested expression.
// AddInTuple can still add values after construction, so the test for an empty list has to wait
// until the build.
std::unique_ptr<TSqlObject> TPredicateInTupleBuilder::DoBuildSqlObject() {
  // "x IN ()" is no valid SQL.
  if (tuple_.empty()) throw EStmtree("Пустой список значений в условии TPredicateInTuple");
  auto node = std::make_unique<TPredicateInTuple>(not_, std::string());
  if (expr_) node->set_Expr(BuildAs<TColumnExpression>(expr_));
  for (const auto& item : tuple_) node->TupleAdd(BuildAs<TColumnExpression>(item));
  return node;
}

// Here tuple_ is the left side of IN, as in (a, b) IN (SELECT ...), and the query supplies the
// values. An empty tuple would leave nothing to compare, so it is refused before a node is
// created.
std::unique_ptr<TSqlObject> TPredicateInQueryBuilder::DoBuildSqlObject() {
  if (tuple_.empty()) throw EStmtree("Пустой список значений в условии TPredicateInQuery");
  auto node = std::make_unique<TPredicateInQuery>(not_, std::string());
  if (select_) node->set_Select(BuildAs<TSelect>(select_));
  for (const auto& item : tuple_) node->TupleAdd(BuildAs<TColumnExpression>(item));
  return node;
}

// Only the query is checked at this point; whether the tuple has items is tested when the
// predicate is built.
IPredicatePtr TTupleBuilder::In(ISelectPtr select) {
  SqlContract(select != nullptr, "Для условия (<кортеж>) IN(<запрос>) не задан запрос");
  return std::make_shared<TPredicateInQueryBuilder>(items_, std::move(select));
}

// ---- EXISTS and IS NULL ------------------------------------------------------------------------

std::unique_ptr<TSqlObject> TPredicateExistsBuilder::DoBuildSqlObject() {
  auto node = std::make_unique<TPredicateExists>(not_, std::string());
  // NOT EXISTS has no node type of its own: the negation flag passed to the constructor above
  // makes the difference, as with the other predicates here.
  if (select_) node->set_Select(BuildAs<TSelect>(select_));
  return node;
}

std::unique_ptr<TSqlObject> TPredicateIsNullBuilder::DoBuildSqlObject() {
  auto node = std::make_unique<TPredicateIsNull>(not_, std::string());
  if (expr_) node->set_Expr(BuildAs<TColumnExpression>(expr_));
  node->set_IsRaw(raw_);
  return node;
}

// ---- text searches -----------------------------------------------------------------------------

void TPredicateTextSearchBuilder::FillOperands(TPredicateComparison_Common& node) {
  // The searched expression becomes Left and the pattern becomes Right. LIKE, regular expression
  // and full-text nodes are all filled through this method, so a change of sides here affects the
  // three of them.
  SetOperands(node, expr_, pattern_);
}

TPredicateLikeBuilder::TPredicateLikeBuilder(IColumnExpressionPtr expr, IColumnExpressionPtr pattern,
                                             std::string escape)
    : TPredicateTextSearchBuilder(std::move(expr), std::move(pattern)), escape_(std::move(escape)) {
  // Tests the base class members, which received the arguments in the initializer list.
  SqlContract(AllAssigned({expr_ != nullptr, pattern_ != nullptr}),
              "Для условия Like должны быть заданы: выражение, шаблон");
}

// Replaces an escape given to the constructor. The return type is the plain predicate, so no
// further call specific to LIKE can follow in the chain.
IPredicatePtr TPredicateLikeBuilder::Escape(const std::string& escape) {
  escape_ = escape;
  return SelfRef<IPredicate>(this);
}

std::unique_ptr<TSqlObject> TPredicateLikeBuilder::DoBuildSqlObject() {
  // The escape can come from the constructor or from Escape, so the check sits here, where the
  // final value is known. An empty string means no escape was given and skips the check.
  if (!escape_.empty()) CheckLikeEscape(escape_);
  auto node = std::make_unique<TPredicateLike>(escape_, not_);
  FillOperands(*node);
  return node;
}

TPredicateRegExpMatchBuilder::TPredicateRegExpMatchBuilder(IColumnExpressionPtr expr, IColumnExpressionPtr pattern,
                                                           bool caseSensitive, bool pointAsCRLF, bool multiLine)
    : TPredicateTextSearchBuilder(std::move(expr), std::move(pattern)),
      caseSensitive_(caseSensitive),
      pointAsCRLF_(pointAsCRLF),
      multiLine_(multiLine) {
  SqlContract(AllAssigned({expr_ != nullptr, pattern_ != nullptr}),
              "Для условия RegExpMatch должны быть заданы: выражение, шаблон");
}

// This setter and PointAsCRLF return the regular expression interface, so they can be chained;
// MultiLine returns the plain predicate and therefore goes last, as in
// CaseSensitive(false)->PointAsCRLF(true)->MultiLine(true).
IRegExpMatchPtr TPredicateRegExpMatchBuilder::CaseSensitive(bool value) {
  caseSensitive_ = value;
  return SelfRef<IRegExpMatch>(this);
}

IRegExpMatchPtr TPredicateRegExpMatchBuilder::PointAsCRLF(bool value) {
  pointAsCRLF_ = value;
  return SelfRef<IRegExpMatch>(this);
}

IPredicatePtr TPredicateRegExpMatchBuilder::MultiLine(bool value) {
  multiLine_ = value;
  return SelfRef<IPredicate>(this);
}

std::unique_ptr<TSqlObject> TPredicateRegExpMatchBuilder::DoBuildSqlObject() {
  auto node = std::make_unique<TPredicate_RegExpMatch>(not_, std::string());
  // The options are copied on each build, so the setters take effect up to the moment of building.
  node->set_CaseSensitive(caseSensitive_);
  node->set_PointAsCRLF(pointAsCRLF_);
  node->set_MultiLine(multiLine_);
  FillOperands(*node);
  return node;
}

TPredicateFullTextSearchBuilder::TPredicateFullTextSearchBuilder(IColumnExpressionPtr expr,
                                                                 IColumnExpressionPtr pattern)
    : TPredicateTextSearchBuilder(std::move(expr), std::move(pattern)) {
  // With both operands guaranteed here, FillOperands sets both sides of the node.
  SqlContract(AllAssigned({expr_ != nullptr, pattern_ != nullptr}),
              "Для полнотекстового поиска должны быть заданы: выражение, шаблон");
}

std::unique_ptr<TSqlObject> TPredicateFullTextSearchBuilder::DoBuildSqlObject() {
  auto node = std::make_unique<TPredicateFullTextSearch>(not_, std::string());
  FillOperands(*node);
  return node;
}

}  // namespace stmtree
