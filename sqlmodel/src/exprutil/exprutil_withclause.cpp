#include "sqlmodel/exprutil_withclause.h"

#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/casefold.h"
#include "sqlmodel/clauses.h"
#include "sqlmodel/statements.h"

namespace stmtree {

namespace {

std::unique_ptr<TCTEsContainer> CollectFrom(TSelect* select);

// Moves every item of from to the end of into.
void MoveItems(TCTEsContainer* from, TCTEsContainer* into) {
  for (TSqlObject* item : from->get_SubItems()) into->MoveItem(item);
}

// Searches a non-SELECT node depth first for SELECT nodes and collects from them.
// The walk changes the SELECT nodes below node, never node's own child list.
void CollectBelow(TSqlObject* node, TCTEsContainer* into) {
  for (TSqlObject* child : *node) {
    if (child->IsA(TCTEsContainer::ClassInfo)) continue;
    if (auto* select = SqlCast<TSelect>(child)) {
      auto items = CollectFrom(select);
      MoveItems(items.get(), into);
    } else {
      CollectBelow(child, into);
    }
  }
}

std::string Describe(const TCommonTableExpression* item) {
  std::string line = item->get_Alias() + "(";
  const auto& columns = item->get_Columns();
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) line += ",";
    line += columns[i];
  }
  return line + ")";
}

void CheckDuplicates(const TCTEsContainer* items) {
  if (items->get_ItemCount() < 2) return;  // the usual case: nothing to compare
  std::map<std::string, const TCommonTableExpression*> first;
  std::set<std::string, core::TextLess> lines;
  for (TCommonTableExpression* item : items->GetEnumerator()) {
    auto seen = first.find(item->get_Alias());
    if (seen == first.end()) {
      first.emplace(item->get_Alias(), item);
      continue;
    }
    lines.insert(Describe(seen->second));
    lines.insert(Describe(item));
  }
  if (lines.empty()) return;
  std::string message = "В запросе найдены дублирующиеся CTE-подзапросы:\r\n";
  bool firstLine = true;
  for (const std::string& line : lines) {
    if (!firstLine) message += "\r\n";
    message += line;
    firstLine = false;
  }
  throw ECTECheckerException(message);
}

// The WITH items of the SELECT and of everything below it, in hoisting order: the items
// of a WITH body before the item that uses them, items of sub-selects after the own ones.
std::unique_ptr<TCTEsContainer> CollectFrom(TSelect* select) {
  auto collected = std::make_unique<TCTEsContainer>();
  TCTEsContainer* with = nullptr;
  if (select->TryGetWith(with)) {
    while (TCommonTableExpression* item = with->FindFirst<TCommonTableExpression>()) {
      auto inner = CollectFrom(item->get_Select());
      MoveItems(inner.get(), collected.get());
      collected->MoveItem(item);
    }
    TakeOut(with);
  }
  CollectBelow(select, collected.get());
  CheckDuplicates(collected.get());
  return collected;
}

void Hoist(TSelect* select) {
  auto collected = CollectFrom(select);
  if (!collected->IsHasChilds()) return;
  TCTEsContainer* with = select->NewWith();
  MoveItems(collected.get(), with);
}

void Walk(TSqlObject* node) {
  if (auto* select = SqlCast<TSelect>(node)) {
    Hoist(select);
    return;
  }
  // Hoisting changes only the select's own subtree: this list is read in place.
  for (TSqlObject* child : *node) Walk(child);
}

}  // namespace

void PrepareWithClauses(TSqlQuery* query) {
  if (query) Walk(query);
}

}  // namespace stmtree
