/*
 * Keeps small sets of rows in memory for the life of a connection and uses this for the town level
 * codes. Create copies the rows, subscribes to the connection's destruction and then publishes the
 * cache as an attribute. Whichever goes first, cache or connection, the destructor and
 * OnConnectionDestroying see to it that neither uses the other afterwards. The two code functions
 * at the end share one cache, filled by whichever is called first.
 */
#include "lookups/datasetcache.h"

#include <memory>

#include "qel/core/qeldbc.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/requeststring.h"

namespace qel {

namespace {

const char* const kTownLevelCodesAttr = "AN85ENK1A";
const char* const kLevelCodeField = "КодУровИер";
const char* const kGroupColumnName = "ГруппаЗап";
constexpr int kTownLevelGroup = 220;

}  // namespace

TWDataSetCache::TWDataSetCache(ui::TDravoConnection& connection, std::string attrName)
    : connection_(&connection), attrName_(std::move(attrName)) {}

TWDataSetCache* TWDataSetCache::Create(ui::TDravoConnection& connection, const std::string& attrName,
                                       ui::TDataSet& dataSet, const std::vector<std::string>& columns) {
  // A handle whose cache is gone counts as empty.
  const core::Variant held = connection.get_Attr(attrName);
  const bool empty = held.IsEmptyOrNull() || (held.Type() == core::VarType::Object && !held.AsObject());
  // Checked before anything is copied, so an existing cache is never overwritten.
  core::Contract(empty, "Атрибут соединения " + attrName + " не пуст");
  std::unique_ptr<TWDataSetCache> cache(new TWDataSetCache(connection, attrName));
  cache->columnNames_ = columns;
  // The fields are looked up by name once and then reused for every row; their order is that of
  // columns, which is also the column order of GetValue.
  std::vector<ui::TField*> fields;
  for (const std::string& column : columns) {
    ui::TField& field = dataSet.FieldByName(column);
    fields.push_back(&field);
    cache->columnTypes_.push_back(field.DataType());
  }
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
    std::vector<core::Variant> row;
    row.reserve(fields.size());
    for (ui::TField* field : fields) row.push_back(field->get_Value());
    cache->rows_.push_back(std::move(row));
  }
  // Until this point an exception while copying frees the cache. From here on it is freed by the
  // connection's destruction or an explicit delete.
  TWDataSetCache* raw = cache.release();
  core::InstallEventHandler(&connection, core::evObjectDestroying,
                            core::EventMethod(raw, &TWDataSetCache::OnConnectionDestroying));
  connection.set_Attr(attrName, core::Variant::FromObject(raw));
  // Set only after the attribute is in place, so the destructor of a cache that was never
  // published leaves the attribute alone.
  raw->registered_ = true;
  return raw;
}

TWDataSetCache::~TWDataSetCache() {
  if (!connection_) return;  // the connection is going: its attributes go with it
  core::RemoveEventHandler(connection_, core::evObjectDestroying,
                           core::EventMethod(this, &TWDataSetCache::OnConnectionDestroying));
  // The attribute is cleared only if it still refers to this cache; a different object stored
  // there under the same name is kept.
  if (registered_ && connection_->get_Attr(attrName_).AsObject() == this)
    connection_->set_Attr(attrName_, core::Variant::Null());
}

void TWDataSetCache::OnConnectionDestroying(core::TComEvent&) {
  // Has to come before the delete: the destructor sees the null pointer and leaves the dying
  // connection alone. After the delete no member may be touched, and the cache must have been
  // created with new, as Create does.
  connection_ = nullptr;
  delete this;
}

void TWDataSetCache::CheckColumn(int column) const {
  core::Contract(column >= 1 && column <= ColumnsCount(), "Индекс колонки " + std::to_string(column) + " вне границ");
}

const std::string& TWDataSetCache::ColumnName(int column) const {
  CheckColumn(column);
  return columnNames_[column - 1];
}

// Both indexes start at 1, so GetValue(1, 1) reads rows_[0][0]. The row is checked before the
// column, and either one out of range fails the contract.
dataschema::TFieldValue TWDataSetCache::GetValue(int row, int column) const {
  core::Contract(row >= 1 && row <= ItemsCount(), "Индекс записи " + std::to_string(row) + " вне границ");
  CheckColumn(column);
  return dataschema::TFieldValue(columnTypes_[column - 1], rows_[row - 1][column - 1]);
}

// An object of another class under this name also gives nullptr, through the dynamic_cast.
TWDataSetCache* FindDataSetCache(ui::TDravoConnection& connection, const std::string& attrName) {
  return dynamic_cast<TWDataSetCache*>(connection.get_Attr(attrName).AsObject());
}

namespace {

// The first call on a connection runs the query and later calls reuse the rows, so a change to the
// table is not seen while this cache exists.
TWDataSetCache& TownLevelCodes(ui::TDravoConnection& connection) {
  if (TWDataSetCache* found = FindDataSetCache(connection, kTownLevelCodesAttr)) return *found;
  std::unique_ptr<ui::TDataSet> rows =
      ui::SelectByReqStr(connection, std::string(snGR_LV_AD),
                         ui::GetSelectStr(kGroupColumnName, ui::rqtEqual, kTownLevelGroup), {kLevelCodeField});
  return *TWDataSetCache::Create(connection, kTownLevelCodesAttr, *rows, {kLevelCodeField});
}

}  // namespace

std::string GetTownLevelHiererchyCodesSelectStr(ui::TDravoConnection& connection) {
  TWDataSetCache& codes = TownLevelCodes(connection);
  std::string conditions;
  // Each call receives the conditions gathered so far and returns them with one more added.
  for (int row = 1; row <= codes.ItemsCount(); ++row)
    conditions = ui::GetSelectStr(kLevelCodeField, ui::rqtEqual, codes.GetValue(row, 1).AsVariant(), conditions);
  // With no codes there is nothing to join, and the caller gets an empty string, not an empty "or"
  // list.
  if (conditions.empty()) return conditions;
  return ui::GetSelectStrList(conditions, ui::rqlOr);
}

// Gives one value per cached row in cache order; a group without codes gives an empty vector,
// which the caller has to expect when building a tuple.
std::vector<stmtree::IValuePtr> GetTownLevelHiererchyCodesTuple(ui::TDravoConnection& connection) {
  TWDataSetCache& codes = TownLevelCodes(connection);
  std::vector<stmtree::IValuePtr> values;
  for (int row = 1; row <= codes.ItemsCount(); ++row) values.push_back(stmtree::Value(codes.GetValue(row, 1)));
  return values;
}

}  // namespace qel
