// TkbmMWClientQuery: the client dataset of the middleware platform. A memory table filled
// from a cursor of a query service: open sends "QUERY" and keeps the first batch, fetching
// past the rows received sends "QUERYMORE" [cursor id], "EXECUTE" runs the dataset's
// statement, and a post or delete sends the memory table's versioning delta as "RESOLVE"
// [table name, delta, field names] and reads the error table the service answers.
//
//   mw::TkbmMWClientQuery query(&connection);
//   query.SetConnectionPool(&pool);
//   query.SetQueryService("JAVADB");
//   query.Client().SetStateID(stateId);
//   query.Client().RequestAttributes().Set("TABLENAME", "SETTINGS");
//   query.Open();
//
// Requests go through the dataset's own pooled client: its request attributes stay set
// between requests until someone removes them, and the state id the service answers is
// kept. "QUERYMORE" [cursor id, rows wanted] asks for the rows the fetch needs (the
// service may answer fewer). The answer of "QUERY" and "QUERYMORE" is [rows, all fetched]; the result attribute
// "CURSORID" names the cursor while rows remain and "FIELDSDESCRIPTION" the fields
// (ui::FieldsDescriptionToFieldInfoList). A row the dataset cannot take leaves nothing of
// its batch behind.
//
// The steps are virtual so that a dataset of a connection kind adds its request attributes
// and policy around them: PerformQuery, PerformFetchNextRecords, InternalSetQueryResult,
// InternalCreateFieldsOnOpen, Execute/AfterPerformExecute, Resolve and
// PerformProcessErrorTable. The delta rows are [kind (0 insert, 1 update, 2 delete),
// values before (Null for an insert), values after (Null for a delete)] in field order;
// the field names are those of the dataset's fields, in that order, so that the service
// maps the values of a dataset that shows only some of the table's fields; the error
// table is an array of [type, message, data] rows. The platform's own
// PerformProcessErrorTable fails on the first row whatever its type: a row never passes
// as success.
#pragma once

#include <cstdint>
#include <string>

#include "core/variant.h"
#include "memtable/memtable.h"
#include "middleware/client.h"
#include "ui/field.h"

namespace mw {

class TkbmMWClientConnectionPool;

// Attributes of the cursor exchange.
extern const char* const kAttrCursorId;           // "CURSORID"
extern const char* const kAttrFieldsDescription;  // "FIELDSDESCRIPTION"

// Codes of the client dataset's refusals of a service answer.
constexpr int kMWErrBadAnswer = 1009;      // an answer of the wrong shape
constexpr int kMWErrResolveFailed = 1010;  // an error-table row of the platform's processing

class TkbmMWClientQuery : public memtable::TkbmMemTable {
 public:
  explicit TkbmMWClientQuery(ui::TDravoConnection* connection = nullptr);
  ~TkbmMWClientQuery() override;
  const char* ClassName() const override { return "TkbmMWClientQuery"; }

  TkbmMWClientConnectionPool* ConnectionPool() const { return client_.ConnectionPool(); }
  void SetConnectionPool(TkbmMWClientConnectionPool* pool) { client_.SetConnectionPool(pool); }
  const std::string& QueryService() const { return queryService_; }
  void SetQueryService(std::string name) { queryService_ = std::move(name); }
  TkbmMWPooledSimpleClient& Client() { return client_; }

  // Records asked per fetch (100 by default).
  int FetchBatch() const { return fetchBatch_; }
  void SetFetchBatch(int count) { fetchBatch_ = count; }
  // The open cursor's id ("" when the service holds none for this dataset).
  const std::string& CursorId() const { return cursorId_; }
  void SetCursorId(std::string id) { cursorId_ = std::move(id); }
  const std::string& CursorDescription() const { return cursorDescription_; }
  void SetCursorDescription(std::string text) { cursorDescription_ = std::move(text); }
  // True once the service said that no rows remain.
  bool AllFetched() const { return allFetched_; }

  // Runs the dataset's statement ("EXECUTE"); answers the service's result.
  virtual core::Variant Execute();
  // Sends the delta of the memory table ("RESOLVE", nothing when it is empty) and processes
  // the error table. A post or delete resolves its own change; the delta is accepted once
  // the write's transaction has committed.
  virtual void Resolve();

 protected:
  // Marks the cursor as ended (or not): no more rows are asked for once it is set.
  void SetAllFetched(bool on) { allFetched_ = on; }
  // The server request of every step, through the dataset's client.
  core::Variant ServiceRequest(const std::string& function, const core::VariantArray& args);

  virtual void PerformQuery();
  // Asks for count more rows of the cursor and appends what came; answers how many.
  virtual int PerformFetchNextRecords(int count);
  // Reads an answer [rows, all fetched] (the cursor's state) and answers its rows (the
  // caller may move them out of the answer).
  virtual core::VariantArray& InternalSetQueryResult(core::Variant& result);
  // Sets the fields from the answer's "FIELDSDESCRIPTION" before the first rows are stored.
  virtual void InternalCreateFieldsOnOpen();
  virtual void AfterPerformExecute(const core::Variant& result) {}
  virtual void PerformProcessErrorTable(const core::VariantArray& errorTable);
  // The delta rows of the memory table's changes since the last commit.
  core::VariantArray DeltaRows() const;

  // The rows of an answer are stored by each field's own conversion.
  std::uint32_t RowValueFieldConversionKinds(const ui::TField&) const override { return kEveryKind; }
  void InternalOpen() override;
  int InternalFetch(int count) override;
  void InternalClose() override;
  void InternalWrite(ui::TTriggerOperation operation) override;
  void AfterWrite(ui::TTriggerOperation operation) override;
  void WriteFailed(ui::TTriggerOperation operation) override;

 private:
  TkbmMWPooledSimpleClient client_;
  std::string queryService_;
  std::string cursorId_;
  std::string cursorDescription_;
  int fetchBatch_ = 100;
  bool allFetched_ = true;
};

}  // namespace mw
