// The domain library's test session: a database that nax_dbinit made from the compiled-in
// dictionary, rows a test writes into it before login (SeedDatabase), the application
// server on it reached in process by a middleware-client connection, a fixed clock, the
// scripted interaction port, and the domain library started. Login() connects as the
// administrator account kQelLogin (level 0); a test that needs the moment before login
// overrides LoginInSetUp. A fixture whose Route() is TRoute::WebSocket reaches the server
// over the websocket instead: the session starts nax_appserver on the database (on
// 127.0.0.1, a free port) and the bridge in the test's process forwards to it, so the
// server-side connection with its triggers stays in the test's process either way.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appserver/server.h"
#include "appserverbridge/embeddedserver.h"
#include "appserverbridge/init.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "core/files.h"
#include "core/events.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/schematext.h"
#include "inprocess_server.h"
#include "middleware/embeddedserver.h"
#include "mwclient/connection.h"
#include "mwclient/embedded.h"
#include "mwclient/init.h"
#include "os/stationidentity.h"
#include "qel_fixture.h"
#include "qel/qel.h"
#include "server_process.h"
#include "sqlmodel/init.h"
#include "test_dictionary.h"
#include "ui/application.h"
#include "ui/connection.h"
#include "ui/scriptedinteraction.h"

namespace qel_test {

inline const char* const kQelLogin = "0101";
inline const char* const kQelPassword = "пароль";
inline const char* const kQelServerFactory = "qel test server";
// The S_PROGR code of the tests' program, and the station every session logs in from.
inline constexpr int kQelProgramCode = 1;
inline os::TStationIdentity StationOfTheTests() {
  return {{"192.0.2.10"}, {"02:00:00:00:00:0a"}, "1-2-3-4"};
}

enum class TRoute { InProcess, WebSocket };
inline std::string RouteName(const ::testing::TestParamInfo<TRoute>& info) {
  return info.param == TRoute::InProcess ? "InProcess" : "WebSocket";
}
inline const auto kBothRoutes = ::testing::Values(TRoute::InProcess, TRoute::WebSocket);

class QelSession : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<core::FixedClock>(core::EncodeDate(2026, 3, 10) + core::EncodeTime(10, 0, 0));
    previousClock_ = core::SetClock(clock_);
    port_ = std::make_shared<ui::TScriptedInteraction>();
    previousPort_ = ui::SetInteractionPort(port_);
    ui::Application().Reset();
    stmtree::Initialize();
    apsbridge::Initialize();
    mwclient::Initialize();
    qel::Initialize();
    char pattern[] = "/tmp/nax_qel_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    db_ = dir_ + "/nax.db";
    if (OwnDictionary()) {
      dictionary_ = dir_ + "/dictionary.json";
      std::ofstream(dictionary_) << DictionaryText();
    }
    if (dictionary_.empty()) {
      const std::string made = TemplateDatabase();
      ASSERT_FALSE(made.empty());
      std::filesystem::copy_file(made, db_);
    } else {
      Dbinit("", "");
      Dbinit(std::string("--add-account ") + kQelLogin + " --level 0", std::string(kQelPassword) + "\n");
    }
    if (HasFatalFailure()) return;
    // Every login is audited: the program is known to the database (nax_dbinit lists it,
    // under kQelProgramCode) and the station must tell its addresses.
    os::SetStationIdentityProvider([] { return StationOfTheTests(); });
    {
      // One connection for all the seed rows: a new one reads the whole schema first, and
      // that cost more than most seeds.
      sqlite3* seed = nullptr;
      ASSERT_EQ(sqlite3_open(db_.c_str(), &seed), SQLITE_OK);
      seedDb_.reset(seed);
      sqlite3_busy_timeout(seed, 5000);
      SeedDatabase();
      seedDb_.reset();
    }
    const std::string db = db_;
    const std::string dictionary = dictionary_.empty() ? std::string() : DictionaryText();
    if (Route() == TRoute::WebSocket) {
      StartAppServer();
    } else {
      mw::RegisterEmbeddedServerFactory(kQelServerFactory, [db, dictionary](const mw::TEmbeddedServerParams&) {
        appserver::TAppServerSettings settings;
        settings.Engine.DatabasePath = db;
        if (!dictionary.empty()) settings.Engine.ProgramDictionary = dataschema::LoadSchemaSpecFromText(dictionary);
        return std::unique_ptr<mw::IEmbeddedServer>(
            std::make_unique<mwclient_test::TInProcessServer>(std::make_shared<appserver::TAppServer>(settings)));
      });
    }
    // The bridge's own factory reads conf/service.properties there (the websocket route).
    apsbridge::SetEmbeddedConfigFolder(dir_);
    if (LoginInSetUp()) Login();
  }

  void TearDown() override {
    connection_.reset();
    if (appServer_) {
      appServer_->Signal(SIGTERM);
      EXPECT_EQ(appServer_->Wait(), 0) << appServer_->Stderr();
      appServer_.reset();
    }
    for (auto& [id, handler] : handlers_) core::RemoveAppEventHandler(id, handler);
    mw::UnregisterEmbeddedServerFactory(kQelServerFactory);
    apsbridge::SetEmbeddedConfigFolder("");
    qel::Finalize();
    mwclient::Finalize();
    apsbridge::Finalize();
    stmtree::Finalize();
    ui::Application().Reset();
    os::SetStationIdentityProvider(nullptr);
    ui::SetInteractionPort(previousPort_);
    core::SetClock(previousClock_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Rows the test needs before login, written straight into the database (Exec).
  virtual void SeedDatabase() {}
  virtual bool LoginInSetUp() const { return true; }
  virtual TRoute Route() const { return TRoute::InProcess; }
  // Tables of the test alone (JSON texts of the dictionary's table form), added to the
  // compiled-in dictionary of the database and the server; none by default.
  virtual std::vector<std::string> ExtraTables() const { return {}; }
  std::string DictionaryText() const {
    nlohmann::json d = nlohmann::json::parse(dataschema::BuiltinSchemaText());
    for (const std::string& table : ExtraTables()) d["tables"].push_back(nlohmann::json::parse(table));
    AdjustDictionary(d);
    return d.dump();
  }
  // Changes to the test's dictionary beyond the added tables; they reach the database and
  // the server when the test has a dictionary of its own (OwnDictionary).
  virtual void AdjustDictionary(nlohmann::json&) const {}
  // Whether nax_dbinit makes the database from DictionaryText (with --dict) instead of
  // copying the compiled-in dictionary's template database: by default when there are
  // extra tables.
  virtual bool OwnDictionary() const { return !ExtraTables().empty(); }
  // The database features of the server-side connection ("DWDLZQQHQ": the application
  // triggers), "|"-joined; none by default.
  virtual std::string ServerDBFeatures() const { return serverFeatures_; }
  // The database features of the client connection ("KNCII2A3I": settings roaming); none by
  // default.
  virtual std::string ClientDBFeatures() const { return {}; }

  ui::TDravoConnection& Login(const std::string& login = kQelLogin, const std::string& password = kQelPassword) {
    connection_ = mwclient::TEmbeddedJavaDBServer::CreateConnection(dir_, dir_, dir_, "nax-kbmmw-service.jar");
    connection_->set_Param("Schema", "NAX");
    if (!ServerDBFeatures().empty()) connection_->set_Param(mwclient::kParamDBFeaturesServer, ServerDBFeatures());
    if (!ClientDBFeatures().empty()) connection_->set_Param(ui::kParamDBFeatures, ClientDBFeatures());
    connection_->GetAuthorization()->SetLoginAndPassword(login, password);
    connection_->Connect();
    return *connection_;
  }
  // Login() through the connection's authorization, which then sends the after-login event
  // "DYAKC87Y2"; a connection of an earlier login is closed first.
  ui::TDravoConnection& SignIn(const std::string& login = kQelLogin, const std::string& password = kQelPassword) {
    connection_.reset();
    connection_ = mwclient::TEmbeddedJavaDBServer::CreateConnection(dir_, dir_, dir_, "nax-kbmmw-service.jar");
    connection_->set_Param("Schema", "NAX");
    if (!ServerDBFeatures().empty()) connection_->set_Param(mwclient::kParamDBFeaturesServer, ServerDBFeatures());
    if (!ClientDBFeatures().empty()) connection_->set_Param(ui::kParamDBFeatures, ClientDBFeatures());
    connection_->GetAuthorization()->LogIn(login, password);
    return *connection_;
  }
  ui::TDravoConnection& Connection() { return *connection_; }
  // The failure of a statement sent to the server as a command, past the bridge's row
  // checks; "" when it ran.
  std::string CommandFailure(std::unique_ptr<stmtree::TSqlObject> statement) {
    try {
      std::unique_ptr<ui::ISQLCommand> command = Connection().CreateSQLCommand();
      command->SetCommand(std::move(statement));
      command->Execute();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  // Runs nax_dbinit with the compiled-in dictionary on the test's database (or on path).
  void Dbinit(const std::string& arguments, const std::string& input, const std::string& path = {}) {
    const std::string dict = dictionary_.empty() ? std::string() : " --dict '" + dictionary_ + "'";
    const std::string command = std::string("'") + NAX_DBINIT_PATH + "'" + dict + " " + arguments + " '" +
                                (path.empty() ? db_ : path) + "' >/dev/null";
    FILE* child = popen(command.c_str(), "w");
    ASSERT_NE(child, nullptr);
    std::fputs(input.c_str(), child);
    ASSERT_EQ(pclose(child), 0) << command;
  }
  // The database nax_dbinit makes with the administrator account is the same file for every
  // session without extra tables, and two runs of the program cost more than most tests:
  // it is made once per build of the programs and copied. Its name changes with the
  // dictionary and with any rebuilt program or library, so a stale copy is never used.
  std::string TemplateDatabase() {
    namespace fs = std::filesystem;
    // The shared copy holds the built-in dictionary; one made under a session's own
    // dictionary would be handed to every later session as if it were built-in.
    if (!dictionary_.empty()) {
      ADD_FAILURE() << "the shared template database is made with the built-in dictionary only";
      return {};
    }
    const fs::path program(NAX_DBINIT_PATH);
    const fs::path lib = program.parent_path().parent_path() / "lib";
    auto newest = fs::last_write_time(program);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(lib, ec))
      if (entry.path().extension() == ".so") newest = std::max(newest, entry.last_write_time());
    const std::size_t key = std::hash<std::string>()(std::string(dataschema::BuiltinSchemaText()) + "|" +
                                                     std::to_string(newest.time_since_epoch().count()) + "|" +
                                                     kQelLogin + "|" + kQelPassword);
    const fs::path folder = program.parent_path().parent_path() / "testcache";
    const fs::path made = folder / ("qel-" + std::to_string(key) + ".db");
    if (fs::exists(made)) return made;
    fs::create_directories(folder);
    // Made under a name of this process and put in place whole: sessions of other test
    // processes may be making it at the same moment.
    const std::string part = made.string() + "." + std::to_string(::getpid()) + ".part";
    fs::remove(part, ec);
    Dbinit("", "", part);
    Dbinit(std::string("--add-account ") + kQelLogin + " --level 0", std::string(kQelPassword) + "\n", part);
    if (HasFatalFailure()) {
      fs::remove(part, ec);
      return {};
    }
    fs::rename(part, made);
    return made;
  }

  // nax_appserver on the test's database (with the test's dictionary when it has extra
  // tables, as nax_dbinit made it), named to the bridge as the remote service.
  void StartAppServer() {
    std::vector<std::string> arguments{"--db", db_};
    if (!dictionary_.empty()) arguments.insert(arguments.end(), {"--dict", dictionary_});
    appServer_ = std::make_unique<program_test::TServerProcess>(arguments);
    const std::string port = appServer_->ReadLine();
    ASSERT_FALSE(port.empty()) << appServer_->Stderr();
    appServerPort_ = static_cast<std::uint16_t>(std::stoi(port));
    std::filesystem::create_directories(dir_ + "/conf");
    std::ofstream(dir_ + "/conf/service.properties") << "remote.service.url = ws://127.0.0.1:" << port << "/ws\n";
  }
  void Exec(const std::string& sql) {
    if (!seedDb_) return apsbridge_test::ExecOn(db_, sql);
    char* error = nullptr;
    const int rc = sqlite3_exec(seedDb_.get(), sql.c_str(), nullptr, nullptr, &error);
    const std::string text = error ? error : "";
    sqlite3_free(error);
    if (rc != SQLITE_OK) throw std::runtime_error(text + ": " + sql);
  }
  std::string Scalar(const std::string& sql) { return apsbridge_test::ScalarOn(db_, sql); }

  // An application-event handler removed at tear-down.
  void OnApp(const std::string& id, std::function<void(core::TComEvent&)> fn) {
    handlers_.emplace_back(id, core::TEventHandler(std::move(fn)));
    core::InstallAppEventHandler(id, handlers_.back().second);
  }

  std::shared_ptr<core::FixedClock> clock_;
  std::shared_ptr<core::IClock> previousClock_;
  std::shared_ptr<ui::TScriptedInteraction> port_;
  std::shared_ptr<ui::IInteractionPort> previousPort_;
  std::string dir_;
  std::string db_;
  std::unique_ptr<program_test::TServerProcess> appServer_;
  std::uint16_t appServerPort_ = 0;  // where nax_appserver listens (the websocket route)
  std::string dictionary_;  // the test's dictionary file when it has extra tables
  std::unique_ptr<mwclient::TDravoDBkbmMW_Connection> connection_;
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> seedDb_{nullptr, sqlite3_close};  // open while SeedDatabase runs
  std::vector<std::pair<std::string, core::TEventHandler>> handlers_;
  // The database features the server's connection of a login is asked for ("DWDLZQQHQ":
  // application triggers, run on the server inside each write).
  std::string serverFeatures_;
};

}  // namespace qel_test
