// TkbmMWCustomServerDBQuery: the base of the server datasets, a memory table filled from a
// server cursor in batches. A connection kind supplies the cursor work (the Perform...
// operations); this class runs the framework's open, fetch, execute and close through them:
//
// - Open: the field definitions come from PerformRefreshDefinitions, then PerformQuery
//   copies the first batch into the table's store;
// - the records are fetched as the cursor moves: once the store's records are passed,
//   PerformFetchNextRecords asks the server for the next batch of FetchLimit rows;
//   AllRowsFetched is set once a batch came short (the server has ended the cursor);
//   outside a write transaction of the connection the dataset holds one batch at a time
//   (the records of the last batch go when the next comes), so a long result never
//   fills memory; inside one it keeps every record it fetched (a resolver may need them);
// - Execute runs the query text as a command (PerformExecute) and keeps RowsAffected;
// - Close closes the server cursor first when CloseCursorOnClose is set (a dataset that
//   opened a cursor for a client leaves it open for the client's next fetch).
//
// Values from the server go into the fields through the connection's data-bus driver.
// Parameters are a plain list of named values with their kind and data type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "memtable/memtable.h"
#include "mwhost/databus.h"
#include "sqlmodel/enums.h"

namespace mw {
class TkbmMWClientConnectionPool;
}

namespace mwhost {

class TDravoDBkbmMWServer_Connection;

// One parameter of a server dataset.
struct TServerParam {
  std::string Name;
  stmtree::TParamType Kind = stmtree::ptInput;
  stmtree::TFieldType DataType = stmtree::ftUnknown;
  core::Variant Value = core::Variant::Null();
  bool IsNull() const { return Value.IsEmptyOrNull(); }
};

class TServerParams : public std::vector<TServerParam> {
 public:
  TServerParam* FindParam(const std::string& name);
  TServerParam& ParamByName(const std::string& name);  // raises core::EError when absent
};

class TkbmMWCustomServerDBQuery : public memtable::TkbmMemTable {
 public:
  static constexpr int kDefaultFetchLimit = 100;

  explicit TkbmMWCustomServerDBQuery(ui::TDravoConnection* connection = nullptr);
  ~TkbmMWCustomServerDBQuery() override;
  const char* ClassName() const override { return "TkbmMWCustomServerDBQuery"; }

  // Rows per batch asked of the server (0 or less: nothing is fetched after the open).
  int GetFetchLimit() const { return fetchLimit_; }
  void SetFetchLimit(int limit) { fetchLimit_ = limit; }
  bool AllRowsFetched() const { return allRowsFetched_; }
  bool CloseCursorOnClose() const { return closeCursorOnClose_; }
  void SetCloseCursorOnClose(bool on) { closeCursorOnClose_ = on; }
  int RowsAffected() const { return rowsAffected_; }
  TServerParams& Params() { return params_; }
  const std::string& QueryText() const { return queryText_; }
  void SetQueryText(std::string text) { queryText_ = std::move(text); }
  mw::TkbmMWClientConnectionPool* ConnectionPool() const { return pool_; }
  void SetConnectionPool(mw::TkbmMWClientConnectionPool* pool) { pool_ = pool; }
  // Whether an execute waits for its end also when all requests are cancelled.
  bool WaitFlag() const { return waitFlag_; }
  void SetWaitFlag(bool on) { waitFlag_ = on; }

  // Runs the query text as a command.
  void Execute();

  // The value driver (the connection's when it is a server connection, else a simple one).
  virtual TSimpleServerDBusDriver& GetExtDataBusDriver();

 protected:
  void InternalOpen() override;
  int InternalFetch(int count) override;
  void InternalClose() override;
  core::Variant RowValue(const ui::TField& field, core::Variant&& value) override;
  // The fetch limit outside a write transaction; 0 (keep all) inside one or without a limit.
  int KeptBatchSize() const override;

  // ---- what a connection kind supplies
  // Fills the field definitions (SetFieldDefs); flag true: keep the ones there are.
  virtual void PerformRefreshDefinitions(bool flag) = 0;
  // Copies the first rows after the cursor opened.
  virtual void PerformQuery() = 0;
  virtual void PerformExecute() = 0;
  // The next batch into the store; answers the rows copied, -1 when there is no cursor.
  virtual int PerformFetchNextRecords() { return InternalFetchNextRecords(); }
  virtual int InternalFetchNextRecords() = 0;

  void SetAllRowsFetched(bool on) { allRowsFetched_ = on; }
  void SetRowsAffected(int count) { rowsAffected_ = count; }

 private:
  int fetchLimit_ = kDefaultFetchLimit;
  bool allRowsFetched_ = false;
  bool closeCursorOnClose_ = true;
  bool waitFlag_ = true;
  int rowsAffected_ = 0;
  TServerParams params_;
  std::string queryText_;
  mw::TkbmMWClientConnectionPool* pool_ = nullptr;
  TSimpleServerDBusDriver simpleDriver_;
};

}  // namespace mwhost
