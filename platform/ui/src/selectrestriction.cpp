/*
 * Adds conditions to the selects of a parsed query when the connection has the select restriction
 * feature. GetSelectRestrictor creates the restrictor on first use and stores it in the feature;
 * its constructor sends an event through which a handler can be supplied. RestrictQuery offers the
 * handler the tables in each FROM clause and joins what it adds to that select's WHERE with AND.
 * Without the feature or a handler the query stays unchanged.
 */
#include "ui/selectrestriction.h"

#include <vector>

#include "core/casefold.h"
#include "core/events.h"
#include "sqlmodel/clauses.h"
#include "sqlmodel/predicates.h"
#include "sqlmodel/sources.h"
#include "sqlmodel/statements.h"
#include "ui/connection.h"

namespace ui {

const char* const kSelectRestrictionFeature = "4RN9RUA0G";
const char* const evCreateSelectRestrictorHandler = "DI7BPEAEO";

namespace {

// The feature's attribute that holds its restrictor.
const char* const kRestrictorAttr = "SELRESTR";

// Walks the whole tree, so nested selects are found too. WITH names are gathered for the entire
// query, not for the select that declares them.
void CollectNodes(stmtree::TSqlObject* node, std::vector<stmtree::TSelect*>& selects,
                  std::vector<std::string>& withNames) {
  if (auto* select = stmtree::SqlCast<stmtree::TSelect>(node)) selects.push_back(select);
  if (auto* with = stmtree::SqlCast<stmtree::TCommonTableExpression>(node)) withNames.push_back(with->get_Alias());
  for (stmtree::TSqlObject* child : *node) CollectNodes(child, selects, withNames);
}

bool IsWithName(const std::vector<std::string>& withNames, const std::string& name) {
  for (const std::string& w : withNames)
    if (core::SameText(w, name)) return true;
  return false;
}

}  // namespace

// The default adds no condition. RestrictQuery ignores the returned value and looks at whether the
// conditions are still empty.
bool TSelectRestrictorHandler::AddTableRestriction(stmtree::TTableExpression*, const std::string&,
                                                   stmtree::TConditions&) {
  return false;
}

TSelectRestrictor::TSelectRestrictor(TDBFeature& feature) : feature_(feature) {
  TCreateSelectRestrictorHandlerData data;
  data.Restrictor = this;
  core::SendEvent(&feature_, evCreateSelectRestrictorHandler, &data);
  // Having no handler is allowed; one that is supplied must have been made for this restrictor.
  if (data.Handler)
    core::Contract(&data.Handler->Restrictor() == this, "Обработчик ограничений выборки создан для другого объекта");
  handler_ = std::move(data.Handler);
}

TSelectRestrictor::~TSelectRestrictor() {
  NotifyDestroying();
  // Released after the notification, so objects told of the end still find the handler in place.
  handler_.reset();
}

TDravoConnection& TSelectRestrictor::Connection() const { return feature_.Connection(); }

bool TSelectRestrictor::RestrictQuery(stmtree::TSqlObject& query) {
  if (!handler_) return false;
  // Collected first: the conditions added below hold sub-selects of their own, which are
  // the restriction's and are not restricted again.
  std::vector<stmtree::TSelect*> selects;
  std::vector<std::string> withNames;
  CollectNodes(&query, selects, withNames);
  bool any = false;
  for (stmtree::TSelect* select : selects) {
    stmtree::TFromContainer* from = nullptr;
    if (!select->TryGetFrom(from)) continue;
    auto conditions = std::make_unique<stmtree::TConditions>(stmtree::boAnd);
    for (stmtree::TFromClauseItem* item : from->GetEnumerator()) {
      auto* expression = item->FindFirst<stmtree::TTableExpression>();
      if (!expression) continue;
      auto* source = stmtree::SqlCast<stmtree::TSource_Table>(expression->get_Source());
      // A WITH name is not a table; the select that defines it is in the list and gets its own
      // restrictions. Sources of other types are passed over too.
      if (!source || IsWithName(withNames, source->get_Table())) continue;
      handler_->AddTableRestriction(expression, source->get_Table(), *conditions);
    }
    // Checked before a WHERE is asked for, so a select with nothing to add does not gain an empty
    // clause.
    if (conditions->IsEmpty()) continue;
    stmtree::TConditions* where = nullptr;
    if (!select->TryGetWhere(where)) where = select->NewWhere();
    where->AddCondition(std::move(conditions), stmtree::boAnd);
    any = true;
  }
  return any;
}

TSelectRestrictor* GetSelectRestrictor(TDravoConnection& connection) {
  TDBFeature* feature = connection.FindDBFeature(kSelectRestrictionFeature);
  if (!feature) return nullptr;
  // Reusing the stored restrictor means that the event asking for a handler is not sent again on
  // every query.
  if (auto* restrictor = dynamic_cast<TSelectRestrictor*>(feature->get_AttrObject(kRestrictorAttr))) return restrictor;
  auto restrictor = std::make_unique<TSelectRestrictor>(*feature);
  TSelectRestrictor* raw = restrictor.get();
  feature->set_Attr(kRestrictorAttr, restrictor.release(), true);
  return raw;
}

bool ApplyRestrictionsToSelect(TDravoConnection& connection, stmtree::TSqlObject& query) {
  TSelectRestrictor* restrictor = GetSelectRestrictor(connection);
  return restrictor && restrictor->RestrictQuery(query);
}

}  // namespace ui
