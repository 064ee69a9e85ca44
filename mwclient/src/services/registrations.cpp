/*
 * Connects the middleware client to application events, so code that raises an event need not know
 * the middleware classes. Most handlers follow one pattern: cast the event's data, return without
 * effect if the connection is not a middleware one, otherwise do the work and mark the event
 * handled. Results travel back to the raiser in the event data. Two setup functions install or
 * remove the handlers, depending on their flag.
 */
#include "mwclient/registrations.h"

#include "core/events.h"
#include "dataschema/schemaspec.h"
#include "mwclient/authorization.h"
#include "mwclient/browserhandlers.h"
#include "mwclient/connection.h"
#include "mwclient/dataset.h"
#include "mwclient/notifications.h"
#include "mwclient/prjconfighandler.h"
#include "mwclient/reportjobs.h"
#include "mwclient/shutdownchecker.h"
#include "mwclient/table.h"
#include "ui/authorization.h"
#include "ui/configrecord.h"
#include "ui/connection.h"
#include "ui/dbobject.h"
#include "ui/dbobjectspec.h"
#include "ui/servereventdata.h"
#include "ui/tablebrowser.h"

namespace mwclient {

const char* const evRunReportAndWait = "740CZDK8X";
const char* const evStartReport = "D4T9X7O9T";
const char* const evDownloadReportResult = "6T5NDV2N5";
const char* const evProgramParametersPage = "L1RCKW6TC";
const char* const evCancelReport = "GQYYBU8RL";
const char* const SProgramParametersCaption = "Параметры программы";

namespace {

// The table name decides the outcome. An empty name gives a plain dataset, a name in the
// connection's schema gives a table, and a name missing there but known as a database object gives
// that object's dataset. A name known to neither leaves the event unhandled, so another handler
// can still answer it.
void CreateDataSetHandler(void*, core::TComEvent& event) {
  auto& data = *event.DataAs<ui::TCreateDataSetEventData>();
  TDravoDBkbmMW_Connection* connection = AsMiddlewareConnection(data.Connection);
  if (!connection) return;
  if (!data.TableName.empty()) {
    dataschema::ITableSpecPtr table;
    const dataschema::IDBSchemaSpecPtr schema = connection->SchemaSpec();
    // A connection without a schema is treated like a schema without the table: only the database
    // object route is left.
    if (!schema || !schema->TryGetTableSpec(data.TableName, table)) {
      // A database object the connection knows gets its object dataset.
      if (!ui::TryGetDBObjectSpec(*connection, data.TableName)) return;
      data.Result = ui::CreateDataSet(*connection, data.TableName);
      event.Handled = true;
      return;
    }
  }
  // Freed here when binding it raises.
  if (data.TableName.empty()) {
    data.Result = std::make_unique<TDravoDBkbmMW_DataSet>(connection);
  } else {
    auto table = std::make_unique<TDravoDBkbmMW_Table>(connection);
    table->SetTableName(data.TableName);
    // Assigned after the name is bound, so a failure in SetTableName leaves data.Result as it was
    // and the event unhandled.
    data.Result = std::move(table);
  }
  event.Handled = true;
}

// The database object of a middleware dataset: the object description its table name has on its connection.
void DataSetDBObjectSpecHandler(void*, core::TComEvent& event) {
  auto& data = *event.DataAs<ui::TGetDataSetDBObjectSpecEvent>();
  if (!data.DataSet) return;
  TDravoDBkbmMW_Connection* connection = AsMiddlewareConnection(data.DataSet->GetDBConnection());
  if (!connection) return;
  data.DBObjectSpec = ui::TryGetDBObjectSpec(*connection, data.DataSet->GetTableName());
  // A table without an object description leaves the event open to other handlers.
  event.Handled = data.DBObjectSpec != nullptr;
}

void CreateAuthorizationHandler(void*, core::TComEvent& event) {
  auto& data = *event.DataAs<ui::TCreateAuthorizationEventData>();
  TDravoDBkbmMW_Connection* connection = AsMiddlewareConnection(data.Connection);
  // Both conditions must hold; when ui::OldAuthorization(0) is false the event stays unhandled
  // even for a middleware connection.
  if (!connection || !ui::OldAuthorization(0)) return;
  data.Authorization = std::make_unique<TkbmMWAuthorization>(*connection);
  event.Handled = true;
}

void RunReportHandler(void*, core::TComEvent& event) {
  auto& data = *event.DataAs<TRunReportEventData>();
  TDravoDBkbmMW_Connection* connection = AsMiddlewareConnection(data.Connection);
  if (!connection) return;
  // Job and Stream are dereferenced here, so the raiser must supply both. The handler returns
  // after the server has answered.
  RunReportAtAppServerAndWaitResult(*connection, *data.Job, *data.Stream, data.ResultId);
  event.Handled = true;
}

void StartReportHandler(void*, core::TComEvent& event) {
  auto& data = *event.DataAs<TStartReportEventData>();
  // The raiser gets the job number in data.JobId; Handled is left as it was.
  if (TDravoDBkbmMW_Connection* connection = AsMiddlewareConnection(data.Connection))
    StartReportAtAppServer(*connection, *data.Job, data.JobId);
}

void DownloadReportHandler(void*, core::TComEvent& event) {
  auto& data = *event.DataAs<TDownloadReportEventData>();
  TDravoDBkbmMW_Connection* connection = AsMiddlewareConnection(data.Connection);
  if (!connection) return;
  // Cleared before the call, so a download that raises does not leave the text of an earlier one
  // behind.
  data.ResultText.clear();
  DownloadRWFResult(*connection, data.JobId.AsInt64(), data.Text, data.ResultText, data.OpenMode, data.Flag);
}

void ProgramParametersHandler(void*, core::TComEvent& event) {
  auto& data = *event.DataAs<TProgramParametersEventData>();
  // False covers a missing connection, missing storage and storage without editable parameters.
  // The kind of connection is not tested here: the constructor of the handler made by
  // MakeJavaSrvPrjConfigHandler raises SWrongConnectionKind for a foreign one.
  data.Result = false;
  if (data.Connection && data.ParametersStorage && data.ParametersStorage->HasEditableParams())
    data.Result = ui::EnterValuesForConfigParameters(*data.Connection, SProgramParametersCaption,
                                                     ui::kProgramParametersFrame, MakeJavaSrvPrjConfigHandler);
}

void ConvertToSqlHandler(void*, core::TComEvent& event) {
  auto& data = *event.DataAs<ui::TConvertToSqlEventData>();
  TDravoDBkbmMW_Connection* connection = AsMiddlewareConnection(data.Connection);
  if (!connection) return;
  data.Result = connection->RequestService("JAVA_convert-to-sql", {core::Variant(data.Text)});
  event.Handled = true;
}

// The three statistics events differ only in the server function.
void StatsHandler(void* function, core::TComEvent& event) {
  auto& data = *event.DataAs<ui::TServerStatsEventData>();
  TDravoDBkbmMW_Connection* connection = AsMiddlewareConnection(data.Connection);
  if (!connection) return;
  // The data pointer given at registration carries the function name, so it must point to
  // zero-terminated text.
  const std::string name = static_cast<const char*>(function);
  core::Variant result = connection->RequestService(name, {});
  // The answer to the start call is dropped and data.Result keeps its value; Done tells the raiser
  // that the call went through, whichever function it was.
  if (name != "JAVA_start-stats") data.Result = std::move(result);
  data.Done = true;
  event.Handled = true;
}

// Arrays instead of pointers to literals, because the handler's data parameter is a plain void*,
// to which a const char* does not convert. Their static storage keeps the names valid for as long
// as the handlers stay registered.
char kStartStats[] = "JAVA_start-stats";
char kStopStats[] = "JAVA_stop-stats";
char kLastStats[] = "JAVA_last-stats";

void CancelReportHandler(void*, core::TComEvent& event) {
  auto& data = *event.DataAs<TCancelReportEventData>();
  TDravoDBkbmMW_Connection* connection = AsMiddlewareConnection(data.Connection);
  if (!connection) return;
  connection->RequestService("JAVA_cancel-report", {data.JobId, core::Variant(std::string())});
  event.Handled = true;
}

void TableBrowserCreatedHandler(void*, core::TComEvent& event) {
  auto* host = event.DataAs<ui::TTableBrowserPlugInHost>();
  // dynamic_cast gives null for a null dataset as well, so browsers with no dataset or with one of
  // another kind are left alone.
  if (!host || !dynamic_cast<TDravoDBkbmMW_Table*>(host->DataSet())) return;
  core::PassEvent(event);
  AttachBrowserHandlers(host->Browser());
}

// The feature's checker or poller hangs on the feature and goes with it.
void DBFeatureCreateHandler(void*, core::TComEvent& event) {
  auto* feature = event.DataAs<ui::TDBFeature>();
  // A missing feature becomes a null connection, so the next test covers both cases.
  TDravoDBkbmMW_Connection* connection = feature ? AsMiddlewareConnection(&feature->Connection()) : nullptr;
  if (!connection) return;
  // Features with other codes get nothing attached.
  if (feature->Code() == kFeatureDBServiceShutdown)
    InstallkbmMWDBServiceShutdownCheck(*feature, *connection);
  else if (feature->Code() == kFeatureServerNotifications)
    InstallServerNotifications_ClientHandler(*feature, *connection);
}

}  // namespace

// One list serves both directions, so a handler added here is also withdrawn. Removal builds the
// handler anew from its procedure, which is why event and procedure must be the same in both
// calls.
void SetupDataRegistrations(bool install) {
  core::SetupAppEventHandler(ui::evCreateDataSet, core::ProcToEventHandler(&CreateDataSetHandler), install);
  core::SetupAppEventHandler(ui::evGetDataSetDBObjectSpec, core::ProcToEventHandler(&DataSetDBObjectSpecHandler),
                             install);
  core::SetupAppEventHandler(ui::evCreateAuthorization, core::ProcToEventHandler(&CreateAuthorizationHandler), install);
  core::SetupAppEventHandler(evRunReportAndWait, core::ProcToEventHandler(&RunReportHandler), install);
  core::SetupAppEventHandler(evStartReport, core::ProcToEventHandler(&StartReportHandler), install);
  core::SetupAppEventHandler(evDownloadReportResult, core::ProcToEventHandler(&DownloadReportHandler), install);
}

void SetupServiceRegistrations(bool install) {
  core::SetupAppEventHandler(ui::evTableBrowserCreated, core::ProcToEventHandler(&TableBrowserCreatedHandler), install);
  core::SetupAppEventHandler(ui::evDBFeatureCreate, core::ProcToEventHandler(&DBFeatureCreateHandler), install);
  core::SetupAppEventHandler(evProgramParametersPage, core::ProcToEventHandler(&ProgramParametersHandler), install);
  core::SetupAppEventHandler(ui::evConvertToSql, core::ProcToEventHandler(&ConvertToSqlHandler), install);
  // These three registrations share one procedure and differ in the event and the array passed as
  // data; install and removal pass the same array.
  core::SetupAppEventHandler(ui::evStartStats, core::ProcToEventHandler(&StatsHandler, kStartStats), install);
  core::SetupAppEventHandler(ui::evStopStats, core::ProcToEventHandler(&StatsHandler, kStopStats), install);
  core::SetupAppEventHandler(ui::evLastStats, core::ProcToEventHandler(&StatsHandler, kLastStats), install);
  core::SetupAppEventHandler(evCancelReport, core::ProcToEventHandler(&CancelReportHandler), install);
}

}  // namespace mwclient
