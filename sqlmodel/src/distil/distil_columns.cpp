// Distilers of columns, expressions, values and parameters.
#include <algorithm>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/qualifiedname.h"
#include "distil/distil_distilers.h"
#include "sqlmodel/cases.h"
#include "sqlmodel/clauses.h"
#include "sqlmodel/columns.h"
#include "distil/distil_asterisk.h"
#include "sqlmodel/distil_registry.h"
#include "sqlmodel/exprutil_qnames.h"
#include "sqlmodel/exprutil_tokens.h"
#include "sqlmodel/namesresolver.h"
#include "sqlmodel/navigation.h"
#include "sqlmodel/params.h"
#include "sqlmodel/predicates.h"
#include "sqlmodel/sources.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/values.h"
#include "sqlmodel/valuesupport.h"
#include "tree/techinfo_read.h"

namespace stmtree {

namespace {

// Compares the class itself, whereas IsA also accepts descendants. Distilers use it where a
// derived class must not be taken for its base.
bool IsExactly(const TSqlObject* obj, const TSqlClassInfo& cls) { return obj && &obj->GetClass() == &cls; }

// A node that is not a column expression counts as unresolved, as does one whose info is not
// filled.
bool Resolved(TSqlObject* node) {
  auto* e = DistilCast<TColumnExpression>(node);
  return e && IsTechInfoFilled(e);
}

// Without a resolver the name simply counts as not found. The search starts from the query that
// encloses the given node.
bool ResolveName(const TDistilerState& state, const TSqlObject* at, const std::string& name,
                 TColumnExprTechInfo& info) {
  return state.Resolver && state.Resolver->TryResolveName(GetParentQueryEx(at), name, info);
}

}  // namespace

// --- TQualifiedFieldDistiler -------------------------------------------------------------------

bool TQualifiedFieldDistiler::IsMy(const TSqlObject* obj) const { return IsQField(obj); }

// Swaps a TQualifiedRField for a TQualifiedField that carries the registered name and info. If the
// lookup fails, the node stays in the tree, is recorded as not distilled, and null is returned. A
// field of another class needs no lookup and gets an info of type UNKNOWN if it has none.
TSqlObject* TQualifiedFieldDistiler::do_Distilate(const TDistilerState& state) const {
  auto* n = static_cast<TQualifiedField*>(state.Obj);
  if (IsExactly(n, TQualifiedRField::ClassInfo)) {
    std::string alias = FieldAliasPart(n);
    // The node shares the registered info (from the dictionary's names) instead of a copy.
    // The resolver finds the space of the field's statement on its own way up.
    if (TColumnExprTechInfoPtr info =
            state.Resolver ? state.Resolver->TryResolveFieldShared(n, alias, n->get_FieldName()) : nullptr) {
      // NativeFieldName has to be read here, before the next line moves the info pointer away.
      auto field = std::make_unique<TQualifiedField>(std::move(alias), info->NativeFieldName);
      SetTechInfo(field.get(), std::move(info));
      return DoReplace(n, std::move(field));
    }
    AddNotDistilatedObject(n, state);
    return nullptr;
  }
  if (!IsTechInfoFilled(n)) BuildTechInfoForExpr(n, "UNKNOWN");
  return n;
}

// --- TAsteriskDistiler ---------------------------------------------------------------------------

bool TAsteriskDistiler::IsMy(const TSqlObject* obj) const {
  return obj && obj->IsA(TQualifiedField::ClassInfo) && IsAsterisk(obj);
}

TSqlObject* TAsteriskDistiler::do_Distilate(const TDistilerState& state) const {
  // The asterisk goes away together with the column around it and may become several columns, so
  // there is no single node to return.
  BuildAsteriskColumns(static_cast<TQualifiedField*>(state.Obj), state.Resolver);
  return nullptr;
}

// --- TRecordIdColumn_Distiler --------------------------------------------------------------------

bool TRecordIdColumn_Distiler::IsMy(const TSqlObject* obj) const {
  return IsRecordId(obj) && obj->get_Parent() && obj->get_Parent()->IsA(TSelectedColumn::ClassInfo);
}

// Replaces a record id column by the fields that the resolver lists for it, leaving out those
// whose name another column of the list already uses as its alias.
TSqlObject* TRecordIdColumn_Distiler::do_Distilate(const TDistilerState& state) const {
  auto* n = static_cast<TQualifiedField*>(state.Obj);
  auto* col = DistilCast<TSelectedColumn>(n->get_Parent());
  DistilContract(col != nullptr, "RecId в качестве колонки должен находиться в TSelectedColumn");
  TSqlQuery* q = GetParentQuery(n);
  // Fixes the alias first: both the resolver lookup and the fields created below use it.
  n->set_Alias(FieldAliasPart(n));
  DistilContract(state.Resolver != nullptr, "Не задан разрешитель имён");
  TColumnExprTechInfo_Array fields = state.Resolver->RecordIdFields(q, n->get_Alias());
  TSelectedColumnsContainer* columns = DistilCast<TSelectedColumnsContainer>(col->get_Parent());
  // With fields K1 and K2 and another column aliased K1, only K2 is added. The record id column
  // itself is left out of the comparison since it is about to go.
  auto isFree = [&](const TColumnExprTechInfo& f) {
    if (!columns) return true;
    for (TSelectedColumn* other : columns->GetEnumerator())
      if (other != col && other->get_Alias() == f.NativeFieldName) return false;
    return true;
  };
  std::vector<std::unique_ptr<TSqlObject>> replacement;
  for (const TColumnExprTechInfo& f : fields) {
    if (!isFree(f)) continue;
    auto c = std::make_unique<TSelectedColumn>(f.NativeFieldName);
    auto field = std::make_unique<TQualifiedField>(n->get_Alias(), f.NativeFieldName);
    SetTechInfo(field.get(), f);
    c->set_ColExpr(std::move(field));
    replacement.push_back(std::move(c));
  }
  // From here on the column and the record id field inside it are no longer part of the tree,
  // hence the null result.
  col->get_Parent()->do_Replace(col, std::move(replacement));
  return nullptr;
}

// --- TSelectedColumnDistiler ---------------------------------------------------------------------

bool TSelectedColumnDistiler::IsMy(const TSqlObject* obj) const { return IsExactly(obj, TSelectedColumn::ClassInfo); }

TSqlObject* TSelectedColumnDistiler::do_Distilate(const TDistilerState& state) const {
  auto* col = static_cast<TSelectedColumn*>(state.Obj);
  TColumnExpression* expr = col->get_ColExpr();
  // For these two the child's distiler replaces the whole column, so col must not be touched after
  // the call. This test also precedes the info check, as the expansion is needed in either case.
  if (IsRecordId(expr) || IsAsterisk(expr)) {
    DistilChild(expr, state, {&TColumnExpression::ClassInfo});
    return nullptr;
  }
  DistilContract(expr != nullptr, "У колонки не задано выражение");
  if (!IsTechInfoFilled(expr)) DistilChild(expr, state, {&TColumnExpression::ClassInfo});
  // Read again because distilling may have put another node in place of the expression, as happens
  // with a TQualifiedRField.
  expr = col->get_ColExpr();
  if (expr && IsTechInfoFilled(expr)) {
    TSelect* select = nullptr;
    TryGetParentSelect(col, select);
    TSqlObject* sp = select ? select->get_Parent() : nullptr;
    // An alias matters where the SELECT's columns are seen by name: at the cursor, in a FROM
    // sub-query, or when no owner is known. Elsewhere, as in a scalar sub-query, it is cleared.
    bool keepAlias = !sp || sp->IsA(TCursorSpecification::ClassInfo) || sp->IsA(TSource_Query::ClassInfo);
    if (!keepAlias) col->set_Alias(std::string());
  } else {
    AddNotDistilatedObject(col, state);
  }
  return col;
}

// --- TOrderByItemDistiler ------------------------------------------------------------------------

bool TOrderByItemDistiler::IsMy(const TSqlObject* obj) const { return IsExactly(obj, TOrderByItem::ClassInfo); }

TSqlObject* TOrderByItemDistiler::do_Distilate(const TDistilerState& state) const {
  auto* item = static_cast<TOrderByItem*>(state.Obj);
  TColumnExpression* expr = item->get_Expr();
  DistilContract(expr != nullptr, "У элемента ORDER BY не задано выражение");
  // Has to come before distilling, since a record id stands for a set of fields and cannot be one
  // sort key.
  check_NotRecordId(expr, state);
  if (!IsTechInfoFilled(expr)) DistilChild(expr, state, {&TColumnExpression::ClassInfo});
  // Distilling may have replaced the node, so the old pointer cannot be relied on. The upper-case
  // wrap then goes by the case sensitivity of the resolved expression.
  expr = item->get_Expr();
  if (expr && IsTechInfoFilled(expr))
    WrapWithUpper(expr, IsCaseSensitive(expr), state);
  else
    AddNotDistilatedObject(item, state);
  return item;
}

// --- TExpressionDistiler -------------------------------------------------------------------------

namespace {

// A pure asterisk is allowed as a whole column of a SELECT inside a sub-query in FROM, or
// as an argument of another expression.
void CheckPureAsteriskPlace(TExpression* expr) {
  TSqlObject* parent = expr->get_Parent();
  // As an argument of an expression the asterisk is accepted wherever that expression stands; the
  // climb below concerns whole columns.
  if (parent && parent->IsA(TExpression::ClassInfo)) return;
  bool ok = false;
  if (parent && parent->IsA(TSelectedColumn::ClassInfo)) {
    TSelect* select = nullptr;
    if (TryGetParentSelect(parent, select)) {
      // The nearest deciding ancestor wins: a FROM sub-query accepts the asterisk, a cursor or
      // WITH item refuses it. Other nodes are climbed past, so a scalar sub-query inside a FROM
      // sub-query passes.
      for (TSqlObject* p = select->get_Parent(); p; p = p->get_Parent()) {
        if (p->IsA(TSource_Query::ClassInfo)) {
          ok = true;
          break;
        }
        if (p->IsA(TCursorSpecification::ClassInfo) || p->IsA(TCommonTableExpression::ClassInfo)) break;
      }
    }
    DistilContract(ok, "Знак \"*\" в выражении допустим только в подзапросе раздела FROM");
    return;
  }
  core::Contract(false, core::Format("Знак \"*\" в выражении недопустим в %s", {parent ? parent->ClassName() : "nil"}));
}

void CheckArgumentReferences(TExpression* expr) {
  const std::string& text = expr->get_Expr();
  TExpressionTokenExtractor tokens;
  tokens.set_Expr(text);
  int args = 0;
  for (int i = 0; i < tokens.TokensCount(); ++i) {
    if (tokens.IsParamName(i)) continue;
    ++args;
    // The message spells the two question marks with a backslash because, followed by a quote,
    // they would form a trigraph before C++17.
    if (!tokens.IsUnnamed(i))
      core::ContractFmt(false, "В выражении '%s' встретилась ссылка '%s'. Ожидаются неименованные аргументы '?\?'",
                        {text, "?" + tokens.Token(i)});
  }
  if (args != expr->get_ItemCount())
    core::ContractFmt(false,
                      "Количество ссылок на аргументы в строке выражения '%s' не соответствует количеству объявленных "
                      "аргументов",
                      {text});
}

}  // namespace

bool TExpressionDistiler::IsMy(const TSqlObject* obj) const { return obj && obj->IsA(TExpression::ClassInfo); }

TSqlObject* TExpressionDistiler::do_Distilate(const TDistilerState& state) const {
  auto* expr = static_cast<TExpression*>(state.Obj);
  std::string asteriskAlias;
  // Leaves early: a pure asterisk has no arguments to resolve and no tags to convert, just a place
  // to check.
  if (expr->IsPureAsterisk(asteriskAlias)) {
    CheckPureAsteriskPlace(expr);
    BuildTechInfoForExpr(expr, "UNKNOWN");
    return expr;
  }
  if (!IsTechInfoFilled(expr)) {
    // Works on a copy of the list because distilling may replace children. All argument types are
    // checked before the first child is changed, so a bad argument leaves its siblings as they
    // were.
    TSqlObjectArray children = expr->get_SubItems();
    for (TSqlObject* child : children)
      if (!child->IsA(TColumnExpression::ClassInfo) || child->IsA(TValueRecId::ClassInfo))
        throw core::EError(core::Format("Недопустимый тип аргумента (\"%s\") в выражении", {child->ClassName()}));
    for (TSqlObject* child : children) DistilChildExpecting(child, "UNKNOWN", state, {&TColumnExpression::ClassInfo});
  }
  bool ok = true;
  if (!expr->get_IsPureSql()) {
    std::vector<std::string> binFields = EXPR_ExtractBinToTextFields(expr->get_Expr());
    if (!binFields.empty()) {
      // The converted expression brings its own field as a child item; existing arguments or a
      // second such field would upset the match between references and items.
      DistilContract(binFields.size() == 1 && expr->get_ItemCount() == 0,
                     "В выражении допускается одно поле преобразования двоичных данных в текст и никаких аргументов");
      dataschema::TQualifiedName qn = dataschema::StringToQualifiedName(binFields.front());
      // Uses FieldAliasPart on the alias found in the text, then builds the full name in the form
      // the resolver looks up.
      std::string name = dataschema::FormQualifiedNameString(FieldAliasPart(expr, qn.Alias), qn.Name, "");
      TColumnExprTechInfo info;
      if (ResolveName(state, expr, name, info)) {
        std::unique_ptr<TExpression> r = state.DBSupport().CreateBinDataToTextExpression(qn.Alias, info);
        expr->set_Expr(r->get_Expr());
        TSqlObject* first = r->get_FirstSubItem();
        DistilContract(first != nullptr, "Выражение преобразования двоичных данных должно содержать поле");
        // Ownership of the field moves from the temporary expression to this one, so the raw
        // pointer stays valid after r is destroyed. It is distilled after the move, when its
        // parents lead up to the right query.
        expr->InsertItem(r->RemoveItem(first));
        DistilateSqlObject(first, state.ParamsIn, {}, state);
      } else {
        // Remembered instead of returned at once, so that function tags and argument references
        // are still handled before the node is recorded as not distilled.
        ok = false;
      }
    }
    ReplaceFunctionTagsWithNativeFunctions(state.RootQuery, expr, state.DBSupport());
  }
  TSqlObject* result = expr;
  if (expr->get_Expr() == "??") {
    TSqlObject* first = expr->get_FirstSubItem();
    DistilContract(first != nullptr && expr->get_ItemCount() == 1, "Выражение \"??\" должно иметь один аргумент");
    result = DoReplace(expr, expr->RemoveItem(first));
  } else {
    CheckArgumentReferences(expr);
  }
  if (!ok) {
    AddNotDistilatedObject(result, state);
  } else if (auto* e = DistilCast<TExpression>(result)) {
    BuildTechInfoForExpr(e, "UNKNOWN");
    e->SetPureSql();
  }
  return result;
}

// --- CASE ----------------------------------------------------------------------------------------

namespace {

// Compares each type with the one before it and keeps the first known type as the result. For A
// followed by a compatible B, previous ends as B while result stays A. A clash throws with the
// section name in the message.
void CaseTypeCheck(const TSqlObject* n, const char* section, std::string& previous, std::string& result,
                   const std::string& type) {
  if (!IsCompatibleTypes(previous, type))
    throw core::EError(core::Format("В конструкции %s, в разделах %s обнаружены несовместимые типы \"%s\"-\"%s\"",
                                    {n->ClassName(), section, previous, type}));
  previous = type;
  if (core::SameText(result, "UNKNOWN")) result = type;
}

// Resolves a part that is no literal or parameter (distilling it when needed); true when
// it is a literal, a parameter or resolved.
template <class Getter>
bool ResolveCasePart(Getter get, const TDistilerState& state) {
  // Takes a getter instead of a pointer because distilling may replace the part, which then has to
  // be fetched again from its owner.
  TColumnExpression* part = get();
  // Literals and parameters are left for later: their type follows from the other parts, which are
  // not all known yet. A missing part, such as an absent ELSE, is no failure.
  if (!part || IsValueOrParameter(part)) return true;
  if (!IsTechInfoFilled(part)) {
    TSqlClassArray allowed{&TColumnExpression::ClassInfo};
    DistilateSqlObject(part, state.ParamsIn, allowed, state);
  }
  part = get();
  return part && IsTechInfoFilled(part);
}

// THEN and ELSE values: the ELSE first, then each THEN (record ids refused).
bool ResolveResults(TCase* n, const TDistilerState& state) {
  // Stops at the first part that cannot be resolved; the remaining parts stay untouched and the
  // caller records the whole CASE as not distilled.
  if (!ResolveCasePart([&] { return n->get_Else(); }, state)) return false;
  for (TCaseWhenThen* wt : n->TCase::GetEnumerator()) {
    TCommonDistiler::check_NotRecordId(wt->get_Then(), state);
    if (!ResolveCasePart([&] { return wt->get_Then(); }, state)) return false;
  }
  return true;
}

// The CASE's own type and case sensitivity from its THEN and ELSE values.
TColumnExprTechInfo ResultInfo(TCase* n) {
  std::string previous = "UNKNOWN", result = "UNKNOWN";
  bool caseSensitive = true, found = false;
  for (TCaseWhenThen* wt : n->TCase::GetEnumerator()) {
    TColumnExpression* t = wt->get_Then();
    // Skips literals and parameters that have no type yet, so that they take their type from the
    // resolved branches and do not decide it.
    if (!t || !IsTechInfoFilled(t)) continue;
    CaseTypeCheck(n, "THEN", previous, result, TechInfoOf(t).FieldTypeID);
    // The first resolved THEN decides; later branches and the ELSE do not change it. With no
    // resolved THEN the CASE counts as case sensitive.
    if (!found) caseSensitive = IsCaseSensitive(t);
    found = true;
  }
  if (TColumnExpression* e = n->get_Else()) CaseTypeCheck(n, "THEN/ELSE", previous, result, TechInfoOf(e).FieldTypeID);
  // A real literal branch is not cut down to the integer type of the other branches: the
  // CASE yields reals then, as SQL computes it.
  if (dataschema::IsIntegerDataType(result)) {
    // For an integer field in THEN and ELSE 1.5 the result starts as the field's integer type and
    // ends as the literal's float type. The test for unfilled info limits this to literals not yet
    // typed, so ResultInfo has to run before TypeResults.
    std::vector<TColumnExpression*> branches{n->get_Else()};
    for (TCaseWhenThen* wt : n->TCase::GetEnumerator()) branches.push_back(wt->get_Then());
    for (TColumnExpression* b : branches)
      if (auto* literal = DistilCast<TValueConst>(b);
          literal && !IsTechInfoFilled(literal) && dataschema::IsFloatDataType(literal->get_ValueType()))
        result = literal->get_ValueType();
  }
  // No field names are set: the value of a CASE is computed and belongs to no table field.
  TColumnExprTechInfo info;
  info.FieldTypeID = result;
  info.CaseSensitive = caseSensitive;
  info.Filled = true;
  return info;
}

// The second pass over the results: gives the postponed literals and parameters the type that
// ResultInfo settled on, so that all branches agree.
void TypeResults(TCase* n, const TColumnExprTechInfo& ir, const TDistilerState& state) {
  TSqlClassArray allowed{&TValue::ClassInfo, &TParameter::ClassInfo};
  TDistilationParamsIn in;
  in.ValueType = ir.FieldTypeID;
  for (TCaseWhenThen* wt : n->TCase::GetEnumerator())
    if (IsValueOrParameter(wt->get_Then())) DistilateSqlObject(wt->get_Then(), in, allowed, state);
  if (IsValueOrParameter(n->get_Else())) DistilateSqlObject(n->get_Else(), in, allowed, state);
}

// Distils a predicate; a condition group is descended into.
void DistilPredicate(TSqlObject* predicate, const TDistilerState& state) {
  // Groups may be nested to any depth; the recursion goes down to the single predicates, which are
  // what the distilers accept.
  if (auto* group = DistilCast<TConditions>(predicate)) {
    for (TSqlObject* child : group->get_SubItems()) DistilPredicate(child, state);
    return;
  }
  TSqlClassArray allowed{&TPredicate::ClassInfo};
  DistilateSqlObject(predicate, state.ParamsIn, allowed, state);
}

}  // namespace

// Makes the file-local recursion available to the other distilers.
void DistilConditionsAsPredicate(TSqlObject* predicate, const TDistilerState& state) {
  DistilPredicate(predicate, state);
}

bool TCaseSimpleDistiler::IsMy(const TSqlObject* obj) const { return obj && obj->IsA(TCaseSimple::ClassInfo); }

// Works in two rounds. The first resolves everything except literals and parameters; the second
// types those from what was found, with one type for the operand and WHEN values and another for
// the THEN and ELSE values.
TSqlObject* TCaseSimpleDistiler::do_Distilate(const TDistilerState& state) const {
  auto* n = static_cast<TCaseSimple*>(state.Obj);
  bool ok = ResolveCasePart([&] { return n->get_Case(); }, state);
  // Holds the WHEN/THEN pairs, which stay in place while the expressions inside them are replaced,
  // so the list serves all the loops below.
  std::vector<TCaseSimpleWhenThen*> items;
  for (TCaseSimpleWhenThen* wt : n->GetEnumerator()) items.push_back(wt);
  for (TCaseSimpleWhenThen* wt : items) {
    if (!ok) break;
    check_NotRecordId(wt->get_When(), state);
    ok = ResolveCasePart([&] { return wt->get_When(); }, state);
  }
  // ResolveResults is not run once the operand or a WHEN value has failed.
  if (!ok || !ResolveResults(n, state)) {
    AddNotDistilatedObject(n, state);
    return n;
  }
  // WHEN information: the operand and the WHEN values.
  std::string previous = "UNKNOWN", iwType = "UNKNOWN";
  // Fetched only now, since resolving may have put a new node in place of the operand.
  TColumnExpression* operand = n->get_Case();
  // The operand's type seeds both variables, so the first resolved WHEN is compared with it. If
  // the operand is a literal or parameter, the first resolved WHEN sets the type instead.
  if (operand && IsTechInfoFilled(operand)) previous = iwType = TechInfoOf(operand).FieldTypeID;
  bool iwCaseSensitive = true, csFound = false;
  if (operand && IsTechInfoFilled(operand)) {
    iwCaseSensitive = IsCaseSensitive(operand);
    csFound = true;
  }
  for (TCaseSimpleWhenThen* wt : items) {
    TColumnExpression* w = wt->get_When();
    if (!w || !IsTechInfoFilled(w)) continue;
    CaseTypeCheck(n, "CASE/WHEN", previous, iwType, TechInfoOf(w).FieldTypeID);
    // Used when the operand did not decide: the first resolved WHEN then does.
    if (!csFound) {
      iwCaseSensitive = IsCaseSensitive(w);
      csFound = true;
    }
  }
  // Taken before any literal is typed below, because the rule for real literals looks for those
  // without info.
  TColumnExprTechInfo ir = ResultInfo(n);
  if (!iwCaseSensitive) {
    // The operand and the WHEN values are wrapped alike; upper-casing one side alone would make
    // equal texts differ.
    if (operand) WrapWithUpper(operand, false, state);
    for (TCaseSimpleWhenThen* wt : items)
      if (wt->get_When()) WrapWithUpper(wt->get_When(), false, state);
  }
  TSqlClassArray allowed{&TValue::ClassInfo, &TParameter::ClassInfo};
  TDistilationParamsIn in;
  // In CASE x WHEN 1 THEN y ELSE 2 the 1 gets the type of x, while the 2 gets its type from ir,
  // that is from y.
  in.ValueType = iwType;
  // Asks the node again for its parts, as the wrap above may have changed them.
  if (IsValueOrParameter(n->get_Case())) DistilateSqlObject(n->get_Case(), in, allowed, state);
  for (TCaseSimpleWhenThen* wt : items)
    if (IsValueOrParameter(wt->get_When())) DistilateSqlObject(wt->get_When(), in, allowed, state);
  TypeResults(n, ir, state);
  SetTechInfo(n, ir);
  return n;
}

bool TCaseSearchDistiler::IsMy(const TSqlObject* obj) const { return obj && obj->IsA(TCaseSearch::ClassInfo); }

// Has no operand: the WHEN parts are conditions, distilled as predicates, and play no part in the
// type of the result. THEN and ELSE go through the same steps as in the simple CASE.
TSqlObject* TCaseSearchDistiler::do_Distilate(const TDistilerState& state) const {
  auto* n = static_cast<TCaseSearch*>(state.Obj);
  for (TCaseSearchWhenThen* wt : n->GetEnumerator())
    if (wt->get_When()) DistilPredicate(wt->get_When(), state);
  if (!ResolveResults(n, state)) {
    AddNotDistilatedObject(n, state);
    return n;
  }
  TColumnExprTechInfo ir = ResultInfo(n);
  TypeResults(n, ir, state);
  SetTechInfo(n, ir);
  return n;
}

// --- values and parameters -----------------------------------------------------------------------

bool TValueDistiler::IsMy(const TSqlObject* obj) const { return obj && obj->IsA(TValueConst::ClassInfo); }

TSqlObject* TValueDistiler::do_Distilate(const TDistilerState& state) const {
  auto* literal = static_cast<TValueConst*>(state.Obj);
  std::string type = literal->get_ValueType();
  const std::string& expected = state.ParamsIn.ValueType;
  // The type expected by the context wins over the literal's own; UNKNOWN means that the context
  // has no wish.
  if (expected != "UNKNOWN" && expected != type) type = expected;
  std::unique_ptr<TValueConst> r;
  try {
    r = state.DBSupport().CreateColumnExprForValue(literal->get_Value(), type);
  } catch (const core::EConvertError&) {
    // With no field to name, the conversion error goes on unchanged; otherwise it is replaced by
    // one naming the value, the type and the field.
    if (state.ParamsIn.ForField.empty()) throw;
    throw core::EError(core::Format("Значение \"%s\" не может быть приведено к типу \"%s\" поля %s",
                                    {literal->get_Value().AsString(), type, state.ParamsIn.ForField}));
  }
  BuildTechInfoForExpr(r.get(), type);
  // Comes last, so a failed conversion leaves the original literal in the tree.
  return DoReplace(literal, std::move(r));
}

namespace {

bool IsBlankText(const core::Variant& v) {
  if (v.Type() != core::VarType::String) return false;
  return v.AsString().find_first_not_of(" \t\r\n") == std::string::npos;
}

// Retyping a parameter must not silently empty a value that holds more than blanks; the
// refusal names the field the parameter is compared with, when there is one.
void CheckRetypedValue(const TParamStatic* param, const std::string& type, const std::string& field) {
  core::Variant value = param->get_Value();
  // Nothing can be lost when the value is empty, the type stays the same or no type is asked for.
  if (value.IsEmptyOrNull() || core::SameText(param->get_ValueType(), type) || core::SameText(type, "UNKNOWN")) return;
  if (param->IsRecId()) return;
  bool ok = true;
  try {
    // An exception and an empty outcome both count as a loss. A text "abc" that a numeric type
    // cannot take is refused, while a text of blanks may become empty.
    ok = !TValuesSupport::PrepareValue(value, type).IsEmpty();
  } catch (const std::exception&) {
    ok = false;
  }
  if (ok || IsBlankText(value)) return;
  if (field.empty())
    throw core::EError(core::Format("Значение \"%s\" параметра \"%s\" не может быть приведено к типу \"%s\"",
                                    {value.AsString(), param->get_ParameterName(), type}));
  throw core::EError(core::Format("Значение \"%s\" параметра \"%s\" не может быть приведено к типу \"%s\" поля %s",
                                  {value.AsString(), param->get_ParameterName(), type, field}));
}

}  // namespace

bool TParamRefDistiler::IsMy(const TSqlObject* obj) const { return IsExactly(obj, TParamRef::ClassInfo); }

// Settles the type of a parameter reference. Without an expected type the declared one is used;
// with one, a static parameter is converted to it, another parameter with a value must already
// have it, and anything else counts as undeclared.
TSqlObject* TParamRefDistiler::do_Distilate(const TDistilerState& state) const {
  auto* ref = static_cast<TParamRef*>(state.Obj);
  std::string type = state.ParamsIn.ValueType;
  TQueryParam* param = nullptr;
  TQueryParams* params = nullptr;
  // Parameters are looked up on the root query, not on the sub-query that holds the reference;
  // param stays null if nothing is found.
  if (state.RootQuery && state.RootQuery->TryGetParams(params)) params->TryFindParam(ref->get_ParameterName(), param);
  if (core::SameText(type, "UNKNOWN")) {
    if (auto* p = DistilCast<TParamWithValue>(param)) type = p->get_ValueType();
  } else if (auto* s = DistilCast<TParamStatic>(param)) {
    // The check reads the parameter's old type, so it has to run before set_ValueType. The new
    // type is stored on the parameter itself, and later references to it start from there.
    CheckRetypedValue(s, type, state.ParamsIn.ForField);
    s->set_ValueType(type);
  } else if (auto* p = DistilCast<TParamWithValue>(param)) {
    if (!core::SameText(p->get_ValueType(), type))
      core::Contract(false, core::Format("Тип параметра \"%s\" (%s) не совпадает с ожидаемым (%s)",
                                         {ref->get_ParameterName(), p->get_ValueType(), type}));
  } else {
    core::Contract(false, core::Format("Параметр \"%s\" не объявлен в запросе", {ref->get_ParameterName()}));
  }
  // Reached after the checks above, so a reference that failed them is not collected.
  if (state.ParamRefs) state.ParamRefs->Add(ref);
  BuildTechInfoForExpr(ref, type);
  return ref;
}

// --- scalar sub-query, tuples, assignments, markers, WITH items --------------------------------

bool TScalarDistiler::IsMy(const TSqlObject* obj) const { return obj && obj->IsA(TScalar::ClassInfo); }

TSqlObject* TScalarDistiler::do_Distilate(const TDistilerState& state) const {
  auto* n = static_cast<TScalar*>(state.Obj);
  TSelect* select = n->get_Select();
  DistilContract(select != nullptr, "В скалярном подзапросе не задан SELECT");
  // Comes before the column count because distilling can change it: one asterisk column may turn
  // into several.
  DistilChild(select, state, {&TSelect::ClassInfo});
  TSelectedColumnsContainer* columns = nullptr;
  int count = select->TryGetColumns(columns) ? columns->get_ItemCount() : 0;
  if (count != 1)
    throw core::EError(core::Format("В скалярном запросе должна быть ровно одна колонка, присутствует %d", {count}));
  TColumnExpression* expr = columns->get_Columns(0)->get_ColExpr();
  DistilContract(expr != nullptr, "У колонки не задано выражение");
  TColumnExprTechInfo info = GetTechInfo(expr);
  // Type and case sensitivity carry over from the column, but the scalar value is not a table
  // field, so names and index data are dropped.
  info.FieldName.clear();
  info.NativeFieldName.clear();
  info.ResetIndexInfo();
  SetTechInfo(n, info);
  return n;
}

bool TTupleExpressions_Distiler::IsMy(const TSqlObject* obj) const {
  return IsExactly(obj, TTupleExpressions::ClassInfo);
}

TSqlObject* TTupleExpressions_Distiler::do_Distilate(const TDistilerState& state) const {
  auto* n = static_cast<TTupleExpressions*>(state.Obj);
  for (TSqlObject* item : n->get_SubItems())
    if (!Resolved(item)) DistilChildExpecting(item, "UNKNOWN", state, {&TColumnExpression::ClassInfo});
  // Reads the items anew, since the first loop may have replaced some. The tuple is recorded once,
  // however many items remain unresolved.
  for (TSqlObject* item : n->get_SubItems())
    if (!Resolved(item)) {
      AddNotDistilatedObject(n, state);
      break;
    }
  return n;
}

bool TDMLFieldAssignmentDistiler::IsMy(const TSqlObject* obj) const {
  return obj && obj->IsA(TDMLFieldAssignment::ClassInfo);
}

// Resolves the target field first and then distils the value with that field's type expected, so
// that a literal is converted to the type of the column it goes into.
TSqlObject* TDMLFieldAssignmentDistiler::do_Distilate(const TDistilerState& state) const {
  auto* n = static_cast<TDMLFieldAssignment*>(state.Obj);
  DistilContract(n->get_Field() != nullptr, "В присваивании не задано поле");
  TSqlObject* list = n->get_Parent();
  DistilContract(list && list->IsA(TDMLFieldsAssignments::ClassInfo) && list->get_Parent(),
                 "Присваивание должно находиться в списке присваиваний запроса");
  auto* q = DistilCast<TDataChangeSqlQuery>(list->get_Parent());
  DistilContract(q != nullptr, "Присваивание должно находиться в запросе изменения данных");
  // An INSERT with a SELECT takes its values from there, so its assignments may name a field
  // alone; an UPDATE needs a value for each one.
  bool needsValue = q->IsA(TSqlQueryUpdate::ClassInfo) ||
                    (q->IsA(TSqlQueryInsert::ClassInfo) && !static_cast<TSqlQueryInsert*>(q)->get_Select());
  if (needsValue) DistilContract(n->get_Expr() != nullptr, "В присваивании не задано значение");
  DistilChildExpecting(n->get_Field(), "UNKNOWN", state, {&TQualifiedField::ClassInfo});
  // Cleared after the field is resolved, as the lookup uses the alias; the target of an assignment
  // is written without one.
  if (auto* f = DistilCast<TQualifiedField>(n->get_Field())) f->set_Alias(std::string());
  if (TColumnExpression* value = n->get_Expr()) {
    // Fetched again because resolving may have replaced the field node.
    TColumnExpression* field = n->get_Field();
    DistilContract(field && IsTechInfoFilled(field), "Поле присваивания не разрешено");
    DistilateSqlObject(value, ExpectingTypeOf(field), {&TColumnExpression::ClassInfo}, state);
    DistilContract(n->get_Expr() && IsTechInfoFilled(n->get_Expr()), "Значение присваивания не разрешено");
  }
  return n;
}

bool TFTSOraMarkerDistiler::IsMy(const TSqlObject* obj) const { return obj && obj->IsA(TOraFTSMarker::ClassInfo); }

TSqlObject* TFTSOraMarkerDistiler::do_Distilate(const TDistilerState& state) const {
  auto* marker = static_cast<TOraFTSMarker*>(state.Obj);
  // The marker stays in the tree and is noted on the root query's TechInfo, where CleanRequest
  // finds the markers it replaces.
  if (state.RootQuery) state.RootQuery->TechInfo().AddOraFtsMarker(marker);
  return marker;
}

bool TCTEDistiler::IsMy(const TSqlObject* obj) const { return obj && obj->IsA(TCommonTableExpression::ClassInfo); }

namespace {
bool HasNestedWith(const TSqlObject* node) {
  if (auto* s = DistilCast<TSelect>(node)) {
    TCTEsContainer* with = nullptr;
    // An empty WITH container does not count as a nested WITH.
    if (s->TryGetWith(with) && with->get_ItemCount() > 0) return true;
  }
  for (TSqlObject* child : *node)
    if (HasNestedWith(child)) return true;
  return false;
}
}  // namespace

// Checks the rule against nested WITH and returns the item as it is; the inner SELECT is not
// distilled here.
TSqlObject* TCTEDistiler::do_Distilate(const TDistilerState& state) const {
  auto* item = static_cast<TCommonTableExpression*>(state.Obj);
  DistilContract(!HasNestedWith(item->get_Select()),
                 "Используемые внутри конструкции WITH подзапросы не могут содержать WITH");
  return item;
}

}  // namespace stmtree
