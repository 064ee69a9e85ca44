// The embedded server's data and management services on the websocket route: a raw pooled
// client of the middleware calls "JAVADB" and "JAVA_SERVER_MANAGEMENT" on
// TJavaDBWebsocketServerHelper, whose connection talks to nax_appserver over the websocket.
#include <chrono>
#include <thread>

#include "appserver/callargs.h"
#include "appserver/init.h"
#include "appserver/server.h"
#include "appserverbridge/init.h"
#include "appserverbridge/javaasync.h"
#include "appserverbridge/javaconnection.h"
#include "connection/javastmtree.h"
#include "servercalls/javaerrors.h"
#include "service/javaqueryservice.h"
#include "appserverbridge/javaserverhelper.h"
#include "websocket/wsservice.h"
#include "appserverbridge/wscommands.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "middleware/client.h"
#include "middleware/server.h"
#include "middleware/transport.h"
#include "sqlmodel/writer_registry.h"
#include "mwhost/queryservice.h"
#include "program_fixture.h"

namespace program_test {
namespace {

using core::Variant;
using core::VariantArray;

class ProgramServices : public ProgramOnEngine {
 protected:
  void SetUp() override {
    ProgramOnEngine::SetUp();
    apsbridge::Initialize();
  }
  void Open() {
    process_ = StartOnEngine();
    container_ = Container();
    helper_ = std::make_unique<apsbridge::TJavaDBWebsocketServerHelper>(*container_);
    helper_->SetPingPeriodMs(50);
    helper_->StartServer();
    client_ = std::make_unique<mw::TkbmMWPooledSimpleClient>(&helper_->Pool());
    client_->RequestAttributes().Set(mwhost::kAttrSchema, "NAX");
  }
  void TearDown() override {
    client_.reset();
    helper_.reset();
    container_.reset();
    process_.reset();
    apsbridge::Finalize();
    ProgramOnEngine::TearDown();
  }
  Variant Data(const std::string& function, VariantArray args = {}) {
    return client_->Request(apsbridge::kJavaDBServiceName, "", function, args);
  }
  Variant Management(const std::string& function, VariantArray args = {}) {
    mw::TkbmMWPooledSimpleClient client(&helper_->Pool());
    return client.Request(apsbridge::kJavaManagementServiceName, "", function, args);
  }
  // Repeats CHECK_SHUTDOWN (up to ten seconds) until it answers announced.
  Variant WaitShutdown(bool announced) {
    Variant answer;
    for (int i = 0; i < 1000; ++i) {
      answer = Management("CHECK_SHUTDOWN");
      if (answer.AsArray().at(0).AsBool() == announced) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return answer;
  }

  std::unique_ptr<TServerProcess> process_;
  std::unique_ptr<apsbridge::TWebSocketContainer> container_;
  std::unique_ptr<apsbridge::TJavaDBWebsocketServerHelper> helper_;
  std::unique_ptr<mw::TkbmMWPooledSimpleClient> client_;
};

TEST_P(ProgramServices, LoginFunctionsAndTransactionsOverTheWebsocket) {
  Open();
  const Variant login = Data("LOGIN", {kUserLogin, kUserPassword});
  const VariantArray& r = login.AsArray();
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[0].AsString().size(), 32u);
  EXPECT_FALSE(r[1].AsArray().at(0).AsString().empty());
  EXPECT_EQ(r[3].AsArray().size(), 2u) << "the users of both accounts";
  EXPECT_EQ(r[7].AsString(), "");

  const Variant sql = Data("java_convert-to-sql", {Tree("SELECT s.КлючНастр FROM SETTINGS s")});
  EXPECT_NE(sql.AsString().find("SELECT"), std::string::npos) << sql.AsString();
  // The websocket service knows no such function and does not forward it: the client gets
  // its unknown-function refusal as it is.
  try {
    Data("JAVA_no-such-function");
    FAIL() << "refused";
  } catch (const mw::EkbmMWException& e) {
    EXPECT_EQ(e.ErrorCode(), mw::kMWErrUnknownFunction) << e.what();
    EXPECT_NE(std::string(e.what()).find("no-such-function"), std::string::npos) << e.what();
  }

  Data("STARTTRANSACTION");
  EXPECT_EQ(Management("GET_TRANSACTION_LEVEL").AsInt(), 1);
  Data("COMMIT");
  Data("STARTTRANSACTION");
  Data("ROLLBACK");
  EXPECT_EQ(Management("GET_TRANSACTION_LEVEL").AsInt(), 0);

  // The ping sends nothing here: the closed-session tick stays 0, so the current tick answers.
  const std::uint32_t before = core::TickCount32();
  const Variant params = Data("GET_CLOSED_SESSION_ERROR_PARAMS");
  EXPECT_GE(static_cast<std::uint32_t>(params.AsArray().at(2).AsInt64()), before);
  Data("LOGOUT");
}

TEST_P(ProgramServices, PushedShutdownAndNotificationsReachTheManagementService) {
  Open();
  Data("LOGIN", {kUserLogin, kUserPassword});
  const Variant idle = Management("CHECK_SHUTDOWN");
  EXPECT_FALSE(idle.AsArray().at(0).AsBool());
  EXPECT_EQ(idle.AsArray().at(1).AsString(), "");
  EXPECT_EQ(idle.AsArray().at(2).AsInt(), 0);
  EXPECT_TRUE(Management("GET_SERVER_NOTIFICATIONS").IsNull());

  {
    // Another server process on the same database announces the maintenance; the
    // program pushes NotifyShutdown, the next ping cycle brings it to CHECK_SHUTDOWN.
    appserver::Initialize();
    appserver::TAppServer another(EngineSettings());
    core::DateParts p{2099, 5, 6, 7, 8, 9};
    another.ProcessRequest(
        "notify-shutdown",
        appserver::MakeCallArgs("", "", {"Обновление", core::Variant::FromDateTime(core::EncodeDateTime(p))}));
    appserver::Finalize();
  }
  const Variant announced = WaitShutdown(true);
  EXPECT_TRUE(announced.AsArray().at(0).AsBool());
  EXPECT_EQ(announced.AsArray().at(1).AsString(), "Обновление");
  EXPECT_NE(announced.AsArray().at(2).AsDateTime(), 0);
  process_->Control(R"({"cmd":"withdraw-maintenance"})");

  container_->GetServerCommandList();
  process_->Control(R"({"cmd":"push","name":"NotifyMessage","values":[1,"текст"],"count":2})");
  apsbridge::wsGetVersions(*container_);  // its reply comes after the pushes
  const Variant notifications = Management("GET_SERVER_NOTIFICATIONS");
  ASSERT_FALSE(notifications.IsNull());
  ASSERT_EQ(notifications.AsArray().size(), 2u);
  EXPECT_EQ(notifications.AsArray()[0].AsArray().at(0).AsString(), "NotifyMessage");
  EXPECT_EQ(notifications.AsArray()[0].AsArray().at(1).AsArray().at(1).AsString(), "текст");
  Data("LOGOUT");
}

// The bridge's connection over "JavaService" on the websocket route takes the engine's
// driver id, and the engine's empty values: both engines store them, not NULLs.
TEST_P(ProgramServices, TheConnectionTakesTheEnginesDriverWithItsEmptyValues) {
  process_ = StartOnEngine();
  std::shared_ptr<apsbridge::TWebSocketContainer> container = Container();
  mw::TkbmMWServer server;
  mw::TkbmMWLocalServerTransport transport(server);
  apsbridge::RegisterWebsocketJavaDBService(server, container.get());
  server.SetActive(true);
  apsbridge::TkbmMWJavaDBConnectionPool pool;
  pool.SetTransportTemplate(std::make_unique<mw::TkbmMWLocalClientTransport>(transport));
  pool.SetActive(true);
  apsbridge::TJavaSrvAsyncManager manager(&pool, 2000, 10);
  manager.SetContainer(container.get());
  {
    apsbridge::TDravoDBJavaStmtree_Connection c;
    c.SetContainer(container);
    c.SetConnectionPool(&pool);
    c.SetAsyncManager(&manager);
    c.set_Param("Dravo.Login", kUserLogin);
    c.set_Param("Dravo.Password", kUserPassword);
    c.set_Param("Schema", "NAX");
    c.Connect();
    ASSERT_TRUE(c.Connected());
    EXPECT_EQ(c.DriverId(), GetParam());
    EXPECT_EQ(stmtree::GetDriverId(&c), GetParam());
    EXPECT_FALSE(c.get_UseStandartNulls()) << "the database stores empty values, not NULLs";
    c.Disconnect();
  }
  pool.SetActive(false);
  server.SetActive(false);
}

NAX_ON_BOTH_ENGINES(ProgramServices);

}  // namespace
}  // namespace program_test
