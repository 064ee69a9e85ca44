/*
 * Routes a node of a SQL tree to the first registered distiler that accepts it and runs that
 * distiler on it. One process-wide registry owns the distilers, while each thread keeps per-class
 * candidate lists that are dropped once the registry's generation number has moved.
 * InitializeDistilation has to run first, as it fills both the registry and the list of distilable
 * classes. The DistilateSqlObject overloads and DistilateQueryEx end in one function, which
 * filters by class, finds the distiler and hands it a state built from the arguments.
 */
#include "sqlmodel/distil_registry.h"

#include <atomic>
#include <unordered_map>

#include "core/exceptions.h"
#include "core/hotthreadlocal.h"
#include "core/format.h"
#include "sqlmodel/cases.h"
#include "sqlmodel/clauses.h"
#include "sqlmodel/columns.h"
#include "sqlmodel/exprutil_paramcompare.h"
#include "sqlmodel/predicates.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/values.h"
#include "distil/distil_distilers.h"

namespace stmtree {

namespace {

std::vector<std::unique_ptr<TCommonDistiler>>& Registry() {
  static std::vector<std::unique_ptr<TCommonDistiler>> registry;
  return registry;
}

TSqlClassArray& DistilableClassesRef() {
  static TSqlClassArray classes;
  return classes;
}

int& InitCount() {
  static int count = 0;
  return count;
}

// Counts the changes of the registry, so that a thread's candidate lists made before a
// change are made again.
std::atomic<unsigned>& RegistryGeneration() {
  static std::atomic<unsigned> generation{0};
  return generation;
}

// The registered distilers, in dispatch order, that may take a node of class cls (those
// whose node class cls inherits from, and those without one). Made once per class and
// thread: the dispatch asks IsMy of every node, and most distilers refuse most classes.
const std::vector<const TCommonDistiler*>& CandidatesFor(const TSqlClassInfo& cls) {
  struct TCache {
    // Equals the shared counter's initial 0, which is harmless because the map is still empty
    // then.
    unsigned Generation = 0;
    std::unordered_map<const TSqlClassInfo*, std::vector<const TCommonDistiler*>> ByClass;
  };
  NAX_HOT_THREAD_LOCAL TCache cache;
  // Relaxed order is enough to compare numbers but does not guard the registry itself, so
  // registering must not overlap dispatch on another thread.
  const unsigned generation = RegistryGeneration().load(std::memory_order_relaxed);
  // The lists hold raw pointers to distilers the registry owns; after a change these may be
  // destroyed, so the whole map goes.
  if (cache.Generation != generation) {
    cache.ByClass.clear();
    cache.Generation = generation;
  }
  // A class without candidates keeps its empty list, so it is not scanned for again.
  auto [it, added] = cache.ByClass.try_emplace(&cls);
  if (added)
    for (const auto& d : Registry())
      if (const TSqlClassInfo* nodeClass = d->NodeClass(); !nodeClass || cls.InheritsFrom(*nodeClass))
        it->second.push_back(d.get());
  // The reference survives later insertions, since unordered_map does not move its elements on a
  // rehash; a clear ends it.
  return it->second;
}

// The comma fold runs left to right, so the order of the template arguments becomes the dispatch
// order.
template <class... T>
std::vector<std::unique_ptr<TCommonDistiler>> MakeDistilers() {
  std::vector<std::unique_ptr<TCommonDistiler>> result;
  (result.push_back(std::make_unique<T>()), ...);
  return result;
}

}  // namespace

void RegisterDistilers(std::vector<std::unique_ptr<TCommonDistiler>> distilers) {
  for (auto& d : distilers)
    if (d) Registry().push_back(std::move(d));
  ++RegistryGeneration();
}

const std::vector<std::unique_ptr<TCommonDistiler>>& RegisteredDistilers() { return Registry(); }

// Where two distilers would accept the same node, the one registered earlier gets it. Null has no
// class to look up, so it is offered to the whole registry and IsMy has to cope with it.
const TCommonDistiler* FindDistiler(const TSqlObject* obj) {
  if (!obj) {
    for (const auto& d : Registry())
      if (d->IsMy(obj)) return d.get();
    return nullptr;
  }
  for (const TCommonDistiler* d : CandidatesFor(obj->GetClass()))
    if (d->IsMy(obj)) return d;
  return nullptr;
}

const TSqlClassArray& DistilableClasses() { return DistilableClassesRef(); }

void RegisterSqlObjectDistilers() {
  RegisterDistilers(
      MakeDistilers<TAsteriskDistiler, TCaseSearchDistiler, TCaseSimpleDistiler, TComparisonByRecordIdDistiler,
                    TCTEDistiler, TDMLFieldAssignmentDistiler, TExpressionDistiler, TFTSOraMarkerDistiler,
                    TOrderByItemDistiler, TParamRefDistiler, TPredicateBetweenDistiler, TPredicateExists_Distiler,
                    TPredicateForCodeComparisonDistiler, TPredicateFullTextSearch_Distiler, TPredicateInSelect_Distiler,
                    TPredicateInTuple_Distiler, TPredicateIsNullDistiler, TPredicateLike_Distiler,
                    TPredicate_RegExpMatch_Distiler, TQualifiedFieldDistiler, TRecordIdColumn_Distiler,
                    TRecordIdInPredicate_Distiler, TScalarDistiler, TSelectedColumnDistiler, TSimpleComparisonDistiler,
                    TStmtreeDistiler, TTupleExpressions_Distiler, TValueDistiler, TValueRecIdInPredicate_Distiler>());
}

// Calls are counted: the first sees 0 and does the work, a second sees 1 and returns, and two
// calls then need two of FinalizeDistilation.
void InitializeDistilation() {
  if (InitCount()++ > 0) return;
  // The statement pass collects nodes whose class inherits from one of these. TSelect is absent
  // because the collector recognises nested selects by a test of its own.
  DistilableClassesRef() = {&TCaseSearch::ClassInfo,
                            &TCaseSimple::ClassInfo,
                            &TDMLFieldAssignment::ClassInfo,
                            &TExpression::ClassInfo,
                            &TOraFTSMarker::ClassInfo,
                            &TOrderByItem::ClassInfo,
                            &TPredicateBetween::ClassInfo,
                            &TPredicateComparison::ClassInfo,
                            &TPredicateExists::ClassInfo,
                            &TPredicateForCodeComparison::ClassInfo,
                            &TPredicateFullTextSearch::ClassInfo,
                            &TPredicateIn::ClassInfo,
                            &TPredicateIsNull::ClassInfo,
                            &TPredicateLike::ClassInfo,
                            &TPredicate_RegExpMatch::ClassInfo,
                            &TQualifiedField::ClassInfo,
                            &TScalar::ClassInfo,
                            &TSelectedColumn::ClassInfo,
                            &TTupleExpressions::ClassInfo,
                            &TValue::ClassInfo,
                            &TValueRecId::ClassInfo};
  RegisterSqlObjectDistilers();
  RegisterStandartParamComparators();
}

void FinalizeDistilation() {
  // A call without a matching start leaves the count at 0 instead of taking it to -1.
  if (InitCount() == 0 || --InitCount() > 0) return;
  // Destroys the distilers, so pointers cached by threads dangle until the new generation makes
  // CandidatesFor drop them.
  Registry().clear();
  ++RegistryGeneration();
  DistilableClassesRef().clear();
}

namespace {
// An empty list matches nothing, so callers that read empty as "no restriction" must test for it
// themselves.
bool IsOfClasses(const TSqlObject* node, const TSqlClassArray& classes) {
  for (const TSqlClassInfo* c : classes)
    if (c && node->IsA(*c)) return true;
  return false;
}
}  // namespace

TSqlObject* DistilateSqlObject(TSqlObject* obj, const TDbcRec& dbc, TNamesResolver* resolver,
                               const TDistilationParamsIn& paramsIn, const TSqlClassArray& allowedClasses,
                               const TSqlClassArray& skipClasses, TDistilNodeList* notDistilated,
                               TDistilNodeList* paramRefs, TQParamsForDestroy* qparamsForDestroy) {
  // Skipping comes before the allowed-class check, so a class in both lists yields null, not an
  // error.
  if (obj && !skipClasses.empty() && IsOfClasses(obj, skipClasses)) return nullptr;
  DistilContract(obj != nullptr, "Объект не задан (nil)");
  if (!allowedClasses.empty() && !IsOfClasses(obj, allowedClasses))
    core::Contract(false, std::string("Объект ") + obj->ClassName() + " в данном случае не разрешён");
  const TCommonDistiler* distiler = FindDistiler(obj);
  if (!distiler) throw core::EError(core::Format("Дистиляция объекта %s не поддержана", {obj->ClassName()}));
  // The state borrows the address of dbc and the caller's lists, which must outlive the call.
  TDistilerState state(obj, &dbc, resolver, paramsIn, notDistilated, paramRefs, qparamsForDestroy);
  return distiler->Distilate(state);
}

TSqlObject* DistilateSqlObject(TSqlObject* obj, const TDbcRec& dbc, TNamesResolver* resolver,
                               const TSqlClassArray& allowedClasses, const TSqlClassArray& skipClasses,
                               TDistilNodeList* notDistilated, TDistilNodeList* paramRefs,
                               TQParamsForDestroy* qparamsForDestroy) {
  return DistilateSqlObject(obj, dbc, resolver, TDistilationParamsIn(), allowedClasses, skipClasses, notDistilated,
                            paramRefs, qparamsForDestroy);
}

// For distilers handling a node inside their own: leftovers and parameter references go to the
// caller's lists, but its ParamsIn is not inherited. state.Dbc must not be null.
TSqlObject* DistilateSqlObject(TSqlObject* obj, const TDistilationParamsIn& paramsIn,
                               const TSqlClassArray& allowedClasses, const TDistilerState& state) {
  return DistilateSqlObject(obj, *state.Dbc, state.Resolver, paramsIn, allowedClasses, {}, state.NotDistilated,
                            state.ParamRefs, state.QParamsForDestroy);
}

TSqlQuery* DistilateQueryEx(TSqlQuery* query, const TDbcRec& dbc, bool topLevel, TDistilNodeList* notDistilated,
                            TDistilNodeList* paramRefs, TQParamsForDestroy* qparamsForDestroy) {
  TDistilationParamsIn in;
  in.TopLevel = topLevel;
  // No resolver is passed because TStmtreeDistiler makes one per statement. It also changes the
  // tree in place and returns the same query, so the result can be ignored.
  DistilateSqlObject(query, dbc, nullptr, in, {}, {}, notDistilated, paramRefs, qparamsForDestroy);
  return query;
}

}  // namespace stmtree
