// TDravoDBkbmMW_Connection: the client database connection. It holds no database driver:
// each login, transaction step, data function and management request is one named function
// call to a middleware service (the bridge's data service "JAVADB" and management service
// "JAVA_SERVER_MANAGEMENT"), made by a fresh pooled client over the connection pool its
// creator sets (TEmbeddedJavaDBServer::CreateConnection, embedded.h).
//
//   std::unique_ptr<TDravoDBkbmMW_Connection> c = TEmbeddedJavaDBServer::CreateConnection(a, b, c, jar);
//   c->set_Param("Schema", "NAX");
//   c->GetAuthorization()->SetLoginAndPassword("0101", password);
//   c->Connect();                                    // LOGIN
//   auto ds = c->CreateDataSet();                    // a TDravoDBkbmMW_Table (table.h)
//
// Login: LOGIN [parameter "Dravo.Login", parameter "Dravo.Password"] with the request
// attributes "SCHEMA" (parameter "Schema") and "DBFEATURESSERVER" (parameter "H1OW28JA6").
// A service down for maintenance (0x200FFFD) is waited for through "DYJMCVAOC" and the login
// repeated while a handler asks for it; once maintenance was seen a refused connection
// (0x200FFF6) is waited for too, and a login that then succeeds closes the wait notice.
// 0x200FFF3 raises EkbmMWAuthError after "3QISN7V6O" with the server's text; 0x2031000 the
// general connect error. The answer is [session id, dictionary texts, their versions, USERS
// rows, update flag, text 1, text 2, settings-error text]: the dictionary goes through
// temporary files (core::GetTempFileName, removed with the dictionary) to
// dataschema::TFilesLoadSchemaSpecTuner; USERS rows fill the users dataset; the update flag
// and the settings-error text send "1KJ62JJOG" and "L0QN4Q0VL". A Null session id is a
// program too old for the database: "1KJ62JJOG" (mandatory) goes first, then the error. On
// success "Dravo.Password" leaves the parameters, the connection registers the driver id the
// server's version text names in parentheses ("... (sqlite)") with stmtree and takes the NULL
// convention of that database. Any answer the client cannot take (wrong length, a dictionary
// the loader refuses, USERS rows of the wrong width) ends the server session it opened and
// leaves no session, temporary file or users dataset behind.
//
// Logout: LOGOUT, errors swallowed (handed to core's exception log unless the session was
// already closed or the close is silent); the pool goes inactive.
//
// The connection answers ui::IMiddlewareConnection, ui::ISQLSupport (the schema it
// works in: parameter "Schema") and ui::IDBObjectWriteConnection (a database object's
// dataset sends its changes whole, for the server's object dataset to write). Made, it installs three application-event
// handlers that live as long as it: "3WWJBGIO9" (its dictionary, for itself or a dataset
// bound to it), "9YQKITJI1" (itself, for its dictionary) and "1L24YPJX4" (adds itself to the
// list of connections). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "core/events.h"
#include "core/variant.h"
#include "dataschema/schemaspec.h"
#include "middleware/client.h"
#include "sqlmodel/writer.h"
#include "mwclient/exceptions.h"
#include "ui/connection.h"
#include "ui/dbobject.h"
#include "ui/middleware.h"
#include "ui/passwordchange.h"
#include "ui/requesttranslator.h"
#include "ui/sqlsupport.h"

namespace mw {
class TkbmMWClientConnectionPool;
class IEmbeddedServer;
}  // namespace mw

namespace mwclient {

class TDravoDBkbmMW_Connection;

// Application events of the connection.
extern const char* const evHandleLoginDelay;                  // "3QISN7V6O"
extern const char* const evHandleExistClientUpdate;           // "1KJ62JJOG"
extern const char* const evHandleClientUpdatesSettingsError;  // "L0QN4Q0VL"
extern const char* const evHandleDBServiceShutdown;           // "DYJMCVAOC"
extern const char* const evExtractDBSchemaSpec;               // "3WWJBGIO9"
extern const char* const evExtractConnection;                 // "9YQKITJI1"
extern const char* const evFindConnection;                    // "1L24YPJX4"

// Parameters the connection reads.
extern const char* const kParamSchema;            // "Schema"
extern const char* const kParamDBFeaturesServer;  // "H1OW28JA6"
extern const char* const kParamLogin;             // "Dravo.Login"
extern const char* const kParamPassword;          // "Dravo.Password"

struct TEvent_DravoDBkbmMW_Connection_HandleLoginDelay {
  std::string Text;
};
struct TEvent_DravoDBkbmMW_Connection_HandleExistClientUpdate {
  TDravoDBkbmMW_Connection* Connection = nullptr;  // nullptr when the update is mandatory
  bool Mandatory = false;
  std::string Text1;
  std::string Text2;
};
struct TEvent_DravoDBkbmMW_Connection_HandleClientUpdatesSettingsError {
  TDravoDBkbmMW_Connection* Connection = nullptr;
  std::string Text;
};
struct TEvent_DravoDBkbmMW_Connection_HandleDBServiceShutdown {
  TDravoDBkbmMW_Connection* Connection = nullptr;
  bool Retry = false;     // out: repeat the login
  bool Finished = false;  // in: the wait is over, close the notice
};
// Payload of "9YQKITJI1": the dictionary asked about and the connection that holds it.
struct TExtractConnectionData {
  const dataschema::IDBSchemaSpec* SchemaSpec = nullptr;
  TDravoDBkbmMW_Connection* Connection = nullptr;
};
// Payload of "1L24YPJX4".
using TConnectionList = std::vector<TDravoDBkbmMW_Connection*>;

struct TDBServiceShutdownStatus {
  bool Active = false;
  core::TDateTime Time{};
  std::string Message;
};

class TDravoDBkbmMW_Connection : public ui::TDravoConnection,
                                 public ui::IMiddlewareConnection,
                                 public ui::IUserPasswordChange,
                                 public ui::IDBObjectWriteConnection {
 public:
  TDravoDBkbmMW_Connection();
  ~TDravoDBkbmMW_Connection() override;
  const char* ClassName() const override { return "TDravoDBkbmMW_Connection"; }

  // ---- set by the creator
  mw::TkbmMWClientConnectionPool* ConnectionPool() const { return pool_; }
  void SetConnectionPool(mw::TkbmMWClientConnectionPool* pool) { pool_ = pool; }
  const std::string& DataServiceName() const { return dataService_; }
  void SetDataServiceName(std::string name) { dataService_ = std::move(name); }
  const std::string& ManagementServiceName() const { return managementService_; }
  void SetManagementServiceName(std::string name) { managementService_ = std::move(name); }
  const std::string& StreamFormat() const { return streamFormat_; }
  void SetStreamFormat(std::string name) { streamFormat_ = std::move(name); }
  // The embedded server the connection reaches; owned, freed after the logout.
  void TakeServer(std::unique_ptr<mw::IEmbeddedServer> server);

  // ---- session
  std::int32_t StateID() const { return stateId_; }
  const std::string& SessionID() const { return sessionId_; }
  const std::vector<std::string>& TempSchemaFiles() const { return tempFiles_; }
  // The USERS rows of the login (nullptr without a session or when the server sent none).
  ui::TDataSet* UsersDataSet() const { return users_.get(); }
  const std::string& DriverId() const { return driverId_; }
  void CloseSession(bool silent);

  // ---- ui::TDravoConnection
  // A TDravoDBkbmMW_Table (table.h) bound to this connection.
  std::unique_ptr<ui::TDataSet> CreateDataSet() override;
  // The SQL writer of the driver id the server named at login (stmtree::GetConvertor).
  stmtree::TStmtreeConvertorClass GetStmtreeConvertorClass();
  // The request translator of that dialect (ui::GetRequestTranslator); refused before
  // the first login.
  ui::TRequestTranslator& GetRequestTranslator();
  // The connection's SQL support (also answered as ui::ISQLSupport), made with the
  // connection and freed with it.
  ui::TSQLSupport& GetSQLSupport() const { return *sqlSupport_; }
  std::unique_ptr<ui::ISQLCommand> CreateSQLCommand() override;
  core::Variant RequestService(const std::string& funcName, const core::VariantArray& args) override;
  bool IsPerformingAsyncRequest() const override { return ui::TDravoConnection::IsPerformingAsyncRequest(); }
  void* GetInterface(std::string_view iid) override;
  // True when the table description has a "TextData" field of type "MEMO".
  static bool IsTBDSubSchema(const dataschema::ITableSpec& table);

  // ---- ui::IMiddlewareConnection
  std::string StartServiceFunc(const std::string& funcName, const core::VariantArray& args) override;
  core::Variant StartAndWaitAsyncServiceFunc(const std::string& funcName, const core::VariantArray& args) override;
  std::uint8_t CheckCompleteServiceFunc(const std::string& asyncId, core::Variant& value) override;
  void CancelServiceFunc(const std::string& asyncId) override;
  void CancelAsyncRequest() override;

  // ---- ui::IUserPasswordChange: the engine's password procedure, both passwords bound as
  // parameters (services/passwordchange.cpp); raises the server's refusal.
  void ChangeUserPassword(const std::string& oldPassword, const std::string& newPassword) override;

  // ---- ui::IDBObjectWriteConnection: the object's change as one resolve of the object
  // (TDravoDBkbmMW_DataSet::ResolveObjectChange).
  std::vector<core::Variant> WriteDBObjectChange(ui::TDBObject& object, ui::TTriggerOperation operation,
                                                 const std::vector<core::Variant>& before,
                                                 const std::vector<core::Variant>& after) override;

  // ---- management service
  core::Variant RequestServerManagementService(const std::string& funcName, const core::VariantArray& args);
  int GetServerTransactionLevel();
  std::string GetServerVersion();
  // The service-wide calls switch the pool active first and send the client's own two
  // identity texts (never shown or logged).
  int GetSchedulerState();
  int GetServiceClientCount();
  int GetServiceJobCount();
  void UnlockServiceClients();
  void NotifyServiceShutdown(const std::string& message, core::TDateTime startTime);
  // A shutdown announced writes the maintenance log line.
  TDBServiceShutdownStatus CheckServiceShutdown();

  // ---- notifications
  bool HandleDBServiceShutdown(bool finished);
  void HandleLoginDelay(const std::string& text);
  void HandleExistClientUpdates(bool mandatory, const std::string& text1, const std::string& text2);
  void HandleClientUpdatesSettingsError(const std::string& text);

 protected:
  // A management call of the whole service: the pool switched active, a client without the
  // session's state, the arguments made from the client's identity.
  core::Variant RequestServiceWide(const std::string& funcName,
                                   const std::function<core::VariantArray(const mw::TkbmMWClientIdentity&)>& args);

  bool GetConnected() const override;
  void PhysConnection_Connect() override;
  void PhysConnection_Disconnect() override { CloseSession(false); }
  void DoBeginTransaction() override;
  void DoFinishTransaction(ui::TTransactionFinishMode mode) override;
  ui::TDataSet* GetUserRecord() override { return users_.get(); }
  virtual void OpenConnection();

 private:
  // A pooled client on the pool; with the session's state id when withState.
  std::unique_ptr<mw::TkbmMWPooledSimpleClient> NewClient(bool withState) const;
  core::Variant LoginWithRetries(mw::TkbmMWPooledSimpleClient& client);
  void TakeLoginAnswer(const core::Variant& answer, std::int32_t stateId);
  void LoadSchemaSpec(const core::Variant& texts, const core::Variant& versions);
  void LoadUsers(const core::Variant& rows);
  void RegisterDriverId();
  // Ends a server session this client cannot use, without raising.
  void AbandonServerSession(std::int32_t stateId);
  void FreeSchemaSpec();
  void SetPoolActive(bool active);

  void hnd_ExtractDBSchemaSpec(core::TComEvent& event);
  void hnd_ExtractConnection(core::TComEvent& event);
  void hnd_FindConnection(core::TComEvent& event);

  mw::TkbmMWClientConnectionPool* pool_ = nullptr;
  std::string dataService_;
  std::string managementService_;
  std::string streamFormat_;
  std::int32_t stateId_ = -1;
  std::string sessionId_;
  std::vector<std::string> tempFiles_;
  std::unique_ptr<ui::TDataSet> users_;
  std::string driverId_;
  std::unique_ptr<ui::TSQLSupport> sqlSupport_;
  // The destructor has logged out before the members go; this one goes first of them.
  std::unique_ptr<mw::IEmbeddedServer> server_;
};

// The dataset's view of its connection (nullptr when it is not a middleware connection).
TDravoDBkbmMW_Connection* AsMiddlewareConnection(ui::TDravoConnection* connection);

}  // namespace mwclient
