/*
 * Implements the expression nodes that can stand where SQL expects a value: qualified fields,
 * parameters, free SQL text, scalar subqueries, tuples and full-text markers. They share the
 * TechInfo block of TColumnExpression, and each subclass calls its direct parent first when
 * copying or collecting properties, so the chain covers inherited fields before its own. Full-text
 * markers also register with the root query when loaded and withdraw when destroyed. The free
 * functions at the end recognise an asterisk and a record id from the field name or the expression
 * text.
 */
#include "sqlmodel/columns.h"

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/strutils.h"
#include "sqlmodel/navigation.h"
#include "sqlmodel/params.h"
#include "sqlmodel/statements.h"

namespace stmtree {

STMTREE_DEFINE_CLASS(TColumnExpression, TSqlObject)
STMTREE_DEFINE_CLASS(TQualifiedField, TColumnExpression)
STMTREE_DEFINE_CLASS(TQualifiedRField, TQualifiedField)
STMTREE_DEFINE_CLASS(TParameter, TColumnExpression)
STMTREE_DEFINE_CLASS(TParamRef, TParameter)
STMTREE_DEFINE_CLASS(TExpression, TColumnExpression)
STMTREE_DEFINE_CLASS(TOraFTSRange, TExpression)
STMTREE_DEFINE_CLASS(TScalar, TColumnExpression)
STMTREE_DEFINE_CLASS(TTupleExpressions, TSqlObject)
STMTREE_DEFINE_CLASS(TOraFTSMarker, TColumnExpression)

namespace {

// Flattens the block into one line with "|" between values and flags written as 1 or 0, in fixed
// order. A filled block for field ID with no native name starts "1|ID||". A new member has to be
// added here to show up in the collected properties.
std::string TechInfoText(const TColumnExprTechInfo& t) {
  return std::string(t.Filled ? "1" : "0") + "|" + t.FieldName + "|" + t.NativeFieldName + "|" + t.FieldTypeID + "|" +
         (t.CaseSensitive ? "1" : "0") + "|" + std::to_string(t.BytesForCode) + "|" + t.CSBFieldName + "|" +
         (t.IsUnique ? "1" : "0") + "|" + t.TableName + "|" + (t.HasFTSIndex ? "1" : "0") + "|" + t.FTSFunctionName;
}

}  // namespace

// ---- TColumnExpression -------------------------------------------------------------

void TColumnExpression::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TSqlObject::DoCopyPropertiesToClone(clone);
  static_cast<TColumnExpression*>(clone)->TechInfo = TechInfo;
}

void TColumnExpression::DoCollectProperties(TSqlPropertyList& props) const {
  TSqlObject::DoCollectProperties(props);
  // TechInfo is dereferenced without a test, so it must be set before properties are collected.
  props.emplace_back("TechInfo", TechInfoText(*TechInfo));
}

// ---- TQualifiedField ----------------------------------------------------------------

void TQualifiedField::DoCopyPropertiesToClone(TSqlObject* clone) const {
  // Goes through TColumnExpression and not straight to TSqlObject; skipping that level would lose
  // TechInfo in the clone.
  TColumnExpression::DoCopyPropertiesToClone(clone);
  auto* c = static_cast<TQualifiedField*>(clone);
  c->alias_ = alias_;
  c->fieldName_ = fieldName_;
}

void TQualifiedField::DoCollectProperties(TSqlPropertyList& props) const {
  TColumnExpression::DoCollectProperties(props);
  props.emplace_back("Alias", alias_);
  props.emplace_back("FieldName", fieldName_);
}

// ---- TParameter ---------------------------------------------------------------------

void TParameter::set_ParameterName(const std::string& v) {
  // The name is checked before it is stored, so if the check throws, the old name stays. The
  // second argument tells the check whether this object is a TParamWithValue.
  CheckParamName(v, IsA(TParamWithValue::ClassInfo));
  parameterName_ = v;
}

bool TParameter::IsContainedInParamsClause() const {
  // True only for a direct child of TQueryParams; a parameter without a parent, or one used deeper
  // inside an expression, gives false.
  return get_Parent() && get_Parent()->IsA(TQueryParams::ClassInfo);
}

void TParameter::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TColumnExpression::DoCopyPropertiesToClone(clone);
  static_cast<TParameter*>(clone)->parameterName_ = parameterName_;
}

void TParameter::DoCollectProperties(TSqlPropertyList& props) const {
  TColumnExpression::DoCollectProperties(props);
  props.emplace_back("ParameterName", parameterName_);
}

// ---- TExpression --------------------------------------------------------------------

std::unique_ptr<TExpression> TExpression::CreateAsterisk(const std::string& alias) {
  // Trimming comes first, so an alias of blanks counts as none: " t " gives "t.*", while "" and "
  // " give "*".
  std::string a = core::Trim(alias);
  return std::make_unique<TExpression>(a.empty() ? std::string("*") : a + ".*", true);
}

std::unique_ptr<TExpression> TExpression::CreateNull() { return std::make_unique<TExpression>("NULL", true); }

std::unique_ptr<TExpression> TExpression::CreateInt(long long value) {
  return std::make_unique<TExpression>(std::to_string(value), true);
}

std::unique_ptr<TExpression> TExpression::CreateOne() { return std::make_unique<TExpression>("1", true); }

void TExpression::set_Expr(const std::string& text) {
  // Setting the same text again returns early and leaves isPureSql_ as it was, including a value
  // given at construction.
  if (text == expr_) return;
  expr_ = text;
  // Both sides are folded, so the marker is found in any letter case. Text that contains it is not
  // pure SQL; the flag is derived again on each real change of text.
  isPureSql_ = core::FoldCase(text).find(core::FoldCase("#B2EX505KE#")) == std::string::npos;
}

bool TExpression::IsPureAsterisk(std::string& alias) const {
  alias.clear();
  if (expr_.empty() || expr_.back() != '*') return false;
  // Cuts the last two characters, the dot and the asterisk: "t.*" has size 3 and gives "t". A lone
  // "*" is shorter than two and gives an empty alias.
  alias = expr_.size() >= 2 ? expr_.substr(0, expr_.size() - 2) : std::string();
  return true;
}

void TExpression::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TColumnExpression::DoCopyPropertiesToClone(clone);
  auto* c = static_cast<TExpression*>(clone);
  // Both fields are assigned directly, so the clone gets the source's flag as it stands instead of
  // one derived again by set_Expr.
  c->expr_ = expr_;
  c->isPureSql_ = isPureSql_;
}

void TExpression::DoCollectProperties(TSqlPropertyList& props) const {
  TColumnExpression::DoCollectProperties(props);
  props.emplace_back("Expr", expr_);
  props.emplace_back("IsPureSql", isPureSql_);
}

void TExpression::DoValidateClassOfChild(const TSqlObject* child) const {
  // An expression may hold other column expressions as children, and no limit on their number is
  // set here.
  if (child->IsA(TColumnExpression::ClassInfo)) return;
  TColumnExpression::DoValidateClassOfChild(child);
}

// ---- TScalar ------------------------------------------------------------------------

TSelect* TScalar::get_Select() const { return FindFirst<TSelect>(); }

void TScalar::set_Select(std::unique_ptr<TSelect>&& select) { ReplaceFirst<TSelect>(std::move(select)); }

void TScalar::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TSelect::ClassInfo)) return;
  TColumnExpression::DoValidateClassOfChild(child);
}

void TScalar::DoValidateInsertingPossibility(const TSqlObject* child) const {
  // A scalar wraps one subquery, so a TSelect child goes through the single-child check and other
  // classes go to the parent's rules.
  if (CheckSingleChild(child, TSelect::ClassInfo)) return;
  TColumnExpression::DoValidateInsertingPossibility(child);
}

// ---- TTupleExpressions --------------------------------------------------------------

int TTupleExpressions::IndexOf(const TColumnExpression* expr) const { return Items() ? Items()->IndexOf(expr) : -1; }

// Returns the inserted expression, now owned by the list, or null when there was nothing to
// insert.
TColumnExpression* TTupleExpressions::InsertAt(int index, std::unique_ptr<TColumnExpression> expr) {
  if (!expr) return nullptr;
  // On this path index is ignored, since the expression becomes the first element anyway.
  if (!Items()) {  // the list is created by the first insertion
    return InsertItem(std::move(expr));
  }
  return static_cast<TColumnExpression*>(Items()->InsertAt(index, std::move(expr)));
}

void TTupleExpressions::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TColumnExpression::ClassInfo)) return;
  TSqlObject::DoValidateClassOfChild(child);
}

// ---- TOraFTSMarker ------------------------------------------------------------------

TOraFTSMarker::~TOraFTSMarker() {
  // The registry refers to this marker by raw pointer; without the withdrawal it would be left
  // pointing at a destroyed object.
  if (registeredIn_) registeredIn_->RemoveOraFtsMarker(this);
}

void TOraFTSMarker::Loaded() {
  TSqlQuery* root = nullptr;
  // Needs the marker to be attached to its tree already, because the root is found by climbing
  // parents. If the root is not a TSqlQuery, nothing is registered.
  if (TryGetRootQuery(this, root)) root->TechInfo().AddOraFtsMarker(this);
}

void TOraFTSMarker::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TColumnExpression::DoCopyPropertiesToClone(clone);
  // registeredIn_ is not copied: the clone has not joined that registry, and its destructor would
  // otherwise try to withdraw from it.
  static_cast<TOraFTSMarker*>(clone)->sortByScore_ = sortByScore_;
}

void TOraFTSMarker::DoCollectProperties(TSqlPropertyList& props) const {
  TColumnExpression::DoCollectProperties(props);
  props.emplace_back("SortByScore", sortByScore_);
}

// ---- free functions -----------------------------------------------------------------

bool IsAsterisk(const std::string& text) { return text == "*"; }

// A null field gives false, which lets the node overload below pass on the result of a failed
// cast.
bool IsAsterisk(const TQualifiedField* field) { return field && field->get_FieldName() == "*"; }

// The cast result has type TQualifiedField, so overload resolution picks the version above and
// this function does not call itself.
bool IsAsterisk(const TSqlObject* node) { return IsAsterisk(SqlCast<TQualifiedField>(node)); }

bool IsPureAsterisk(const TSqlObject* node, std::string& alias) {
  // Cleared up front so that alias is empty for nodes that are not a TExpression as well.
  alias.clear();
  auto* e = SqlCast<TExpression>(node);
  return e && e->IsPureAsterisk(alias);
}

// An empty field name is how a qualified field denotes the record id, so such a field must not be
// treated as unfinished.
bool IsRecordId(const TQualifiedField* field) { return field && field->get_FieldName().empty(); }

bool IsRecordId(const TSqlObject* node) { return IsRecordId(SqlCast<TQualifiedField>(node)); }

}  // namespace stmtree
