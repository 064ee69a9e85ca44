// Small builders of query trees for the joining-path and request-merging tests.
#pragma once

#include <memory>
#include <string>

#include "sqlmodel/stmtree.h"

namespace merge_test {

using namespace stmtree;

// Returns the base type, so the result goes straight into Cmp or AddColumn without a conversion.
inline std::unique_ptr<TColumnExpression> F(const std::string& alias, const std::string& field) {
  return std::make_unique<TQualifiedField>(alias, field);
}

inline std::unique_ptr<TColumnExpression> Const(const core::Variant& value, const std::string& type) {
  return std::make_unique<TValueConst>(value, type);
}

// Only refers to a parameter by name; the parameter itself is not declared in any parameter list
// here.
inline std::unique_ptr<TColumnExpression> Ref(const std::string& name) { return std::make_unique<TParamRef>(name); }

// Takes over both operands, and returns the base type so that the result can be passed to Group,
// Join or Negated.
inline std::unique_ptr<TPredicate> Cmp(std::unique_ptr<TColumnExpression> left, TComparisonOperation op,
                                       std::unique_ptr<TColumnExpression> right) {
  auto cmp = std::make_unique<TPredicateComparison>(op);
  cmp->set_Left(std::move(left));
  cmp->set_Right(std::move(right));
  return cmp;
}

// alias1.field1 = alias2.field2
inline std::unique_ptr<TPredicate> Eq(const std::string& a1, const std::string& f1, const std::string& a2,
                                      const std::string& f2) {
  return Cmp(F(a1, f1), coEqual, F(a2, f2));
}

// The predicate with its negation flag set.
template <class P>
std::unique_ptr<P> Negated(std::unique_ptr<P> predicate) {
  predicate->set_Not(true);
  return predicate;
}

// Moves from its arguments, so the caller's pointers are null afterwards. The fold over the comma
// operator runs left to right, which keeps the members in argument order.
template <class... P>
std::unique_ptr<TConditions> Group(TBooleanOp op, P&&... predicates) {
  auto group = std::make_unique<TConditions>(op);
  (group->AddCondition(std::unique_ptr<TPredicate>(std::move(predicates))), ...);
  return group;
}

// The ON condition is an AND group even for a single predicate, and an empty group rather than
// null when none is given.
template <class... P>
std::unique_ptr<TJoin> Join(TJoinType type, P&&... predicates) {
  auto join = std::make_unique<TJoin>(type);
  join->set_JoinOn(Group(boAnd, std::forward<P>(predicates)...));
  return join;
}

// Appends a table item and returns it.
inline TFromClauseItem* AddTable(TSelect* select, const std::string& table, const std::string& alias,
                                 std::unique_ptr<TJoin> join = nullptr) {
  // The new item is read back by the last index, 0 for the first table. The select keeps
  // ownership, so the pointer must not be deleted or used after the select is gone.
  TFromContainer* from = select->NewFrom();
  from->AddTable(table, alias, std::move(join));
  return from->get_From(from->get_ItemCount() - 1);
}

// Same as AddTable, but the item is a subquery whose tree moves into the select. Keep a raw
// pointer to sub beforehand if the test still needs to reach it.
inline TFromClauseItem* AddQuery(TSelect* select, std::unique_ptr<TSelect> sub, const std::string& alias,
                                 std::unique_ptr<TJoin> join = nullptr) {
  TFromContainer* from = select->NewFrom();
  from->AddQuery(std::move(sub), alias, std::move(join));
  return from->get_From(from->get_ItemCount() - 1);
}

// The select has no columns yet; a test that needs them calls AddColumn.
inline std::unique_ptr<TSelect> SelectFrom(const std::string& table, const std::string& alias) {
  auto select = std::make_unique<TSelect>();
  AddTable(select.get(), table, alias);
  return select;
}

// An empty alias leaves the column without a name of its own.
inline void AddColumn(TSelect* select, std::unique_ptr<TColumnExpression> expr, const std::string& alias = {}) {
  select->NewColumns()->AddColumn(std::move(expr), alias);
}

}  // namespace merge_test
