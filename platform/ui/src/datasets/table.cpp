/*
 * A data set over one table that builds its request from its layout just before opening.
 * PrepareSQL derives the main request and the single-record query from one collected layout, so
 * both return the same columns. The member total_ holds the known number of rows, with 0 for
 * unknown: opening clears it, counting or reaching the end of the cursor sets it, and writes
 * adjust it.
 */
#include "ui/table.h"

#include <algorithm>

#include "core/events.h"
#include "sqlmodel/statements.h"
#include "ui/connection.h"

namespace ui {

const char* const evDataSetCollectFields = "HK73JX4PO";

TCustomDataSetLayout CollectLayoutFields(TDataSet& dataSet, const TCustomDataSetLayout& layout) {
  TCustomDataSetLayout collected = layout;
  // An empty list means all columns. Listeners are not asked then, since adding one name would
  // narrow the select to that name and the keys. Names they add go into the copy, not into the
  // layout passed in.
  if (layout.FieldNames().empty()) return collected;
  std::vector<std::string> names = layout.FieldNames();
  TCollectFieldsEvent collect{&dataSet, &names};
  core::SendEvent(&dataSet, evDataSetCollectFields, &collect);
  collected.SetFieldNames(std::move(names));
  return collected;
}

TDBTable::TDBTable(TDravoConnection* connection) : TDataSet(connection) {}
TDBTable::~TDBTable() = default;

void TDBTable::DoBeforeOpen() {
  total_ = 0;
  // A data set without a table name, or with a forced request, skips the building and keeps the
  // request it has.
  if (!GetTableName().empty() && !GetForceRequest()) PrepareSQL();
}

void TDBTable::PrepareSQL() {
  if (!GetTableSpec()) throw EDataSetError("Таблица \"" + GetTableName() + "\" не найдена в описании базы данных");
  // Zero means no limit and stays for one-way or unlimited reading. A maximum of 500 gives 500,
  // and opening empty asks for a single row.
  std::uint32_t rowLimit = 0;
  if (OpeningEmpty())
    rowLimit = 1;
  else if (!GetUniDirectional() && GetFetchMaxRecords() != kUnlimitedRecords && GetFetchMaxRecords() > 0)
    rowLimit = static_cast<std::uint32_t>(GetFetchMaxRecords());
  const dataschema::ITableSpec& table = *GetTableSpec();
  const TCustomDataSetLayout layout = CollectLayoutFields(*this, layout_);
  auto request = BuildTotalRequest(table, layout, rowLimit, &hint_);
  fetchRecordQuery_ = MakeFetchRecordQuery(table, layout);
  SetBuiltRequest(std::move(request));
  core::SendEvent(this, evDataSetRebuild);
}

void TDBTable::CalcTotalRecordCount() {
  TDravoConnection* connection = GetDBConnection();
  if (!connection || !GetTableSpec()) throw EDataSetError("Для набора данных не задана таблица");
  total_ = CalcRecordCount(*connection, *GetTableSpec(), layout_);
}

std::uint32_t TDBTable::GetTotalRecordCount() {
  // Rows already loaded can outnumber the stored total: 120 loaded against a total of 100 gives
  // 120.
  return std::max<std::uint32_t>(static_cast<std::uint32_t>(RecordCount()), total_);
}

bool TDBTable::IsRecordCountKnown() {
  if (IsEmpty()) return true;
  if (total_ == 0 && CursorEnded()) {
    const std::int32_t max = GetFetchMaxRecords();
    // The end of the cursor proves the total only if the limit did not cut the fetch short. With a
    // maximum of 100, 99 rows are the full set, while 100 may have more behind them and stay
    // unknown.
    if (max <= 0 || RecordCount() < max) total_ = static_cast<std::uint32_t>(RecordCount());
  }
  return total_ > 0;
}

// An unknown total is left at 0, because raising it to 1 would make it look known.
void TDBTable::AfterWrite(TTriggerOperation operation) {
  if (operation == toInsert && total_ > 0) ++total_;
  if (operation == toDelete && total_ > 0) --total_;
}

TCustomDataSetLayout* DataSetLayout(TDataSet& dataSet) {
  auto* layout = static_cast<ILayoutDataSet*>(dataSet.GetInterface(ILayoutDataSet::kIID));
  return layout ? &layout->Layout() : nullptr;
}

void* TDBTable::GetInterface(std::string_view iid) {
  // The cast comes before the conversion to void*, because DataSetLayout casts the pointer back to
  // ILayoutDataSet and needs the address of exactly that base.
  if (iid == ILayoutDataSet::kIID) return static_cast<ILayoutDataSet*>(this);
  return TDataSet::GetInterface(iid);
}

}  // namespace ui
