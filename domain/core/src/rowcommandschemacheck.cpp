#include "qel/core/rowcommandschemacheck.h"

#include <string>

#include "core/casefold.h"
#include "core/events.h"
#include "qel/core/qeldbc.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/rowcommand.h"

namespace qel {

namespace {

// The framework has no master-detail change handler nor text-box form: a card section is
// the one way a plot text is changed.
void OnCheckRowCommandAccess(void*, core::TComEvent& event) {
  auto* check = event.DataAs<ui::TCheckRowCommandAccessEvent>();
  if (!check || !check->DataSet || check->RowCommand == ui::rcView) return;
  std::string table;
  if (!ui::TryGetTableName(check->DataSet, table) || !core::SameText(table, snOB_D_FAB)) return;
  check->Allowed = ui::IsSectionDataSet(check->DataSet);
  event.Handled = true;
}

const core::TEventHandler& Handler() {
  static const core::TEventHandler handler = core::ProcToEventHandler(OnCheckRowCommandAccess);
  return handler;
}

}  // namespace

void InstallRowCommandDBSchemaAccessChecker_CheckAccessHandler(bool install) {
  if (install)
    core::InstallAppEventHandler(ui::evCheckRowCommandAccess, Handler());
  else
    core::RemoveAppEventHandler(ui::evCheckRowCommandAccess, Handler());
}

}  // namespace qel
