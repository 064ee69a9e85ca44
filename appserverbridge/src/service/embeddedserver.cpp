/*
 * Supplies the factory that builds an embedded server, and the process-wide settings it reads.
 * CreateServer copies the settings, then chooses between a websocket container, when the
 * configuration names a host, and an application server over a local database file. Either way it
 * configures and starts a helper and hands it to TEmbeddedJavaDBServer, which owns the parts and
 * takes them down in order. The settings are read at creation, so a setter called later does not
 * touch a server that already exists.
 */
#include "appserverbridge/embeddedserver.h"

#include <filesystem>
#include <mutex>

#include "appserver/server.h"
#include "appserverbridge/javaserverhelper.h"
#include "core/format.h"
#include "dataschema/dbinit.h"
#include "dataschema/programdictionary.h"
#include "middleware/embeddedserver.h"
#include "service/idleping.h"
#include "service/javaqueryservice.h"
#include "websocket/wsconfig.h"

namespace apsbridge {

const char* const kEmbeddedServerFactoryName = "Apsbridge";

namespace {

const char* const SEmbeddedDatabaseMissing = "Файл базы данных %s не найден: создайте его программой nax_dbinit";
const char* const kStreamFormat = "STANDARD";

// Guards the three settings below, which the setters and CreateServer may use from different
// threads.
std::mutex g_settingsMutex;
std::string g_configFolder;
std::string g_databasePath;
std::uint32_t g_pingPeriodMs = kIdlePingPeriodMs;

// Asks Linux for the path of the running program. The error_code overload does not throw for a
// failed read, and the current folder is used then.
std::string ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

// The server and what it stands on, in the order they must go: the helper first.
class TEmbeddedJavaDBServer : public mw::IEmbeddedServer {
 public:
  explicit TEmbeddedJavaDBServer(std::unique_ptr<TWebSocketContainer> container = nullptr)
      : container_(std::move(container)) {}
  // The websocket helper was given the container without owning it, so the container must outlive
  // it. The resets spell out the order that the reverse of the member declarations would also
  // give.
  ~TEmbeddedJavaDBServer() override {
    helper_.reset();
    container_.reset();
    appServer_.reset();
  }
  void SetHelper(std::unique_ptr<TJavaDBServerHelper> helper) { helper_ = std::move(helper); }
  void KeepAppServer(std::shared_ptr<appserver::TAppServer> appServer) { appServer_ = std::move(appServer); }

  // Usable only after SetHelper, as the helper is dereferenced without a test.
  mw::TkbmMWClientConnectionPool& Pool() override { return helper_->Pool(); }
  std::string DataServiceName() const override { return kJavaDBServiceName; }
  std::string ManagementServiceName() const override { return kJavaManagementServiceName; }
  std::string StreamFormat() const override { return kStreamFormat; }

 private:
  std::shared_ptr<appserver::TAppServer> appServer_;
  std::unique_ptr<TWebSocketContainer> container_;
  std::unique_ptr<TJavaDBServerHelper> helper_;
};

std::unique_ptr<mw::IEmbeddedServer> CreateServer(const mw::TEmbeddedServerParams& params) {
  std::string folder, database;
  std::uint32_t pingPeriod = 0;
  {
    // The lock covers just the copying, so the slow work of building and starting a server does
    // not hold up the setters.
    std::lock_guard lock(g_settingsMutex);
    folder = g_configFolder.empty() ? ProgramFolder() : g_configFolder;
    database = g_databasePath;
    pingPeriod = g_pingPeriodMs;
  }
  // Declared before the helper on purpose: if StartServer throws, locals are destroyed in reverse,
  // so the helper goes while the server still keeps its container.
  std::unique_ptr<TEmbeddedJavaDBServer> server;
  std::unique_ptr<TJavaDBServerHelper> helper;
  TWebSocketParams ws;
  // Both conditions are needed for websocket mode; a configuration that is read but has an empty
  // host leads to the local database.
  if (GetWebSocketsParams(folder, ws) && !ws.Host.empty()) {
    auto container = std::make_unique<TWebSocketContainer>(ws.Host, ws.Port, ws.Path, "", ws.BufferSize,
                                                           ws.ResponseWaitTimeout, ws.Compression);
    if (!ws.ProxyHost.empty()) container->SetProxy(ws.ProxyHost, ws.ProxyPort, ws.ProxyUser, ws.ProxyPassword);
    if (!ws.LogLevel.empty()) container->SetLogLevel(ws.LogLevel);
    if (ws.Secure) container->SetSecure(true);
    container->SetConfigFolder(folder);
    // The helper is made from the container before the pointer is moved into the server. Moving a
    // unique_ptr leaves the object where it is, so what the helper refers to stays valid.
    helper = std::make_unique<TJavaDBWebsocketServerHelper>(*container);
    server = std::make_unique<TEmbeddedJavaDBServer>(std::move(container));
  } else {
    if (database.empty()) database = dataschema::DefaultDatabasePath();
    // Checked before the application server is made, so that the user gets a message with the
    // path; a folder of that name is refused as well.
    if (!std::filesystem::is_regular_file(database))
      throw EEmbeddedDatabaseMissing(core::Format(SEmbeddedDatabaseMissing, {database}));
    appserver::TAppServerSettings settings;
    settings.Engine.DatabasePath = database;
    settings.Engine.ProgramDictionary = dataschema::BuiltinProgramDictionary().Schema;
    auto appServer = std::make_shared<appserver::TAppServer>(settings);
    helper = std::make_unique<TJavaDBStmtreeServerHelper>(appServer);
    server = std::make_unique<TEmbeddedJavaDBServer>();
    server->KeepAppServer(appServer);
  }
  // The helper must have its paths and ping period before StartServer runs, and it joins the
  // server only once it has started.
  helper->FirstPath = params.FirstPath;
  helper->LibraryDir = params.LibraryDir;
  helper->SecondPath = params.SecondPath;
  helper->SetPingPeriodMs(pingPeriod);
  helper->StartServer();
  server->SetHelper(std::move(helper));
  return server;
}

}  // namespace

void SetEmbeddedConfigFolder(const std::string& folder) {
  std::lock_guard lock(g_settingsMutex);
  g_configFolder = folder;
}

void SetEmbeddedDatabasePath(const std::string& path) {
  std::lock_guard lock(g_settingsMutex);
  g_databasePath = path;
}

std::string EmbeddedConfigFolder() {
  std::lock_guard lock(g_settingsMutex);
  return g_configFolder.empty() ? ProgramFolder() : g_configFolder;
}

std::string EmbeddedDatabasePath() {
  std::lock_guard lock(g_settingsMutex);
  return g_databasePath.empty() ? dataschema::DefaultDatabasePath() : g_databasePath;
}

void SetEmbeddedPingPeriodMs(std::uint32_t ms) {
  std::lock_guard lock(g_settingsMutex);
  // Zero brings back the default period, so the ping thread is not given a wait of no length.
  g_pingPeriodMs = ms == 0 ? kIdlePingPeriodMs : ms;
}

void SetupEmbeddedServerFactory(bool install) {
  if (install)
    mw::RegisterEmbeddedServerFactory(kEmbeddedServerFactoryName, &CreateServer);
  else
    mw::UnregisterEmbeddedServerFactory(kEmbeddedServerFactoryName);
}

}  // namespace apsbridge
