/*
 * Sends queries, fetches and writes to a middleware server and takes the answers back into a
 * client dataset. Requests are described by named attributes, and the base class TkbmMWClientQuery
 * does the exchange. An open keeps the session id, cursor description and fields description that
 * later fetches need, so it has to come first. A write leaves the row the server answered in
 * writtenRow_, and AfterWrite puts it into the current record. Re-reading one record runs through
 * a second, temporary dataset, which leaves the cursor of the first one alone.
 */
#include "mwclient/dataset.h"

#include <cstdlib>

#include "core/attrtext.h"
#include "core/events.h"
#include "core/format.h"
#include "core/log.h"
#include "dataschema/codevalue.h"
#include "middleware/exceptions.h"
#include "mwclient/connection.h"
#include "mwclient/exceptions.h"
#include "runningrequest.h"
#include "mwhost/serverconnection.h"
#include "sqlmodel/params.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/stmtree.h"
#include "ui/compoundkeys.h"
#include "ui/datasetcontext.h"
#include "ui/layout.h"
#include "ui/table.h"

namespace mwclient {

// Takes the record id first and the table name second.
const char* const SRecordGone = "Запись %s таблицы %s изменена или удалена другим пользователем";

// Sent to a dataset when a fetch finds that the session of its cursor is gone; a table browser's
// handler can answer it with a message in place of an exception.
const char* const evCursorWasClosed = "IZHOSVG58";
const char* const evExtractTableSpec = "II0L3L4FT";

// Names of the attributes exchanged with the server. OUTPUTPARAMS and WRITTENROWS are only read
// from results, ATTRIBUTES travels both ways, and CURSORDESCRIPTION comes back from an open to be
// sent again with each fetch.
const char* const kAttrTableName = "TABLENAME";
const char* const kAttrSchema = "SCHEMA";
const char* const kAttrClientDataSetContext = "CLIENT_DATASET_CONTEXT";
const char* const kAttrCursorDescription = "CURSORDESCRIPTION";
const char* const kAttrObjectQuery = "ObjectQuery";
const char* const kAttrAttributes = "ATTRIBUTES";
const char* const kAttrOutputParams = "OUTPUTPARAMS";
const char* const kAttrWrittenRows = "WRITTENROWS";
const char* const kAttrSyncQuery = "SYNCQUERY";
const char* const kAttrSyncKeyName = "SYNCKEYNAME";
const char* const kAttrSyncKeyValue = "SYNCKEYVALUE";

namespace {

const char* const SUnknownErrorRow = "Сервер ответил на запись строкой ошибки неизвестного типа %d: %s";
const char* const SBadErrorRow = "Сервер ответил на запись строкой ошибки неверного вида";
const char* const SBadOutputParams = "Сервер ответил на выполнение выходными параметрами неверного вида";
const char* const SNoSyncTable = "Для перечитывания записи набора данных не задана таблица";
const char* const STooManyColumns =
    "\r\nПревышено максимальное возможное количество полей в результате выполнения запроса. Запрос:\r\n";

// "3WWJBGIO9" of the library: the dictionary of any client connection or of the connection
// of a client dataset.
void ExtractSchemaSpec(void*, core::TComEvent& event) {
  auto* data = event.DataAs<mwhost::TExtractSchemaSpecData>();
  if (!data || !data->Object) return;
  TDravoDBkbmMW_Connection* connection = dynamic_cast<TDravoDBkbmMW_Connection*>(data->Object);
  // For a dataset its connection replaces the result of the first cast. With no connection found
  // either way the event stays unhandled, so another handler can still answer it.
  if (auto* dataSet = dynamic_cast<TDravoDBkbmMW_DataSet*>(data->Object)) connection = dataSet->Connection();
  if (!connection) return;
  data->SchemaSpec = connection->GetDBSchemaSpec();
  event.Handled = true;
}

}  // namespace

// Call it with true once and later with false to take the same handler off again; Initialize and
// Finalize make this pair.
void SetupExtractSchemaSpecHandler(bool install) {
  core::SetupAppEventHandler(evExtractDBSchemaSpec, core::ProcToEventHandler(&ExtractSchemaSpec), install);
}

// The table-spec handler is application-wide, so it hears requests about other datasets too and
// has to pick out its own. The bind-fields handler sits on this object alone.
TDravoDBkbmMW_DataSet::TDravoDBkbmMW_DataSet(ui::TDravoConnection* connection) : mw::TkbmMWClientQuery(connection) {
  core::InstallAppEventHandler(evExtractTableSpec,
                               core::EventMethod(this, &TDravoDBkbmMW_DataSet::hnd_ExtractTableSpec));
  core::InstallEventHandler(this, ui::evDataSetBindFields,
                            core::EventMethod(this, &TDravoDBkbmMW_DataSet::hnd_DataSet_BindFields));
}

// Closes while the members of this class still exist, because InternalClose reads
// sessionIdAtOpen_. An exception leaving a destructor would end the program, so it is logged
// instead. The application-wide handler must come off here, or the next event would call into a
// destroyed object.
TDravoDBkbmMW_DataSet::~TDravoDBkbmMW_DataSet() {
  try {
    Close();
  } catch (const std::exception& e) {
    core::LogException(e);
  }
  core::RemoveAppEventHandler(evExtractTableSpec,
                              core::EventMethod(this, &TDravoDBkbmMW_DataSet::hnd_ExtractTableSpec));
}

// Can give null, which the methods here take as having no middleware connection.
TDravoDBkbmMW_Connection* TDravoDBkbmMW_DataSet::Connection() const {
  return AsMiddlewareConnection(GetDBConnection());
}

void TDravoDBkbmMW_DataSet::hnd_ExtractTableSpec(core::TComEvent& event) {
  auto* data = event.DataAs<TExtractTableSpecData>();
  // The event reaches the handler of each live dataset; only the one asked about answers.
  if (!data || data->DataSet != this) return;
  data->TableSpec = GetTableSpec();
  if (data->TableSpec) event.Handled = true;
}

// Claims the event when Flag is set, without binding anything itself. InternalCreateFieldsOnOpen
// takes this handler off for the time it runs.
void TDravoDBkbmMW_DataSet::hnd_DataSet_BindFields(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TDataSetBindFieldsData>();
  if (data && data->Flag) event.Handled = true;
}

void TDravoDBkbmMW_DataSet::InternalCreateFieldsOnOpen() {
  const core::TEventHandler own = core::EventMethod(this, &TDravoDBkbmMW_DataSet::hnd_DataSet_BindFields);
  // While the base class creates the fields, this dataset must not claim the bind event, so its
  // handler is lifted. It goes back on both ways out; otherwise one failed open would leave later
  // bind events unclaimed.
  core::RemoveEventHandler(this, ui::evDataSetBindFields, own);
  try {
    mw::TkbmMWClientQuery::InternalCreateFieldsOnOpen();
  } catch (...) {
    core::InstallEventHandler(this, ui::evDataSetBindFields, own);
    throw;
  }
  core::InstallEventHandler(this, ui::evDataSetBindFields, own);
}

// Runs before each open, execute and write, so a pool, service name or state id changed on the
// connection takes effect with the next request. Without a connection the earlier settings stay.
void TDravoDBkbmMW_DataSet::ApplyConnectionSettings() {
  TDravoDBkbmMW_Connection* c = Connection();
  if (!c) return;
  SetConnectionPool(c->ConnectionPool());
  SetQueryService(c->DataServiceName());
  Client().SetStateID(c->StateID());
}

// The schema is taken out again once an open or a write has ended, while the context text stays
// until the next call overwrites it.
void TDravoDBkbmMW_DataSet::SetCommonAttributes() {
  mw::TkbmMWAttributes& attributes = Client().RequestAttributes();
  if (TDravoDBkbmMW_Connection* c = Connection()) attributes.Set(kAttrSchema, c->get_Param(kParamSchema));
  attributes.Set(kAttrClientDataSetContext, ui::GetDataSetContextText(*this));
}

void TDravoDBkbmMW_DataSet::SerializeObjectQueryAsAttribute() {
  stmtree::TSqlObject* object = GetRequest();
  // A request wins over a command. With neither, the attribute must go: request attributes outlive
  // a single request, and the query of an earlier one would be sent again.
  if (!object) object = GetCommand();
  if (!object) {
    Client().RequestAttributes().Remove(kAttrObjectQuery);
    return;
  }
  // The attribute holds only a pointer to the container, so the container is a member and outlives
  // this call. It receives a clone, which leaves the dataset its own statement.
  if (!container_) container_ = std::make_unique<ui::TSqlObjectContainer>();
  container_->SetObject(object->CloneAs<stmtree::TSqlObject>());
  Client().RequestAttributes().Set(kAttrObjectQuery, core::Variant::FromObject(container_.get()));
}

// ---- open and fetch ------------------------------------------------------------------------------

void TDravoDBkbmMW_DataSet::PerformQuery() {
  ApplyConnectionSettings();
  TDravoDBkbmMW_Connection* c = Connection();
  // Fetching and closing compare this id with the connection's current one to learn whether the
  // cursor can still exist. Without a connection it is empty.
  sessionIdAtOpen_ = c ? c->SessionID() : std::string();
  mw::TkbmMWAttributes& attributes = Client().RequestAttributes();
  if (GetTableName().empty())
    attributes.Remove(kAttrTableName);
  else
    attributes.Set(kAttrTableName, GetTableName());
  SetCommonAttributes();
  SerializeObjectQueryAsAttribute();
  // An open begins a new cursor, so traces of an old one are removed first. The cursor description
  // in particular is still there after a fetch, whose cleanup does not drop it.
  attributes.Remove(mw::kAttrCursorId);
  attributes.Remove(kAttrCursorDescription);
  // SyncByKey raises syncOpen_ after preparing the fields description for this very request; a
  // plain open must not send the one left by an earlier fetch.
  if (!syncOpen_) attributes.Remove(mw::kAttrFieldsDescription);
  TRunningRequest running(c);
  try {
    mw::TkbmMWClientQuery::PerformQuery();
  } catch (const mw::EkbmMWException& e) {
    attributes.Remove(kAttrTableName);
    attributes.Remove(kAttrSchema);
    // The code is compared without its sign. Logging only adds the table name to the trail; the
    // exception still goes on to the caller.
    if (std::abs(e.ErrorCode()) == kErrTooManyColumns) {
      core::LogPrintLn(std::string(STooManyColumns) + GetTableName() + "\r\n");
    }
    throw;
  } catch (...) {
    attributes.Remove(kAttrTableName);
    attributes.Remove(kAttrSchema);
    throw;
  }
  attributes.Remove(kAttrTableName);
  attributes.Remove(kAttrSchema);
  // An answer that is not a string counts as no description. fieldsDescription_ is then empty, and
  // the next fetch that reaches the server fails its contract check.
  const core::Variant description = Client().ResultAttributes().Get(mw::kAttrFieldsDescription);
  fieldsDescription_ = description.Type() == core::VarType::String ? description.AsString() : std::string();
  const core::Variant cursorText = Client().ResultAttributes().Get(kAttrCursorDescription);
  SetCursorDescription(cursorText.Type() == core::VarType::String ? cursorText.AsString() : std::string());
}

int TDravoDBkbmMW_DataSet::PerformFetchNextRecords(int count) {
  if (AllFetched() || count <= 0) return 0;
  TDravoDBkbmMW_Connection* c = Connection();
  // Opened under session A with the connection now on session B, the ids differ and no request is
  // sent. A missing connection is treated the same way.
  if (!c || sessionIdAtOpen_ != c->SessionID()) {
    // The cursor went with the session that opened it.
    SetCursorId({});
    // With this set, a further call returns 0 at the top and the closed cursor is reported once.
    SetAllFetched(true);
    bool raise = false;
    // The exception is thrown only when SendEventEx runs the callback. The browser's handler for
    // this event shows the message itself and marks the event handled.
    core::SendEventEx(this, evCursorWasClosed, nullptr, [&](core::TComEvent&) { raise = true; });
    if (raise) throw EkbmMWDataSetCursorWasClosed(SCursorWasClosed);
    return 0;
  }
  core::Contract(!fieldsDescription_.empty(), "Для выборки строк нет описания полей набора данных");
  mw::TkbmMWAttributes& attributes = Client().RequestAttributes();
  // PerformQuery removed the table name and schema when it ended, so the fetch sets them again,
  // together with the cursor id and the two descriptions kept from the open.
  attributes.Set(kAttrTableName, GetTableName());
  attributes.Set(mw::kAttrCursorId, CursorId());
  attributes.Set(kAttrCursorDescription, CursorDescription());
  attributes.Set(mw::kAttrFieldsDescription, fieldsDescription_);
  attributes.Set(kAttrSchema, c->get_Param(kParamSchema));
  // Only the state id is renewed here; pool and service name stay as the open set them.
  Client().SetStateID(c->StateID());
  TRunningRequest running(c);
  // Runs after success and failure alike. The cursor and fields descriptions are left in place:
  // the next fetch overwrites them and a plain open removes them.
  auto cleanup = [&] {
    attributes.Remove(kAttrTableName);
    attributes.Remove(mw::kAttrCursorId);
    attributes.Remove(kAttrSchema);
  };
  try {
    const int fetched = mw::TkbmMWClientQuery::PerformFetchNextRecords(count);
    cleanup();
    return fetched;
  } catch (...) {
    cleanup();
    throw;
  }
}

void TDravoDBkbmMW_DataSet::InternalClose() {
  // Copied before the base class closes, since the id may not survive that.
  const std::string cursorId = CursorId();
  mw::TkbmMWClientQuery::InternalClose();
  TDravoDBkbmMW_Connection* c = Connection();
  // There is nothing to release on the server without a cursor, a live connection, or the session
  // that opened the cursor.
  if (cursorId.empty() || !c || !c->Connected() || sessionIdAtOpen_ != c->SessionID()) return;
  try {
    // A separate client carries the call, so the attributes of the dataset's own client do not go
    // with it.
    mw::TkbmMWPooledSimpleClient client(c->ConnectionPool());
    client.SetStateID(c->StateID());
    client.Request(c->DataServiceName(), "", "CLOSECURSOR", {cursorId});
  } catch (const mw::EkbmMWException& e) {
    // A closed session has taken its cursors along, so this code is no news. Other errors are
    // logged and not thrown, because the dataset is already closed locally.
    if (std::abs(e.ErrorCode()) != kErrSessionClosed) core::LogException(e);
  } catch (const std::exception& e) {
    core::LogException(e);
  }
}

// ---- execute and resolve -------------------------------------------------------------------------

core::Variant TDravoDBkbmMW_DataSet::Execute() {
  ApplyConnectionSettings();
  // The server works on a copy of the statement, which is why output values have to be written
  // back by AfterPerformExecute.
  SerializeObjectQueryAsAttribute();
  TRunningRequest running(Connection());
  return mw::TkbmMWClientQuery::Execute();
}

void TDravoDBkbmMW_DataSet::AfterPerformExecute(const core::Variant&) {
  // The answer is an array of name and value pairs: [["ID", 7], ["NAME", "x"]] sets ID to 7 and
  // NAME to x when the statement has both parameters. No answer at all is normal and changes
  // nothing.
  const core::Variant outputs = Client().ResultAttributes().Get(kAttrOutputParams);
  if (outputs.IsEmptyOrNull()) return;
  // The same choice as in SerializeObjectQueryAsAttribute, so the values land in the statement
  // that was sent.
  stmtree::TSqlObject* object = GetRequest();
  if (!object) object = GetCommand();
  auto* query = dynamic_cast<stmtree::TSqlQuery*>(object);
  stmtree::TQueryParams* params = nullptr;
  if (outputs.Type() != core::VarType::Array) throw core::EError(SBadOutputParams);
  // The whole answer is checked before any parameter takes a value.
  for (const core::Variant& pair : outputs.AsArray())
    if (pair.Type() != core::VarType::Array || pair.AsArray().size() != 2 ||
        pair.AsArray()[0].Type() != core::VarType::String)
      throw core::EError(SBadOutputParams);
  // Comes after the check of the shape, so a malformed answer raises even when the statement has
  // no parameters to fill.
  if (!query || !query->TryGetParams(params) || !params) return;
  for (const core::Variant& pair : outputs.AsArray()) {
    // A parameter the statement does not name (the server's own) is passed over.
    stmtree::TQueryParam* param = nullptr;
    if (!params->TryFindParam(pair.AsArray()[0].AsString(), param)) continue;
    // Parameters of a kind that carries no value are left as they are.
    if (auto* valued = dynamic_cast<stmtree::TParamWithValue*>(param)) valued->set_Value(pair.AsArray()[1]);
  }
}

// Runs after failed writes as well as successful ones. The request attributes are removed first,
// so they are gone even if reading the answer throws. The holder is the dataset whose attributes
// were sent: this one for Resolve, the foreign one for ResolveObjectChange.
void TDravoDBkbmMW_DataSet::TakeResolveAnswer(int fieldCount, core::TWBaseClass& holder) {
  mw::TkbmMWAttributes& attributes = Client().RequestAttributes();
  attributes.Remove(kAttrSchema);
  attributes.Remove(kAttrAttributes);
  // The record as the server wrote it (its triggers may have set a key or stamps): the
  // row of the one change a post sends.
  const core::Variant rows = Client().ResultAttributes().Get(kAttrWrittenRows);
  // With fieldCount 3, [[5, "a", null]] is accepted. Two rows, or one row of two values, are
  // ignored and writtenRow_ stays Null as the caller set it, because a row of another width could
  // not be laid over the fields by position.
  if (rows.Type() == core::VarType::Array && rows.AsArray().size() == 1 &&
      rows.AsArray()[0].Type() == core::VarType::Array &&
      rows.AsArray()[0].AsArray().size() == static_cast<std::size_t>(fieldCount))
    writtenRow_ = rows.AsArray()[0];
  // What the server's triggers left in the attributes becomes the holder's.
  const core::Variant answered = Client().ResultAttributes().Get(kAttrAttributes);
  if (answered.Type() != core::VarType::String) return;
  // The text is read into a temporary object first, so an error while reading leaves the holder
  // unchanged.
  core::TWBaseClass read;
  core::ReadAttributesText(answered.AsString(), read);
  core::CopyValueAttributes(read, holder);
}

void TDravoDBkbmMW_DataSet::Resolve() {
  ApplyConnectionSettings();
  SetCommonAttributes();
  Client().RequestAttributes().Set(kAttrAttributes, core::WriteAttributesText(*this));
  // Cleared before the request, so that a row from an earlier write cannot reach AfterWrite when
  // this answer brings none.
  writtenRow_ = core::Variant::Null();
  TRunningRequest running(Connection());
  try {
    mw::TkbmMWClientQuery::Resolve();
  } catch (...) {
    // A failed write may still bring attributes back, and its request attributes have to be
    // removed in any case.
    try {
      TakeResolveAnswer(FieldCount(), *this);
    } catch (const std::exception& e) {
      core::LogException(e);  // the write's own error is the one to report
    }
    throw;
  }
  TakeResolveAnswer(FieldCount(), *this);
}

// Writes one change of another dataset through this one's connection and returns the record as the
// server wrote it, or an empty vector when the answer held no usable row. Errors reported in the
// server's table come out as exceptions.
std::vector<core::Variant> TDravoDBkbmMW_DataSet::ResolveObjectChange(ui::TDataSet& object,
                                                                     ui::TTriggerOperation operation,
                                                                     const std::vector<core::Variant>& before,
                                                                     const std::vector<core::Variant>& after) {
  // The contexts have to be added before SetCommonAttributes, which turns those of this dataset
  // into the text that is sent.
  for (const auto& context : object.Contexts())
    AddContext(std::make_unique<ui::TDataSetContext>(context->Id(), context->Value()));
  ApplyConnectionSettings();
  SetCommonAttributes();
  Client().RequestAttributes().Set(kAttrAttributes, core::WriteAttributesText(object));
  writtenRow_ = core::Variant::Null();
  core::VariantArray fieldNames;
  fieldNames.reserve(object.FieldCount());
  for (int i = 0; i < object.FieldCount(); ++i) fieldNames.push_back(core::Variant(object.Fields(i).FieldName()));
  const auto values = [](const std::vector<core::Variant>& record, bool sent) {
    return sent ? core::Variant(core::VariantArray(record.begin(), record.end())) : core::Variant::Null();
  };
  // A change is the operation, the old record and the new one. An insert sends Null for the old
  // record, a delete sends Null for the new one, and a modification sends both. The delta is an
  // array holding this single change.
  core::VariantArray change{static_cast<int>(operation), values(before, operation != ui::toInsert),
                            values(after, operation != ui::toDelete)};
  const core::VariantArray delta{core::Variant(std::move(change))};
  TRunningRequest running(Connection());
  core::Variant result;
  try {
    result = ServiceRequest("RESOLVE", {object.GetTableName(), delta, core::Variant(std::move(fieldNames))});
  } catch (...) {
    try {
      TakeResolveAnswer(object.FieldCount(), object);
    } catch (const std::exception& e) {
      core::LogException(e);
    }
    throw;
  }
  TakeResolveAnswer(object.FieldCount(), object);
  // Checked only after TakeResolveAnswer, so the request attributes are already cleaned up when
  // this or the error table throws.
  if (result.Type() != core::VarType::Array) throw core::EError(SBadErrorRow);
  PerformProcessErrorTable(result.AsArray());
  std::vector<core::Variant> written;
  if (writtenRow_.Type() == core::VarType::Array)
    written.assign(writtenRow_.AsArray().begin(), writtenRow_.AsArray().end());
  // The row belongs to the other dataset and must not be left for an AfterWrite of this one.
  writtenRow_ = core::Variant::Null();
  return written;
}

// ---- record re-reads -------------------------------------------------------------------------------

void TDravoDBkbmMW_DataSet::AfterWrite(ui::TTriggerOperation operation) {
  mw::TkbmMWClientQuery::AfterWrite(operation);
  // Taken out and reset, so one answered row is used for one write only.
  const core::Variant written = std::move(writtenRow_);
  writtenRow_ = core::Variant::Null();
  if (operation != ui::toDelete && !written.IsNull() && CurrentIndex() >= 0) ReplaceRow(CurrentIndex(), written);
  // This costs a further request, so it depends on refreshAfterPost_. A record that has vanished
  // meanwhile is no error here, and after a delete there is nothing to read.
  if (operation != ui::toDelete && refreshAfterPost_ && !GetForceRequest()) RefreshCurrentRecord(false);
}

core::Variant TDravoDBkbmMW_DataSet::RowOfFields(TDravoDBkbmMW_DataSet& source) {
  // Null tells the caller that the record was not found.
  if (source.IsEmpty()) return core::Variant::Null();
  core::VariantArray row;
  row.reserve(FieldCount());
  // A record read on its own comes without this dataset's layout: its joined fields are
  // still under their column aliases.
  auto* layout = static_cast<ui::ILayoutDataSet*>(GetInterface(ui::ILayoutDataSet::kIID));
  for (int i = 0; i < FieldCount(); ++i) {
    // Matching is by name, so the source may order its fields differently. A field it lacks
    // becomes Null and keeps its place: for fields A, B, C and a source with only A and C the row
    // is [a, Null, c].
    ui::TField* field = source.FindField(Fields(i).FieldName());
    if (!field && layout) {
      const std::string column = ui::ColumnOfJoinedField(layout->Layout(), Fields(i).FieldName());
      if (!column.empty()) field = source.FindField(column);
    }
    row.push_back(field ? field->get_Value() : core::Variant::Null());
  }
  return core::Variant(std::move(row));
}

void TDravoDBkbmMW_DataSet::SafeRefresh() {
  // The record is re-read by table name and record id alone, which would not reproduce what a
  // dataset with its own statement shows.
  core::Contract(!GetRequest() && !GetCommand() && !GetTableName().empty(),
                 "SafeRefresh: набор данных должен читать таблицу по имени, без своего запроса");
  RefreshCurrentRecord(true);
}

// Does nothing when the dataset is closed, has no current row or table name, or the row has no id.
// A record no longer found raises only if the caller asks for it; otherwise the old row stays on
// view.
void TDravoDBkbmMW_DataSet::RefreshCurrentRecord(bool raiseWhenGone) {
  if (!Active() || CurrentIndex() < 0 || GetTableName().empty()) return;
  const std::string recId = GetRecId();
  if (recId.empty()) return;
  // A dataset of its own reads the record, so this one keeps its cursor and request.
  TDravoDBkbmMW_DataSet read(GetDBConnection());
  read.SetTableName(GetTableName());
  // The record is read under the same contexts as the dataset that shows it.
  for (const auto& context : Contexts())
    read.AddContext(std::make_unique<ui::TDataSetContext>(context->Id(), context->Value()));
  read.SetRefreshAfterPost(false);
  read.SyncByRecID(recId);
  const core::Variant row = RowOfFields(read);
  if (row.IsNull()) {
    if (raiseWhenGone) throw ERecordModifiedOrDeletedByOtherUser(core::Format(SRecordGone, {recId, GetTableName()}));
    return;
  }
  ReplaceRow(CurrentIndex(), row);
}

// An empty key name stands for the record id in SyncByKey.
void TDravoDBkbmMW_DataSet::SyncByRecID(const std::string& recId) { SyncByKey({}, recId); }

void TDravoDBkbmMW_DataSet::SyncByKeyValue(const std::string& keyName, const core::Variant& value) {
  // A code (a byte array) travels in its text form, hexadecimal, as the server reads it.
  SyncByKey(keyName,
            value.Type() == core::VarType::Bytes ? dataschema::TCodeValue(value.AsBytes()).AsHex() : value.AsString());
}

void TDravoDBkbmMW_DataSet::SyncByKey(const std::string& keyName, const std::string& keyValue) {
  // Checked before any attribute is touched, so a failure here needs no cleanup.
  if (GetTableName().empty()) throw ui::EDataSetError(SNoSyncTable);
  mw::TkbmMWAttributes& attributes = Client().RequestAttributes();
  attributes.Set(kAttrSyncQuery, kAttrSyncQuery);
  if (keyName.empty())
    attributes.Remove(kAttrSyncKeyName);
  else
    attributes.Set(kAttrSyncKeyName, keyName);
  attributes.Set(kAttrSyncKeyValue, keyValue);
  // A re-read by record id tells the server the fields the dataset shows; one by key
  // leaves the description as the last request left it.
  if (keyName.empty()) {
    if (fieldsDescription_.empty())
      attributes.Remove(mw::kAttrFieldsDescription);
    else
      attributes.Set(mw::kAttrFieldsDescription, fieldsDescription_);
  }
  // PerformQuery, reached through Requery, looks at this flag. Left raised, it would let a later
  // plain open send an old fields description.
  syncOpen_ = true;
  // The sync attributes must not survive the request on either way out, or the next ordinary open
  // would still carry them.
  auto cleanup = [&] {
    syncOpen_ = false;
    attributes.Remove(kAttrSyncQuery);
    attributes.Remove(kAttrSyncKeyName);
    attributes.Remove(kAttrSyncKeyValue);
  };
  try {
    Requery();
  } catch (...) {
    cleanup();
    throw;
  }
  cleanup();
}

// Turns the server's error rows into exceptions. An empty table means success; otherwise the first
// row decides, since each branch throws. A row holds an integer type and a message, optionally
// followed by data and a table name.
void TDravoDBkbmMW_DataSet::PerformProcessErrorTable(const core::VariantArray& errorTable) {
  for (const core::Variant& row : errorTable) {
    if (row.Type() != core::VarType::Array || row.AsArray().size() < 2 || row.AsArray()[0].Type() != core::VarType::Int)
      throw core::EError(SBadErrorRow);
    const core::VariantArray& r = row.AsArray();
    const int type = static_cast<int>(r[0].AsInt64());
    const std::string message = r[1].IsEmptyOrNull() ? std::string() : r[1].AsString();
    // Used for a unique duplicate only: a row with a third element v throws EUniqueFieldDuplicate
    // carrying v, and a shorter row gives Null.
    const core::Variant data = r.size() > 2 ? r[2] : core::Variant::Null();
    switch (type) {
      case kErrorRowGeneral: throw core::EError(message);
      case kErrorRowMiddleware: throw mw::EkbmMWException(kErrSessionClosed, message);
      case kErrorRowCompound:
        // A key of the server found the duplicate: its message, and its table when the row names it.
        throw ui::ECompoundError(message, r.size() > 3 && r[3].Type() == core::VarType::String ? r[3].AsString() : "",
                                 std::string(), this);
      case kErrorRowModifiedByOther: throw ERecordModifiedOrDeletedByOtherUser(message);
      case kErrorRowUniqueDuplicate: throw EUniqueFieldDuplicate(message, data);
      default:
        // A row of a type this client does not know is a failed write all the same.
        throw core::EError(core::Format(SUnknownErrorRow, {type, message}));
    }
  }
}

// Compares the stored record with the edit buffer by position. [1, "a"] against [1, "b"] differs
// at the second value and needs a post, while equal rows do not. Different lengths count as a
// change, which also keeps the loop within both vectors.
bool TDravoDBkbmMW_DataSet::PostNeeded() const {
  const std::vector<core::Variant>& before = CurrentRecord();
  const std::vector<core::Variant>& after = EditBuffer();
  if (before.size() != after.size()) return true;
  for (std::size_t i = 0; i < before.size(); ++i)
    if (!(before[i] == after[i])) return true;
  return false;
}

// ---- SQL command -----------------------------------------------------------------------------------

namespace {

// A command is a dataset that is executed and not opened. The result of Execute is dropped here;
// output values are written into the parameters of the statement given to SetCommand, so that call
// comes first.
class TDravoDBkbmMW_SQLCommand : public ui::ISQLCommand {
 public:
  explicit TDravoDBkbmMW_SQLCommand(TDravoDBkbmMW_Connection& connection) : dataSet_(&connection) {}
  void SetCommand(std::unique_ptr<stmtree::TSqlObject> command) override { dataSet_.SetCommand(std::move(command)); }
  stmtree::TQueryParams* GetParametrs() override { return dataSet_.GetParametrs(); }
  void Execute() override { dataSet_.Execute(); }

 private:
  TDravoDBkbmMW_DataSet dataSet_;
};

}  // namespace

}  // namespace mwclient

// Defined here because the command class is local to this file.
std::unique_ptr<ui::ISQLCommand> mwclient::TDravoDBkbmMW_Connection::CreateSQLCommand() {
  return std::make_unique<TDravoDBkbmMW_SQLCommand>(*this);
}
