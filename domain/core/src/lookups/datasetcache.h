// TWDataSetCache: a copy of a dataset's rows (chosen columns) kept on a connection under
// an attribute name. The attribute holds a safe handle to the cache, so a cache that is
// gone reads as absent. The cache is freed with its connection, or earlier by delete.
//
//   auto* cache = qel::TWDataSetCache::Create(connection, "AN85ENK1A", *dataSet, {"КодУровИер"});
//   for (int row = 1; row <= cache->ItemsCount(); ++row) use(cache->GetValue(row, 1));
//   qel::FindDataSetCache(connection, "AN85ENK1A");   // the same cache, or nullptr
//
// Rows and columns are counted from 1; an index out of range, and a second cache under a
// name the connection already holds, fail the core framework's contract.
#pragma once

#include <string>
#include <vector>

#include "core/events.h"
#include "core/variant.h"
#include "core/wbase.h"
#include "dataschema/fieldvalue.h"
#include "sqlmodel/fluent.h"

namespace ui {
class TDravoConnection;
class TDataSet;
}  // namespace ui

namespace qel {

class TWDataSetCache : public core::TWBaseClass {
 public:
  // Copies the dataset from its first row to the end (the dataset is left at its end) and
  // registers the cache on the connection under attrName.
  static TWDataSetCache* Create(ui::TDravoConnection& connection, const std::string& attrName, ui::TDataSet& dataSet,
                                const std::vector<std::string>& columns);
  ~TWDataSetCache() override;
  const char* ClassName() const override { return "TWDataSetCache"; }

  int ItemsCount() const { return static_cast<int>(rows_.size()); }
  int ColumnsCount() const { return static_cast<int>(columnNames_.size()); }
  const std::string& ColumnName(int column) const;
  // The stored value typed with its column's data-type name.
  dataschema::TFieldValue GetValue(int row, int column) const;

 private:
  TWDataSetCache(ui::TDravoConnection& connection, std::string attrName);
  void OnConnectionDestroying(core::TComEvent& event);
  void CheckColumn(int column) const;

  ui::TDravoConnection* connection_;  // nullptr once the connection is being destroyed
  std::string attrName_;
  std::vector<std::string> columnNames_;
  std::vector<std::vector<core::Variant>> rows_;
  std::vector<std::string> columnTypes_;
  bool registered_ = false;
};

// The connection's cache under attrName; nullptr when there is none or it is gone.
TWDataSetCache* FindDataSetCache(ui::TDravoConnection& connection, const std::string& attrName);

// The codes of GR_LV_AD group 220 (the hierarchy levels of towns), cached on the
// connection under "AN85ENK1A": as a request-string condition ("КодУровИер" = c for every
// code, joined with or) and as one query value per code for an IN tuple.
std::string GetTownLevelHiererchyCodesSelectStr(ui::TDravoConnection& connection);
std::vector<stmtree::IValuePtr> GetTownLevelHiererchyCodesTuple(ui::TDravoConnection& connection);

}  // namespace qel
