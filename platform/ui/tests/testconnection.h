// A small connection for the tests of the framework: an in-memory SQLite database made
// from a test dictionary, reached through the SQL object model (requests distilled and
// run by TSqliteTreeRunner). It is a fixture, not a connection kind of the system.
//
// Modes: Server (answers the trigger registry and the middleware interface, as the
// server-side connection does) and Client (the middleware interface only: no triggers).
// It logs the physical transaction steps ("BEGIN", "COMMIT", "ROLLBACK") and can be told
// to fail the next rollback.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dataschema/sqlitedb.h"
#include "ui/connection.h"
#include "ui/middleware.h"
#include "ui/table.h"
#include "ui/triggers.h"

namespace ui_test {

enum class TMode { Server, Client };

// PERSONS (ID INTEGER key, Фамилия STRING 40, Рост INTEGER, Активен BOOLEAN, ДатаРожд
// DATE, ВремяВх TIME, Код CODE 4, Вес FLOAT), JOURNAL (ID INTEGER key, Таблица STRING 20,
// Операция INTEGER) and SETTINGS (КлючНастр, ЗначТекст, BinData) as the system has it;
// the sequence SEQ_PERSONS starts at 100.
dataschema::IDBSchemaSpecPtr TestSchema();

class TTestConnection : public ui::TDravoConnection, public ui::IMiddlewareConnection {
 public:
  // schema: the dictionary of the database (TestSchema() when null).
  explicit TTestConnection(TMode mode = TMode::Server, dataschema::IDBSchemaSpecPtr schema = nullptr);
  ~TTestConnection() override;

  std::unique_ptr<ui::TDataSet> CreateDataSet() override;
  std::unique_ptr<ui::ISQLCommand> CreateSQLCommand() override;
  core::Variant RequestService(const std::string& funcName, const core::VariantArray& args) override;
  void* GetInterface(std::string_view iid) override;

  // IMiddlewareConnection: synchronous stand-ins ("echo" answers its arguments).
  std::string StartServiceFunc(const std::string& funcName, const core::VariantArray& args) override;
  core::Variant StartAndWaitAsyncServiceFunc(const std::string& funcName, const core::VariantArray& args) override;
  std::uint8_t CheckCompleteServiceFunc(const std::string& asyncId, core::Variant& value) override;
  void CancelServiceFunc(const std::string& asyncId) override {}
  void CancelAsyncRequest() override {}
  bool IsPerformingAsyncRequest() const override { return ui::TDravoConnection::IsPerformingAsyncRequest(); }

  sqlite3* Db() const { return db_.get(); }
  void Exec(const std::string& sql);
  // One value of a SQL text ("" for NULL), for checking what was written.
  std::string Scalar(const std::string& sql);
  std::vector<std::string>& Log() { return log_; }
  void FailNextRollback() { failNextRollback_ = true; }
  // Runs a query tree (distilled for this connection) and answers its rows.
  std::vector<std::vector<core::Variant>> RunTree(stmtree::TSqlQuery* tree, std::vector<std::string>* columns);

 protected:
  void PhysConnection_Connect() override;
  void PhysConnection_Disconnect() override;
  void DoBeginTransaction() override;
  void DoFinishTransaction(ui::TTransactionFinishMode mode) override;

 private:
  TMode mode_;
  dataschema::IDBSchemaSpecPtr schema_;
  dataschema::SqliteDb db_;
  std::vector<std::string> log_;
  bool failNextRollback_ = false;
  ui::TTriggerRegistry triggers_;
  std::vector<core::Variant> asyncResults_;
};

// The fixture's dataset: a table dataset whose cursor is the rows of its distilled
// request and whose writes are INSERT, UPDATE and DELETE trees of its table.
class TTestDataSet : public ui::TDBTable {
 public:
  explicit TTestDataSet(TTestConnection* connection) : ui::TDBTable(connection) {}
  ~TTestDataSet() override { Close(); }
  int OpenCount() const { return openCount_; }

 protected:
  void InternalOpen() override;
  int InternalFetch(int count) override;
  void InternalClose() override;
  void InternalWrite(ui::TTriggerOperation operation) override;

 private:
  std::vector<std::vector<core::Variant>> rows_;
  size_t next_ = 0;
  int openCount_ = 0;
};

}  // namespace ui_test

namespace ui_test {

// Adds a PERSONS row through a dataset of the connection (the triggers run).
void AddPerson(TTestConnection& connection, int id, const std::string& name, int height);
// A dataset over a table of the connection, open.
std::unique_ptr<TTestDataSet> OpenTable(TTestConnection& connection, const std::string& table);

}  // namespace ui_test
