// The per-node distilers (internal to the library). Each answers IsMy for the nodes it
// handles and do_Distilate for one node; they are registered in dispatch order by
// RegisterSqlObjectDistilers.
#pragma once

#include "sqlmodel/distil_common.h"

namespace stmtree {

#define DISTIL_DECLARE(Cls, Parent)                                       \
  class Cls : public Parent {                                             \
   public:                                                                \
    const char* ClassName() const override { return #Cls; }               \
    bool IsMy(const TSqlObject* obj) const override;                      \
    TSqlObject* do_Distilate(const TDistilerState& state) const override; \
  };

// Base of every distiler but the statement distiler; overrides nothing.
class TCommonBaseDistiler : public TCommonDistiler {};

// Columns, expressions, values, parameters.
DISTIL_DECLARE(TAsteriskDistiler, TCommonBaseDistiler)
DISTIL_DECLARE(TCaseSearchDistiler, TCommonBaseDistiler)
DISTIL_DECLARE(TCaseSimpleDistiler, TCommonBaseDistiler)
DISTIL_DECLARE(TCTEDistiler, TCommonBaseDistiler)
DISTIL_DECLARE(TDMLFieldAssignmentDistiler, TCommonBaseDistiler)
DISTIL_DECLARE(TExpressionDistiler, TCommonBaseDistiler)
DISTIL_DECLARE(TFTSOraMarkerDistiler, TCommonBaseDistiler)
DISTIL_DECLARE(TOrderByItemDistiler, TCommonBaseDistiler)
DISTIL_DECLARE(TParamRefDistiler, TCommonBaseDistiler)
DISTIL_DECLARE(TQualifiedFieldDistiler, TCommonBaseDistiler)
DISTIL_DECLARE(TRecordIdColumn_Distiler, TCommonBaseDistiler)
DISTIL_DECLARE(TScalarDistiler, TCommonBaseDistiler)
DISTIL_DECLARE(TSelectedColumnDistiler, TCommonBaseDistiler)
DISTIL_DECLARE(TTupleExpressions_Distiler, TCommonBaseDistiler)
DISTIL_DECLARE(TValueDistiler, TCommonBaseDistiler)

// Predicates.
DISTIL_DECLARE(TComparisonByRecordIdDistiler, TCommonBaseDistiler)
DISTIL_DECLARE(TPredicateBetweenDistiler, TCommonBaseDistiler)
DISTIL_DECLARE(TPredicateExists_Distiler, TCommonBaseDistiler)
DISTIL_DECLARE(TPredicateForCodeComparisonDistiler, TCommonBaseDistiler)
DISTIL_DECLARE(TPredicateFullTextSearch_Distiler, TCommonBaseDistiler)
DISTIL_DECLARE(TPredicateInSelect_Distiler, TCommonBaseDistiler)
DISTIL_DECLARE(TPredicateInTuple_Distiler, TCommonBaseDistiler)
DISTIL_DECLARE(TPredicateIsNullDistiler, TCommonBaseDistiler)
DISTIL_DECLARE(TPredicateLike_Distiler, TCommonBaseDistiler)
DISTIL_DECLARE(TPredicate_RegExpMatch_Distiler, TCommonBaseDistiler)
DISTIL_DECLARE(TRecordIdInPredicate_Distiler, TCommonBaseDistiler)
DISTIL_DECLARE(TSimpleComparisonDistiler, TCommonBaseDistiler)
DISTIL_DECLARE(TValueRecIdInPredicate_Distiler, TCommonBaseDistiler)

// Statements.
DISTIL_DECLARE(TStmtreeDistiler, TCommonDistiler)

#undef DISTIL_DECLARE

// Distils a predicate; a condition group is descended into, each predicate inside
// distilled with TPredicate allowed.
void DistilConditionsAsPredicate(TSqlObject* predicate, const TDistilerState& state);

}  // namespace stmtree
