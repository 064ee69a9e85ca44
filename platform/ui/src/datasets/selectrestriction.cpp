/*
 * Adds further conditions to the selects inside a query, as decided by a handler obtained through
 * an event. The restrictor is created on first use and kept as an attribute of the connection's
 * feature. If the feature or the handler is absent, the query is left as it is and the answer is
 * false.
 */
#include "ui/selectrestriction.h"

#include <vector>

#include "core/casefold.h"
#include "core/events.h"
#include "sqlmodel/clauses.h"
#include "sqlmodel/predicates.h"
#include "sqlmodel/selectconditions.h"
#include "sqlmodel/sources.h"
#include "sqlmodel/statements.h"
#include "ui/connection.h"

namespace ui {

const char* const kSelectRestrictionFeature = "4RN9RUA0G";
const char* const evCreateSelectRestrictorHandler = "DI7BPEAEO";

namespace {

// The feature's attribute that holds its restrictor.
const char* const kRestrictorAttr = "SELRESTR";

}  // namespace

bool TSelectRestrictorHandler::AddTableRestriction(stmtree::TTableExpression*, const std::string&,
                                                   stmtree::TConditions&) {
  return false;
}

TSelectRestrictor::TSelectRestrictor(TDBFeature& feature) : feature_(feature) {
  // The handler is asked for once, during construction: whoever answers the event puts it into
  // data.Handler. No answer is valid and leaves the restrictor without effect.
  TCreateSelectRestrictorHandlerData data;
  data.Restrictor = this;
  core::SendEvent(&feature_, evCreateSelectRestrictorHandler, &data);
  // A handler refers back to its restrictor, so one made for a different object is refused.
  if (data.Handler)
    core::Contract(&data.Handler->Restrictor() == this, "Обработчик ограничений выборки создан для другого объекта");
  handler_ = std::move(data.Handler);
}

TSelectRestrictor::~TSelectRestrictor() {
  // The notice goes out while the handler still exists; the handler is then released before the
  // members it may reach through its restrictor are destroyed.
  NotifyDestroying();
  handler_.reset();
}

TDravoConnection& TSelectRestrictor::Connection() const { return feature_.Connection(); }

// The callback gives the handler a table's expression and name together with the condition list it
// may add to.
bool TSelectRestrictor::RestrictQuery(stmtree::TSqlObject& query) {
  if (!handler_) return false;
  return stmtree::AddConditionsToSelects(
      query, [this](const stmtree::TSelectTableRef& table, stmtree::TConditions& conditions) {
        handler_->AddTableRestriction(&table.Expression, table.Source.get_Table(), conditions);
      });
}

TSelectRestrictor* GetSelectRestrictor(TDravoConnection& connection) {
  TDBFeature* feature = connection.FindDBFeature(kSelectRestrictionFeature);
  if (!feature) return nullptr;
  if (auto* restrictor = dynamic_cast<TSelectRestrictor*>(feature->get_AttrObject(kRestrictorAttr))) return restrictor;
  auto restrictor = std::make_unique<TSelectRestrictor>(*feature);
  // The plain pointer is taken before release() empties the smart pointer. From then on the
  // feature owns the restrictor, so callers must not delete it.
  TSelectRestrictor* raw = restrictor.get();
  feature->set_Attr(kRestrictorAttr, restrictor.release(), true);
  return raw;
}

bool ApplyRestrictionsToSelect(TDravoConnection& connection, stmtree::TSqlObject& query) {
  TSelectRestrictor* restrictor = GetSelectRestrictor(connection);
  return restrictor && restrictor->RestrictQuery(query);
}

}  // namespace ui
