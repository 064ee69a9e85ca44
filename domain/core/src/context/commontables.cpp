/*
 * Reads the names of a connection's common tables once and hangs the sorted list on the DB link.
 * GetCommonTables first asks the link by event; when no handler answers, it builds the object,
 * installs the handler that will answer later events, and gives the object to the link as an
 * attribute. Lookups are then binary searches in memory, without a query.
 */
#include "context/commontables.h"

#include <algorithm>
#include <memory>

#include "core/casefold.h"
#include "dataschema/connectionspec.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbc_extra.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dblink.h"
#include "ui/field.h"

namespace qel {

using namespace stmtree;

const char* const evGetCommonTables = "FMNI1FJU5";

namespace {

// The attribute of the link that owns the object.
const char* const kCommonTablesAttr = "TCommonTables";
constexpr int kCommonTableAlgorithm = 35;

std::vector<std::string> ReadCommonTableNames(ui::TDravoConnection& connection) {
  dataschema::ITableSpecPtr tabAlg;
  // When the connection's schema has no TAB_ALG, the list is empty and no query is sent.
  if (!connection.GetDBSchemaSpec()->TryGetTableSpec(snTAB_ALG, tabAlg)) return {};
  // EXISTS yields a table's name once, however many TAB_ALG rows match it.
  ISelectPtr select =
      QuerySelect()
          ->Column(QRName("t", "Таблица"))
          ->From(std::string(snS_TABLES), "t")
          ->Where(Exists(QuerySelect()
                             ->Column(QRName("a", "КодТаблицы"))
                             ->From(std::string(snTAB_ALG), "a")
                             ->Where(And({Compare(QRName("a", "КодТаблицы"), coEqual, QRName("t", "КодТаблицы")),
                                          Compare(QRName("a", "КодАлг."), coEqual,
                                                  Value(core::Variant(kCommonTableAlgorithm), "INTEGER"))}))));
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(Cursor()->SetSelect(select));
  rows->Open();
  std::vector<std::string> names;
  for (rows->First(); !rows->Eof(); rows->Next()) names.push_back(rows->Fields(0).AsString());
  return names;
}

}  // namespace

TCommonTables::TCommonTables(ui::TDBLink& link) {
  tablesNames_ = ReadCommonTableNames(link.Connection());
  // Must sort with the same TextLess that FindTableName searches with, or binary_search would miss
  // names.
  std::sort(tablesNames_.begin(), tablesNames_.end(), core::TextLess());
}

TCommonTables::~TCommonTables() = default;

bool TCommonTables::FindTableName(std::string_view tableName) const {
  return std::binary_search(tablesNames_.begin(), tablesNames_.end(), tableName, core::TextLess());
}

void TCommonTables::OnGetCommonTables(core::TComEvent& event) {
  event.DataAs<TEvent_GetCommonTables>()->Tables = this;
  event.Handled = true;
}

TCommonTables& GetCommonTables(ui::TDBLink& link) {
  TCommonTables* found = nullptr;
  if (TryGetCommonTables(link, found)) return *found;
  // The constructor is private and open to this friend, so make_unique could not call it.
  std::unique_ptr<TCommonTables> made(new TCommonTables(link));
  TCommonTables* raw = made.get();
  core::InstallEventHandler(&link, evGetCommonTables, core::EventMethod(raw, &TCommonTables::OnGetCommonTables));
  link.set_Attr(kCommonTablesAttr, made.release(), true);
  return *raw;
}

bool TryGetCommonTables(ui::TDBLink& link, TCommonTables*& tables) {
  TEvent_GetCommonTables data;
  core::SendEvent(&link, evGetCommonTables, &data);
  // With no handler on the link the payload keeps its initial nullptr.
  tables = data.Tables;
  return tables != nullptr;
}

}  // namespace qel
