// The standard factory pairs of the query-tree nodes and the stored enumeration names.
#include "sqlmodel/stmtree.h"
#include "store/store_factories.h"
#include "store/store_internal.h"

namespace stmtree {

namespace store {

// The header declares these lists extern, and because it is included here the const definitions
// get external linkage; without that declaration a namespace-scope const would stay private to
// this unit and users elsewhere would not link. They are built during static initialisation, so a
// static initialiser in another unit must not read them.
const std::vector<std::string> kBooleanOpIds = {"boAnd", "boOr"};
// Position carries the meaning here, as the header promises declaration order: coLess is at index
// 2 and coGreatEqual at index 5. Inserting a text in the middle shifts the index of those after
// it, so the list and the enumeration have to change together.
const std::vector<std::string> kComparisonIds = {"coEqual", "coNotEqual",  "coLess",
                                                 "coGreat", "coLessEqual", "coGreatEqual"};
// Code and Root alternate within each of Vassal, Leaf and All, so ccoRootLeaf is at 2 * 1 + 1 = 3.
const std::vector<std::string> kCodeComparisonIds = {"ccoCodeVassal", "ccoRootVassal", "ccoCodeLeaf",
                                                     "ccoRootLeaf",   "ccoCodeAll",    "ccoRootAll"};
const std::vector<std::string> kJoinTypeIds = {"jtLeft", "jtRight", "jtInner", "jtFullOuter"};
const std::vector<std::string> kOrderDirectionIds = {"odAsc", "odDesc"};
// utUnion is a prefix of utUnionAll, as coLess is of coLessEqual, so a lookup has to compare whole
// texts.
const std::vector<std::string> kUnionTypeIds = {"utUnion", "utUnionAll", "utIntersect", "utMinus"};
const std::vector<std::string> kTransactionCommandIds = {"tcSetTransaction", "tcRollBack",   "tcCommit",
                                                         "tcSetSavePoint",   "tcRollBackTo", "tcRemoveSavePoint"};
// ParamsToString and StringToParams do not use this list: they convert the direction through
// ParamTypeToString and DecodeParamType.
const std::vector<std::string> kParamTypeIds = {"ptUnknown", "ptInput", "ptOutput", "ptInputOutput", "ptResult"};

}  // namespace store

// Returns the table by reference; it lives until the program ends, so callers may keep the
// reference. Node classes that serve here only as bases, such as TCase, have no pair, while their
// concrete classes TCaseSimple and TCaseSearch do. A new concrete node needs its own line to
// become part of the standard set.
const std::vector<TSqlObjectFactoryPair>& StandardSqlObjectFactories() {
// Each pair holds two addresses, of the node's ClassInfo and of the factory's class metadata, so
// identity rather than a name links them. A nested node class passes as one macro argument because
// its qualified name has no comma.
#define STORE_PAIR(Node, Factory) TSqlObjectFactoryPair(&Node::ClassInfo, &Factory::StaticClass())
  // Being local to the function, the table is filled on the first call, and the language makes
  // that first call safe between threads. Filling it calls StaticClass() of each listed factory.
  static const std::vector<TSqlObjectFactoryPair> pairs = {
      STORE_PAIR(TCallStoredProcedure, TCallStoredProcedureFactory),
      STORE_PAIR(TCaseSearch, TCaseSearchFactory),
      STORE_PAIR(TCaseSearch::TCaseSearchWhenThen, TCaseSearch_WhenThenFactory),
      STORE_PAIR(TCaseSimple, TCaseSimpleFactory),
      STORE_PAIR(TCaseSimple::TCaseSimpleWhenThen, TCaseSimple_WhenThenFactory),
      STORE_PAIR(TCommonTableExpression, TCommonTableExpressionFactory),
      STORE_PAIR(TConditions, TConditionsFactory),
      STORE_PAIR(TCTECycleClause, TCTECycleClauseFactory),
      STORE_PAIR(TCTEsContainer, TCTEsContainerFactory),
      STORE_PAIR(TCursorSpecification, TCursorSpecificationFactory),
      STORE_PAIR(TDMLFieldAssignment, TDMLFieldAssignmentFactory),
      STORE_PAIR(TDMLFieldsAssignments, TDMLFieldsAssignmentsFactory),
      STORE_PAIR(TExpression, TExpressionFactory),
      STORE_PAIR(TFromClauseItem, TFromClauseItemFactory),
      STORE_PAIR(TFromContainer, TFromContainerFactory),
      STORE_PAIR(TGroupBy, TGroupByFactory),
      STORE_PAIR(TJoin, TJoinFactory),
      STORE_PAIR(TOrderBy, TOrderByFactory),
      STORE_PAIR(TOrderByItem, TOrderByItemFactory),
      STORE_PAIR(TParamRef, TParamRefFactory),
      STORE_PAIR(TParamStatic, TParamStaticFactory),
      STORE_PAIR(TPredicateBetween, TPredicateBetweenFactory),
      STORE_PAIR(TPredicateComparison, TPredicateComparisonFactory),
      STORE_PAIR(TPredicateExists, TPredicateExistsFactory),
      STORE_PAIR(TPredicateForCodeComparison, TPredicateForCodeComparisonFactory),
      STORE_PAIR(TPredicateFullTextSearch, TPredicateFullTextSearchFactory),
      STORE_PAIR(TPredicateInQuery, TPredicateInQueryFactory),
      STORE_PAIR(TPredicateInTuple, TPredicateInTupleFactory),
      STORE_PAIR(TPredicateIsNull, TPredicateIsNullFactory),
      STORE_PAIR(TPredicateLike, TPredicateLikeFactory),
      STORE_PAIR(TPredicate_RegExpMatch, TPredicate_RegExpMatchFactory),
      STORE_PAIR(TQualifiedField, TQualifiedFieldFactory),
      STORE_PAIR(TQualifiedRField, TQualifiedRFieldFactory),
      STORE_PAIR(TSelect, TSelectFactory),
      STORE_PAIR(TQueryParams, TQueryParamsFactory),
      STORE_PAIR(TScalar, TScalarFactory),
      STORE_PAIR(TSelectedColumn, TSelectedColumnFactory),
      STORE_PAIR(TSelectedColumnsContainer, TSelectedColumnsContainerFactory),
      STORE_PAIR(TSource_Query, TSource_QueryFactory),
      STORE_PAIR(TSource_Table, TSource_TableFactory),
      STORE_PAIR(TSqlQueryDelete, TSqlQueryDeleteFactory),
      STORE_PAIR(TSqlQueryInsert, TSqlQueryInsertFactory),
      STORE_PAIR(TSqlQueryUpdate, TSqlQueryUpdateFactory),
      STORE_PAIR(TSqlTransactionCommand, TSqlTransactionCommandFactory),
      STORE_PAIR(TTableExpression, TTableExpressionFactory),
      STORE_PAIR(TTupleExpressions, TTupleExpressionsFactory),
      STORE_PAIR(TUnionItem, TUnionItemFactory),
      STORE_PAIR(TUnionsContainer, TUnionsContainerFactory),
      STORE_PAIR(TValueConst, TValueConstFactory),
      STORE_PAIR(TValueRecId, TValueRecIdFactory),
      STORE_PAIR(TOraFTSMarker, TOraFTSMarkerFactory),
      STORE_PAIR(TOraFTSRange, TOraFTSRangeFactory),
  };
#undef STORE_PAIR
  return pairs;
}

}  // namespace stmtree
