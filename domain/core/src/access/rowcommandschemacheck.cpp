#include "qel/core/rowcommandschemacheck.h"

#include <string>

#include "core/casefold.h"
#include "core/events.h"
#include "qel/core/qeldbc.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/masterdetail.h"
#include "ui/rowcommand.h"

namespace qel {

namespace {

// A plot text changes as a card section's rows, or as the detail of a record it is posted
// with (a master-detail link that follows the master's post). The framework has no
// text-box form, the third way.
bool FollowsMasterPost(ui::TDataSet* dataSet) {
  const ui::TMasterDetailDataChangeHandler* link = ui::GetMasterDetailHandler(dataSet);
  return link && link->Follows(ui::mdcPost);
}

void OnCheckRowCommandAccess(void*, core::TComEvent& event) {
  auto* check = event.DataAs<ui::TCheckRowCommandAccessEvent>();
  if (!check || !check->DataSet || check->RowCommand == ui::rcView) return;
  std::string table;
  if (!ui::TryGetTableName(check->DataSet, table) || !core::SameText(table, snOB_D_FAB)) return;
  check->Allowed = ui::IsSectionDataSet(check->DataSet) || FollowsMasterPost(check->DataSet);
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
