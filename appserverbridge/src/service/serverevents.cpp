/*
 * Answers application events on behalf of the bridge's own connections. Each handler casts the
 * payload, leaves the event alone if the connection is of another kind, and otherwise puts its
 * result into the payload and marks the event handled. SetupServerEventHandlers connects the
 * handlers to the events or disconnects them.
 */
#include "service/serverevents.h"

#include "appserverbridge/javaconnection.h"
#include "core/events.h"
#include "dataschema/schemaspec.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/dbobjectspec.h"
#include "ui/servereventdata.h"

namespace apsbridge {

namespace {

// Yields null both for a null connection and for one of a different class; the handlers then
// return with Handled unchanged.
TDravoDBJava_Connection* JavaConnectionOf(ui::TDravoConnection* connection) {
  return dynamic_cast<TDravoDBJava_Connection*>(connection);
}

void CreateDataSetHandler(void*, core::TComEvent& event) {
  auto& data = *static_cast<ui::TCreateDataSetEventData*>(event.Data);
  TDravoDBJava_Connection* connection = JavaConnectionOf(data.Connection);
  if (!connection) return;
  dataschema::ITableSpecPtr table;
  dataschema::IDBSchemaSpecPtr schema = connection->GetDBSchemaSpec();
  // An empty name skips the lookup and leads to a dataset without a table. A missing schema is
  // treated like a table it doesn't contain.
  if (!data.TableName.empty() && !(schema && schema->TryGetTableSpec(data.TableName, table))) {
    // A name the schema lacks may be a database object of the connection.
    if (!ui::TryGetDBObjectSpec(*connection, data.TableName)) return;
    data.Result = std::make_unique<ui::TDBObject>(connection, data.TableName);
    event.Handled = true;
    return;
  }
  std::unique_ptr<ui::TDataSet> dataSet = connection->CreateDataSet();
  if (!data.TableName.empty()) dataSet->SetTableName(data.TableName);
  data.Result = std::move(dataSet);
  event.Handled = true;
}

void ConvertToSqlHandler(void*, core::TComEvent& event) {
  auto& data = *static_cast<ui::TConvertToSqlEventData*>(event.Data);
  TDravoDBJava_Connection* connection = JavaConnectionOf(data.Connection);
  if (!connection) return;
  // Handled is set after the server call, so a call that throws leaves the event unmarked.
  data.Result = connection->RequestService("convert-to-sql", {data.Text});
  event.Handled = true;
}

// The three statistics events differ only in the server function.
void StatsHandler(void* function, core::TComEvent& event) {
  auto& data = *static_cast<ui::TServerStatsEventData*>(event.Data);
  TDravoDBJava_Connection* connection = JavaConnectionOf(data.Connection);
  if (!connection) return;
  const std::string name = static_cast<const char*>(function);
  core::Variant result = connection->RequestService(name, {});
  // The reply to "start-stats" is discarded and Result stays as it was; Done is set for all three
  // functions.
  if (name != "start-stats") data.Result = std::move(result);
  data.Done = true;
  event.Handled = true;
}

// Writable arrays, because the handler data is an untyped non-const pointer. Their static storage
// keeps the names valid for as long as the handlers are installed.
char kStartStats[] = "start-stats";
char kStopStats[] = "stop-stats";
char kLastStats[] = "last-stats";

}  // namespace

void SetupServerEventHandlers(bool install) {
  core::SetupAppEventHandler(ui::evCreateDataSet, core::ProcToEventHandler(&CreateDataSetHandler), install);
  core::SetupAppEventHandler(ui::evConvertToSql, core::ProcToEventHandler(&ConvertToSqlHandler), install);
  // One function serves three events, told apart by the data pointer. Removal passes the same
  // function and pointer as installation.
  core::SetupAppEventHandler(ui::evStartStats, core::ProcToEventHandler(&StatsHandler, kStartStats), install);
  core::SetupAppEventHandler(ui::evStopStats, core::ProcToEventHandler(&StatsHandler, kStopStats), install);
  core::SetupAppEventHandler(ui::evLastStats, core::ProcToEventHandler(&StatsHandler, kLastStats), install);
}

}  // namespace apsbridge
