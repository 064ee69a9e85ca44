/*
 * Decides whether a row command on a dataset is allowed by the open card that shows it. The rules
 * are flattened into a map from table to context flags when the checker is made. CheckAccess then
 * finds the card, looks up the flags of the card's own table and compares them with the way the
 * dataset hangs on the card. The checker reaches the rest of the program through a factory that is
 * set or cleared by the install function.
 */
#include "qel/audit/contextaccesschecker.h"

#include <functional>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "qel/core/qeldbo.h"
#include "qel/core/rowcommandaccesscheckers.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/tablebrowser.h"

namespace qel {

namespace {

// Storing and searching both go through this key, so letter case in table names does not matter.
std::string ContextTableKey(const std::string& table) { return core::FoldCase(table); }

// The section of an open card that shows the dataset; nullptr when none does.
ui::TSection_Browser* FindSectionShowing(ui::TComponent& component, const ui::TDataSet& dataSet) {
  // Compares the dataset's address, not its table: another dataset over the same table does not
  // count. The search goes depth first through the component tree.
  if (auto* section = dynamic_cast<ui::TSection_Browser*>(&component); section && section->DataSet() == &dataSet)
    return section;
  for (ui::TComponent* child : component.Children())
    if (ui::TSection_Browser* found = FindSectionShowing(*child, dataSet)) return found;
  return nullptr;
}

}  // namespace

TDatasetAtDataChangeFormRowCommandAccessChecker::TDatasetAtDataChangeFormRowCommandAccessChecker(
    TFormContextRule rule, const std::vector<TObjectsContextRule>& rules)
    : rule_(rule) {
  // A table may stand in one rule only; a second mention fails the contract in PutControlContext.
  for (const TObjectsContextRule& r : rules)
    for (const std::string& table : r.Tables) PutControlContext(table, r.Contexts);
}

void TDatasetAtDataChangeFormRowCommandAccessChecker::PutControlContext(const std::string& table,
                                                                        std::uint8_t contexts) {
  // emplace does not overwrite an existing entry, so its result tells a repeated table apart from
  // a new one.
  const bool added = contexts_.emplace(ContextTableKey(table), contexts).second;
  core::Contract(added, "Контекст таблицы " + table + " уже задан");
}

bool TDatasetAtDataChangeFormRowCommandAccessChecker::TryGetControlContext(const std::string& table,
                                                                           std::uint8_t& contexts) const {
  auto it = contexts_.find(ContextTableKey(table));
  if (it == contexts_.end()) return false;
  contexts = it->second;
  return true;
}

// Returning means the command is allowed; a refusal is raised as an exception. Viewing is not
// restricted.
void TDatasetAtDataChangeFormRowCommandAccessChecker::CheckAccess(ui::TDataSet& dataSet, ui::TRowCommand command,
                                                                  bool) {
  if (command == ui::rcView) return;
  for (ui::tCommonViewEditForm* card : ui::OpenCards()) {
    if (!card->DataSet() || !FindSectionShowing(card->Root(), dataSet)) continue;
    // The flags are looked up by the table of the card, not of the dataset being changed, and a
    // database object's name is first replaced by its table's.
    std::string table = card->DataSet()->GetTableName();
    std::string underlying;
    if (TryGetTableNameByDBObjectName(table, underlying)) table = underlying;
    std::uint8_t contexts = 0;
    // A card whose table has no flags is treated as if no card were found: the search ends and the
    // rule alone decides below.
    if (!TryGetControlContext(table, contexts)) break;
    const bool inRelation = dataSet.HasAttr(kAttrRelationsChangeable);
    // With only the detail flag set, a dataset without the relation attribute matches and one with
    // it does not. The exclusive rule allows the match; the other rule refuses it.
    const bool match = ((contexts & FormContext_EntityDetail) && !inRelation) ||
                       ((contexts & FormContext_EntityRelation) && inRelation);
    const bool allowed = rule_ == FormContextRule_AllowExclusiveChange ? match : !match;
    if (!allowed) RaiseCheckerAccessDenied({});
    return;
  }
  // Outside a known card the exclusive rule refuses the change, while the other rule lets it
  // through.
  if (rule_ == FormContextRule_AllowExclusiveChange) RaiseCheckerAccessDenied({});
}

void InstallContextRowCommandCheckers(bool install) {
  if (!install) {
    SetContextRowCommandCheckerFactory(nullptr);
    return;
  }
  // The factory builds a new checker with its own map for each call.
  SetContextRowCommandCheckerFactory([](TFormContextRule rule, const std::vector<TObjectsContextRule>& rules) {
    return std::make_unique<TDatasetAtDataChangeFormRowCommandAccessChecker>(rule, rules);
  });
}

}  // namespace qel
