// The client's session services against the engine, in process and over the websocket to
// nax_appserver, on databases nax_dbinit made from the bridge's test dictionary: the version
// check on the database's settings, the password change through the engine's procedure,
// and (over the websocket, where the server keeps it) the response wait time.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "appserver/server.h"
#include "appserverbridge/embeddedserver.h"
#include "inprocess_server.h"
#include "middleware/embeddedserver.h"
#include "appserverbridge/init.h"
#include "appserverbridge/javaserverhelper.h"
#include "core/log.h"
#include "dataschema/schematext.h"
#include "mwclient/changepasswordmenu.h"
#include "mwclient/connection.h"
#include "mwclient/embedded.h"
#include "mwclient/exceptions.h"
#include "mwclient/init.h"
#include "mwclient/javasrvsettings.h"
#include "mwclient/registrations.h"
#include "mwclient/versionchecker.h"
#include "server_process.h"
#include "sqlmodel/init.h"
#include "test_dictionary.h"
#include "ui/authorization.h"
#include "ui/dataset.h"
#include "ui/form.h"
#include "ui/scriptedinteraction.h"

namespace {

using core::Variant;
using ui::TPromptKind;
using ui::TScriptedAnswer;

// Logs real connections in to the engine over two routes and checks the session services built on
// them. The suite makes one template database; each test works on its own copy, which SetSetting
// and RemoveSetting change directly, past the client. LogIn starts the route's server on first
// use, creates the connection through the embedded-server entry point and connects it. Popups and
// forms are answered by the scripted port, whose expectations must be set before the call that
// opens them. TearDown takes the connection, the server and the global registrations down again.
enum class TServicesRoute { InProcess, WebSocket };

// Registration and removal of the factory must use the same name.
const char* const kServicesFactory = "services test dictionary";

using mwclient_test::TInProcessServer;

class ServicesEndToEnd : public ::testing::TestWithParam<TServicesRoute> {
 protected:
  // An exception is kept as text rather than let out here; SetUp then fails each test with the
  // cause.
  static void SetUpTestSuite() {
    // The static members are shared with the derived WaitTimeEndToEnd, whose suite runs this
    // function again, so an error of the earlier suite must not remain.
    suiteError_.clear();
    try {
      // mkdtemp overwrites the six X in place, so this has to be a writable array and not a
      // pointer to a literal.
      char pattern[] = "/tmp/nax_mwservices_XXXXXX";
      dir_ = mkdtemp(pattern);
      dictionary_ = dir_ + "/dictionary.json";
      template_ = dir_ + "/template.db";
      apsbridge_test::MakeItemsDatabase(NAX_DBINIT_PATH, dictionary_, template_);
    } catch (const std::exception& e) {
      suiteError_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    // With an error code, remove_all reports a failed removal there instead of throwing.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void SetUp() override {
    // TearDown finalizes these three in the reverse order.
    stmtree::Initialize();
    apsbridge::Initialize();
    mwclient::Initialize();
    port_ = std::make_shared<ui::TScriptedInteraction>();
    previousPort_ = ui::SetInteractionPort(port_);
    // The sink refers to this fixture, so TearDown must put the previous one back before the
    // fixture is destroyed. Lines may come from other threads, hence the lock.
    previousSink_ = core::SetLogSink([this](const std::string& line) {
      std::lock_guard lock(logMutex_);
      log_ += line + "\n";
    });
    // Checked only after the port and the sink are in place: TearDown runs even when SetUp fails,
    // and it uses both.
    ASSERT_TRUE(suiteError_.empty()) << "the suite's set-up failed: " << suiteError_;
    // Each test changes its own copy of the database.
    db_ = dir_ + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
    // The name of a parameterized test contains a slash, which would point into a folder that does
    // not exist: "Name/InProcess.db" becomes "Name_InProcess.db". The strict comparison spares the
    // slash at index dir_.size(), which separates folder and file.
    for (char& c : db_)
      if (c == '/' && &c > db_.data() + dir_.size()) c = '_';
    std::filesystem::copy_file(template_, db_, std::filesystem::copy_options::overwrite_existing);
  }
  void TearDown() override {
    // The connection goes first, while the server it talks to is still there.
    connection_.reset();
    appServer_.reset();
    mw::UnregisterEmbeddedServerFactory(kServicesFactory);
    apsbridge::SetEmbeddedConfigFolder("");
    core::SetLogSink(previousSink_);
    EXPECT_EQ(port_->Problems(), "");
    ui::SetInteractionPort(previousPort_);
    mwclient::Finalize();
    apsbridge::Finalize();
    stmtree::Finalize();
    std::error_code ec;
    // Both routes share dir_, so a leftover configuration would still be there, with the address
    // of a stopped server, for the next in-process test.
    std::filesystem::remove_all(dir_ + "/conf", ec);
    std::filesystem::remove(db_, ec);
  }

  void StartServer() {
    if (GetParam() == TServicesRoute::WebSocket) {
      appServer_ =
          std::make_unique<program_test::TServerProcess>(std::vector<std::string>{"--db", db_, "--dict", dictionary_});
      // The process reports its port as its first line of output; an empty line means it did not
      // come up, and its error output then explains why.
      const std::string port = appServer_->ReadLine();
      ASSERT_FALSE(port.empty()) << appServer_->Stderr();
      std::filesystem::create_directories(dir_ + "/conf");
      // The temporary stream is closed at the end of this statement, so the file is complete
      // before the folder is made known below.
      std::ofstream(dir_ + "/conf/service.properties") << "remote.service.url = ws://127.0.0.1:" << port << "/ws\n";
    } else {
      // The factory captures a copy of the path rather than the fixture, and builds a new engine
      // over that file whenever it is called.
      const std::string path = db_;
      mw::RegisterEmbeddedServerFactory(kServicesFactory, [path](const mw::TEmbeddedServerParams&) {
        appserver::TAppServerSettings settings;
        settings.Engine.DatabasePath = path;
        settings.Engine.ProgramDictionary = dataschema::LoadSchemaSpecFromText(apsbridge_test::TestDictionaryText());
        return std::unique_ptr<mw::IEmbeddedServer>(
            std::make_unique<TInProcessServer>(std::make_shared<appserver::TAppServer>(settings)));
      });
    }
    apsbridge::SetEmbeddedConfigFolder(dir_);
  }

  // A connection logged in with the password.
  mwclient::TDravoDBkbmMW_Connection& LogIn(const std::string& password = apsbridge_test::kItemsUserPassword) {
    if (!started_) StartServer();
    started_ = true;
    connection_ = mwclient::TEmbeddedJavaDBServer::CreateConnection(dir_, dir_, dir_, "nax-kbmmw-service.jar");
    connection_->set_Param("Schema", "NAX");
    connection_->GetAuthorization()->SetLoginAndPassword(apsbridge_test::kItemsUserLogin, password);
    connection_->Connect();
    return *connection_;
  }

  void SetSetting(const std::string& key, const std::string& value) {
    // Deleting first makes the call work whether or not the key exists, and leaves one row for it.
    apsbridge_test::ExecOn(db_, "DELETE FROM SETTINGS WHERE KLYUCHNASTR = '" + key + "'");
    apsbridge_test::ExecOn(db_,
                           "INSERT INTO SETTINGS(KLYUCHNASTR, ZNACHTEKST) VALUES ('" + key + "', '" + value + "')");
  }
  void RemoveSetting(const std::string& key) {
    apsbridge_test::ExecOn(db_, "DELETE FROM SETTINGS WHERE KLYUCHNASTR = '" + key + "'");
  }
  std::string Log() {
    std::lock_guard lock(logMutex_);
    return log_;
  }

  // Static because SetUpTestSuite fills them before a fixture object exists.
  static inline std::string dir_, dictionary_, template_, suiteError_;
  std::string db_;
  bool started_ = false;
  std::unique_ptr<program_test::TServerProcess> appServer_;
  std::unique_ptr<mwclient::TDravoDBkbmMW_Connection> connection_;
  std::shared_ptr<ui::TScriptedInteraction> port_;
  std::shared_ptr<ui::IInteractionPort> previousPort_;
  core::LogSink previousSink_;
  std::mutex logMutex_;
  std::string log_;
};

// ---- version check

const char* const kPeriodKey = "test.versioncheck.period";
const char* const kAutoCloseKey = "test.versioncheck.autoclose";
// The keys are the test's own choice: the version check receives the names of the settings as
// arguments.
const char* const kProgramKey = "test.program.minversion";

TEST_P(ServicesEndToEnd, TheVersionCheckFindsTheFirstMismatchAndThenKeepsClosing) {
  // The database's dictionary version is the one the engine checks at login: the
  // minimums are set around it.
  const std::string dbd =
      apsbridge_test::ScalarOn(db_, "SELECT ZNACHTEKST FROM SETTINGS WHERE KLYUCHNASTR = 'general.dbd.version'");
  // The minimums below are built from this value; an empty one would turn dbd + ".1" into ".1".
  ASSERT_FALSE(dbd.empty());
  SetSetting("general.directory.version", "2.0");
  SetSetting(kProgramKey, "5.2");
  SetSetting(kAutoCloseKey, "30");
  ui::TDBSession* session = LogIn().DBSession();
  ASSERT_NE(session, nullptr);
  const std::string serverVersion = connection_->GetServerVersion();
  ASSERT_FALSE(serverVersion.empty());

  struct Case {
    const char* name;
    std::string minDBD, minDirectory, minServer, programVersion;
    mwclient::TCheckVersionResult result;
  };
  // Adding a component makes a minimum newer than what is there: 2.0 does not meet 2.0.1, and
  // 5.1.9 does not meet 5.2. An empty minimum is not checked. The "dictionary older" row also
  // misses the directory and program minimums, and "directory older" and "server older" miss the
  // program one, so these rows fix which mismatch is reported first.
  const Case cases[] = {
      {"all met", dbd, "2.0", serverVersion, "5.2", mwclient::cvrOK},
      {"empty minimums", "", "", "", "6.0", mwclient::cvrOK},
      {"dictionary older", dbd + ".1", "9.9", "", "1.0", mwclient::cvrOldDBD},
      {"directory older", dbd, "2.0.1", "", "1.0", mwclient::cvrOldDBDir},
      {"server older", "", "", serverVersion + ".1", "1.0", mwclient::cvrOldAppServer},
      {"program older", "", "", "", "5.1.9", mwclient::cvrOldClient},
  };
  for (const Case& c : cases) {
    // Each checker is deleted at the end of its round; otherwise it would live on with the session
    // beside the next one.
    mwclient::TVersionChecker* checker = mwclient::PeriodicallyCheckVersionCompatible(
        *session, c.minDBD, c.minDirectory, c.minServer, {kProgramKey}, {c.programVersion}, kPeriodKey, kAutoCloseKey);
    EXPECT_EQ(checker->CheckVersion(), c.result) << c.name;
    EXPECT_EQ(checker->NeedShutDown(), c.result != mwclient::cvrOK) << c.name;
    if (c.result != mwclient::cvrOK) {
      EXPECT_EQ(checker->get_MessageText(), c.result == mwclient::cvrOldClient ? mwclient::SNewProgramVersionNeeded
                                                                               : mwclient::SNewDatabaseVersionNeeded)
          << c.name;
    }
    delete checker;
  }

  // Once closing, a check does not ask again: the countdown is not started anew.
  mwclient::TVersionChecker* checker = mwclient::PeriodicallyCheckVersionCompatible(
      *session, "", "2.1", "", {kProgramKey}, {"5.2"}, kPeriodKey, kAutoCloseKey);
  // CheckVersion has not been called on this checker yet: creating it already made the first
  // check, and 2.0 is below the required 2.1.
  ASSERT_TRUE(checker->NeedShutDown());
  // Now the minimum is met. CheckVersion returns the fresh result, but the decision to close and
  // its message stay.
  SetSetting("general.directory.version", "2.1");
  EXPECT_EQ(checker->CheckVersion(), mwclient::cvrOK);
  EXPECT_TRUE(checker->NeedShutDown());
  EXPECT_EQ(checker->get_MessageText(), mwclient::SNewDatabaseVersionNeeded);

  // The checker goes with its session.
  core::TSafeRef<mwclient::TVersionChecker> alive(checker);
  // The session destroys the checker here, so the raw pointer must not be used afterwards; the
  // safe reference turns false instead of dangling.
  connection_->Disconnect();
  EXPECT_FALSE(alive);
}

TEST_P(ServicesEndToEnd, BadCheckSettingsFallBackTo120AndAreReportedOnce) {
  const std::string period =
      "Заданы некорректные настройки интервала проверки корректности версии клиентской части. "
      "Будет использовано значение по умолчанию.";
  const std::string autoClose =
      "Заданы некорректные настройки времени, отведённого до автоматического закрытия "
      "программы. Будет использовано значение по умолчанию.";
  const std::string closing = "Обратитесь к региональному администратору.";
  struct Case {
    const char* periodValue;  // nullptr: absent
    const char* autoCloseValue;
    // The setting is in minutes and the checker holds milliseconds: "5" becomes 300000. Auto-close
    // stays in seconds.
    std::uint32_t periodMs, autoCloseSeconds;
    std::string popup;  // "" none
  };
  // 4294967295 is the largest value accepted and 4294967296 already counts as bad, as do zero, a
  // negative number, a fraction, letters and blanks. Each setting falls back on its own: "0" with
  // "45" gives the default period but keeps the 45 seconds. An absent setting takes the default
  // without a popup.
  const Case cases[] = {
      {nullptr, nullptr, 120 * 60000, 120, ""},
      {"5", "45", 5 * 60000, 45, ""},
      {"4294967295", "4294967295", 4294967295u, 4294967295u, ""},  // the period held at the largest value
      {"abc", nullptr, 120 * 60000, 120, period + "\r" + closing},
      {"0", "45", 120 * 60000, 45, period + "\r" + closing},
      {"5", "-1", 5 * 60000, 120, autoClose + "\r" + closing},
      {"4294967296", "1.5", 120 * 60000, 120, period + "\r" + autoClose + "\r" + closing},
      {"", " ", 120 * 60000, 120, period + "\r" + autoClose + "\r" + closing},
  };
  ui::TDBSession* session = LogIn().DBSession();
  for (const Case& c : cases) {
    const std::string name = std::string(c.periodValue ? c.periodValue : "(absent)") + " / " +
                             (c.autoCloseValue ? c.autoCloseValue : "(absent)");
    c.periodValue ? SetSetting(kPeriodKey, c.periodValue) : RemoveSetting(kPeriodKey);
    c.autoCloseValue ? SetSetting(kAutoCloseKey, c.autoCloseValue) : RemoveSetting(kAutoCloseKey);
    // Popups of earlier rounds would otherwise be counted in this one.
    port_->ClearJournal();
    // The popup appears while the checker is being created, so it has to be expected beforehand.
    if (!c.popup.empty()) port_->Expect(TPromptKind::Popup, c.popup);
    // Owned by the loop, so each checker is gone before the next is made and while the session
    // still lives; a disconnect would destroy it as well.
    std::unique_ptr<mwclient::TVersionChecker> checker(
        mwclient::PeriodicallyCheckVersionCompatible(*session, "", "", "", {}, {}, kPeriodKey, kAutoCloseKey));
    EXPECT_EQ(checker->PeriodMs(), c.periodMs) << name;
    EXPECT_EQ(checker->AutoCloseSeconds(), c.autoCloseSeconds) << name;
    EXPECT_EQ(checker->Id(), "4RNJJQ3OG");
    const auto popups = port_->Shown(TPromptKind::Popup);
    // Two bad settings still make one popup, with their texts joined by a carriage return.
    ASSERT_EQ(popups.size(), c.popup.empty() ? 0u : 1u) << name;
    if (!c.popup.empty()) {
      EXPECT_EQ(popups[0].Caption, "Некорректные настройки проверки версии");
      EXPECT_EQ(popups[0].Position, 0);     // pop-up kind
      EXPECT_EQ(popups[0].Maximum, 10000);  // milliseconds shown
    }
    EXPECT_EQ(port_->Problems(), "") << name;
  }
}

// ---- password change

TEST_P(ServicesEndToEnd, ThePasswordActionChangesThePasswordInTheEngineWithoutWritingIt) {
  const std::string oldPassword = apsbridge_test::kItemsUserPassword;
  const std::string newPassword = "Новый-Пароль-7431";
  mwclient::TChangePasswordMenu menu;
  LogIn();
  // The test sends the login event itself; through it the menu learns which connection the action
  // is to work on.
  ui::TAuthorizationEventData in{connection_.get(), nullptr};
  core::SendEvent(nullptr, ui::evAfterLogIn, &in);
  ASSERT_TRUE(menu.UpdateAction("ChangePassword"));

  // A wrong current password: refused, and neither password is in the text or the log.
  port_->Expect(TPromptKind::PasswordChange, "Смена пароля",
                TScriptedAnswer::Credentials(apsbridge_test::kItemsUserLogin, "не-тот-пароль", newPassword));
  // Kept outside the try block, because the same text is searched three times: for the reason, and
  // for each of the two passwords that must not appear.
  std::string refusal;
  try {
    menu.ExecuteAction("ChangePassword");
    ADD_FAILURE() << "a wrong current password was taken";
  } catch (const std::exception& e) {
    refusal = e.what();
  }
  EXPECT_NE(refusal.find("Текущий пароль указан неверно."), std::string::npos) << refusal;
  EXPECT_EQ(refusal.find(newPassword), std::string::npos) << refusal;
  EXPECT_EQ(refusal.find("не-тот-пароль"), std::string::npos) << refusal;

  port_->Expect(TPromptKind::PasswordChange, "Смена пароля",
                TScriptedAnswer::Credentials(apsbridge_test::kItemsUserLogin, oldPassword, newPassword));
  EXPECT_TRUE(menu.ExecuteAction("ChangePassword"));
  // The connection's own parameter follows the change, so it no longer holds the old password.
  EXPECT_EQ(connection_->get_Param("Dravo.Password"), newPassword);
  // Read once after both attempts, so one copy covers the refused change as well as the accepted
  // one.
  const std::string log = Log();
  EXPECT_EQ(log.find(newPassword), std::string::npos) << log;
  EXPECT_EQ(log.find("не-тот-пароль"), std::string::npos) << log;
  // Only the websocket route has a server process. The braces keep the macro's own if and else
  // apart from this if.
  if (appServer_) { EXPECT_EQ(appServer_->Stderr().find(newPassword), std::string::npos); }

  // The engine took it: the new password logs in, the old one no longer does.
  connection_->Disconnect();
  // The menu still has the connection from the event, but offers the action only while it is
  // connected.
  EXPECT_FALSE(menu.UpdateAction("ChangePassword"));
  // Both logins go to the server already running, so the refusal shows that the engine itself
  // holds the new password.
  EXPECT_THROW(LogIn(oldPassword), mwclient::EkbmMWAuthError);
  EXPECT_TRUE(LogIn(newPassword).Connected());
}

// The returned names become part of the test names, and through SetUp part of the database file
// names.
INSTANTIATE_TEST_SUITE_P(Routes, ServicesEndToEnd, ::testing::Values(TServicesRoute::InProcess, TServicesRoute::WebSocket),
                         [](const auto& info) { return info.param == TServicesRoute::InProcess ? "InProcess" : "WebSocket"; });

// ---- the response wait time: kept by the websocket container, in its configuration file

class WaitTimeEndToEnd : public ServicesEndToEnd {};

// Says only that there are editable parameters, as the page event needs a storage to ask.
class TStorageForPage : public mwclient::IProgramParametersStorage {
 public:
  bool HasEditableParams() const override { return true; }
};

TEST_P(WaitTimeEndToEnd, TheWaitTimeIsReadAndWrittenThroughTheParametersForm) {
  LogIn();
  // The value before the change, compared later with what the form displays.
  const std::int32_t before = mwclient::ReadJavaSrvWaitTimeout(*connection_);
  EXPECT_GT(before, 0);
  // The same page data serves all three events, so Result must be set anew by each of them.
  TStorageForPage storage;
  mwclient::TProgramParametersEventData page{connection_.get(), &storage, false};

  // The function runs inside SendEvent while the form is open, and mrOk closes the form after it.
  // That is why it may use before by reference.
  port_->Expect(TPromptKind::ModalForm, "Параметры программы", TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm& form) {
                  ui::TDataSet& ds = *form.FindComponentAs<ui::TDataSetComponent>("kbmMWParamDS")->DataSet();
                  EXPECT_EQ(ds.FieldByName("ВрОжОтвСрв").AsInteger(), before);
                  ds.Edit();
                  // The edit is not posted here, so the form's OK has to take over a record still
                  // being edited.
                  ds.FieldByName("ВрОжОтвСрв").set_Value(Variant(45000));
                }));
  core::SendEvent(nullptr, mwclient::evProgramParametersPage, &page);
  EXPECT_TRUE(page.Result);
  // Read back from the server, once as a number and below as the stored text, so the check does
  // not depend on what the form kept.
  EXPECT_EQ(mwclient::ReadJavaSrvWaitTimeout(*connection_), 45000);
  std::string text;
  mwclient::ReadJavaSrvSetting(*connection_, "http.readTimeout", text);
  EXPECT_EQ(text, "45000");

  // Closed without OK: nothing written.
  port_->Expect(TPromptKind::ModalForm, "Параметры программы", TScriptedAnswer::Form(ui::mrCancel, [](ui::TForm& form) {
                  ui::TDataSet& ds = *form.FindComponentAs<ui::TDataSetComponent>("kbmMWParamDS")->DataSet();
                  ds.Edit();
                  ds.FieldByName("ВрОжОтвСрв").set_Value(Variant(1000));
                }));
  core::SendEvent(nullptr, mwclient::evProgramParametersPage, &page);
  // Result was true after the first round, so this also shows that a cancelled form resets it.
  EXPECT_FALSE(page.Result);
  EXPECT_EQ(mwclient::ReadJavaSrvWaitTimeout(*connection_), 45000);

  // A cleared field writes "-1".
  port_->Expect(TPromptKind::ModalForm, "Параметры программы", TScriptedAnswer::Form(ui::mrOk, [](ui::TForm& form) {
                  ui::TDataSet& ds = *form.FindComponentAs<ui::TDataSetComponent>("kbmMWParamDS")->DataSet();
                  ds.Edit();
                  // Clearing leaves the field without a value, which is different from entering 0.
                  ds.FieldByName("ВрОжОтвСрв").Clear();
                }));
  core::SendEvent(nullptr, mwclient::evProgramParametersPage, &page);
  EXPECT_TRUE(page.Result);
  mwclient::ReadJavaSrvSetting(*connection_, "http.readTimeout", text);
  EXPECT_EQ(text, "-1");
}

// Only the websocket route runs these tests, since only its server keeps the wait time.
INSTANTIATE_TEST_SUITE_P(Websocket, WaitTimeEndToEnd, ::testing::Values(TServicesRoute::WebSocket),
                         [](const auto&) { return std::string("WebSocket"); });

}  // namespace
