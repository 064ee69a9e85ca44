/*
 * Adds a table's stored restriction to the conditions of a select, rewritten to the alias the
 * table has in that select. The feature's event handler makes one such restrictor handler for each
 * request.
 */
#include "qel/core/selectrestrictions.h"

#include <memory>

#include "qel/core/tablerestrictions.h"
#include "sqlmodel/predicates.h"
#include "sqlmodel/sources.h"
#include "ui/connection.h"

namespace qel {

// Answers false and leaves the conditions alone when the table has no restriction.
bool TLegallyObsoleteSelectRestrictorHandler::AddTableRestriction(stmtree::TTableExpression* tableNode,
                                                                  const std::string& tableName,
                                                                  stmtree::TConditions& conditions) {
  const stmtree::TPredicate* stored = nullptr;
  if (!TryGetTableRestriction(Restrictor().Connection(), tableName, stored)) return false;
  // The stored predicate serves later selects too, so only a copy is rewritten; changing it in
  // place would leave this select's alias in it.
  std::unique_ptr<stmtree::TPredicate> clone = stored->CloneAs<stmtree::TPredicate>();
  auto* item = stmtree::SqlCast<stmtree::TFromClauseItem>(tableNode->get_Parent());
  // The name the FROM item goes by wins, then the node's own alias, then the table name. For a
  // FROM item with alias "p", parts that name the table come to name "p".
  const std::string alias = item                             ? item->get_AliasOrName()
                            : tableNode->get_Alias().empty() ? tableName
                                                             : tableNode->get_Alias();
  ReplaceAliasParts(*clone, tableName, alias);
  conditions.AddCondition(std::move(clone));
  return true;
}

namespace {

void OnCreateSelectRestrictorHandler(void*, core::TComEvent& event) {
  auto* data = event.DataAs<ui::TCreateSelectRestrictorHandlerData>();
  data->Handler = std::make_unique<TLegallyObsoleteSelectRestrictorHandler>(*data->Restrictor);
}

}  // namespace

void InstallQelSelectRestrictions(ui::TDBFeature& feature) {
  core::InstallEventHandler(&feature, ui::evCreateSelectRestrictorHandler,
                            core::ProcToEventHandler(&OnCreateSelectRestrictorHandler));
}

}  // namespace qel
