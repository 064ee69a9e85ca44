/*
 * Builds an in-process middleware server together with what its services share: a client pool over
 * a local transport, an asynchronous manager working on that pool, and the shutdown status. The
 * constructor only wires these up; StartServer then registers the application service, the data
 * service and the management service, and activates the server last. The derived helpers decide
 * which application service is registered and how a database connection is made. Teardown follows
 * the dependencies backwards, from the sessions down to the server.
 */
#include "appserverbridge/javaserverhelper.h"

#include "appserverbridge/javaservice.h"
#include "connection/javastmtree.h"
#include "service/idleping.h"
#include "service/javaqueryservice.h"
#include "websocket/wsservice.h"

namespace apsbridge {

namespace {

// Registers a service of the bridge on the helper's server, in asynchronous mode with the
// helper's manager.
template <typename TService>
TkbmMWJavaDBQueryServiceDefinition& RegisterBridgeService(TJavaDBServerHelper& helper, const std::string& name) {
  auto definition = std::make_unique<TkbmMWJavaDBQueryServiceDefinition>(
      name, kJavaServicesVersion, 0, [](mw::TkbmMWServiceDefinition& d) -> std::unique_ptr<mw::TkbmMWService> {
        return std::make_unique<TService>(d);
      });
  definition->SetAsyncMode(true);
  // Only the addresses of the manager and the helper are stored here, so both must outlive the
  // work of the services.
  definition->SetAsyncManager(&helper.AsyncManager());
  definition->SetHelper(&helper);
  return static_cast<TkbmMWJavaDBQueryServiceDefinition&>(
      helper.Server().RegisterService(std::move(definition), false));
}

}  // namespace

TJavaDBServerHelper::TJavaDBServerHelper()
    : server_(std::make_unique<mw::TkbmMWServer>()),
      pool_(std::make_unique<TkbmMWJavaDBConnectionPool>()),
      serverTransport_(std::make_unique<mw::TkbmMWLocalServerTransport>(*server_)),
      shutdownStatus_(std::make_unique<TThreadSafeShutdownStatus>()),
      pingPeriodMs_(kIdlePingPeriodMs) {
  pool_->SetMaxConnections(-1);
  pool_->SetTransportTemplate(std::make_unique<mw::TkbmMWLocalClientTransport>(*serverTransport_));
  pool_->SetActive(true);
  // The manager takes a bare pool pointer, hence it is created after the pool and released before
  // it.
  asyncManager_ = std::make_unique<TJavaSrvAsyncManager>(pool_.get(), 2000, 10);
}

TJavaDBServerHelper::~TJavaDBServerHelper() {
  // The sessions log out while the server still answers their calls.
  if (dataDefinition_) dataDefinition_->DestroyInstances();
  // The server stops before the manager goes, because the registered definitions still point at
  // it. The pool follows, then the server transport its template refers to, then the server that
  // transport was built on.
  server_->SetActive(false);
  asyncManager_.reset();
  pool_->SetActive(false);
  pool_.reset();
  serverTransport_.reset();
  server_.reset();
  shutdownStatus_.reset();
}

// Calls a virtual method, so it can't be part of the base constructor. The in-process helper reads
// its paths at this moment; later changes to them don't reach the registered service.
void TJavaDBServerHelper::StartServer() {
  RegisterAppSrvService();
  // The server takes the definition over; this pointer merely lets the destructor end the data
  // service's sessions first, and stays null if the server was never started.
  dataDefinition_ = &RegisterBridgeService<TkbmMWJavaDBQueryService>(*this, kJavaDBServiceName);
  RegisterBridgeService<TkbmMWJavaServerManagementService>(*this, kJavaManagementServiceName);
  server_->SetActive(true);
}

// ---- in process ---------------------------------------------------------------------------

TJavaDBStmtreeServerHelper::TJavaDBStmtreeServerHelper(std::shared_ptr<appserver::IJavaCaller> caller)
    : caller_(std::move(caller)) {}

TJavaDBStmtreeServerHelper::~TJavaDBStmtreeServerHelper() = default;

void TJavaDBStmtreeServerHelper::RegisterAppSrvService() {
  // The caller is passed as a copy of the shared pointer, so helper and definition own it jointly.
  RegisterJavaDBService(Server(), FirstPath, SecondPath, LibraryDir, caller_);
}

std::unique_ptr<TDravoDBJava_Connection> TJavaDBStmtreeServerHelper::CreateDBConnection() {
  return std::make_unique<TDravoDBJavaStmtree_Connection>();
}

// ---- websocket ----------------------------------------------------------------------------

TJavaDBWebsocketServerHelper::TJavaDBWebsocketServerHelper(TWebSocketContainer& container) : container_(container) {
  AsyncManager().SetContainer(&container_);
}

TJavaDBWebsocketServerHelper::~TJavaDBWebsocketServerHelper() = default;

void TJavaDBWebsocketServerHelper::RegisterAppSrvService() { RegisterWebsocketJavaDBService(Server(), &container_); }

std::unique_ptr<TDravoDBJava_Connection> TJavaDBWebsocketServerHelper::CreateDBConnection() {
  auto connection = std::make_unique<TDravoDBJavaStmtree_Connection>();
  // A reference that owns nothing: the embedding code keeps the container alive longer than
  // the helper and its connections.
  connection->SetContainer(std::shared_ptr<TWebSocketContainer>(std::shared_ptr<TWebSocketContainer>(), &container_));
  return connection;
}

std::optional<std::vector<TServerCommandItem>> TJavaDBWebsocketServerHelper::GetServerCommandList() {
  return container_.GetServerCommandList();
}

}  // namespace apsbridge
