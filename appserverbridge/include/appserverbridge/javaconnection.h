// TDravoDBJava_Connection: the server-side database connection of the bridge. It logs in
// to the application server (over "JavaService" through the connection pool, or over the
// websocket container when one is set), holds the server session, and makes the datasets
// and commands that work through it.
//
// Login (the framework's Connect): through "JavaService", first "set-callback-logging"
// (warning level) while the system's event log is in use; "auth-with-options" (or the
// websocket login) with the parameters "Dravo.Login", "Dravo.Password" and "Schema"; the
// client-update check when switched on (a server without it lets the program in; an
// update required closes the session again and raises EkbmMWClientUpdateRequired); then the
// session setting of PreparePhysConnection; then the driver id that "get-versions" names
// is registered for the connection's query trees, and the dictionary stored in the
// database (SETTINGS "dbd", version "general.dbd.version") is read with an ordinary
// cursor and becomes the connection's schema description. A stored version newer than the
// program's is refused (ENewerDatabaseVersion) and the session is closed again.
//
// TkbmMWJavaDBConnectionPool is the pool of middleware clients through which the bridge
// reaches "JavaService" on its own in-process server.
#pragma once

#include <memory>
#include <string>

#include "appserverbridge/javaasync.h"
#include "core/events.h"
#include "middleware/exceptions.h"
#include "middleware/pool.h"
#include "mwhost/serverconnection.h"

namespace apsbridge {

class TWebSocketContainer;

extern const char* const SLoginDenied;               // the login gave no session
extern const char* const SDatabaseNewerThanProgram;  // "%s": stored version, "%s": the program's
extern const char* const SFixControlStatement;       // "alter session set \"_fix_control\"='399198:off'"

// A login the server accepted without giving a session.
class EkbmMWServerAuthError : public mw::EkbmMWException {
 public:
  explicit EkbmMWServerAuthError(const std::string& message)
      : mw::EkbmMWException(mw::kMWErrServerException, message) {}
  const char* ClassName() const override { return "EkbmMWServerAuthError"; }
  std::unique_ptr<mw::EkbmMWException> Clone() const override { return std::make_unique<EkbmMWServerAuthError>(*this); }
  [[noreturn]] void Raise() const override { throw *this; }
};

// The client-update check said this program must be updated first.
class EkbmMWClientUpdateRequired : public mw::EkbmMWException {
 public:
  EkbmMWClientUpdateRequired(const std::string& message, mwhost::TCheckClientUpdatesResults results)
      : mw::EkbmMWException(mw::kMWErrServerException, message), results_(std::move(results)) {}
  const char* ClassName() const override { return "EkbmMWClientUpdateRequired"; }
  const mwhost::TCheckClientUpdatesResults& Results() const { return results_; }
  std::unique_ptr<mw::EkbmMWException> Clone() const override {
    return std::make_unique<EkbmMWClientUpdateRequired>(*this);
  }
  [[noreturn]] void Raise() const override { throw *this; }

 private:
  mwhost::TCheckClientUpdatesResults results_;
};

// The database's stored dictionary is newer than the program's.
class ENewerDatabaseVersion : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "ENewerDatabaseVersion"; }
};

class TkbmMWJavaDBConnectionPool : public mw::TkbmMWClientConnectionPool {};

class TDravoDBJava_Connection : public mwhost::TDravoDBkbmMWServer_Connection {
 public:
  TDravoDBJava_Connection();
  ~TDravoDBJava_Connection() override;
  const char* ClassName() const override { return "TDravoDBJava_Connection"; }

  TJavaSrvAsyncManager* JavaAsyncManager() const;
  // The websocket container, counted (see the base): each request works with the
  // reference Container answers, so a ClearContainer meanwhile does not free it under
  // the request.
  std::shared_ptr<TWebSocketContainer> Container() const {
    return std::static_pointer_cast<TWebSocketContainer>(WebSocketContainerRef());
  }
  void SetContainer(std::shared_ptr<TWebSocketContainer> container) { SetWebSocketContainerRef(std::move(container)); }
  void ClearContainer() { ClearWebSocketContainer(); }
  // The program's dictionary version a stored one must not exceed (the built-in
  // dictionary's by default).
  const std::string& ProgramSchemaVersion() const { return programVersion_; }
  void SetProgramSchemaVersion(std::string version) { programVersion_ = std::move(version); }
  // The version text CheckClientUpdates sends.
  void SetProgramVersionText(std::string text) { programVersionText_ = std::move(text); }
  // The driver id registered at the last login ("" before).
  const std::string& DriverId() const { return driverId_; }

  std::unique_ptr<ui::TDataSet> CreateDataSet() override;
  std::unique_ptr<ui::ISQLCommand> CreateSQLCommand() override;
  core::Variant RequestService(const std::string& funcName, const core::VariantArray& args) override;
  bool IsPerformingAsyncRequest() const override;

 protected:
  void PhysConnection_Connect() override;
  void OpenPhysConnection() override;
  void PreparePhysConnection() override;
  void ClosePhysConnection() override;
  void DoFinishTransaction(ui::TTransactionFinishMode mode) override;

  void hnd_ExtractDBSchemaSpec(core::TComEvent& event);

 private:
  void RegisterDriverId();
  void LoadStoredSchemaSpec();
  // A pooled client carrying the session.
  std::unique_ptr<mw::TkbmMWPooledSimpleClient> SessionClient() const;

  std::string programVersion_;
  std::string programVersionText_;
  std::string driverId_;
  core::TEventHandler schemaSpecHandler_;
};

}  // namespace apsbridge
