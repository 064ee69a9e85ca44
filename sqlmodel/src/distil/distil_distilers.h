// The per-node distilers (internal to the library). Each answers IsMy for the nodes it
// handles and do_Distilate for one node; they are registered in dispatch order by
// RegisterSqlObjectDistilers.
#pragma once

#include "sqlmodel/distil_common.h"
#include "sqlmodel/stmtree.h"

namespace stmtree {

// NodeCls: the class every node the distiler's IsMy accepts belongs to.
#define DISTIL_DECLARE(Cls, Parent, NodeCls)                                        \
  class Cls : public Parent {                                                       \
   public:                                                                          \
    const char* ClassName() const override { return #Cls; }                         \
    bool IsMy(const TSqlObject* obj) const override;                                \
    const TSqlClassInfo* NodeClass() const override { return &NodeCls::ClassInfo; } \
    TSqlObject* do_Distilate(const TDistilerState& state) const override;           \
  };

// Base of every distiler but the statement distiler; overrides nothing.
class TCommonBaseDistiler : public TCommonDistiler {};

// Columns, expressions, values, parameters.
DISTIL_DECLARE(TAsteriskDistiler, TCommonBaseDistiler, TQualifiedField)
DISTIL_DECLARE(TCaseSearchDistiler, TCommonBaseDistiler, TCaseSearch)
DISTIL_DECLARE(TCaseSimpleDistiler, TCommonBaseDistiler, TCaseSimple)
DISTIL_DECLARE(TCTEDistiler, TCommonBaseDistiler, TCommonTableExpression)
DISTIL_DECLARE(TDMLFieldAssignmentDistiler, TCommonBaseDistiler, TDMLFieldAssignment)
DISTIL_DECLARE(TExpressionDistiler, TCommonBaseDistiler, TExpression)
DISTIL_DECLARE(TFTSOraMarkerDistiler, TCommonBaseDistiler, TOraFTSMarker)
DISTIL_DECLARE(TOrderByItemDistiler, TCommonBaseDistiler, TOrderByItem)
DISTIL_DECLARE(TParamRefDistiler, TCommonBaseDistiler, TParamRef)
DISTIL_DECLARE(TQualifiedFieldDistiler, TCommonBaseDistiler, TQualifiedField)
DISTIL_DECLARE(TRecordIdColumn_Distiler, TCommonBaseDistiler, TQualifiedField)
DISTIL_DECLARE(TScalarDistiler, TCommonBaseDistiler, TScalar)
DISTIL_DECLARE(TSelectedColumnDistiler, TCommonBaseDistiler, TSelectedColumn)
DISTIL_DECLARE(TTupleExpressions_Distiler, TCommonBaseDistiler, TTupleExpressions)
DISTIL_DECLARE(TValueDistiler, TCommonBaseDistiler, TValueConst)

// Predicates.
DISTIL_DECLARE(TComparisonByRecordIdDistiler, TCommonBaseDistiler, TPredicateComparison)
DISTIL_DECLARE(TPredicateBetweenDistiler, TCommonBaseDistiler, TPredicateBetween)
DISTIL_DECLARE(TPredicateExists_Distiler, TCommonBaseDistiler, TPredicateExists)
DISTIL_DECLARE(TPredicateForCodeComparisonDistiler, TCommonBaseDistiler, TPredicateForCodeComparison)
DISTIL_DECLARE(TPredicateFullTextSearch_Distiler, TCommonBaseDistiler, TPredicateFullTextSearch)
DISTIL_DECLARE(TPredicateInSelect_Distiler, TCommonBaseDistiler, TPredicateInQuery)
DISTIL_DECLARE(TPredicateInTuple_Distiler, TCommonBaseDistiler, TPredicateInTuple)
DISTIL_DECLARE(TPredicateIsNullDistiler, TCommonBaseDistiler, TPredicateIsNull)
DISTIL_DECLARE(TPredicateLike_Distiler, TCommonBaseDistiler, TPredicateLike)
DISTIL_DECLARE(TPredicate_RegExpMatch_Distiler, TCommonBaseDistiler, TPredicate_RegExpMatch)
DISTIL_DECLARE(TRecordIdInPredicate_Distiler, TCommonBaseDistiler, TQualifiedField)
DISTIL_DECLARE(TSimpleComparisonDistiler, TCommonBaseDistiler, TPredicateComparison)
DISTIL_DECLARE(TValueRecIdInPredicate_Distiler, TCommonBaseDistiler, TValueRecId)

// Statements.
DISTIL_DECLARE(TStmtreeDistiler, TCommonDistiler, TSqlQuery)

#undef DISTIL_DECLARE

// Distils a predicate; a condition group is descended into, each predicate inside
// distilled with TPredicate allowed.
void DistilConditionsAsPredicate(TSqlObject* predicate, const TDistilerState& state);

}  // namespace stmtree
