// TJavaDBServerHelper: the embedded middleware server of the bridge inside a program's
// process. It owns the middleware server, the connection pool of the bridge's own calls,
// the in-process transport between them, the asynchronous manager (Pool, 2000, 10) and the
// shared maintenance-shutdown status; `StartServer` registers the application server's
// service ("JavaService"), the data service "JAVADB" and the management service, and
// activates the server.
//
//   TJavaDBStmtreeServerHelper helper(appServer);   // in process over an engine
//   helper.StartServer();
//   mw::TkbmMWPooledSimpleClient client(&helper.Pool());
//   client.RequestAttributes().Set("SCHEMA", "NAX");
//   client.Request("JAVADB", "", "LOGIN", {"0101", password});
//
// TJavaDBWebsocketServerHelper registers the websocket route's "JavaService" instead and
// gives the manager and every connection its container. The embedding code sets the three
// folders before StartServer. On destruction the data service's sessions are closed first
// (their transactions rolled back), then the server stops and the parts are freed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appserver/javacaller.h"
#include "appserverbridge/javaasync.h"
#include "appserverbridge/javaconnection.h"
#include "appserverbridge/threadsafevalue.h"
#include "appserverbridge/wscontainer.h"
#include "middleware/server.h"
#include "middleware/transport.h"

namespace apsbridge {

class TkbmMWJavaDBQueryServiceDefinition;

class TJavaDBServerHelper {
 public:
  TJavaDBServerHelper();
  virtual ~TJavaDBServerHelper();
  TJavaDBServerHelper(const TJavaDBServerHelper&) = delete;
  TJavaDBServerHelper& operator=(const TJavaDBServerHelper&) = delete;

  mw::TkbmMWServer& Server() const { return *server_; }
  TJavaSrvAsyncManager& AsyncManager() const { return *asyncManager_; }
  TkbmMWJavaDBConnectionPool& Pool() const { return *pool_; }
  mw::TkbmMWLocalServerTransport& ServerTransport() const { return *serverTransport_; }
  TThreadSafeShutdownStatus& ShutdownStatus() const { return *shutdownStatus_; }
  // The data service's connection (the last session's), nullptr when none.
  TDravoDBJava_Connection* Connection() const { return connection_; }
  void SetConnection(TDravoDBJava_Connection* connection) { connection_ = connection; }
  TkbmMWJavaDBQueryServiceDefinition* DataServiceDefinition() const { return dataDefinition_; }

  std::string FirstPath;
  std::string LibraryDir;
  std::string SecondPath;
  // The idle ping's period for the sessions opened from now on.
  std::uint32_t PingPeriodMs() const { return pingPeriodMs_; }
  void SetPingPeriodMs(std::uint32_t ms) { pingPeriodMs_ = ms; }

  virtual void RegisterAppSrvService() = 0;
  // A new server connection (the connection factory).
  virtual std::unique_ptr<TDravoDBJava_Connection> CreateDBConnection() = 0;
  virtual bool IsWebsocketsConnection() const { return false; }
  bool ShutdownStarted() const { return shutdownStatus_->Value().Active; }
  // The server commands pushed so far; nullopt on a route without them.
  virtual std::optional<std::vector<TServerCommandItem>> GetServerCommandList() { return std::nullopt; }

  void StartServer();

 private:
  std::unique_ptr<mw::TkbmMWServer> server_;
  std::unique_ptr<TkbmMWJavaDBConnectionPool> pool_;
  std::unique_ptr<mw::TkbmMWLocalServerTransport> serverTransport_;
  std::unique_ptr<TThreadSafeShutdownStatus> shutdownStatus_;
  std::unique_ptr<TJavaSrvAsyncManager> asyncManager_;
  TDravoDBJava_Connection* connection_ = nullptr;
  TkbmMWJavaDBQueryServiceDefinition* dataDefinition_ = nullptr;
  std::uint32_t pingPeriodMs_;
};

// In process: "JavaService" over the given application server; connections on query trees.
class TJavaDBStmtreeServerHelper : public TJavaDBServerHelper {
 public:
  explicit TJavaDBStmtreeServerHelper(std::shared_ptr<appserver::IJavaCaller> caller);
  ~TJavaDBStmtreeServerHelper() override;
  void RegisterAppSrvService() override;
  std::unique_ptr<TDravoDBJava_Connection> CreateDBConnection() override;

 private:
  std::shared_ptr<appserver::IJavaCaller> caller_;
};

// The websocket route: the container (not owned) carries every call to the server.
class TJavaDBWebsocketServerHelper : public TJavaDBServerHelper {
 public:
  explicit TJavaDBWebsocketServerHelper(TWebSocketContainer& container);
  ~TJavaDBWebsocketServerHelper() override;
  void RegisterAppSrvService() override;
  std::unique_ptr<TDravoDBJava_Connection> CreateDBConnection() override;
  bool IsWebsocketsConnection() const override { return true; }
  std::optional<std::vector<TServerCommandItem>> GetServerCommandList() override;
  TWebSocketContainer& Container() const { return container_; }

 private:
  TWebSocketContainer& container_;
};

}  // namespace apsbridge
