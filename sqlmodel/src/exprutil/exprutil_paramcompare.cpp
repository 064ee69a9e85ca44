/*
 * Decides whether two query parameters can share one declaration and, if so, folds the second
 * one's type and value into the first. The free functions look up a comparator by the class name
 * of their first argument in a registry kept at file level; the comparator checks its arguments
 * and then calls its class-specific method. Registration has to come before the first comparison,
 * since a class without a comparator fails a contract. Compatibility must be asked first and the
 * merge done afterwards, because the merge does not look for conflicts itself.
 */
#include "sqlmodel/exprutil_paramcompare.h"

#include <map>
#include <memory>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"
#include "core/strutils.h"
#include "sqlmodel/params.h"
#include "sqlmodel/values.h"

namespace stmtree {

namespace {

// Created on the first registration.
std::unique_ptr<std::map<std::string, const TQueryParamComparator*>> g_comparators;

const TQueryParamComparator* FindComparator(const TQueryParam* param) {
  if (!g_comparators) return nullptr;
  auto it = g_comparators->find(param->ClassName());
  return it == g_comparators->end() ? nullptr : it->second;
}

// The lookup goes by the exact class name with no fallback to a base class, so a derived parameter
// class needs its own registration.
const TQueryParamComparator& ComparatorOf(const TQueryParam* param) {
  const TQueryParamComparator* c = FindComparator(param);
  if (c == nullptr)
    core::Contract(false, core::Format("Не зарегистрирован компаратор параметров %s", {param->ClassName()}));
  return *c;
}

// Null and Empty both count as having no value, so neither can conflict with a constant.
bool HasValue(const TParamStatic* p) { return !p->get_Value().IsEmptyOrNull(); }

const TParamStatic* AsStatic(const TQueryParam* p) {
  auto* s = SqlCast<TParamStatic>(p);
  SqlContract(s != nullptr, p->ClassName());
  return s;
}

}  // namespace

// ---- TQueryParamComparator -------------------------------------------------------------

bool TQueryParamComparator::IsCompatibleWith(const TQueryParam* p1, const TQueryParam* p2, std::string& error) const {
  SqlContract(p1 != nullptr && p2 != nullptr, "IsCompatibleWith: параметр не задан");
  error.clear();
  // Class objects are compared by identity, so a class and its descendant are refused here, before
  // the class-specific check casts both.
  if (&p1->GetClass() != &p2->GetClass()) {
    error = core::Format("несовместимые параметры \"%s\": %s-%s",
                         {get_ParamNames(p1, p2), p1->ClassName(), p2->ClassName()});
    return false;
  }
  return is_CompatibleWith(p1, p2, error);
}

void TQueryParamComparator::ReplaceValueIfNeedWith(TQueryParam* target, const TQueryParam* source) const {
  SqlContract(target != nullptr && source != nullptr, "ReplaceValueIfNeedWith: параметр не задан");
  DoReplaceValueIfNeedWith(target, source);
}

std::string TQueryParamComparator::get_ParamNames(const TQueryParam* p1, const TQueryParam* p2) {
  // Names that core::SameText holds equal appear once in the message, in p1's spelling; otherwise
  // A and B appear as "A, B".
  if (core::SameText(p1->get_ParameterName(), p2->get_ParameterName())) return p1->get_ParameterName();
  return p1->get_ParameterName() + ", " + p2->get_ParameterName();
}

// ---- TQueryParamComparator_ParamStatic ------------------------------------------------

const TQueryParamComparator_ParamStatic& TQueryParamComparator_ParamStatic::Instance() {
  static const TQueryParamComparator_ParamStatic instance;
  return instance;
}

// A recid matches an equal recid or a constant without a value. Two constants clash only when both
// have values and these differ: 5 and 7 are refused, 5 and Null pass. The result is read back from
// error, so old text left in it would count as a refusal.
bool TQueryParamComparator_ParamStatic::is_CompatibleWith(const TQueryParam* p1, const TQueryParam* p2,
                                                          std::string& error) const {
  const TParamStatic* s1 = AsStatic(p1);
  const TParamStatic* s2 = AsStatic(p2);
  const std::string names = get_ParamNames(p1, p2);
  error.clear();
  if (s1->IsRecId()) {
    if (s2->IsRecId()) {
      if (s1->get_Value().AsString() != s2->get_Value().AsString())
        error = core::Format("несовместимые recid-параметры (\"%s\").", {names});
    } else if (HasValue(s2)) {
      error = core::Format("несовместимые значения (recid и константа) для параметра \"%s\"", {names});
    }
  } else if (s2->IsRecId()) {
    if (HasValue(s1)) error = core::Format("несовместимые значения (recid и константа) для параметра \"%s\"", {names});
  } else if (HasValue(s1) && HasValue(s2) && !core::dbIsVariantsEqual(s1->get_Value(), s2->get_Value())) {
    error = core::Format("различные значения для параметра \"%s\"", {names});
  }
  return error.empty();
}

// The order of precedence is target's recid, source's recid, target's constant, source's constant.
// A source recid replaces a constant in target without a check, so is_CompatibleWith has to pass
// first.
void TQueryParamComparator_ParamStatic::DoReplaceValueIfNeedWith(TQueryParam* target, const TQueryParam* source) const {
  // The cast only takes off the const that AsStatic added; target came in as non-const.
  auto* t = const_cast<TParamStatic*>(AsStatic(target));
  const TParamStatic* s = AsStatic(source);
  // Parameter types are combined before the early returns, so this happens even when target keeps
  // its own value.
  t->set_ParamType(do_ParamTypesCast(t->get_ParamType(), s->get_ParamType(), s->get_ParameterName()));
  if (t->IsRecId()) return;
  if (s->IsRecId()) {
    t->AssignFrom(s->GetValueObj());
    return;
  }
  if (HasValue(t)) return;
  if (HasValue(s)) {
    t->set_ValueType(s->get_ValueType());
    t->set_Value(s->get_Value());
    return;
  }
  // Neither has a value: Null wins over Empty; an unknown type takes the source's.
  if (t->IsEmpty() && s->IsNull()) t->SetValueObj(TValueConst::CreateNull(t->get_ValueType()));
  if (core::SameText(t->get_ValueType(), "UNKNOWN")) t->set_ValueType(s->get_ValueType());
}

// ---- registry ------------------------------------------------------------------------

void Register_QueryParamComparator(const TSqlClassInfo* paramClass, const TQueryParamComparator* comparator) {
  SqlContract(paramClass != nullptr && comparator != nullptr,
              "Register_QueryParamComparator: не задан класс параметра или компаратор");
  // The map keeps the bare pointer and does not own the comparator, which must outlive its entry.
  // Registering a class name again replaces the earlier comparator.
  if (!g_comparators) g_comparators = std::make_unique<std::map<std::string, const TQueryParamComparator*>>();
  (*g_comparators)[paramClass->Name] = comparator;
}

void RegisterStandartParamComparators() {
  Register_QueryParamComparator(&TParamStatic::ClassInfo, &TQueryParamComparator_ParamStatic::Instance());
}

// Drops only the map, not the comparators; a later registration creates a new one.
void ClearQueryParamComparators() { g_comparators.reset(); }

bool QueryParam_IsCompatibleWith(const TQueryParam* p1, const TQueryParam* p2, std::string& error) {
  SqlContract(p1 != nullptr && p2 != nullptr && p1 != p2,
              "QueryParam_IsCompatibleWith: параметры не заданы или совпадают");
  return ComparatorOf(p1).IsCompatibleWith(p1, p2, error);
}

void QueryParam_ReplaceValueIfNeedWith(TQueryParam* target, const TQueryParam* source) {
  SqlContract(target != nullptr && source != nullptr, "QueryParam_ReplaceValueIfNeedWith: параметр не задан");
  ComparatorOf(target).ReplaceValueIfNeedWith(target, source);
}

}  // namespace stmtree
