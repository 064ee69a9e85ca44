#include "sqlmodel/predicates.h"

#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/fieldtypes.h"
#include "sqlmodel/exceptions.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/values.h"

namespace stmtree {

STMTREE_DEFINE_CLASS(TPredicate, TSqlObject)
STMTREE_DEFINE_CLASS(TConditions, TPredicate)
STMTREE_DEFINE_CLASS(TPredicateComparison_Common, TPredicate)
STMTREE_DEFINE_CLASS(TPredicateComparison, TPredicateComparison_Common)
STMTREE_DEFINE_CLASS(TPredicateForCodeComparison, TPredicateComparison_Common)
STMTREE_DEFINE_CLASS(TPredicateBetween, TPredicateComparison_Common)
STMTREE_DEFINE_CLASS(TPredicateTextSearch, TPredicateComparison_Common)
STMTREE_DEFINE_CLASS(TPredicateLike, TPredicateTextSearch)
STMTREE_DEFINE_CLASS(TPredicate_RegExpMatch, TPredicateTextSearch)
STMTREE_DEFINE_CLASS(TPredicateFullTextSearch, TPredicateTextSearch)
STMTREE_DEFINE_CLASS(TPredicateIsNull, TPredicate)
STMTREE_DEFINE_CLASS(TPredicateIn, TPredicate)
STMTREE_DEFINE_CLASS(TPredicateInTuple, TPredicateIn)
STMTREE_DEFINE_CLASS(TPredicateInQuery, TPredicateIn)
STMTREE_DEFINE_CLASS(TPredicateExists, TPredicate)

const char* const kComparisonLeft = "COMPARISON_LEFT";
const char* const kComparisonRight = "COMPARISON_RIGHT";

// ---- TPredicate --------------------------------------------------------------------

void TPredicate::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TSqlObject::DoCopyPropertiesToClone(clone);
  auto* c = static_cast<TPredicate*>(clone);
  c->hint_ = hint_;
  c->not_ = not_;
}

void TPredicate::DoCollectProperties(TSqlPropertyList& props) const {
  TSqlObject::DoCollectProperties(props);
  props.emplace_back("Not", not_);
  props.emplace_back("Hint", hint_);
}

// ---- TConditions -------------------------------------------------------------------

void TConditions::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TPredicate::DoCopyPropertiesToClone(clone);
  static_cast<TConditions*>(clone)->booleanOp_ = booleanOp_;
}

void TConditions::DoCollectProperties(TSqlPropertyList& props) const {
  TPredicate::DoCollectProperties(props);
  props.emplace_back("BooleanOp", static_cast<int>(booleanOp_));
}

void TConditions::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TPredicate::ClassInfo)) return;
  TPredicate::DoValidateClassOfChild(child);
}

TConditions* TConditions::AddCondition(std::unique_ptr<TPredicate>&& predicate) {
  InsertItem(std::move(predicate));
  return this;
}

void TConditions::NestCurrentPredicates(bool negated) {
  auto group = std::make_unique<TConditions>(booleanOp_, negated);
  for (TSqlObject* child : get_SubItems()) group->MoveItem(child);
  InsertItem(std::move(group));
}

TConditions* TConditions::AddCondition(std::unique_ptr<TPredicate>&& predicate, TBooleanOp op) {
  // The predicate passes into this call; it is freed when the regrouping fails.
  std::unique_ptr<TPredicate> held = std::move(predicate);
  if (!held) return this;
  const int count = get_ItemCount();
  if (op == booleanOp_ && !get_Not()) {
    // appended as it is
  } else if (count == 1 && !get_Not()) {
    booleanOp_ = op;
  } else if (count == 0) {
    booleanOp_ = op;
    set_Not(false);
  } else {
    NestCurrentPredicates(get_Not());
    set_Not(false);
    booleanOp_ = op;
  }
  InsertItem(std::move(held));
  return this;
}

TConditions* TConditions::AddConditions(TBooleanOp op, std::vector<std::unique_ptr<TPredicate>>&& predicates) {
  std::vector<std::unique_ptr<TPredicate>> held = std::move(predicates);
  if (held.empty()) return this;
  TConditions* target = this;
  if (op != booleanOp_) target = NewChild<TConditions>(op);
  for (auto& p : held) target->InsertItem(std::move(p));
  return this;
}

TConditions* TConditions::AddConditions(TBooleanOp innerOp, std::vector<std::unique_ptr<TPredicate>>&& predicates,
                                        TBooleanOp outerOp) {
  std::vector<std::unique_ptr<TPredicate>> held = std::move(predicates);
  if (outerOp != booleanOp_) {
    if (get_ItemCount() > 1) NestCurrentPredicates(false);
    booleanOp_ = outerOp;
  }
  return AddConditions(innerOp, std::move(held));
}

bool TConditions::IsEmpty() const {
  for (TSqlObject* child : *this) {
    auto* group = SqlCast<TConditions>(child);
    if (!group || !group->IsEmpty()) return false;
  }
  return true;
}

namespace {

bool HasRestrictingEmptyGroup(const TPredicate* predicate) {
  auto* group = SqlCast<TConditions>(predicate);
  if (!group) return false;
  if (group->IsEmpty() && (group->get_BooleanOp() == boOr || group->get_Not())) return true;
  for (TPredicate* item : group->GetEnumerator())
    if (HasRestrictingEmptyGroup(item)) return true;
  return false;
}

}  // namespace

void CheckDataChangeWhere(const TPredicate* where, const char* statement) {
  if (where && HasRestrictingEmptyGroup(where))
    throw EStmtree(core::Format(
        "Запрос %s: в условии WHERE пустая группа OR или отрицание пустой группы (условие не может быть опущено)",
        {statement}));
}

// ---- TPredicateComparison_Common --------------------------------------------------

namespace {

// The operand Ids as strings made once: operands are asked for on every walk, and
// "COMPARISON_RIGHT" is too long for a string without an allocation.
const std::string& LeftId() {
  static const std::string id(kComparisonLeft);
  return id;
}

const std::string& RightId() {
  static const std::string id(kComparisonRight);
  return id;
}

}  // namespace

TColumnExpression* TPredicateComparison_Common::get_Left() const { return GetOperand(LeftId()); }

TColumnExpression* TPredicateComparison_Common::get_Right() const { return GetOperand(RightId()); }

TColumnExpression* TPredicateComparison_Common::GetOperand(const std::string& id) const {
  return ChildById<TColumnExpression>(id);
}

void TPredicateComparison_Common::SetOperand(std::unique_ptr<TColumnExpression>&& expr, const std::string& id) {
  do_Replace(GetOperand(id), std::move(expr), id);
}

void TPredicateComparison_Common::set_Left(std::unique_ptr<TColumnExpression>&& expr) {
  SetOperand(std::move(expr), LeftId());
}

void TPredicateComparison_Common::set_Right(std::unique_ptr<TColumnExpression>&& expr) {
  SetOperand(std::move(expr), RightId());
}

void TPredicateComparison_Common::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TColumnExpression::ClassInfo)) return;
  TPredicate::DoValidateClassOfChild(child);
}

void TPredicateComparison::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TPredicateComparison_Common::DoCopyPropertiesToClone(clone);
  static_cast<TPredicateComparison*>(clone)->comparison_ = comparison_;
}

void TPredicateComparison::DoCollectProperties(TSqlPropertyList& props) const {
  TPredicateComparison_Common::DoCollectProperties(props);
  props.emplace_back("Comparison", static_cast<int>(comparison_));
}

// ---- TPredicateForCodeComparison ----------------------------------------------------

void TPredicateForCodeComparison::set_Left(std::unique_ptr<TColumnExpression>&& expr) {
  std::unique_ptr<TColumnExpression> held = std::move(expr);
  if (held) SqlContract(held->IsA(TQualifiedField::ClassInfo), held->ClassName());
  TPredicateComparison_Common::set_Left(std::move(held));
}

void TPredicateForCodeComparison::set_Right(std::unique_ptr<TColumnExpression>&& expr) {
  std::unique_ptr<TColumnExpression> held = std::move(expr);
  if (auto* c = SqlCast<TValueConst>(held.get())) {
    if (!c->IsNull() && !dataschema::FieldTypeIDIs(c->get_ValueType(), {dataschema::kFieldTypeCode}))
      throw core::EWException(core::Format("%s может содержать значение типа \"%s\" или NULL. Передано \"%s\"",
                                           {ClassName(), dataschema::kFieldTypeCode, c->get_ValueType()}));
  }
  TPredicateComparison_Common::set_Right(std::move(held));
}

TQualifiedField* TPredicateForCodeComparison::get_Field() const { return SqlCast<TQualifiedField>(get_Left()); }

void TPredicateForCodeComparison::set_Field(std::unique_ptr<TQualifiedField>&& field) {
  set_Left(std::unique_ptr<TColumnExpression>(field.release()));
}

void TPredicateForCodeComparison::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TPredicateComparison_Common::DoCopyPropertiesToClone(clone);
  static_cast<TPredicateForCodeComparison*>(clone)->comparison_ = comparison_;
}

void TPredicateForCodeComparison::DoCollectProperties(TSqlPropertyList& props) const {
  TPredicateComparison_Common::DoCollectProperties(props);
  props.emplace_back("Comparison", static_cast<int>(comparison_));
}

// ---- text searches -----------------------------------------------------------------

void TPredicateLike::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TPredicateTextSearch::DoCopyPropertiesToClone(clone);
  static_cast<TPredicateLike*>(clone)->escape_ = escape_;
}

void TPredicateLike::DoCollectProperties(TSqlPropertyList& props) const {
  TPredicateTextSearch::DoCollectProperties(props);
  props.emplace_back("Escape", escape_);
}

void TPredicate_RegExpMatch::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TPredicateTextSearch::DoCopyPropertiesToClone(clone);
  auto* c = static_cast<TPredicate_RegExpMatch*>(clone);
  c->caseSensitive_ = caseSensitive_;
  c->pointAsCRLF_ = pointAsCRLF_;
  c->multiLine_ = multiLine_;
}

void TPredicate_RegExpMatch::DoCollectProperties(TSqlPropertyList& props) const {
  TPredicateTextSearch::DoCollectProperties(props);
  props.emplace_back("CaseSensitive", caseSensitive_);
  props.emplace_back("PointAsCRLF", pointAsCRLF_);
  props.emplace_back("MultiLine", multiLine_);
}

void TPredicateFullTextSearch::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TPredicateTextSearch::DoCopyPropertiesToClone(clone);
  static_cast<TPredicateFullTextSearch*>(clone)->sortByResult_ = sortByResult_;
}

void TPredicateFullTextSearch::DoCollectProperties(TSqlPropertyList& props) const {
  TPredicateTextSearch::DoCollectProperties(props);
  props.emplace_back("SortByResult", sortByResult_);
}

// ---- TPredicateIsNull --------------------------------------------------------------

void TPredicateIsNull::set_Expr(std::unique_ptr<TColumnExpression>&& expr) {
  ReplaceFirst<TColumnExpression>(std::move(expr));
}

void TPredicateIsNull::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TPredicate::DoCopyPropertiesToClone(clone);
  static_cast<TPredicateIsNull*>(clone)->isRaw_ = isRaw_;
}

void TPredicateIsNull::DoCollectProperties(TSqlPropertyList& props) const {
  TPredicate::DoCollectProperties(props);
  props.emplace_back("IsRaw", isRaw_);
}

void TPredicateIsNull::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TColumnExpression::ClassInfo)) return;
  TPredicate::DoValidateClassOfChild(child);
}

void TPredicateIsNull::DoValidateInsertingPossibility(const TSqlObject* child) const {
  if (CheckSingleChild(child, TColumnExpression::ClassInfo)) return;
  TPredicate::DoValidateInsertingPossibility(child);
}

// ---- IN ----------------------------------------------------------------------------

TPredicateIn::TPredicateIn(bool negated, std::string hint) : TPredicate(negated, std::move(hint)) {
  NewChild<TTupleExpressions>();
}

TTupleExpressions* TPredicateIn::get_Tuple() {
  if (auto* t = FindFirst<TTupleExpressions>()) return t;
  return NewChild<TTupleExpressions>();
}

void TPredicateIn::set_Tuple(std::unique_ptr<TTupleExpressions>&& tuple) {
  ReplaceFirst<TTupleExpressions>(std::move(tuple));
}

TPredicateIn* TPredicateIn::TupleAdd(std::unique_ptr<TColumnExpression>&& expr) {
  std::unique_ptr<TColumnExpression> held = std::move(expr);
  if (held) get_Tuple()->InsertItem(std::move(held));
  return this;
}

void TPredicateIn::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TTupleExpressions::ClassInfo)) return;
  TPredicate::DoValidateClassOfChild(child);
}

void TPredicateIn::DoValidateInsertingPossibility(const TSqlObject* child) const {
  if (CheckSingleChild(child, TTupleExpressions::ClassInfo)) return;
  TPredicate::DoValidateInsertingPossibility(child);
}

void TPredicateInTuple::set_Expr(std::unique_ptr<TColumnExpression>&& expr) {
  ReplaceFirst<TColumnExpression>(std::move(expr));
}

void TPredicateInTuple::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TColumnExpression::ClassInfo)) return;
  TPredicateIn::DoValidateClassOfChild(child);
}

void TPredicateInTuple::DoValidateInsertingPossibility(const TSqlObject* child) const {
  if (CheckSingleChild(child, TColumnExpression::ClassInfo)) return;
  TPredicateIn::DoValidateInsertingPossibility(child);
}

TSelect* TPredicateInQuery::get_Select() const { return FindFirst<TSelect>(); }

void TPredicateInQuery::set_Select(std::unique_ptr<TSelect>&& select) { ReplaceFirst<TSelect>(std::move(select)); }

void TPredicateInQuery::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TSelect::ClassInfo)) return;
  TPredicateIn::DoValidateClassOfChild(child);
}

void TPredicateInQuery::DoValidateInsertingPossibility(const TSqlObject* child) const {
  if (CheckSingleChild(child, TSelect::ClassInfo)) return;
  TPredicateIn::DoValidateInsertingPossibility(child);
}

// ---- EXISTS ------------------------------------------------------------------------

TSelect* TPredicateExists::get_Select() const {
  TSelect* s = FindFirst<TSelect>();
  SqlContract(s != nullptr, "TPredicateExists: не задан подзапрос");
  return s;
}

void TPredicateExists::set_Select(std::unique_ptr<TSelect>&& select) { ReplaceFirst<TSelect>(std::move(select)); }

void TPredicateExists::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TSelect::ClassInfo)) return;
  TPredicate::DoValidateClassOfChild(child);
}

void TPredicateExists::DoValidateInsertingPossibility(const TSqlObject* child) const {
  if (CheckSingleChild(child, TSelect::ClassInfo)) return;
  TPredicate::DoValidateInsertingPossibility(child);
}

}  // namespace stmtree
