// The distiler registry, dispatch of one node to its distiler, and the set-up of the
// distillation unit (the distilable classes and the 29 standard distilers).
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include "core/blockcache.h"
#include "sqlmodel/distil_common.h"

namespace stmtree {

// Class restrictions are made per distilled child: their few entries come from the
// thread's block cache.
using TSqlClassArray = std::vector<const TSqlClassInfo*, core::TCachedBlockAllocator<const TSqlClassInfo*>>;

// Appends one distiler per element, in order (the registry owns them).
void RegisterDistilers(std::vector<std::unique_ptr<TCommonDistiler>> distilers);
// The registered distilers in registration order.
const std::vector<std::unique_ptr<TCommonDistiler>>& RegisteredDistilers();
// The first registered distiler that accepts obj; nullptr when none does.
const TCommonDistiler* FindDistiler(const TSqlObject* obj);

// The node classes the statement pass collects.
const TSqlClassArray& DistilableClasses();

// Registers the 29 distilers in their dispatch order.
void RegisterSqlObjectDistilers();

// Fills the distilable classes and registers the standard distilers and the parameter
// comparators; counted, so a second call does nothing. Finalize undoes it at zero.
void InitializeDistilation();
void FinalizeDistilation();

// Distils one node: nullptr for a node of a skipped class; contracts for nullptr and a
// class not allowed; "Дистиляция объекта %s не поддержана" when no distiler accepts it.
TSqlObject* DistilateSqlObject(TSqlObject* obj, const TDbcRec& dbc, TNamesResolver* resolver,
                               const TDistilationParamsIn& paramsIn, const TSqlClassArray& allowedClasses,
                               const TSqlClassArray& skipClasses, TDistilNodeList* notDistilated,
                               TDistilNodeList* paramRefs, TQParamsForDestroy* qparamsForDestroy);
TSqlObject* DistilateSqlObject(TSqlObject* obj, const TDbcRec& dbc, TNamesResolver* resolver,
                               const TSqlClassArray& allowedClasses, const TSqlClassArray& skipClasses,
                               TDistilNodeList* notDistilated, TDistilNodeList* paramRefs,
                               TQParamsForDestroy* qparamsForDestroy);
// The same, with the state's context and an own ParamsIn.
TSqlObject* DistilateSqlObject(TSqlObject* obj, const TDistilationParamsIn& paramsIn,
                               const TSqlClassArray& allowedClasses, const TDistilerState& state);

// Distils a statement in place (no resolver, no class restriction); returns it.
TSqlQuery* DistilateQueryEx(TSqlQuery* query, const TDbcRec& dbc, bool topLevel, TDistilNodeList* notDistilated,
                            TDistilNodeList* paramRefs, TQParamsForDestroy* qparamsForDestroy);

}  // namespace stmtree
