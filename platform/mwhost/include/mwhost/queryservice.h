// The query service base of the middleware host: a stateful service that keeps one server
// connection per client state id, from "LOGIN" to "LOGOUT", and answers the platform's
// session, transaction, cursor and dataset requests on it. A connection kind derives from
// it and supplies the connection and the cursor work (the bridge's "JAVADB").
//
// The dispatch (names compared after upper-casing):
//   "LOGIN" [login, password]: a new state id and server connection; the connection logs in
//     with the request attribute "SCHEMA" (fixed for the session, an identifier) and gets
//     one feature per code of "DBFEATURESSERVER" (joined by "|"). The answer has eight
//     elements: [session id, [dictionary text], [dictionary version], USERS rows (one array
//     per row, in the dictionary's field order; Null when the dictionary has no USERS),
//     update flag, text 1, text 2, settings-error text ("" when none)]. A program the
//     client-update check refuses gets [Null, text 1, text 2, Null, false, "", "", ""] and
//     keeps no session.
//   "LOGOUT": rolls an open transaction back, closes the session's cursors and connection.
//   "STARTTRANSACTION", "COMMIT", "ROLLBACK": the connection's transaction level (nested;
//     only the outermost commit or rollback reaches the server).
//   "CLOSECURSOR" [cursor id]; "CHECK_ASYNC_FUNC_RESULT" [async id] (CheckAsyncFuncResult).
//   "QUERY": the first batch of a dataset; the request is the object of the query
//     container the attribute "ObjectQuery" holds (a Variant object handle), or the table
//     "TABLENAME". Answer [rows, all fetched]; result attributes "CURSORID" (when the cursor
//     stays open), "FIELDSDESCRIPTION" and what DoQueryDataFromDB adds. The contexts of
//     "CLIENT_DATASET_CONTEXT" (the client dataset's context text) go on the dataset, so
//     that the translators registered for them rewrite the request.
//     With "SYNCQUERY" = "SYNCQUERY" it re-reads records of the table "TABLENAME" instead:
//     "SYNCKEYNAME" empty or absent: the record of the record id "SYNCKEYVALUE" (its
//     serialised form); else the records whose field "SYNCKEYNAME" equals "SYNCKEYVALUE".
//   "QUERYMORE" [cursor id(, rows wanted)]: the next batch of a cursor the session opened,
//     of the rows wanted (a positive integer; at most kServiceMaxFetchSize are given, 100
//     when it is absent); answer as "QUERY".
//   "EXECUTE": runs the statement of the query container "ObjectQuery" holds; answers the
//     number of rows it changed; outside a client transaction it is committed at once.
//     The values of its output, input-output and result parameters come back in the
//     result attribute "OUTPUTPARAMS": [[name, value], ...] in the statement's order
//     (absent when it has none).
//   "RESOLVE" [table name, delta(, field names)]: writes a client's changes to the table
//     through the resolver. The delta is an array of [kind (0 insert, 1 update, 2 delete),
//     values before (Null for an insert), values after (Null for a delete)]. The values
//     follow the field names when given (the client dataset's fields: names the table
//     lacks are passed over, a name twice is refused), else the table's fields in the
//     dictionary's order. "CLIENT_DATASET_CONTEXT" as for "QUERY"; the attributes of
//     "ATTRIBUTES" (core/attrtext.h) go on the resolved dataset, where the triggers read
//     and set them (only a change that was written keeps what its triggers set), and the
//     result attribute "ATTRIBUTES" carries them back. Every row is tried; the answer is
//     the error table: one [type, message, data] row per failed change (data: the
//     change's values as sent), empty when all succeeded. Types: 5 unique violation
//     (IsUniqueViolation, or a compound key's error that stood for one: the server's text),
//     3 a compound key's duplicate ([3, message, data, key table]), 2 other middleware
//     errors, 0 other errors. Outside a client
//     transaction the resolve runs in one of its own, committed only when every change
//     succeeded; inside one a failure leaves the client's transaction to be rolled back.
//     A name that is a database object of the connection (ui/dbobjectspec.h) instead of a
//     table: each change is the object's record, its values following the field names
//     (required), and the object's dataset on the connection writes it (objectresolver.h):
//     the object's triggers run around it, the parts' triggers and the client checks of a
//     table's rows around each part's row; attributes and the answer as for a table.
//   any other name: application event "HRPWYD3ZK" (TServerFunctionData) for the domain's
//     server functions; unanswered, the platform's unknown-function error.
// Every request but "LOGIN" needs the state id of a session (kMWErrNoSession otherwise).
// Bad arguments and unknown cursor ids raise coded errors and change nothing. Requests of
// one session run one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "middleware/exceptions.h"
#include "middleware/service.h"
#include "mwhost/asyncmanager.h"
#include "mwhost/resolver.h"
#include "mwhost/serverconnection.h"
#include "mwhost/serverdataset.h"
#include "sqlmodel/fluent.h"
#include "ui/field.h"

namespace ui {
class TTransaction;
}

namespace mwhost {

// Request and result attributes the service reads and writes.
extern const char* const kAttrSchema;                // "SCHEMA"
extern const char* const kAttrDBFeaturesServer;      // "DBFEATURESSERVER"
extern const char* const kAttrTableName;             // "TABLENAME"
extern const char* const kAttrObjectQuery;           // "ObjectQuery"
extern const char* const kAttrCursorId;              // "CURSORID"
extern const char* const kAttrFieldsDescription;     // "FIELDSDESCRIPTION"
extern const char* const kUsersTableName;            // "USERS"
extern const char* const kAttrSyncQuery;             // "SYNCQUERY" (also its value)
extern const char* const kAttrSyncKeyName;           // "SYNCKEYNAME"
extern const char* const kAttrSyncKeyValue;          // "SYNCKEYVALUE"
extern const char* const kAttrAttributes;            // "ATTRIBUTES"
extern const char* const kAttrClientDataSetContext;  // "CLIENT_DATASET_CONTEXT"
extern const char* const kAttrOutputParams;          // "OUTPUTPARAMS"

// Types of the rows of a resolve's error table.
constexpr int kResolveErrorGeneral = 0;
constexpr int kResolveErrorMiddleware = 2;
constexpr int kResolveErrorCompound = 3;  // ui::ECompoundError; the key's table follows the data
constexpr int kResolveErrorRowNotFound = 4;  // ERowNotFound
constexpr int kResolveErrorUniqueViolation = 5;

// Application event for a function the service does not know; payload TServerFunctionData.
extern const char* const evServerFunction;  // "HRPWYD3ZK"

// Codes of the service's refusals (the platform's range).
constexpr int kMWErrNoSession = 1100;     // no session for the request's state id
constexpr int kMWErrBadArguments = 1101;  // missing or wrong-typed arguments
constexpr int kMWErrUnknownCursor = 1102;
constexpr int kMWErrSchemaRefused = 1103;  // not an identifier, or another than the session's

// The rows asked of the server per batch, and the most one "QUERYMORE" may ask for.
constexpr int kServiceFetchSize = 100;
constexpr int kServiceMaxFetchSize = 1000;

struct TServerFunctionData {
  TDravoDBkbmMWServer_Connection* Connection = nullptr;
  std::string FuncName;
  const core::VariantArray* Args = nullptr;
  core::Variant Result;
  bool Done = false;  // a handler answered
};

// What a derived service keeps per session beside the connection.
class TServiceSessionData {
 public:
  virtual ~TServiceSessionData() = default;
};

// One client's session: its state id, server connection and open cursors.
struct TDravoServiceSession {
  std::int32_t StateID = mw::kNoStateID;
  std::string Schema;
  std::unique_ptr<TDravoDBkbmMWServer_Connection> Connection;
  std::set<std::string> Cursors;
  std::unique_ptr<TServiceSessionData> Data;
  std::mutex Mutex;  // one request of the session at a time
};

class TkbmMWCustomDravoStmtreeQueryService;

// The definition of a query or management service: the asynchronous mode and manager the
// services use, and the sessions of the query service by state id.
class TkbmMWCustomDravoAsyncQueryServiceDefinition : public mw::TkbmMWServiceDefinition {
 public:
  using TFactory = std::function<std::unique_ptr<mw::TkbmMWService>(mw::TkbmMWServiceDefinition&)>;
  TkbmMWCustomDravoAsyncQueryServiceDefinition(std::string name, std::string version, int flags, TFactory factory)
      : mw::TkbmMWServiceDefinition(std::move(name), std::move(version), flags), factory_(std::move(factory)) {}
  ~TkbmMWCustomDravoAsyncQueryServiceDefinition() override;

  bool AsyncMode() const { return asyncMode_; }
  void SetAsyncMode(bool on) { asyncMode_ = on; }
  TCustomServerAsyncManager* AsyncManager() const { return asyncManager_; }
  void SetAsyncManager(TCustomServerAsyncManager* manager) { asyncManager_ = manager; }

  std::shared_ptr<TDravoServiceSession> FindSession(std::int32_t stateId) const;
  // Files the session under a new state id (set into it).
  void AddSession(const std::shared_ptr<TDravoServiceSession>& session);
  std::shared_ptr<TDravoServiceSession> RemoveSession(std::int32_t stateId);
  std::size_t SessionCount() const;

 protected:
  std::unique_ptr<mw::TkbmMWService> CreateService() override { return factory_(*this); }

 private:
  friend class TkbmMWCustomDravoStmtreeQueryService;
  TFactory factory_;
  bool asyncMode_ = false;
  TCustomServerAsyncManager* asyncManager_ = nullptr;
  mutable std::mutex sessionsMutex_;
  std::map<std::int32_t, std::shared_ptr<TDravoServiceSession>> sessions_;
  std::int32_t lastStateId_ = 0;
};

class TkbmMWCustomDravoStmtreeQueryService : public mw::TkbmMWService {
 public:
  explicit TkbmMWCustomDravoStmtreeQueryService(mw::TkbmMWServiceDefinition& definition);
  ~TkbmMWCustomDravoStmtreeQueryService() override;

  core::Variant ProcessRequest(mw::TkbmMWRequestContext& context, const std::string& function,
                               const core::VariantArray& args) override;
  // The last instance closes the sessions still open (their transactions rolled back).
  void DestroyLastService() override;

  TkbmMWCustomDravoAsyncQueryServiceDefinition& QueryDefinition() const;
  // The rows per batch of the request being answered, as the platform's setting text.
  std::string FetchSizeText() const { return std::to_string(fetchSize_); }

 protected:
  // The request being answered and its session (nullptr before LOGIN made one).
  mw::TkbmMWRequestContext& Context() const;
  TDravoServiceSession* Session() const { return session_; }
  TDravoDBkbmMWServer_Connection* Connection() const { return session_ ? session_->Connection.get() : nullptr; }

  // ---- what a connection kind supplies
  // A new, not yet connected server connection for the current session (its Data may be
  // filled here too).
  virtual std::unique_ptr<TDravoDBkbmMWServer_Connection> CreateServiceConnection() = 0;
  virtual void OpenConnection();   // the connection's Connect
  virtual void CloseConnection();  // the connection's Disconnect
  // Closes a cursor the session opened.
  virtual void CloseCursor(const std::string& cursorId) = 0;
  // Opens the dataset for a "QUERY" (already given its request and fetch limit) and answers
  // its first batch's state: whether every row came, its field list, and its cursor id
  // ("" when the first batch held everything).
  virtual void DoQueryDataFromDB(TkbmMWCustomServerDBQuery& dataSet, bool& allFetched, ui::TFieldInfoList& fieldInfo,
                                 std::string& cursorId);
  // An open dataset holding the next batch of the cursor (the caller frees it).
  virtual std::unique_ptr<TkbmMWCustomServerDBQuery> OpenDataSetForPerformMoreData(const std::string& cursorId,
                                                                                   ui::TFieldInfoList& fieldInfo,
                                                                                   bool& allFetched) = 0;
  virtual core::Variant CheckAsyncFuncResult(const core::VariantArray& args) = 0;
  // Readies the dataset of an "EXECUTE" (its command set) before it runs.
  virtual void PrepareDataSetForPerformExecute(TkbmMWCustomServerDBQuery& dataSet);
  // The resolver that writes a "RESOLVE" through dataSet (table name set, not open).
  virtual std::unique_ptr<TkbmMWCustomServerStmtreeDBResolver> CreateResolver(TkbmMWCustomServerDBQuery& dataSet) = 0;
  // Whether a failed change of a resolve broke a unique index (error-table type 5).
  virtual bool IsUniqueViolation(const std::exception& e) const;
  // LOGIN's client-update texts: the connection's check results after its login.
  virtual core::Variant LoginAnswer();

  // Runs work for the session of the request's state id (kMWErrNoSession when there is
  // none), after the check of the request's "SCHEMA"; Session() and Connection() are its.
  core::Variant InSession(mw::TkbmMWRequestContext& context, const std::function<core::Variant()>& work);

  // Raises kMWErrBadArguments unless args holds at least count elements.
  static void RequireArgs(const core::VariantArray& args, std::size_t count, const std::string& function);
  static std::string TextArg(const core::VariantArray& args, std::size_t index, const std::string& function);

 private:
  // Sets the request being answered for its lifetime.
  class TRequestScope {
   public:
    TRequestScope(TkbmMWCustomDravoStmtreeQueryService& service, mw::TkbmMWRequestContext& context);
    ~TRequestScope();

   private:
    TkbmMWCustomDravoStmtreeQueryService& service_;
  };

  core::Variant Dispatch(const std::string& name, const std::string& function, const core::VariantArray& args);
  core::Variant Login(const core::VariantArray& args);
  core::Variant Logout();
  core::Variant Query();
  core::Variant QueryMore(const core::VariantArray& args);
  core::Variant Execute();
  core::Variant Resolve(const core::VariantArray& args);
  // A resolve of a database object of the connection (objectresolver.h), each change in
  // its own try as a table's.
  core::Variant ResolveObject(const std::string& objectName, const ui::TFieldInfoList& fields,
                              const memtable::TDelta& delta, const core::VariantArray& reported);
  // The request's "ATTRIBUTES" on into (kMWErrBadArguments for a malformed text).
  void TakeRequestAttributes(core::TWBaseClass& into) const;
  // The end of a resolve: committed only when no change failed; the attributes and, after
  // success, the written rows go into the result attributes. Answers the error table.
  core::Variant EndResolve(ui::TTransaction& transaction, core::VariantArray errors, core::VariantArray written,
                           const core::TWBaseClass& attributes);
  // The field list of an object's resolve: the names the client sent (required).
  static ui::TFieldInfoList ObjectResolveFields(const std::string& objectName, const core::VariantArray& args,
                                                std::vector<int>& columns);
  core::Variant ErrorTableRow(const std::exception& e, const core::Variant& values) const;
  // Adds the contexts of the request's "CLIENT_DATASET_CONTEXT" to the dataset.
  void TakeClientContexts(ui::TDataSet& dataSet) const;
  // The fields a resolve's values follow (the client's list of args[2], else the table's),
  // and for each value its index among them (-1: a field the table lacks).
  static ui::TFieldInfoList ResolveFields(const dataschema::ITableSpec& table, const core::VariantArray& args,
                                          std::vector<int>& columns);
  // The request of a record re-read of the table (the "SYNC..." attributes).
  static stmtree::ICursorSpecificationPtr SyncRequest(TDravoDBkbmMWServer_Connection& connection,
                                                      const std::string& tableName,
                                                      const mw::TkbmMWAttributes& attributes);
  core::Variant ServerFunction(const std::string& function, const core::VariantArray& args);
  void CloseSession(TDravoServiceSession& session);
  // The rows the dataset holds, as an answer carries them; they leave the dataset (it
  // closes after the answer).
  static core::Variant BatchRows(TkbmMWCustomServerDBQuery& dataSet);

 protected:
  // The descriptions of the dataset's fields.
  static ui::TFieldInfoList FieldInfoOf(const ui::TDataSet& dataSet);

 private:
  // Every field of the table, in the dictionary's order (kMWErrBadArguments for a table
  // the connection's dictionary lacks).
  static stmtree::ICursorSpecificationPtr TableRequest(TDravoDBkbmMWServer_Connection& connection,
                                                       const std::string& tableName);
  static core::Variant ReadTableRows(TDravoDBkbmMWServer_Connection& connection, const std::string& tableName);
  // ui::FieldsDescriptionToFieldInfoList of the text with the connection's dictionary. The
  // list of the last text is kept: a cursor's QUERYMOREs send the same one batch after batch.
  ui::TFieldInfoList FieldInfoOfDescription(const std::string& text);

  mw::TkbmMWRequestContext* context_ = nullptr;
  TDravoServiceSession* session_ = nullptr;
  int fetchSize_ = kServiceFetchSize;
  struct TParsedDescription {
    std::string Text;
    dataschema::IDBSchemaSpecPtr Schema;
    ui::TFieldInfoList Fields;
  };
  std::optional<TParsedDescription> lastDescription_;
};

}  // namespace mwhost
