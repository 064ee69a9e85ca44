/*
 * Caches a whole table of keyed binary data in memory for a database link. The constructor checks
 * the table and fields against the dictionary, the first TryGetData loads all rows, and later
 * calls answer from the map without asking the database. Keys are matched by their case-folded
 * form.
 */
#include "ui/tablebindatacache.h"

#include "messages.h"

#include <memory>

#include "core/casefold.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/statements.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dblink.h"

namespace ui {

const char* const evTableBinDataLoaded = "HQG0MJI1D";

namespace {

const char* const kUnknownField = "Поле \"%s\" таблицы \"%s\" не описано в словаре данных";

// Null gives no bytes, and a value that is not binary is taken as the bytes of its text: "AB"
// becomes 0x41, 0x42.
core::Bytes BytesOf(const core::Variant& value) {
  if (value.IsEmptyOrNull()) return {};
  if (value.Type() == core::VarType::Bytes) return value.AsBytes();
  const std::string text = value.AsString();
  return core::Bytes(text.begin(), text.end());
}

}  // namespace

TTableBinDataCache::TTableBinDataCache(TDBLink& link, std::string tableName, std::string keyField,
                                       std::string dataField)
    : link_(link), table_(std::move(tableName)), keyField_(std::move(keyField)), dataField_(std::move(dataField)) {
  dataschema::IDBSchemaSpecPtr schema = link_.Connection().GetDBSchemaSpec();
  dataschema::ITableSpecPtr table;
  // A connection without a dictionary schema is refused too, with the same error as an unknown
  // table.
  if (!schema || !schema->TryGetTableSpec(table_, table))
    throw core::EError(core::Format(kUnknownDictionaryTable, {table_}));
  for (const std::string* field : {&keyField_, &dataField_})
    if (!table->FindField(*field)) throw core::EError(core::Format(kUnknownField, {*field, table_}));
}

TTableBinDataCache::~TTableBinDataCache() { NotifyDestroying(); }

void TTableBinDataCache::Load() {
  using namespace stmtree;
  std::unique_ptr<TDataSet> dataSet = link_.Connection().CreateDataSet();
  dataSet->SetRequest(Cursor()->SetSelect(QuerySelect()
                                              ->Column(QRName("t", keyField_), "KEYVALUE")
                                              ->Column(QRName("t", dataField_), "DATAVALUE")
                                              ->From(table_, "t")));
  dataSet->Open();
  std::map<std::string, core::Bytes> loaded;
  for (; !dataSet->Eof(); dataSet->Next()) {
    TTableBinDataLoadedData row;
    row.Cache = this;
    row.Key =
        dataSet->Fields(0).get_Value().IsEmptyOrNull() ? std::string() : dataSet->Fields(0).get_Value().AsString();
    row.Data = BytesOf(dataSet->Fields(1).get_Value());
    // The handler gets the row before it is stored, and key and data are read back afterwards, so
    // its changes to either go into the cache.
    core::SendEvent(this, evTableBinDataLoaded, &row);
    // Rows whose keys fold to the same text overwrite each other, and the last one read stays.
    loaded[core::FoldCase(row.Key)] = std::move(row.Data);
  }
  dataSet->Close();
  // The map is replaced only after every row has been read. If reading or a handler raises,
  // loaded_ stays false and the next lookup loads again.
  data_ = std::move(loaded);
  loaded_ = true;
}

// Hands out a copy of the bytes; for an unknown key it returns false and leaves data untouched.
bool TTableBinDataCache::TryGetData(const std::string& key, core::Bytes& data) {
  if (!loaded_) Load();
  auto it = data_.find(core::FoldCase(key));
  if (it == data_.end()) return false;
  data = it->second;
  return true;
}

// The table and field names are used only by the lambda that makes a cache, so they have no effect
// when it does not run.
TTableBinDataCache& GetTableBinDataCache(TDBLink& link, const std::string& name, const std::string& tableName,
                                         const std::string& keyField, const std::string& dataField) {
  return LinkObject<TTableBinDataCache>(
      link, name, [&] { return std::make_unique<TTableBinDataCache>(link, tableName, keyField, dataField); });
}

}  // namespace ui
