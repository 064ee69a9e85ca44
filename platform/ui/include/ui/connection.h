// TDravoConnection: the database connection every other part of the system works with,
// whichever side it runs on. The client connection of the middleware client and the
// server-side connection of the application-server bridge both derive from it and
// supply the physical work (log in and out, begin and finish a transaction, make
// datasets and commands, call a server function); this class owns what is common:
//
// - the parameter list (name=value lines, names compared without regard to case);
// - connect and disconnect: `PhysConnection_Connect`, then the database session
//   (`TDBSession`, application event "38S3JGXR2"), then one `TDBFeature` per distinct
//   code of the "DBFeatures" parameter (application event "RGAQGC66"); disconnect closes
//   the bound datasets (object event "7GDP7VROA"), rolls back an open transaction (the
//   rollback's failure is logged, never raised), frees the features (last made first)
//   and the session, then calls `PhysConnection_Disconnect`;
// - nested transactions: only the outermost begin and finish reach
//   `DoBeginTransaction`/`DoFinishTransaction`. A nested rollback marks the whole
//   transaction as failed: the outermost commit then rolls back and raises, so a write
//   that an inner scope undid is never committed half;
// - the DB link (dblink.h): made right after the physical connect (application event
//   "KYP01N1Y6"), freed last on disconnect, with the objects hung on it;
// - sequences: `GetNextSequenceValue` takes a number from the database (a write of its
//   own: the connection's transaction, or one of its own when none is open) and reports
//   it to the link ("1LTFG28H9") before the caller sees it;
// - `UseStandartNulls`, the data dictionary, the running-request counter behind
//   `IsPerformingAsyncRequest`, and the authorization object.
//
// A derived class must call `Disconnect()` in its own destructor: the base destructor
// cannot reach the derived physical disconnect, and only frees what it owns. Other
// interfaces (the trigger registry, the middleware connection) are asked for by id
// (`Supports`, interfaces.h); the base offers none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "core/variant.h"
#include "core/wbase.h"
#include "dataschema/connectionspec.h"
#include "ui/authorization.h"
#include "ui/interfaces.h"

namespace stmtree {
class TSqlObject;
class TQueryParams;
}  // namespace stmtree

namespace ui {

class TDataSet;
class TDBLink;
class TDravoConnection;

// Application event: a database feature was created on a connection; payload TDBFeature*.
extern const char* const evDBFeatureCreate;  // "RGAQGC66"
// Application event: a database session was opened; payload TDBSession*.
extern const char* const evDBSessionOpened;  // "38S3JGXR2"
// Object event of the connection: it is closing; payload TCloseConnectionData*.
extern const char* const evCloseConnection;  // "7GDP7VROA"
// Object event of the connection: a notice about the data behind its datasets, which
// cards re-read what they show on; payload std::string, the notice's bytes (the first byte
// tells its kind, 0 for a change of records). Every dataset of the connection sends the
// kind 0 notice, followed by its table name, once a post or a delete of its has written.
extern const char* const evConnectionDataNotice;  // "759SGJBMK"

// The parameter that lists the connection's database features, joined by "|".
extern const char* const kParamDBFeatures;  // "DBFeatures"

// A refusal of the connection: no connection, a transaction finished that is not open,
// a commit of a transaction an inner scope rolled back.
class EConnectionError : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EConnectionError"; }
};

// A sequence value that cannot be taken: a sequence or table the data dictionary does not
// hold, a name that is no identifier.
class ESequenceError : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "ESequenceError"; }
};

struct TCloseConnectionData {
  TDravoConnection* Connection = nullptr;
  // False when the connection closes for good; bound datasets close and forget their
  // table description.
  bool Flag = false;
};

enum TTransactionFinishMode : std::uint8_t { tfmCommit = 0, tfmRollback = 1 };

// One database feature of a connection (its code as given in "DBFeatures"). Handlers of
// "RGAQGC66" hang their objects on it; it lives from connect to disconnect.
class TDBFeature : public core::TWBaseClass {
 public:
  TDBFeature(TDravoConnection& connection, std::string code) : connection_(connection), code_(std::move(code)) {}
  const char* ClassName() const override { return "TDBFeature"; }
  TDravoConnection& Connection() const { return connection_; }
  const std::string& Code() const { return code_; }

 private:
  TDravoConnection& connection_;
  std::string code_;
};

// The database session of a logged-in connection, with the signed-in user's record
// (a dataset of the connection, or nullptr when the connection kind has none).
class TDBSession : public core::TWBaseClass {
 public:
  TDBSession(TDravoConnection& connection, TDataSet* userRecord) : connection_(connection), userRecord_(userRecord) {}
  const char* ClassName() const override { return "TDBSession"; }
  TDravoConnection& Connection() const { return connection_; }
  TDataSet* UserRecord() const { return userRecord_; }

 private:
  TDravoConnection& connection_;
  TDataSet* userRecord_;
};

// A statement run without a result set (an UPDATE, a DELETE, a procedure call).
class ISQLCommand {
 public:
  virtual ~ISQLCommand() = default;
  // Takes ownership of the statement; a TSqlQuery gets its parameter clause completed.
  virtual void SetCommand(std::unique_ptr<stmtree::TSqlObject> command) = 0;
  // The statement's parameters (nullptr before SetCommand).
  virtual stmtree::TQueryParams* GetParametrs() = 0;
  virtual void Execute() = 0;
};

class TDravoConnection : public core::TWBaseClass, public dataschema::IDBConnectionSpec, public IInterfaceProvider {
 public:
  TDravoConnection();
  ~TDravoConnection() override;
  const char* ClassName() const override { return "TDravoConnection"; }

  // ---- parameters (name=value; names without regard to case, in insertion order)
  std::string get_Param(const std::string& name) const;  // "" when absent
  bool HasParam(const std::string& name) const;
  // An empty value removes the parameter, as the original's list does.
  void set_Param(const std::string& name, const std::string& value);
  void RemoveParam(const std::string& name);
  const std::vector<std::pair<std::string, std::string>>& Params() const { return params_; }

  // ---- connect and disconnect
  bool Connected() const { return GetConnected(); }
  void set_Connected(bool on) { on ? Connect() : Disconnect(); }
  // Nothing when connected. A failure after the physical connect (a session or feature
  // handler that raises) disconnects again and re-raises.
  void Connect();
  // Always completes; a failure of the physical disconnect is raised after everything
  // the connection held has been freed.
  void Disconnect();

  TDBSession* DBSession() const { return session_.get(); }
  // The DB link while connected, nullptr otherwise (GetDBLink in dblink.h raises instead).
  TDBLink* DBLink() const { return link_.get(); }
  // The features in the order made; FindDBFeature compares codes exactly.
  std::vector<TDBFeature*> DBFeatures() const;
  TDBFeature* FindDBFeature(const std::string& code) const;

  // ---- transactions
  void BeginTransaction();
  void CommitTransaction();
  void RollbackTransaction();
  int TransactionLevel() const { return transactionLevel_; }
  bool InTransaction() const { return transactionLevel_ > 0; }

  // ---- sequences
  // The next number of the sequence (a dictionary sequence; sequenceName is compared
  // without regard to case) for a row of tableName. The number is sent to the link as
  // "1LTFG28H9" with the table; a handler that raises keeps it from the caller. Outside
  // a transaction the number is taken in one of its own, committed at once; inside one
  // it belongs to that transaction (a rollback may hand it out again).
  std::int64_t GetNextSequenceValue(const std::string& sequenceName, const std::string& tableName);
  // The same for the table's own sequence, named by the dialect of the connection's writer
  // (`TStmtreeDBSupport::SequenceNameForTable`).
  std::int64_t GetNextTableSequenceValue(const std::string& tableName);

  // ---- what both connection kinds supply
  // A new dataset bound to this connection, owned by the caller.
  virtual std::unique_ptr<TDataSet> CreateDataSet() = 0;
  virtual std::unique_ptr<ISQLCommand> CreateSQLCommand() = 0;
  // A named function of the server side, called synchronously.
  virtual core::Variant RequestService(const std::string& funcName, const core::VariantArray& args) = 0;
  TCommonAuthorization* GetAuthorization();
  // The authorization object once made; nullptr before (see ui::TryGetAuthorization).
  TCommonAuthorization* FindAuthorization() const { return authorization_.get(); }
  // True while a request of this connection runs (the base counts them).
  virtual bool IsPerformingAsyncRequest() const { return runningRequests_ > 0; }
  void PerformingAsyncRequestIsStarted() { ++runningRequests_; }
  void PerformingAsyncRequestIsFinished() { --runningRequests_; }

  bool get_UseStandartNulls() const { return useStandartNulls_; }
  void set_UseStandartNulls(bool on) { useStandartNulls_ = on; }
  virtual dataschema::IDBSchemaSpecPtr GetDBSchemaSpec() const { return schemaSpec_; }

  // IDBConnectionSpec
  core::TWBaseClass& ConnectionObject() override { return *this; }
  dataschema::IDBSchemaSpecPtr SchemaSpec() const override { return GetDBSchemaSpec(); }
  bool StandardNulls() const override { return useStandartNulls_; }

  // IInterfaceProvider: the base offers no interface.
  void* GetInterface(std::string_view iid) override { return nullptr; }

 protected:
  virtual bool GetConnected() const { return physConnected_; }
  virtual void PhysConnection_Connect() = 0;
  virtual void PhysConnection_Disconnect() = 0;
  virtual void DoBeginTransaction() = 0;
  virtual void DoFinishTransaction(TTransactionFinishMode mode) = 0;
  // The signed-in user's record for the session; nullptr when the kind has none.
  virtual TDataSet* GetUserRecord() { return nullptr; }
  virtual std::unique_ptr<TCommonAuthorization> CreateAuthorization();
  // Takes the sequence's next number inside the open transaction: by default a
  // `SELECT <sequence>.NEXTVAL FROM DUAL` through a dataset of the connection.
  virtual std::int64_t DoGetNextSequenceValue(const std::string& sequenceName);
  void SetDBSchemaSpec(dataschema::IDBSchemaSpecPtr schema) { schemaSpec_ = std::move(schema); }

 private:
  void OpenSessionAndFeatures();
  void ReleaseSessionAndFeatures();
  void RollbackOnClose();
  std::vector<std::pair<std::string, std::string>>::iterator FindParam(const std::string& name);
  std::vector<std::pair<std::string, std::string>>::const_iterator FindParam(const std::string& name) const;

  std::vector<std::pair<std::string, std::string>> params_;
  bool physConnected_ = false;
  std::unique_ptr<TDBLink> link_;
  std::unique_ptr<TDBSession> session_;
  std::vector<std::unique_ptr<TDBFeature>> features_;
  int transactionLevel_ = 0;
  bool rollbackOnly_ = false;
  int runningRequests_ = 0;
  bool useStandartNulls_ = true;
  dataschema::IDBSchemaSpecPtr schemaSpec_;
  std::unique_ptr<TCommonAuthorization> authorization_;
};

}  // namespace ui
