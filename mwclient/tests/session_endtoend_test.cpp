// The session handlers against the real engine in process, on a database nax_dbinit made from
// the bridge's test dictionary, the clock fixed by the test: the login delay against the
// engine's lock-out (every log-in through the authorization), the closed session after the
// engine ended it, the idle limit read from SETTINGS; and over the websocket to nax_appserver:
// a NotifyToUser push and a session the server expired.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "appserver/callargs.h"
#include "appserver/server.h"
#include "appserverbridge/embeddedserver.h"
#include "appserverbridge/init.h"
#include "appserverbridge/javaserverhelper.h"
#include "core/format.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/schematext.h"
#include "inprocess_server.h"
#include "middleware/embeddedserver.h"
#include "mwclient/authorization.h"
#include "mwclient/closedsession.h"
#include "mwclient/dataset.h"
#include "mwclient/embedded.h"
#include "mwclient/exceptions.h"
#include "mwclient/logindelay.h"
#include "mwclient/maintenancewait.h"
#include "mwclient/notifications.h"
#include "server_process.h"
#include "session_fixture.h"
#include "sqlmodel/init.h"
#include "test_dictionary.h"
#include "ui/connection.h"

namespace {

// Runs the client's session handling against a real engine, first in process and then in
// nax_appserver as a child process. The suite builds one database and each test works on a copy,
// since failed log-ins and changed settings stay in it. In process, a registered factory makes the
// engine, which the tests can also steer directly. Waits run on the test's clock, so a lock of 15
// minutes passes at once. A lost session goes from the failing request to ui::Application(), where
// the tests read the messages shown and the windows closed.
const char* const kSessionFactory = "session test dictionary";

using mwclient_test::TInProcessServer;

class SessionEndToEnd : public mwclient_test::SessionFixture {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/nax_mwsession_XXXXXX";
    dir_ = mkdtemp(pattern);
    db_ = dir_ + "/nax.db";
    try {
      apsbridge_test::MakeItemsDatabase(NAX_DBINIT_PATH, dir_ + "/dictionary.json", db_);
    } catch (const std::exception& e) {
      // Kept as text instead of being thrown on, so that SetUp can fail each test with the reason.
      suiteError_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail the suite.
    std::filesystem::remove_all(dir_, ec);
  }
  void SetUp() override {
    ASSERT_TRUE(suiteError_.empty()) << suiteError_;
    // These two come up before the fixture and the client, and TearDown takes them down last and
    // in reverse order.
    stmtree::Initialize();
    apsbridge::Initialize();
    SessionFixture::SetUp();
    // A private copy of the database for each test: the lock-out and sessions stay in it.
    std::filesystem::copy_file(db_, dir_ + "/test.db", std::filesystem::copy_options::overwrite_existing);
    // The lambda runs when an embedded server is asked for, not here. It captures this, so it has
    // to be unregistered before the fixture object goes. The engine is shared between the served
    // object and engine_, which lets a test act on the very engine the client talks to.
    mw::RegisterEmbeddedServerFactory(kSessionFactory, [this](const mw::TEmbeddedServerParams&) {
      appserver::TAppServerSettings settings;
      settings.Engine.DatabasePath = dir_ + "/test.db";
      settings.Engine.ProgramDictionary = dataschema::LoadSchemaSpecFromText(apsbridge_test::TestDictionaryText());
      // With 6, five wrong passwords are plainly refused and the sixth locks the account; the
      // lock-out test counts on exactly this.
      settings.MaxLoginFailures = 6;
      engine_ = std::make_shared<appserver::TAppServer>(settings);
      return std::unique_ptr<mw::IEmbeddedServer>(std::make_unique<TInProcessServer>(engine_));
    });
    apsbridge::SetEmbeddedConfigFolder(dir_);
    client_ = mwclient::TEmbeddedJavaDBServer::CreateConnection(dir_, dir_, dir_, "nax-kbmmw-service.jar");
    client_->set_Param("Schema", "NAX");
    authorization_ = std::make_unique<mwclient::TkbmMWAuthorization>(*client_);
  }
  void TearDown() override {
    // Users go before what they use: the feature and the authorization were built on a reference
    // to the client, and the client talks to the engine. The factory is unregistered when nothing
    // is left that could ask for a server.
    feature_.reset();
    authorization_.reset();
    client_.reset();
    engine_.reset();
    mw::UnregisterEmbeddedServerFactory(kSessionFactory);
    apsbridge::SetEmbeddedConfigFolder("");
    SessionFixture::TearDown();
    apsbridge::Finalize();
    stmtree::Finalize();
  }
  // The lock-out sentence's date and time of an unlock moment: "dd/mm/yyyy", "hh:mm:ss".
  static std::pair<std::string, std::string> DateAndTime(core::TDateTime t) {
    // Gives one moment as the two texts the message takes: 5 March 2024, 07:08:09 becomes
    // "05/03/2024" and "07:08:09". The fields are padded with zeros because the message is
    // compared character by character.
    const core::DateParts p = core::DecodeDateTime(t);
    char date[16], time[16];
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", p.day, p.month, p.year);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", p.hour, p.minute, p.second);
    return {date, time};
  }
  void LogInAsUser(const std::string& password) { authorization_->LogIn(apsbridge_test::kItemsUserLogin, password); }

  // Static because the suite's set-up fills them before a fixture object exists. The websocket
  // suite inherits that set-up, which runs again for it and gives it a folder and database of its
  // own.
  static inline std::string dir_, db_, suiteError_;
  std::shared_ptr<appserver::TAppServer> engine_;
  std::unique_ptr<mwclient::TDravoDBkbmMW_Connection> client_;
  std::unique_ptr<mwclient::TkbmMWAuthorization> authorization_;
  std::unique_ptr<ui::TDBFeature> feature_;
};

TEST_F(SessionEndToEnd, LoginDelayFollowsTheEnginesLockOut) {
  // Five wrong passwords: plain refusals.
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    try {
      LogInAsUser("не тот");
      ADD_FAILURE() << "logged in";
    } catch (const mwclient::EkbmMWAuthError& e) {
      EXPECT_EQ(std::string(e.what()), mwclient::SLoginDenied);
    }
  }
  // The five refusals opened no window, so the countdown below belongs to the sixth attempt alone.
  EXPECT_TRUE(port_->Journal().empty());

  // The sixth locks the account for 15 minutes: the countdown runs to the unlock and the
  // log-in ends silently.
  port_->Expect(ui::TPromptKind::Progress, mwclient::SLoginDelayCaption);
  // Taken before the attempt so that the whole countdown is measured, on the test's clock. The
  // bounds allow up to one second less than the full 900000 ms and nothing more.
  const std::uint64_t start = core::TickCount64();
  EXPECT_THROW(LogInAsUser("не тот"), ui::EAbort);
  EXPECT_GE(core::TickCount64() - start, 899000u);
  EXPECT_LE(core::TickCount64() - start, 900000u);
  const auto updates = port_->Shown(ui::TPromptKind::ProgressUpdate);
  ASSERT_FALSE(updates.empty());
  // The window counts in seconds: 15 * 60 = 900.
  EXPECT_EQ(updates.front().Maximum, 900);
  EXPECT_FALSE(client_->Connected());
  EXPECT_EQ(port_->Problems(), "");

  // The seventh, after the unlock: "seven attempts" ends in the error, and so does the right
  // password while the new lock holds.
  const core::TDateTime unlock = core::Now() + 900 / 86400.0;
  const auto [date, time] = DateAndTime(unlock);
  const std::string tooMany = core::Format(mwclient::SLoginDelayTooMany, {7, date, time});
  // Both rounds expect the same text, with the count 7 and the same unlock moment. A log-in
  // refused while the lock holds is therefore neither counted nor does it extend the lock.
  for (const char* password : {"не тот", apsbridge_test::kItemsUserPassword}) {
    try {
      LogInAsUser(password);
      ADD_FAILURE() << "logged in";
    } catch (const mwclient::EkbmMWAuthError& e) {
      EXPECT_EQ(std::string(e.what()), tooMany);
    }
    EXPECT_FALSE(client_->Connected());
    EXPECT_FALSE(authorization_->LoggedIn());
  }

  // After the lock the right password logs in.
  clock_->Advance(901000);
  LogInAsUser(apsbridge_test::kItemsUserPassword);
  EXPECT_TRUE(client_->Connected());
  EXPECT_TRUE(authorization_->LoggedIn());
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(SessionEndToEnd, MaintenanceWaitHoldsTheLoginUntilTheEngineWithdrawsTheShutdown) {
  // Goes straight to the engine, so it also works while the client cannot log in. A message with a
  // start time announces the shutdown; an empty message with a null start withdraws it.
  auto announce = [&](const char* message, core::Variant start) {
    engine_->ProcessRequest("notify-shutdown", appserver::MakeCallArgs("", "", {message, start}));
  };
  // One second in the past (1/86400 of a day), so the maintenance is already running when the
  // log-in arrives.
  announce("Обновление", core::Variant::FromDateTime(core::NowUtc() - 1 / 86400.0));

  // Cancelled: the login fails with the engine's refusal.
  port_->Expect(ui::TPromptKind::Progress, mwclient::SMaintenanceWaitCaption, ui::TScriptedAnswer::CancelAt(2));
  try {
    LogInAsUser(apsbridge_test::kItemsUserPassword);
    ADD_FAILURE() << "logged in during the maintenance";
  } catch (const mw::EkbmMWException& e) {
    // The code is compared by magnitude only; its sign plays no part here.
    EXPECT_EQ(std::abs(e.ErrorCode()), mwclient::kErrMaintenance) << e.what();
  }
  EXPECT_FALSE(client_->Connected());
  // The wait window is closed after a cancelled wait too. The port's record keeps growing, which
  // is why the same check expects 2 at the end.
  EXPECT_EQ(port_->Shown(ui::TPromptKind::ProgressClose).size(), 1u);

  // Withdrawn half-way through the wait: the retry after the minute logs in and the window
  // closes.
  port_->Expect(ui::TPromptKind::Progress, mwclient::SMaintenanceWaitCaption);
  int steps = 0;
  // Each step of the wait moves the test's clock instead of sleeping. The shutdown is withdrawn at
  // step 30, but the wait is not cut short: the retry comes when the minute is over, after 60
  // steps, and is the first to find the engine open.
  mwclient::SetSessionDelayProc([&](std::uint32_t ms) {
    clock_->Advance(ms);
    if (++steps == 30) announce("", core::Variant::Null());
  });
  LogInAsUser(apsbridge_test::kItemsUserPassword);
  EXPECT_TRUE(client_->Connected());
  EXPECT_EQ(steps, 60);
  EXPECT_EQ(port_->Shown(ui::TPromptKind::ProgressClose).size(), 2u);
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(SessionEndToEnd, SessionTheEngineEndedIsExplainedAndEveryWindowClosed) {
  LogInAsUser(apsbridge_test::kItemsUserPassword);
  feature_ = std::make_unique<ui::TDBFeature>(*client_, "JLYCNBCNY");
  mwclient::THClosedSessionExceptionHandler& handler =
      *mwclient::InstallClosedSessionExceptionHandler(*feature_, *client_, "nax.server.max_idle_time");
  // Ended on the engine's side only. The client is not told and still holds the session's number,
  // so it finds out with its next request, the Open below.
  ASSERT_TRUE(engine_->EndSession(client_->SessionID()));

  mwclient::TDravoDBkbmMW_DataSet items(client_.get());
  items.SetTableName("ITEMS");
  try {
    items.Open();
    FAIL() << "the request in the ended session went through";
  } catch (std::exception& e) {
    EXPECT_TRUE(mwclient::IsClosedSessionException(e)) << e.what();
    // Handing the exception to the application is what brings in the installed handler: it shows
    // the explanation, has the windows closed and logs the client out.
    ui::Application().HandleException(e);
  }
  // The whole list is compared, so the explanation must be the one message shown, without the text
  // of the original exception beside it.
  EXPECT_EQ(ui::Application().ShownExceptions(),
            std::vector<std::string>{
                core::Format(mwclient::SSessionClosedExplanation, {std::string(mwclient::SSessionClosedByRestart)})});
  EXPECT_EQ(ui::Application().ForceClosedWindows(), std::vector<std::string>{mwclient::SSessionClosedWindows});
  EXPECT_TRUE(handler.Closed());
  EXPECT_FALSE(client_->Connected()) << "logged out";
}

TEST_F(SessionEndToEnd, IdleLimitComesFromTheSettings) {
  auto settings = dataschema::GetTableSpecByName(*dataschema::BuiltinProgramDictionary().Schema, "SETTINGS");
  ASSERT_NE(settings, nullptr);
  // The SQL below needs the column names used in the database, while the dictionary knows the
  // fields by other names, so they are looked up.
  const std::string key = settings->FieldByName("КлючНастр")->NativeName();
  const std::string text = settings->FieldByName("ЗначТекст")->NativeName();
  struct Case {
    const char* value;
    std::uint32_t limit;
  };
  // A positive number that fits in 32 bits is taken as it is, in milliseconds. Zero, a negative
  // number, a text, 4294967296 (2^32) and a missing row all give 900000, which is 15 minutes.
  const Case cases[] = {{"1200000", 1200000}, {"0", 900000},          {"-5", 900000},
                        {"abc", 900000},      {"4294967296", 900000}, {nullptr, 900000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value ? k.value : "absent");
    // Deleted in each round, so that the row of the previous case is gone before the next is
    // inserted, and so that the last case really has none.
    apsbridge_test::ExecOn(dir_ + "/test.db", "DELETE FROM SETTINGS WHERE " + key + " = 'nax.server.max_idle_time'");
    if (k.value) {
      // A copy of a row nax_dbinit wrote, so every other column holds what the database expects.
      apsbridge_test::ExecOn(dir_ + "/test.db", "CREATE TEMP TABLE row AS SELECT * FROM SETTINGS WHERE " + key +
                                                    " = 'general.dbd.version'; UPDATE row SET " + key +
                                                    " = 'nax.server.max_idle_time', " + text + " = '" + k.value +
                                                    "'; INSERT INTO SETTINGS SELECT * FROM row;");
    }
    LogInAsUser(apsbridge_test::kItemsUserPassword);
    // Local to the round, so each case installs its own handler after the row has been changed and
    // the log-in made.
    ui::TDBFeature feature(*client_, "JLYCNBCNY");
    auto* handler = mwclient::InstallClosedSessionExceptionHandler(feature, *client_, "nax.server.max_idle_time");
    EXPECT_EQ(handler->IdleLimitMs(), k.limit);
  }
}

}  // namespace

// The same handlers over the websocket to nax_appserver on loopback, driven through its
// control input.
class SessionOverWebSocket : public SessionEndToEnd {
 protected:
  void SetUp() override {
    ASSERT_TRUE(suiteError_.empty()) << suiteError_;
    stmtree::Initialize();
    apsbridge::Initialize();
    // Calls the common fixture directly and passes over SessionEndToEnd::SetUp, which would
    // register the in-process engine. Here engine_ stays null and the client has to reach the
    // server program.
    mwclient_test::SessionFixture::SetUp();
    std::filesystem::copy_file(db_, dir_ + "/test.db", std::filesystem::copy_options::overwrite_existing);
    // The same dictionary the in-process engine is given, written out because the program takes a
    // path. It has to be there before the process starts.
    std::ofstream(dir_ + "/dictionary.json") << apsbridge_test::TestDictionaryText();
    appServer_ = std::make_unique<program_test::TServerProcess>(
        std::vector<std::string>{"--db", dir_ + "/test.db", "--dict", dir_ + "/dictionary.json", "--control"});
    // The port is known only once the server has printed it as its first line. An empty line means
    // it did not come up, and its error output is then shown as the reason.
    const std::string port = appServer_->ReadLine();
    ASSERT_FALSE(port.empty()) << appServer_->Stderr();
    std::filesystem::create_directories(dir_ + "/conf");
    // Tells the client where to find the server, so it must be written before the connection is
    // made from this folder. The temporary stream closes at the end of the statement, which leaves
    // the file complete.
    std::ofstream(dir_ + "/conf/service.properties") << "remote.service.url = ws://127.0.0.1:" << port << "/ws\n";
    apsbridge::SetEmbeddedConfigFolder(dir_);
    client_ = mwclient::TEmbeddedJavaDBServer::CreateConnection(dir_, dir_, dir_, "nax-kbmmw-service.jar");
    client_->set_Param("Schema", "NAX");
    authorization_ = std::make_unique<mwclient::TkbmMWAuthorization>(*client_);
    LogInAsUser(apsbridge_test::kItemsUserPassword);
  }
  void TearDown() override {
    feature_.reset();
    authorization_.reset();
    // The client goes before the server process, so that it still has a peer while it closes. The
    // conf folder is removed afterwards because the tests of the suite share dir_.
    client_.reset();
    appServer_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_ + "/conf", ec);
    apsbridge::SetEmbeddedConfigFolder("");
    mwclient_test::SessionFixture::TearDown();
    apsbridge::Finalize();
    stmtree::Finalize();
  }
  std::unique_ptr<program_test::TServerProcess> appServer_;
};

TEST_F(SessionOverWebSocket, NotifyToUserPushRaisesTheEventOnceAtTheNextPoll) {
  feature_ = std::make_unique<ui::TDBFeature>(*client_, mwclient::kFeatureServerNotifications);
  mwclient::InstallServerNotifications_ClientHandler(*feature_, *client_);
  std::vector<std::string> names;
  // Keeps the names in order of arrival, so the test can check both which notification came and
  // how many times.
  core::TEventHandler record([&](core::TComEvent& e) {
    names.push_back(e.DataAs<mwclient::TEvent_Connection_ProcessServerNotification>()->Name);
  });
  core::InstallEventHandler(client_.get(), mwclient::evProcessServerNotification, record);

  IdleAfter(1000);
  EXPECT_TRUE(names.empty()) << "nothing pushed, nothing sent";
  appServer_->Control(R"({"cmd":"push","name":"NotifyToUser","values":["Сообщение"]})");
  // The push comes from another process and takes real time, so the loop really sleeps, 10 ms a
  // round for at most 300 rounds, about 3 seconds. It ends with the first event.
  for (int i = 0; i < 300 && names.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    IdleAfter(1000);
  }
  EXPECT_EQ(names, std::vector<std::string>{"NotifyToUser"});
  // Five more polls give a notification that was not used up the chance to appear again.
  for (int i = 0; i < 5; ++i) IdleAfter(1000);
  EXPECT_EQ(names.size(), 1u) << "once";
}

TEST_F(SessionOverWebSocket, SessionTheServerExpiredIsExplained) {
  feature_ = std::make_unique<ui::TDBFeature>(*client_, "JLYCNBCNY");
  mwclient::THClosedSessionExceptionHandler& handler =
      *mwclient::InstallClosedSessionExceptionHandler(*feature_, *client_, "nax.server.max_idle_time");
  appServer_->Control(R"({"cmd":"expire-session","session":")" + client_->SessionID() + R"("})");
  mwclient::TDravoDBkbmMW_DataSet items(client_.get());
  items.SetTableName("ITEMS");
  bool raised = false;
  // The control line and the request travel separately: wait for the expiry to land.
  for (int i = 0; i < 100 && !raised; ++i) {
    try {
      // Until the expiry lands, Open succeeds and the dataset has to be closed before it can be
      // tried again. With 100 rounds of 20 ms the test waits for 2 seconds or a little more.
      items.Open();
      items.Close();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } catch (std::exception& e) {
      // Ends the loop, so the application is handed one exception and the check for a single
      // message below holds.
      raised = true;
      EXPECT_TRUE(mwclient::IsClosedSessionException(e)) << e.what();
      ui::Application().HandleException(e);
    }
  }
  ASSERT_TRUE(raised);
  ASSERT_EQ(ui::Application().ShownExceptions().size(), 1u);
  // Just one sentence of the explanation is looked for; the reason given in it is not pinned down
  // here, unlike in the in-process test.
  EXPECT_NE(ui::Application().ShownExceptions()[0].find("Сейчас все окна будут закрыты."), std::string::npos)
      << ui::Application().ShownExceptions()[0];
  EXPECT_EQ(ui::Application().ForceClosedWindows(), std::vector<std::string>{mwclient::SSessionClosedWindows});
  EXPECT_TRUE(handler.Closed());
  EXPECT_FALSE(client_->Connected());
}
