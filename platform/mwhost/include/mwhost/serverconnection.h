// TDravoDBkbmMWServer_Connection: the base of the server-side database connection of the
// middleware host. It adds to the framework's connection what a connection that works
// through an application server holds: the server session id (empty when not logged in),
// the client-update check switch and its last results, the asynchronous manager and the
// client connection pool its work goes through, the external data-bus driver that
// converts values between the server's form and the datasets', and the trigger registry
// (the server side runs the application triggers around every write).
//
// The websocket container (the link of the websocket route; none on the in-process route)
// is held counted: its type belongs to the bridge, so the base keeps a shared reference
// without knowing it, and the bridge's connection gives it its type. Whoever sets the
// container hands the connection a reference; the connection's reference goes when the
// container is cleared or the connection is destroyed. Setting, clearing and taking the
// reference happen under the connection's container lock, and a request works with a
// reference of its own (WebSocketContainerRef), so a clear while requests run frees the
// container only once the last of them has let it go.
//
// The physical connect is `OpenPhysConnection` then `PreparePhysConnection`; the physical
// disconnect `ClosePhysConnection`. The connection is connected while it has a session.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "mwhost/asyncmanager.h"
#include "mwhost/databus.h"
#include "mwhost/records.h"
#include "ui/connection.h"
#include "ui/triggers.h"

namespace mw {
class TkbmMWClientConnectionPool;
}

namespace mwhost {

// The connection parameters a server connection logs in with.
extern const char* const kParamSchema;    // "Schema"
extern const char* const kParamLogin;     // "Dravo.Login"
extern const char* const kParamPassword;  // "Dravo.Password"

class TDravoDBkbmMWServer_Connection : public ui::TDravoConnection {
 public:
  TDravoDBkbmMWServer_Connection();
  ~TDravoDBkbmMWServer_Connection() override;
  const char* ClassName() const override { return "TDravoDBkbmMWServer_Connection"; }

  const std::string& JavaSessionId() const { return sessionId_; }
  bool CheckClientUpdates() const { return checkClientUpdates_; }
  void SetCheckClientUpdates(bool on) { checkClientUpdates_ = on; }
  const TCheckClientUpdatesResults& ClientUpdatesResults() const { return updatesResults_; }

  TCustomServerAsyncManager* AsyncManager() const { return asyncManager_; }
  void SetAsyncManager(TCustomServerAsyncManager* manager) { asyncManager_ = manager; }
  mw::TkbmMWClientConnectionPool* ConnectionPool() const { return pool_; }
  void SetConnectionPool(mw::TkbmMWClientConnectionPool* pool) { pool_ = pool; }
  // The value driver of the connection's datasets (never nullptr).
  TSimpleServerDBusDriver& ExtDataBusDriver() const { return *driver_; }

  // A reference of the caller's own to the websocket container; empty when there is none.
  std::shared_ptr<void> WebSocketContainerRef() const;
  void SetWebSocketContainerRef(std::shared_ptr<void> container);
  void ClearWebSocketContainer() { SetWebSocketContainerRef(nullptr); }

  ui::ITriggerRegistry& Triggers() { return triggers_; }
  void* GetInterface(std::string_view iid) override;

  // Application event that asks for the schema description of a dataset or connection of the
  // server side (payload: the object; the answer goes into TExtractSchemaSpecData).
  static const char* const evExtractDBSchemaSpec;  // "3WWJBGIO9"

 protected:
  bool GetConnected() const override { return !sessionId_.empty(); }
  void PhysConnection_Connect() override;
  void PhysConnection_Disconnect() override;
  void DoBeginTransaction() override {}

  virtual void OpenPhysConnection() = 0;
  virtual void PreparePhysConnection() {}
  virtual void ClosePhysConnection() = 0;

  void SetJavaSessionId(std::string id) { sessionId_ = std::move(id); }
  TCheckClientUpdatesResults& MutableClientUpdatesResults() { return updatesResults_; }
  void SetExtDataBusDriver(std::unique_ptr<TSimpleServerDBusDriver> driver) { driver_ = std::move(driver); }
  // The dictionary read at login becomes the connection's schema description.
  using ui::TDravoConnection::SetDBSchemaSpec;

 private:
  std::string sessionId_;
  bool checkClientUpdates_ = false;
  TCheckClientUpdatesResults updatesResults_;
  TCustomServerAsyncManager* asyncManager_ = nullptr;
  mw::TkbmMWClientConnectionPool* pool_ = nullptr;
  std::unique_ptr<TSimpleServerDBusDriver> driver_;
  ui::TTriggerRegistry triggers_;
  mutable std::mutex containerMutex_;
  std::shared_ptr<void> container_;  // under containerMutex_
};

// The payload of "3WWJBGIO9": the object asked about, and the schema description a handler found.
struct TExtractSchemaSpecData {
  core::TWBaseClass* Object = nullptr;
  dataschema::IDBSchemaSpecPtr SchemaSpec;
};

}  // namespace mwhost
