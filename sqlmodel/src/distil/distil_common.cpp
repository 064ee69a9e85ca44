/*
 * Supplies what the distilers share while they rewrite a statement tree node by node. A state
 * built for one node carries the database record, the expectations and pointers to the caller's
 * lists; deriving a state for a child keeps those pointers, so whatever a nested distiler reports
 * lands in the same lists. Distilate checks the state and hands it to the virtual do_Distilate,
 * whose overrides can use the helpers here to look up aliases, replace or wrap nodes and descend
 * into children. Parameters marked for removal stay in the tree until Release is called. The free
 * functions classify nodes and report fields that could not be matched.
 */
#include "sqlmodel/distil_common.h"

#include <algorithm>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/log.h"
#include "core/variant.h"
#include "dataschema/qualifiedname.h"
#include "sqlmodel/clauses.h"
#include "sqlmodel/columns.h"
#include "sqlmodel/distil_registry.h"
#include "sqlmodel/navigation.h"
#include "sqlmodel/params.h"
#include "sqlmodel/predicates.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/values.h"
#include "sqlmodel/writer_registry.h"
#include "tree/techinfo_read.h"

namespace stmtree {

// --- lists -----------------------------------------------------------------------------------

void TDistilNodeList::Add(TSqlObject* node) {
  if (!node || Contains(node)) return;
  // A statement lists a few dozen nodes: room for them at once, not step by step.
  if (entries_.empty()) entries_.reserve(16);
  // The token is taken while the node is alive, so later checks can ask it whether the node still
  // exists without touching the node.
  entries_.emplace_back(node, node->AliveToken());
}

// An address counts only while its token is live. A new node may be allocated where a destroyed
// one stood, and the stale entry must not pass for it.
bool TDistilNodeList::Contains(const TSqlObject* node) const {
  for (const auto& e : entries_)
    if (e.first == node && !e.second.expired()) return true;
  return false;
}

// Gives a separate snapshot in order of addition, so the caller may change the list while walking
// the result.
std::vector<TSqlObject*> TDistilNodeList::Items() const {
  std::vector<TSqlObject*> result;
  result.reserve(entries_.size());
  for (const auto& e : entries_)
    if (!e.second.expired()) result.push_back(e.first);
  return result;
}

// The index counts destroyed entries too, so positions do not shift as nodes die and may differ
// from those in Items. A dead entry gives null; an index past the end throws from at().
TSqlObject* TDistilNodeList::LiveAt(size_t index) const {
  const auto& e = entries_.at(index);
  return e.second.expired() ? nullptr : e.first;
}

void TQParamsForDestroy::Add(TParameter* param) { list_.Add(param); }

bool TQParamsForDestroy::Contains(const TParameter* param) const { return list_.Contains(param); }

// A parameter still in a tree is first detached from its parent and then destroyed through the
// returned owner. One without a parent is deleted directly, so nothing else may own it by then.
void TQParamsForDestroy::Release() {
  for (TSqlObject* p : list_.Items()) {
    if (p->get_Parent())
      TakeOut(p).reset();
    else
      delete p;
  }
  list_.Clear();
}

// --- state -----------------------------------------------------------------------------------

namespace {
// Falls back to the object itself when no root is found above it and it is a query; otherwise the
// result is null.
TSqlQuery* RootOf(TSqlObject* obj) {
  TSqlQuery* root = nullptr;
  if (obj) TryGetRootQuery(obj, root);
  if (!root) root = DistilCast<TSqlQuery>(obj);
  return root;
}
}  // namespace

TDistilerState::TDistilerState(TSqlObject* obj, const TDbcRec* dbc, TNamesResolver* resolver,
                               const TDistilationParamsIn& in, TDistilNodeList* notDistilated,
                               TDistilNodeList* paramRefs, TQParamsForDestroy* qparams)
    : Dbc(dbc),
      Resolver(resolver),
      Obj(obj),
      RootQuery(RootOf(obj)),
      ParamsIn(in),
      NotDistilated(notDistilated),
      ParamRefs(paramRefs),
      QParamsForDestroy(qparams) {}

TDistilerState::TDistilerState(TSqlObject* obj, const TDbcRec* dbc) : Dbc(dbc), Obj(obj), RootQuery(RootOf(obj)) {}

// Moves to another node under the same expectations; the root query is worked out again from the
// new node.
TDistilerState::TDistilerState(TSqlObject* obj, const TDistilerState& state)
    : TDistilerState(obj, state.ParamsIn, state) {}

TDistilerState::TDistilerState(TSqlObject* obj, const TDistilationParamsIn& in, const TDistilerState& state)
    : TDistilerState(obj, state.Dbc, state.Resolver, in, state.NotDistilated, state.ParamRefs,
                     state.QParamsForDestroy) {}

// One static object serves every call, so the returned reference stays valid after the caller's
// scope ends.
const TDistilationParamsIn& TDistilerState::NoExpectations() {
  static const TDistilationParamsIn none;
  return none;
}

// Records the parameter without removing it, so references to it can still be resolved until
// Release. It must sit directly in a query's parameter list.
void TDistilerState::MarkQParamForDestroy(TParameter* param) const {
  DistilContract(param && param->get_Parent() && param->get_Parent()->IsA(TQueryParams::ClassInfo),
                 "Параметр для удаления должен находиться в списке параметров запроса");
  DistilContract(QParamsForDestroy != nullptr, "Не задан список параметров для удаления");
  QParamsForDestroy->Add(param);
}

// --- base distiler ---------------------------------------------------------------------------

TSqlObject* TCommonDistiler::Distilate(const TDistilerState& state) const {
  DistilContract(state.Obj != nullptr, "Объект не задан (nil)");
  return do_Distilate(state);
}

// Reached when a distiler does not override it; the class name in the message tells which one.
TSqlObject* TCommonDistiler::do_Distilate(const TDistilerState&) const {
  throw core::EError(core::Format("Метод %s.do_Distilate не реализован", {ClassName()}));
}

bool TCommonDistiler::IsMy(const TSqlObject*) const {
  throw core::EError(core::Format("Метод %s.IsMy не реализован", {ClassName()}));
}

void TCommonDistiler::AddNotDistilatedObject(TSqlObject* obj, const TDistilerState& state) {
  if (state.NotDistilated) state.NotDistilated->Add(obj);
}

// The parent performs the swap and takes ownership of the new node, hence a root without a parent
// cannot be replaced this way.
TSqlObject* TCommonDistiler::DoReplace(TSqlObject* old, std::unique_ptr<TSqlObject> node) {
  DistilContract(old != nullptr && old->get_Parent() != nullptr, "Заменяемый объект должен иметь владельца");
  return old->get_Parent()->do_Replace(old, std::move(node));
}

// Returns its argument unchanged when it passes, so the check can be put around an operand in
// place.
TColumnExpression* TCommonDistiler::check_NotRecordId(TColumnExpression* expr, const TDistilerState& state) {
  if (IsRecordId(expr))
    throw core::EError(core::Format("В выражении %s использование RecordId недопустимо",
                                    {state.Obj ? state.Obj->ClassName() : "nil"}));
  return expr;
}

std::string TCommonDistiler::FieldAliasPart(const TQualifiedField* field) {
  DistilContract(field != nullptr, "Объект не задан (nil)");
  if (!field->get_Alias().empty()) return field->get_Alias();
  return GetMainTableNameOrAlias(field);
}

std::string TCommonDistiler::FieldAliasPart(const TSqlObject* expr, const std::string& alias) {
  if (!alias.empty()) return alias;
  return GetMainTableNameOrAlias(expr);
}

std::string TCommonDistiler::GetMainTableNameOrAlias(const TSqlObject* expr) {
  TSqlQuery* q = nullptr;
  if (!TryGetParentQuery(expr, q)) return {};
  std::string result;
  // An alias that is found but empty counts as none, and the table name is tried next. For a main
  // table Orders with alias o the result is o; without an alias it is Orders.
  if (TryGetRequestTableAlias(q, result) && !result.empty()) return result;
  if (!TryGetRequestTableName(q, result)) result.clear();
  return result;
}

TSelectedColumn* TCommonDistiler::GetColumnThatContainsThisExpr(const TSqlObject* expr) {
  DistilContract(expr != nullptr, "Объект не задан (nil)");
  for (TSqlObject* p = expr->get_Parent(); p; p = p->get_Parent()) {
    if (auto* c = DistilCast<TSelectedColumn>(p)) return c;
    // Stops at the nearest query, so an expression inside a subquery is not attributed to a column
    // of the outer select.
    if (p->IsA(TSqlQuery::ClassInfo)) return nullptr;
  }
  return nullptr;
}

namespace {
// The class is compared exactly, not with IsA, so descendants of TExpression are not taken for a
// wrapper.
bool IsUpperWrapper(const TSqlObject* node, const std::string& text) {
  return node && &node->GetClass() == &TExpression::ClassInfo &&
         static_cast<const TExpression*>(node)->get_Expr() == text;
}
}  // namespace

// Puts the expression inside the database's upper-case call, in the same place under its parent.
// Returns the new wrapper, or expr itself when the comparison is case-sensitive or the call is
// already there, either as expr or as its parent.
TColumnExpression* TCommonDistiler::WrapWithUpper(TColumnExpression* expr, bool caseSensitive,
                                                  const TDistilerState& state) {
  DistilContract(expr != nullptr, "Объект не задан (nil)");
  if (caseSensitive) return expr;
  const TStmtreeDBSupport& db = state.DBSupport();
  const std::string wrappedText = db.DBUpperName() + "(?\?)";
  if (IsUpperWrapper(expr, wrappedText) || IsUpperWrapper(expr->get_Parent(), wrappedText)) return expr;
  TSqlObject* parent = expr->get_Parent();
  DistilContract(parent != nullptr, "Выражение для UPPER должно иметь владельца");
  auto wrapper = std::make_unique<TExpression>(db.Upper("??"), true);
  TExpression* w = wrapper.get();
  // Position and id are read before RemoveItem, since afterwards the parent no longer lists the
  // expression.
  int index = parent->Items()->IndexOf(expr);
  std::string id = expr->get_Id();
  std::unique_ptr<TSqlObject> held = parent->RemoveItem(expr);
  // Outside a tuple the wrapper takes over the id the expression had under its parent, and the
  // inner node gives it up. Tuple members keep their ids as they are.
  if (!parent->IsA(TTupleExpressions::ClassInfo)) {
    w->set_Id(id);
    held->set_Id(std::string());
  }
  w->InsertItem(std::move(held));
  parent->Items()->InsertAt(index, std::move(wrapper));
  // The raw pointer is still valid, as the wrapper now owns the expression. Copying lets later
  // steps read the type information from the wrapper.
  CopyTechInfo(expr, w);
  return w;
}

TSqlObject* TCommonDistiler::DistilChild(TSqlObject* child, const TDistilerState& state,
                                         std::initializer_list<const TSqlClassInfo*> allowed) {
  return DistilateSqlObject(child, state.ParamsIn, TSqlClassArray(allowed), state);
}

TSqlObject* TCommonDistiler::DistilChildExpecting(TSqlObject* child, const std::string& valueType,
                                                  const TDistilerState& state,
                                                  std::initializer_list<const TSqlClassInfo*> allowed) {
  // Starts from fresh expectations, so apart from the value type nothing set for the parent, such
  // as ForField, reaches the child.
  TDistilationParamsIn in;
  in.ValueType = valueType;
  in.TopLevel = false;
  return DistilateSqlObject(child, in, TSqlClassArray(allowed), state);
}

// --- free functions --------------------------------------------------------------------------

TSqlQuery* GetParentQueryEx(const TSqlObject* obj) {
  if (!obj) return nullptr;
  TSqlQuery* q = nullptr;
  if (!TryGetParentQuery(obj, q)) return nullptr;
  TSqlQuery* result = q;
  // A cursor is represented by its select, when it has one.
  if (auto* c = DistilCast<TCursorSpecification>(q)) {
    TSelect* s = nullptr;
    if (c->TryGetSelect(s)) result = s;
  }
  // For the select directly under a cursor, the step above leads back to that same select; null is
  // returned so that a caller climbing upwards does not loop.
  return result == obj ? nullptr : result;
}

bool IsQField(const TSqlObject* obj) {
  if (!obj) return false;
  const TSqlClassInfo* cls = &obj->GetClass();
  // Exact classes only, which also makes the cast below valid; asterisks and record id columns are
  // then ruled out.
  if (cls != &TQualifiedField::ClassInfo && cls != &TQualifiedRField::ClassInfo) return false;
  auto* f = static_cast<const TQualifiedField*>(obj);
  return !IsAsterisk(f) && !IsRecordId(f);
}

namespace {

// A reference to a declared parameter of the root statement that holds a record id.
bool IsRecIdParamRef(const TSqlObject* node) {
  auto* ref = DistilCast<TParamRef>(node);
  // An entry inside the params clause belongs to the declaration and is not a use of the
  // parameter.
  if (!ref || ref->IsContainedInParamsClause()) return false;
  TSqlQuery* root = nullptr;
  TQueryParams* params = nullptr;
  if (!TryGetRootQuery(ref, root) || !root->TryGetParams(params)) return false;
  TQueryParam* p = nullptr;
  if (!params->TryFindParam(ref->get_ParameterName(), p)) return false;
  auto* s = DistilCast<TParamStatic>(p);
  return s && s->IsRecId();
}

}  // namespace

// Both sides must agree. RecId against a record id parameter gives true, and Code = 5 gives false.
// RecId = 5, RecId against another RecId, or Code against a record id parameter throws instead of
// returning false.
bool IsByRecIdComparison(const TSqlObject* obj) {
  auto* cmp = DistilCast<TPredicateComparison>(obj);
  if (!cmp) return false;
  TColumnExpression* ops[2] = {cmp->get_Left(), cmp->get_Right()};
  bool hasField = IsRecordId(ops[0]) || IsRecordId(ops[1]);
  bool hasParam = false;
  for (TColumnExpression* op : ops) {
    DistilContract(!(op && op->IsA(TValueRecId::ClassInfo)), "Условие по RecId должно быть параметризовано");
    if (IsRecIdParamRef(op)) {
      hasParam = true;
      break;
    }
  }
  if (!hasField) {
    DistilContract(!hasParam, "Значение идентификатора записи можно сравнивать только с RecId");
    return false;
  }
  DistilContract(hasParam,
                 "В сравнении по RecId должны содержаться идентификатор записи и значение идентификатора записи.");
  return true;
}

// Inherits the exceptions of IsByRecIdComparison, so a half-matching record id comparison throws
// here too.
bool IsSimpleComparison(const TSqlObject* obj) {
  return obj && obj->IsA(TPredicateComparison::ClassInfo) && !IsByRecIdComparison(obj);
}

bool IsValueOrParameter(const TSqlObject* obj) {
  return obj && (obj->IsA(TValue::ClassInfo) || obj->IsA(TParameter::ClassInfo));
}

// UNKNOWN on either side matches any type; otherwise the names are compared without regard to
// case.
bool IsCompatibleTypes(const std::string& a, const std::string& b) {
  return core::SameText(a, b) || core::SameText(a, "UNKNOWN") || core::SameText(b, "UNKNOWN");
}

TDistilationParamsIn ExpectingTypeOf(TColumnExpression* column) {
  TDistilationParamsIn in;
  in.ValueType = TechInfoOf(column).FieldTypeID;
  if (auto* field = DistilCast<TQualifiedField>(column)) {
    // The schema-level name the request used, under the alias it was written with.
    std::string name = TechInfoOf(field).FieldName;
    in.ForField =
        dataschema::FormQualifiedNameString(field->get_Alias(), name.empty() ? field->get_FieldName() : name, "");
  }
  return in;
}

void DoProtocol(TSqlObject* query, const std::vector<TSqlObject*>& list, std::string& text) {
  // The text stays empty when no field names were gathered; such a failure goes to the log alone.
  text.clear();
  std::string names;
  for (TSqlObject* node : list) {
    auto* f = DistilCast<TQualifiedField>(node);
    if (!f) continue;
    // A field whose name cannot be built is left out, so that reporting one error does not raise
    // another.
    try {
      std::string name = dataschema::FormQualifiedNameString(f->get_Alias(), f->get_FieldName(), "");
      names += names.empty() ? name : ", " + name;
    } catch (const std::exception&) {
    }
  }
  std::string sql;
  try {
    // Rendering may fail on the very tree that caused the error; a placeholder then takes the
    // place of the statement in the log.
    sql = DebugConvert(query, "ora");
  } catch (const std::exception&) {
    sql = "<не удалось получить текст sql-запроса>";
  }
  if (!names.empty()) {
    text = core::Format(
        "Поля (%s), используемые в запросе, не удалось сопоставить с используемыми в запросе таблицами.", {names});
    core::LogPrintLn(
        core::Format("Поля (%s), используемые в запросе\r\n%s\r\nне удалось сопоставить с используемыми в "
                     "запросе таблицами",
                     {names, sql}));
  } else {
    core::LogPrintLn("Ошибка при дистилляции запроса\r\n" + sql);
  }
}

}  // namespace stmtree
