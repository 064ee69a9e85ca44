// Narrowing every SELECT of a tree by the tables it reads: row restrictions of a session
// and the select restrictor of a connection both add, per table a SELECT reads, conditions
// to that SELECT's WHERE.
#pragma once

#include <functional>

namespace stmtree {

class TSqlObject;
class TFromClauseItem;
class TTableExpression;
class TSource_Table;
class TConditions;

// A table a SELECT reads in its FROM list (never the name of a WITH item).
struct TSelectTableRef {
  TFromClauseItem& Item;
  TTableExpression& Expression;
  TSource_Table& Source;
};

// Gives addConditions, for every table each SELECT of the tree reads (sub-selects and WITH
// items included), a list to append conditions to; what it appends is ANDed to that
// SELECT's WHERE. The SELECTs are collected first, so conditions holding sub-selects of
// their own are not narrowed again. True when a condition was added.
bool AddConditionsToSelects(
    TSqlObject& tree, const std::function<void(const TSelectTableRef& table, TConditions& conditions)>& addConditions);

}  // namespace stmtree
