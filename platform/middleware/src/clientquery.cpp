/*
 * Runs a dataset over a middleware service: the rows live in the in-memory table, and the requests
 * go through client_. Opening sends QUERY, builds the fields from the answer's attributes, opens
 * the base table and appends the first batch; later fetches send QUERYMORE with the cursor until
 * allFetched_ is set. For a write, Resolve sends the table's delta to the service and AfterWrite
 * commits it. cursorId_ and allFetched_ carry the fetch state between these steps.
 */
#include "middleware/clientquery.h"

#include "core/exceptions.h"
#include "core/format.h"
#include "middleware/exceptions.h"
#include "ui/connection.h"

namespace mw {

const char* const kAttrCursorId = "CURSORID";
const char* const kAttrFieldsDescription = "FIELDSDESCRIPTION";

namespace {

const char* const SBadQueryAnswer = "Сервис %s ответил на запрос %s данными неверного вида";
const char* const SNoCursorId = "Сервис %s не назвал курсор, хотя строки запроса ещё остались";
const char* const SResolveErrorRow = "Сервис %s не записал изменения: %s";

}  // namespace

TkbmMWClientQuery::TkbmMWClientQuery(ui::TDravoConnection* connection) : memtable::TkbmMemTable(connection) {
  SetEnableVersioning(true);
}

TkbmMWClientQuery::~TkbmMWClientQuery() = default;

core::Variant TkbmMWClientQuery::ServiceRequest(const std::string& function, const core::VariantArray& args) {
  return client_.Request(queryService_, "", function, args);
}

// ---- opening and fetching ----------------------------------------------------------------------

void TkbmMWClientQuery::InternalOpen() {
  EmptyTable();
  cursorId_.clear();
  cursorDescription_.clear();
  // Set before the request, so that a QUERY that fails leaves no cursor and nothing to fetch.
  allFetched_ = true;
  PerformQuery();
}

void TkbmMWClientQuery::PerformQuery() {
  core::Variant result = ServiceRequest("QUERY", {});
  // rows refers into result, so result must stay alive until AppendRows has taken them.
  core::VariantArray& rows = InternalSetQueryResult(result);
  InternalCreateFieldsOnOpen();
  memtable::TkbmMemTable::InternalOpen();
  AppendRows(std::move(rows));
}

core::VariantArray& TkbmMWClientQuery::InternalSetQueryResult(core::Variant& result) {
  // The answer must hold at least two elements: the rows, then a Boolean that is true when none
  // are left. For example, [rows, false] needs a CURSORID attribute, since QUERYMORE would have no
  // cursor to name; [rows, true] may come without one.
  const bool shaped = result.Type() == core::VarType::Array && result.AsArray().size() >= 2 &&
                      result.AsArray()[0].Type() == core::VarType::Array &&
                      result.AsArray()[1].Type() == core::VarType::Boolean;
  if (!shaped) throw EkbmMWException(kMWErrBadAnswer, core::Format(SBadQueryAnswer, {queryService_, "QUERY"}));
  const core::Variant cursor = client_.ResultAttributes().Get(kAttrCursorId);
  cursorId_ = cursor.Type() == core::VarType::String ? cursor.AsString() : std::string();
  allFetched_ = result.AsArray()[1].AsBool();
  if (!allFetched_ && cursorId_.empty())
    throw EkbmMWException(kMWErrBadAnswer, core::Format(SNoCursorId, {queryService_}));
  return result.AsArray()[0].AsArray();
}

void TkbmMWClientQuery::InternalCreateFieldsOnOpen() {
  const core::Variant description = client_.ResultAttributes().Get(kAttrFieldsDescription);
  // Without a description the field definitions stay as they are.
  if (description.Type() != core::VarType::String || description.AsString().empty()) return;
  ui::TDravoConnection* connection = GetDBConnection();
  dataschema::IDBSchemaSpecPtr schema = connection ? connection->GetDBSchemaSpec() : nullptr;
  const ui::TFieldInfoList infos = ui::FieldsDescriptionToFieldInfoList(description.AsString(), schema.get());
  SetFieldDefs(infos);
  SetupFields(infos);
}

int TkbmMWClientQuery::PerformFetchNextRecords(int count) {
  if (allFetched_ || count <= 0) return 0;
  core::Variant result = ServiceRequest("QUERYMORE", {cursorId_, count});
  const bool shaped = result.Type() == core::VarType::Array && result.AsArray().size() >= 2 &&
                      result.AsArray()[0].Type() == core::VarType::Array &&
                      result.AsArray()[1].Type() == core::VarType::Boolean;
  if (!shaped) throw EkbmMWException(kMWErrBadAnswer, core::Format(SBadQueryAnswer, {queryService_, "QUERYMORE"}));
  const int appended = AppendRows(std::move(result.AsArray()[0].AsArray()));
  allFetched_ = result.AsArray()[1].AsBool();
  // A batch that brought nothing while the cursor claims more would fetch for ever.
  if (appended == 0) allFetched_ = true;
  if (allFetched_) cursorId_.clear();
  return appended;
}

// The base table is asked first and the service only for the shortfall: with count 50 and 20 rows
// at hand, QUERYMORE asks for 30. If 10 arrive, fetched becomes 30 and the next request asks for
// 20. An empty batch ends the loop, so the result can be below count.
int TkbmMWClientQuery::InternalFetch(int count) {
  int fetched = memtable::TkbmMemTable::InternalFetch(count);
  while (fetched < count && !allFetched_) {
    if (PerformFetchNextRecords(count - fetched) == 0) break;
    fetched += memtable::TkbmMemTable::InternalFetch(count - fetched);
  }
  return fetched;
}

void TkbmMWClientQuery::InternalClose() {
  memtable::TkbmMemTable::InternalClose();
  cursorId_.clear();
  allFetched_ = true;
}

// ---- execute and resolve -----------------------------------------------------------------------

core::Variant TkbmMWClientQuery::Execute() {
  core::Variant result = ServiceRequest("EXECUTE", {});
  AfterPerformExecute(result);
  return result;
}

// Each change becomes [kind, old values, new values], with Null for the old values of an insert
// and for the new values of a delete.
core::VariantArray TkbmMWClientQuery::DeltaRows() const {
  core::VariantArray rows;
  for (const memtable::TDeltaEntry& entry : Delta()) {
    const bool insert = entry.Kind == memtable::TChangeKind::Inserted;
    const bool remove = entry.Kind == memtable::TChangeKind::Deleted;
    rows.push_back(core::Variant(core::VariantArray{static_cast<int>(entry.Kind),
                                                    insert ? core::Variant::Null() : core::Variant(entry.OldValues),
                                                    remove ? core::Variant::Null() : core::Variant(entry.NewValues)}));
  }
  return rows;
}

void TkbmMWClientQuery::Resolve() {
  core::VariantArray rows = DeltaRows();
  if (rows.empty()) return;
  core::VariantArray fieldNames;
  fieldNames.reserve(FieldCount());
  for (int i = 0; i < FieldCount(); ++i) fieldNames.push_back(core::Variant(Fields(i).FieldName()));
  const core::Variant result =
      ServiceRequest("RESOLVE", {GetTableName(), core::Variant(std::move(rows)), core::Variant(std::move(fieldNames))});
  if (result.Type() != core::VarType::Array)
    throw EkbmMWException(kMWErrBadAnswer, core::Format(SBadQueryAnswer, {queryService_, "RESOLVE"}));
  PerformProcessErrorTable(result.AsArray());
}

// An empty table means that no change was refused. Otherwise the first row raises, with its second
// element as the message, or an empty text if the row has another shape.
void TkbmMWClientQuery::PerformProcessErrorTable(const core::VariantArray& errorTable) {
  for (const core::Variant& row : errorTable) {
    const bool shaped = row.Type() == core::VarType::Array && row.AsArray().size() >= 2;
    const std::string message = shaped ? row.AsArray()[1].AsString() : std::string();
    throw EkbmMWException(kMWErrResolveFailed, core::Format(SResolveErrorRow, {queryService_, message}));
  }
}

void TkbmMWClientQuery::InternalWrite(ui::TTriggerOperation operation) {
  memtable::TkbmMemTable::InternalWrite(operation);
  // Runs after the base write because it sends what Delta() holds by then. Commit is left to
  // AfterWrite, so a refusal raises from here with the change not yet committed.
  Resolve();
}

void TkbmMWClientQuery::AfterWrite(ui::TTriggerOperation operation) {
  memtable::TkbmMemTable::AfterWrite(operation);
  Commit();
}

void TkbmMWClientQuery::WriteFailed(ui::TTriggerOperation operation) { memtable::TkbmMemTable::WriteFailed(operation); }

}  // namespace mw
