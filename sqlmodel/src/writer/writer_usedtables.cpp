/*
 * Finds the tables that supply the values of a select's columns and returns a path to each,
 * leading through nested subqueries. Collect walks an expression and CollectField resolves a field
 * to its source, each calling the other when a subquery is entered. Merge keeps one path per table
 * node. The walk may change the select, since expressions not yet parsed are replaced by their
 * trees.
 */
#include "sqlmodel/writer_usedtables.h"

#include "core/casefold.h"
#include "core/exceptions.h"
#include "sqlmodel/exprutil_tree.h"
#include "sqlmodel/stmtree.h"
#include "sqlmodel/writer_dbsupport.h"

namespace stmtree {

namespace {

// Compares source nodes by identity, and the first path found for a node stays.
void Merge(TTableSourcePathList& into, TTableSourcePathList&& paths) {
  for (auto& path : paths) {
    bool known = false;
    for (const auto& have : into)
      if (have->Source == path->Source) {
        known = true;
        break;
      }
    if (!known) into.push_back(std::move(path));
  }
}

bool UnderAggregate(const TQualifiedField* field) {
  const TStmtreeDBSupport& hooks = *StmtreeDBSupportClass();
  const std::string templates[] = {hooks.DBCount("??"), hooks.DBMax("??"), hooks.DBMin("??"), hooks.DBSum("??"),
                                   hooks.DBAvg("??")};
  for (TSqlObject* p = field->get_Parent(); p; p = p->get_Parent()) {
    auto* e = dynamic_cast<TExpression*>(p);
    if (!e) break;
    for (const std::string& t : templates)
      if (core::SameText(e->get_Expr(), t)) return true;
  }
  return false;
}

TTableSourcePathList Collect(TColumnExpression* expr, TSelect* select);

TTableSourcePathList CollectField(TQualifiedField* field, TSelect* select) {
  TTableSourcePathList result;
  if (UnderAggregate(field)) return result;
  TFromClauseItem* item = select->GetFrom()->FindItem(field->get_Alias());
  TSource* source = item->get_TableExpr()->get_Source();
  if (auto* table = dynamic_cast<TSource_Table*>(source)) {
    auto path = std::make_unique<TTableSourcePathItem>();
    path->Alias = field->get_Alias();
    path->Source = table;
    result.push_back(std::move(path));
    return result;
  }
  auto* query = dynamic_cast<TSource_Query*>(source);
  core::Contract(query != nullptr, source ? source->ClassName() : "NIL");
  TSelect* sub = query->get_Select();
  TSelectedColumnsContainer* columns = nullptr;
  if (!sub || !sub->TryGetColumns(columns)) return result;
  for (TSelectedColumn* column : columns->GetEnumerator()) {
    if (column->get_Alias() != field->get_FieldName()) continue;
    // Each inner path gets a step in front. If q.total comes from t.x, the result is q followed by
    // t, and both steps name the source of t.
    for (auto& inner : Collect(column->get_ColExpr(), sub)) {
      auto path = std::make_unique<TTableSourcePathItem>();
      path->Alias = field->get_Alias();
      path->Source = inner->Source;
      // Must follow the line that reads inner->Source, as the move empties inner.
      path->Next = std::move(inner);
      result.push_back(std::move(path));
    }
    break;
  }
  return result;
}

TTableSourcePathList Collect(TColumnExpression* expr, TSelect* select) {
  core::Contract(expr != nullptr, "GetUsedInColumnsTables: выражение не задано");
  TTableSourcePathList result;
  if (auto* field = dynamic_cast<TQualifiedField*>(expr)) return CollectField(field, select);
  if (auto* e = dynamic_cast<TExpression*>(expr)) {
    TColumnExpression* node = e;
    if (!e->get_IsPureSql()) {
      std::unique_ptr<TColumnExpression> tree = ExpressionAsTree(e);
      // The parsed tree takes the place of e in the select, so only node may be used from here on.
      node = e->get_Parent()->do_Replace(e, std::move(tree));
    }
    if (dynamic_cast<TExpression*>(node)) {
      for (TSqlObject* child : node->get_SubItems())
        if (auto* arg = dynamic_cast<TColumnExpression*>(child)) Merge(result, Collect(arg, select));
      return result;
    }
    return Collect(node, select);
  }
  // Only THEN and ELSE supply values. CASE WHEN a.f = 1 THEN b.x ELSE c.y END yields b and c, not
  // a.
  if (auto* c = dynamic_cast<TCase*>(expr)) {
    for (TCaseWhenThen* item : c->GetEnumerator())
      if (TColumnExpression* then = item->get_Then()) Merge(result, Collect(then, select));
    if (TColumnExpression* elseExpr = c->get_Else()) Merge(result, Collect(elseExpr, select));
    return result;
  }
  if (ObjectClassIs(expr, {&TScalar::ClassInfo, &TParameter::ClassInfo, &TValue::ClassInfo})) return result;
  // An expression kind not handled above fails loudly instead of losing tables.
  core::Contract(false, expr->ClassName());
  return result;
}

}  // namespace

TTableSourcePathList GetUsedInColumnsTables(TSelect* select) {
  TTableSourcePathList result;
  for (TSelectedColumn* column : select->GetColumns()->GetEnumerator())
    Merge(result, Collect(column->get_ColExpr(), select));
  return result;
}

}  // namespace stmtree
