/*
 * Supplies a responsible user to row-command right checks that would otherwise have none.
 * QelPrepareRowCommandAccessCheckers hooks OnUserRightCheck onto the list's checkers in advance,
 * so the A_OBJEKT query runs later, at check time, and just for checks still lacking an answer.
 */
#include "access/rowcommandresponsibleuser.h"

#include <string>

#include "core/events.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/qeldbc.h"
#include "qel/core/selectfirst.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"

namespace qel {

namespace {

// A numeric 0 counts as nobody, while a non-numeric value that is neither empty nor null counts as
// somebody.
bool NobodyResponsible(const core::Variant& value) {
  return value.IsEmptyOrNull() || (value.IsNumeric() && value.AsInt64() == 0);
}

void OnUserRightCheck(void*, core::TComEvent& event) {
  // Earlier handlers must answer first, because the test below looks at the ResponsibleUser they
  // leave behind.
  core::PassEvent(event);
  auto* check = event.DataAs<ui::TUserRightCheckEvent>();
  if (!check || !check->Check || !check->DataSet || !NobodyResponsible(check->ResponsibleUser)) return;
  ui::TDravoConnection* connection = check->DataSet->GetDBConnection();
  const ui::TField* object = check->DataSet->FindField("КодОбъекта");
  if (!connection || !object || object->IsNull()) return;
  const dataschema::TFieldValue responsible =
      detail::SelectFirstValue(*connection, snA_OBJEKT, "Ответств.", "КодОбъекта", object->get_Value());
  // Without a stored value the check keeps its empty answer.
  if (responsible.HasData()) check->ResponsibleUser = responsible.AsVariant();
}

}  // namespace

void QelPrepareRowCommandAccessCheckers(ui::TGetRowCommandAccessCheckersEvent& payload) {
  if (!payload.DataSet || !payload.Checkers) return;
  std::string table;
  if (!ui::TryGetTableName(payload.DataSet, table) || table.empty()) return;
  if (!IsTableAccObject(*payload.DataSet, table)) return;
  for (const auto& checker : *payload.Checkers)
    if (auto* userRight = dynamic_cast<ui::TRowCommandUserRightAccessChecker*>(checker.get()))
      core::InstallEventHandler(userRight, ui::evUserRightCheck, core::ProcToEventHandler(OnUserRightCheck));
}

}  // namespace qel
