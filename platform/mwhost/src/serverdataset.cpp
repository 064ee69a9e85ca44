/*
 * Runs a server query and feeds its rows into an in-memory table portion by portion. Opening
 * empties the store, refreshes the definitions and performs the query; fetching uses stored rows
 * first and asks for more only when they run short.
 */
#include "mwhost/serverdataset.h"

#include "core/casefold.h"
#include "core/format.h"
#include "mwhost/serverconnection.h"

namespace mwhost {

// With duplicate names the first match wins; null means none matched, which ParamByName turns into
// an exception.
TServerParam* TServerParams::FindParam(const std::string& name) {
  for (TServerParam& p : *this)
    if (core::SameText(p.Name, name)) return &p;
  return nullptr;
}

TServerParam& TServerParams::ParamByName(const std::string& name) {
  TServerParam* p = FindParam(name);
  if (!p) throw core::EError(core::Format("Параметр '%s' не найден", {name}));
  return *p;
}

TkbmMWCustomServerDBQuery::TkbmMWCustomServerDBQuery(ui::TDravoConnection* connection)
    : memtable::TkbmMemTable(connection) {}

TkbmMWCustomServerDBQuery::~TkbmMWCustomServerDBQuery() = default;

TSimpleServerDBusDriver& TkbmMWCustomServerDBQuery::GetExtDataBusDriver() {
  // The cast also gives null when there is no connection, so the data set's own driver serves
  // then.
  if (auto* c = dynamic_cast<TDravoDBkbmMWServer_Connection*>(GetDBConnection())) return c->ExtDataBusDriver();
  return simpleDriver_;
}

core::Variant TkbmMWCustomServerDBQuery::RowValue(const ui::TField& field, core::Variant&& value) {
  return GetExtDataBusDriver().MakeServerInnerFormValue(field, std::move(value));
}

int TkbmMWCustomServerDBQuery::KeptBatchSize() const {
  const ui::TDravoConnection* connection = GetDBConnection();
  if (fetchLimit_ < 1 || (connection && connection->InTransaction())) return 0;
  return fetchLimit_;
}

void TkbmMWCustomServerDBQuery::InternalOpen() {
  // A new open starts from an empty store: the rows of the last cursor are gone.
  EmptyTable();
  // Left true from the last cursor, this would stop InternalFetch from asking for records.
  allRowsFetched_ = false;
  PerformRefreshDefinitions(false);
  memtable::TkbmMemTable::InternalOpen();
  PerformQuery();
}

int TkbmMWCustomServerDBQuery::InternalFetch(int count) {
  int fetched = memtable::TkbmMemTable::InternalFetch(count);
  // Asked for 100 with 30 stored and portions of 50, it takes 30, 50, then 20. An empty portion
  // ends the loop, so the result may be below count.
  while (fetched < count && !allRowsFetched_) {
    const int copied = PerformFetchNextRecords();
    if (copied <= 0) break;
    fetched += memtable::TkbmMemTable::InternalFetch(count - fetched);
  }
  return fetched;
}

void TkbmMWCustomServerDBQuery::InternalClose() { memtable::TkbmMemTable::InternalClose(); }

void TkbmMWCustomServerDBQuery::Execute() { PerformExecute(); }

}  // namespace mwhost
