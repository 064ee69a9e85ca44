#include "sqlmodel/selectconditions.h"

#include <memory>
#include <vector>

#include "sqlmodel/clauses.h"
#include "sqlmodel/navigation.h"
#include "sqlmodel/predicates.h"
#include "sqlmodel/sources.h"
#include "sqlmodel/statements.h"

namespace stmtree {

namespace {

void CollectSelects(TSqlObject* node, std::vector<TSelect*>& selects) {
  if (auto* select = SqlCast<TSelect>(node)) selects.push_back(select);
  for (TSqlObject* child : *node) CollectSelects(child, selects);
}

// A source without a schema that names a WITH item in scope reads that item, not a table.
bool NamesWithItem(TSource_Table& source) {
  TSelect* owner = nullptr;
  return source.get_Schema().empty() && TryGetParentSelect(&source, owner) && FindCTE(source.get_Table(), owner);
}

}  // namespace

bool AddConditionsToSelects(
    TSqlObject& tree, const std::function<void(const TSelectTableRef& table, TConditions& conditions)>& addConditions) {
  std::vector<TSelect*> selects;
  CollectSelects(&tree, selects);
  bool any = false;
  for (TSelect* select : selects) {
    TFromContainer* from = nullptr;
    if (!select->TryGetFrom(from)) continue;
    auto conditions = std::make_unique<TConditions>(boAnd);
    for (TFromClauseItem* item : from->GetEnumerator()) {
      auto* expression = item->FindFirst<TTableExpression>();
      if (!expression) continue;
      auto* source = SqlCast<TSource_Table>(expression->get_Source());
      if (!source || NamesWithItem(*source)) continue;
      addConditions({*item, *expression, *source}, *conditions);
    }
    if (conditions->IsEmpty()) continue;
    TConditions* where = nullptr;
    if (!select->TryGetWhere(where)) where = select->NewWhere();
    where->AddCondition(std::move(conditions), boAnd);
    any = true;
  }
  return any;
}

}  // namespace stmtree
