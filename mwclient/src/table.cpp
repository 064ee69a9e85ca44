/*
 * A data set over one table that writes its own SQL. Before opening, PrepareSQL builds the main
 * request from the table description and the field layout, together with a second query that reads
 * one record by its identifier. That second query serves AddRecByRecId and the refresh methods,
 * which fetch a row separately and put it among the rows held. The total record count is cached in
 * total_, where 0 stands for unknown, and is reset at each opening.
 */
#include "mwclient/table.h"

#include <algorithm>

#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/log.h"
#include "mwclient/exceptions.h"
#include "sqlmodel/params.h"
#include "sqlmodel/statements.h"
#include "ui/connection.h"
#include "ui/datasetcontext.h"

namespace mwclient {

namespace {

const char* const SNoTableSpec = "Таблица \"%s\" не найдена в описании базы данных";
const char* const SNoTable = "Для набора данных не задана таблица";
const char* const SNotOpen = "Набор данных закрыт";
const char* const SNoRecId = "У текущей записи таблицы \"%s\" нет идентификатора записи";
const char* const SFetchRecordParams =
    "Функция DravoDBkbmMW.BuildFetchRecordQuery,\r\nнекорректный запрос по таблице \"%s\" на получение записи по "
    "rec_id: \r\nв запросе ожидается ровно 1 параметр, фактически содержится %d";

}  // namespace

TDravoDBkbmMW_Table::TDravoDBkbmMW_Table(ui::TDravoConnection* connection) : TDravoDBkbmMW_DataSet(connection) {}

TDravoDBkbmMW_Table::~TDravoDBkbmMW_Table() = default;

// ---- the request --------------------------------------------------------------------------------

void TDravoDBkbmMW_Table::DoBeforeOpen() {
  TDravoDBkbmMW_DataSet::DoBeforeOpen();
  // A count from an earlier opening may belong to another request.
  total_ = 0;
  // Without a table name, or with a forced request, the request already set is used as it is.
  if (!GetTableName().empty() && !GetForceRequest()) PrepareSQL();
}

void TDravoDBkbmMW_Table::PrepareSQL() {
  if (!GetTableSpec()) throw ui::EDataSetError(core::Format(SNoTableSpec, {GetTableName()}));
  // Stays 0 when no limit applies: a unidirectional set, an unlimited one or a maximum that is not
  // positive. A maximum of 200 on an ordinary set gives 200.
  std::uint32_t rowLimit = 0;
  if (OpeningEmpty())
    rowLimit = 1;
  else if (!GetUniDirectional() && GetFetchMaxRecords() != kUnlimitedRecords && GetFetchMaxRecords() > 0)
    rowLimit = static_cast<std::uint32_t>(GetFetchMaxRecords());
  const dataschema::ITableSpec& table = *GetTableSpec();
  const ui::TCustomDataSetLayout layout = ui::CollectLayoutFields(*this, layout_);
  // Both queries are built before either is stored, so an exception while building leaves the
  // previous pair in place.
  auto request = ui::BuildTotalRequest(table, layout, rowLimit, &hint_);
  auto fetchRecord = ui::MakeFetchRecordQuery(table, layout);
  SetBuiltRequest(std::move(request));
  fetchRecordQuery_ = std::move(fetchRecord);
  // Sent last, so that listeners find both new queries installed.
  core::SendEvent(this, ui::evDataSetRebuild);
}

// ---- records read on their own --------------------------------------------------------------------

std::unique_ptr<TDravoDBkbmMW_DataSet> TDravoDBkbmMW_Table::BuildFetchRecordQuery(const std::string& recId) {
  core::Contract(!recId.empty(), "BuildFetchRecordQuery: не задан идентификатор записи");
  core::Contract(fetchRecordQuery_ != nullptr, "BuildFetchRecordQuery: не задан запрос получения записи");
  auto dataSet = std::make_unique<TDravoDBkbmMW_DataSet>(GetDBConnection());
  dataSet->SetTableName(GetTableName());
  // The record is read under the table's contexts, so that the same translators apply.
  for (const auto& context : Contexts())
    dataSet->AddContext(std::make_unique<ui::TDataSetContext>(context->Id(), context->Value()));
  // A clone, because the identifier is written into its parameter below and the stored query must
  // stay reusable.
  dataSet->SetRequest(fetchRecordQuery_->CloneAs<stmtree::TCursorSpecification>());
  stmtree::TQueryParams* params = nullptr;
  int count = 0;
  stmtree::TParamStatic* param = nullptr;
  if (dataSet->GetRequest()->TryGetParams(params) && params)
    for (stmtree::TQueryParam* p : params->GetEnumerator()) {
      ++count;
      // Holds the last parameter seen, or null if that one is of another kind; together with a
      // count of exactly 1 it is the one wanted.
      param = dynamic_cast<stmtree::TParamStatic*>(p);
    }
  if (count != 1 || !param) {
    // The log line carries the table name and the actual count, which the contract message lacks.
    core::LogPrintLn(core::Format(SFetchRecordParams, {GetTableName(), count}));
    core::Contract(false, "BuildFetchRecordQuery: в запросе получения записи ожидается ровно 1 параметр");
  }
  param->SetRecId(recId);
  return dataSet;
}

// Reads through a temporary data set, so the table's own position and rows are untouched. Callers
// take a null row to mean that the record was not found.
core::Variant TDravoDBkbmMW_Table::FetchRecordRow(const std::string& recId) {
  std::unique_ptr<TDravoDBkbmMW_DataSet> fetch = BuildFetchRecordQuery(recId);
  fetch->Open();
  return RowOfFields(*fetch);
}

int TDravoDBkbmMW_Table::AddRecByRecId(const std::string& recId, bool moveTo) {
  if (!Active()) throw ui::EDataSetError(SNotOpen);
  // Pending edits are posted before the rows held are changed.
  if (State() != ui::dsBrowse) Post();
  const core::Variant row = FetchRecordRow(recId);
  // Zero means that nothing was added; a successful call returns the new record's number.
  if (row.IsNull()) return 0;
  AppendRows({row});
  Resync();
  // The record follows the records held.
  const int added = RecordCount() - 1;
  // The number of the first row held. With RecNo 3 at index 2 it is 1, so a row added at index 9
  // is reported as record 10.
  const int firstRecNo = RecNo() - CurrentIndex();
  if (moveTo)
    while (CurrentIndex() < added) Next();
  return firstRecNo + added;
}

void TDravoDBkbmMW_Table::SafeRefresh() {
  if (!Active() || CurrentIndex() < 0) return;
  if (State() != ui::dsBrowse) Post();
  // Checked here because RefreshCurrentRecord returns silently on an empty identifier, while this
  // method has to report it.
  if (GetRecId().empty()) throw ui::EDataSetError(core::Format(SNoRecId, {GetTableName()}));
  RefreshCurrentRecord(true);
}

void TDravoDBkbmMW_Table::RefreshCurrentRecord(bool raiseWhenGone) {
  if (!Active() || CurrentIndex() < 0 || !fetchRecordQuery_) return;
  const std::string recId = GetRecId();
  if (recId.empty()) return;
  const core::Variant row = FetchRecordRow(recId);
  if (row.IsNull()) {
    if (raiseWhenGone) throw ERecordModifiedOrDeletedByOtherUser(core::Format(SRecordGone, {recId, GetTableName()}));
    // In the quiet mode the old row stays when the record is gone.
    return;
  }
  ReplaceRow(CurrentIndex(), row);
}

// ---- total record count ---------------------------------------------------------------------------

void TDravoDBkbmMW_Table::CalcTotalRecordCount() {
  ui::TDravoConnection* connection = GetDBConnection();
  if (!connection || !GetTableSpec()) throw ui::EDataSetError(SNoTable);
  // Counts with the same layout as the main request, and replaces whatever total was cached.
  total_ = ui::CalcRecordCount(*connection, *GetTableSpec(), layout_);
}

std::uint32_t TDravoDBkbmMW_Table::GetTotalRecordCount() {
  // The count is never below the rows held: with total_ unknown and 50 rows read, the result is
  // 50.
  return std::max<std::uint32_t>(static_cast<std::uint32_t>(RecordCount()), total_);
}

bool TDravoDBkbmMW_Table::IsRecordCountKnown() {
  if (IsEmpty()) return true;
  if (total_ == 0 && AllFetched()) {
    const std::int32_t max = GetFetchMaxRecords();
    // Rows held equal the total if the limit did not cut them off. With a maximum of 100, 40 rows
    // are the whole table, but 100 rows may be a part, so the count stays unknown.
    if (max <= 0 || RecordCount() < max) total_ = static_cast<std::uint32_t>(RecordCount());
  }
  return total_ > 0;
}

void TDravoDBkbmMW_Table::AfterWrite(ui::TTriggerOperation operation) {
  TDravoDBkbmMW_DataSet::AfterWrite(operation);
  // An unknown total must stay 0: counting an insert from there would present 1 as the size of the
  // table.
  if (operation == ui::toInsert && total_ > 0) ++total_;
  if (operation == ui::toDelete && total_ > 0) --total_;
}

void* TDravoDBkbmMW_Table::GetInterface(std::string_view iid) {
  // The cast matters because the result is a void pointer: it must hold the address of the
  // requested interface's own part of the object, which may differ from this.
  if (iid == ui::ILayoutDataSet::kIID) return static_cast<ui::ILayoutDataSet*>(this);
  if (iid == ui::IRecordPositioning::kIID) return static_cast<ui::IRecordPositioning*>(this);
  return TDravoDBkbmMW_DataSet::GetInterface(iid);
}

}  // namespace mwclient
