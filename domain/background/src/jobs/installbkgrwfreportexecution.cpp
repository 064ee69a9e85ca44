/*
 * Turns two report events and the desk menu's report runner into background report orders. Each
 * event handler takes its event when its own condition holds, and otherwise passes it on.
 * InstallBkgRWFReportExecution connects or disconnects all of this together with the component
 * classes, and a static flag makes a repeated call in the same direction do nothing.
 */
#include "qel/background/installbkgrwfreportexecution.h"

#include "core/events.h"
#include "qel/background/rwfreportbkgorder.h"
#include "ui/dataset.h"
#include "ui/deskmenureport.h"
#include "ui/selector.h"

namespace qel {

const char* const evRWFDeskMenuReport = "4B23RST9O";
const char* const evRWFStreamReport = "GHE6PM50G";

namespace {

// A missing row or an empty kind gives 0, which IsBkgRWFReportKind refuses, so the menu event is
// then passed on.
int StoredKind(ui::TDravoConnection& connection, const core::Variant& storageCode) {
  std::unique_ptr<ui::TDataSet> stored =
      ui::CreateDataSetSelector(connection, "DSKSTRG", {"КодТипРес"}, {{"КодХран", storageCode}});
  if (stored->IsEmpty() || stored->Fields(0).get_Value().IsEmptyOrNull()) return 0;
  return static_cast<int>(stored->Fields(0).get_Value().AsInt64());
}

const core::TEventHandler& DeskMenuHandler() {
  static const core::TEventHandler handler([](core::TComEvent& event) {
    auto* data = event.DataAs<TRWFDeskMenuReportEvent>();
    if (data && data->Connection && IsBkgRWFReportKind(StoredKind(*data->Connection, data->Item.StorageCode)) &&
        data->Item.NeedWaitResult) {
      // Both flags are set before the order starts, so the event counts as taken even if ordering
      // throws.
      data->Handled = true;
      event.Handled = true;
      BkgRWFReportExecution(*data->Connection, data->DataSet, data->Item);
      return;
    }
    core::PassEvent(event);
  });
  return handler;
}

const core::TEventHandler& StreamHandler() {
  static const core::TEventHandler handler([](core::TComEvent& event) {
    auto* data = event.DataAs<TRWFStreamReportEvent>();
    if (data && data->Connection && data->Background) {
      data->Handled = true;
      event.Handled = true;
      BkgRWFReportExecution(*data->Connection, data->DataSet, data->Container, data->Caption, data->Check);
      return;
    }
    core::PassEvent(event);
  });
  return handler;
}

bool& Installed() {
  static bool installed = false;
  return installed;
}

}  // namespace

void BkgRWFReportExecution(ui::TDravoConnection& connection, ui::TDataSet* dataSet, const TRWFDeskMenuItem& item) {
  BkgRWFReportExecution(connection, dataSet, item.StorageCode, item.Caption);
}

void InstallBkgRWFReportExecution(bool install) {
  // The state is a flag and not a count: after two installs a single uninstall removes everything.
  if (Installed() == install) return;
  Installed() = install;
  RegisterBkgRWFReportComponentClasses(install);
  core::SetupAppEventHandler(evRWFDeskMenuReport, DeskMenuHandler(), install);
  core::SetupAppEventHandler(evRWFStreamReport, StreamHandler(), install);
  if (install)
    ui::SetDeskMenuReportRunner([](const core::Variant& code, ui::TDataSet& dataSet, const std::string& folder) {
      // The runner gets no connection of its own, so it takes the data set's; the order cannot be
      // made without one.
      ui::TDravoConnection* connection = dataSet.GetDBConnection();
      if (!connection) throw core::EError("Набор данных отчета не связан с соединением");
      BkgRWFReportExecution(*connection, &dataSet, code, folder);
    });
  else
    ui::SetDeskMenuReportRunner({});
}

}  // namespace qel
