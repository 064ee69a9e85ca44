// What the framework offers a connection's session services: the application's
// exception reporting and recorded shutdowns, the idle blocker for asynchronous
// requests, the authorization, the open-transaction detector, version comparison, menu
// modules, the table browser's announcement, sleep detection and configuration forms.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/events.h"
#include "core/idle.h"
#include "memorydataset.h"
#include "test_main_env.h"
#include "testconnection.h"
#include "ui/application.h"
#include "ui/configrecord.h"
#include "ui/form.h"
#include "ui/idleblocker.h"
#include "ui/init.h"
#include "ui/menumodule.h"
#include "ui/passwordchange.h"
#include "ui/scriptedinteraction.h"
#include "ui/sleepdetector.h"
#include "ui/tablebrowser.h"
#include "ui/transactiondetector.h"
#include "ui/versions.h"

using namespace ui;
using namespace ui_test;

namespace {

// A scripted port and a fixed clock for each test; the application's records cleared.
class Session : public ::testing::Test {
 protected:
  // The port and the clock are process-wide, so the previous ones are kept for TearDown to put
  // back. The time of 10:00 set here is the start from which the tests below advance.
  void SetUp() override {
    port_ = std::make_shared<TScriptedInteraction>();
    previousPort_ = SetInteractionPort(port_);
    clock_ = std::make_shared<core::FixedClock>(core::EncodeDateTime({2026, 3, 5, 10, 0, 0, 0}), 180, "MSK");
    previousClock_ = core::SetClock(clock_);
    Application().Reset();
  }
  // The port's problems are checked first, so a test whose body passed can still fail here. The
  // records are reset again so that nothing carries over to the next test.
  void TearDown() override {
    EXPECT_EQ(port_->Problems(), "");
    core::SetClock(previousClock_);
    SetInteractionPort(previousPort_);
    Application().Reset();
  }
  std::shared_ptr<TScriptedInteraction> port_;
  std::shared_ptr<IInteractionPort> previousPort_;
  std::shared_ptr<core::FixedClock> clock_;
  std::shared_ptr<core::IClock> previousClock_;
};

// Installs an application-event handler for the test's length.
struct TAppHandler {
  std::string id;
  core::TEventHandler handler;
  TAppHandler(std::string eventId, core::TEventFunction fn) : id(std::move(eventId)), handler(std::move(fn)) {
    core::InstallAppEventHandler(id, handler);
  }
  // Removal needs the same id and handler that were installed. The tests declare the object after
  // the locals its lambda captures, so it is destroyed first and the lambda never outlives them.
  ~TAppHandler() { core::RemoveAppEventHandler(id, handler); }
};

// ---- application --------------------------------------------------------------------

TEST_F(Session, ReportedExceptionsGoFirstToTheApplicationEvent) {
  std::vector<std::string> seen;
  TAppHandler handler(evApplicationException, [&](core::TComEvent& e) {
    auto* error = e.DataAs<std::exception>();
    seen.push_back(error->what());
    if (std::string(error->what()) == "сессия закрыта") e.Handled = true;
    // The text of a plain std::exception cannot be replaced, hence the cast to the type that has
    // SetMessage. EError passes the cast, so "разрыв" gets a new text, while the runtime_error
    // "сбой" is shown as it is.
    if (auto* w = dynamic_cast<core::EWException*>(error); w && std::string(w->what()) == "разрыв")
      w->SetMessage("Соединение с сервером было разорвано.");
  });
  core::EError closed("сессия закрыта"), lost("разрыв");
  std::runtime_error plain("сбой");
  Application().HandleException(closed);
  Application().HandleException(lost);
  // HandleCurrentException takes no argument, so the exception has to be in flight inside a catch
  // block when it is called.
  try {
    throw plain;
  } catch (...) {
    Application().HandleCurrentException();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"сессия закрыта", "разрыв", "сбой"}));
  // The handled one is not shown; the rewritten one is shown with its new text.
  EXPECT_EQ(Application().ShownExceptions(),
            (std::vector<std::string>{"Соединение с сервером было разорвано.", "сбой"}));
  // Three exceptions were reported and one was handled, so the port must have shown two, in the
  // order they were reported.
  const auto errors = port_->Shown(TPromptKind::Error);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].Text, "Соединение с сервером было разорвано.");
}

TEST_F(Session, ForcedCloseAndShutdownAreRecorded) {
  TTestConnection connection;
  Application().AppForceCloseWindows("Сеанс работы был прекращён.");
  // Closing the windows records its text but leaves the application running; termination follows
  // from ForceAppShutdown, which also records the address of the connection.
  EXPECT_FALSE(Application().Terminated());
  Application().ForceAppShutdown(&connection);
  EXPECT_TRUE(Application().Terminated());
  EXPECT_EQ(Application().ForceClosedWindows(), std::vector<std::string>{"Сеанс работы был прекращён."});
  ASSERT_EQ(Application().ShutdownConnections().size(), 1u);
  EXPECT_EQ(Application().ShutdownConnections()[0], &connection);
}

// ---- idle blocker -------------------------------------------------------------------

TEST_F(Session, BlockedIdleClientWaitsForTheAsyncRequestAndKeepsItsPeriod) {
  int runs = 0, free = 0;
  // Held by pointer so that the test can destroy the connection while the client is still marked.
  auto connection = std::make_unique<TTestConnection>();
  core::tIdleClient blocked([&] { ++runs; });
  // Limits the client to one run per 1000 ms of the fixed clock. The second client has no such
  // limit and runs at the first pump.
  new core::thIdleClient_TimeOut(&blocked, 1000);
  core::tIdleClient unmarked([&] { ++free; });
  BlockWhileAsyncRequest(blocked, *connection);

  connection->PerformingAsyncRequestIsStarted();
  clock_->Advance(5000);
  core::IdlePump();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(free, 1);  // only marked clients are held
  connection->PerformingAsyncRequestIsFinished();
  core::IdlePump();  // the period passed while blocked: runs at once
  EXPECT_EQ(runs, 1);

  connection->PerformingAsyncRequestIsStarted();
  // The request started above is still running, so the second run shows that removing the mark is
  // enough to release the client once its period has passed.
  UnblockIdleClient(blocked);
  clock_->Advance(1000);
  core::IdlePump();
  EXPECT_EQ(runs, 2);

  // The client is marked again while the request is still unfinished. Destroying the connection is
  // what releases it, and after another 1000 ms the third run follows.
  BlockWhileAsyncRequest(blocked, *connection);
  connection.reset();  // a connection that is gone holds nothing
  clock_->Advance(1000);
  core::IdlePump();
  EXPECT_EQ(runs, 3);
}

// ---- authorization ------------------------------------------------------------------

// A connection whose physical login checks the password and counts the logins.
class TLoginConnection : public TTestConnection {
 public:
  std::string Password = "верный";
  int Logins = 0;

 protected:
  void PhysConnection_Connect() override {
    // Counted before the password is checked, so refused logins count too. A refusal throws before
    // the base class connects, which leaves the connection closed.
    ++Logins;
    if (get_Param("Dravo.Password") != Password) throw EConnectionError("Неверный логин или пароль");
    TTestConnection::PhysConnection_Connect();
  }
};

// Holds the codes 0101 and 0102; the test uses 0103 as a person with a right password and no row
// here.
std::unique_ptr<TMemoryTestDataSet> Users(TDravoConnection& connection) {
  return std::make_unique<TMemoryTestDataSet>(
      &connection, TFieldInfoList{TextField(kUserCodeField, "CODE"), TextField("Имя")},
      std::vector<std::vector<core::Variant>>{{core::Variant("0101"), core::Variant("Иванов")},
                                              {core::Variant("0102"), core::Variant("Петров")}});
}

TEST_F(Session, LogInRunsTheConnectionsLoginOnEveryPathAndFindsTheUser) {
  TLoginConnection connection;
  auto users = Users(connection);
  std::vector<TDravoConnection*> in, out;
  TAppHandler onIn(evAfterLogIn,
                   [&](core::TComEvent& e) { in.push_back(e.DataAs<TAuthorizationEventData>()->Connection); });
  TAppHandler onOut(evAfterLogOut,
                    [&](core::TComEvent& e) { out.push_back(e.DataAs<TAuthorizationEventData>()->Connection); });
  TCommonAuthorization& auth = *connection.GetAuthorization();
  auth.SetUsersDataSet(users.get());

  auth.LogIn("0102", "верный");
  EXPECT_EQ(connection.Logins, 1);
  EXPECT_TRUE(connection.Connected());
  EXPECT_TRUE(auth.LoggedIn());
  EXPECT_EQ(auth.UserCode(), "0102");
  // The dataset is left on the row of the user who logged in, so other fields can be read from it
  // directly.
  EXPECT_EQ(users->FieldByName("Имя").AsString(), "Петров");
  EXPECT_EQ(in, std::vector<TDravoConnection*>{&connection});

  // Logging in again on the connected connection with another password runs the
  // connection's login again (and its refusal reaches the caller).
  EXPECT_THROW(auth.LogIn("0102", "неверный"), EConnectionError);
  // The count goes from 1 to 2, so an open connection is not reused for a different password. The
  // refusal also clears the login state and the user code.
  EXPECT_EQ(connection.Logins, 2);
  EXPECT_FALSE(connection.Connected());
  EXPECT_FALSE(auth.LoggedIn());
  EXPECT_EQ(auth.UserCode(), "");

  // A person absent from the users dataset: refused, disconnected.
  EXPECT_THROW(auth.LogIn("0103", "верный"), EConnectionError);
  // The password was right, so the refusal comes from the users dataset, after which the
  // connection is closed again. The login event is not raised: the list still holds the one entry
  // from the first login.
  EXPECT_FALSE(connection.Connected());
  EXPECT_EQ(in.size(), 1u);

  // A connection kind that connected with the same texts first is not logged in twice.
  auth.SetLoginAndPassword("0101", "верный");
  connection.Connect();
  // Taken after the explicit Connect, so the check is that LogIn adds no physical login, whatever
  // the earlier steps counted.
  const int logins = connection.Logins;
  auth.LogIn("0101", "верный");
  EXPECT_EQ(connection.Logins, logins);
  EXPECT_EQ(auth.UserCode(), "0101");

  auth.LogOut();
  EXPECT_FALSE(connection.Connected());
  EXPECT_FALSE(auth.LoggedIn());
  // A single entry also shows that the two refused logins above, which ended disconnected, raised
  // no logout event.
  EXPECT_EQ(out, std::vector<TDravoConnection*>{&connection});
  auth.LogOut();  // nobody logged in: no second event
  EXPECT_EQ(out.size(), 1u);
}

TEST_F(Session, AskUserPasswordUsesTheLoginDialog) {
  TTestConnection connection;
  SetLocalSetting("UserLogin", "0101");
  port_->Expect(TPromptKind::Login, "Ввод пароля", TScriptedAnswer::Credentials("0101", "п"));
  // Both start with a text the dialog does not return, so the checks below prove that its answer
  // replaced them.
  std::string login = "старый", password = "старый";
  ASSERT_TRUE(connection.GetAuthorization()->AskUserPassword(login, password));
  EXPECT_EQ(login, "0101");
  EXPECT_EQ(password, "п");
  EXPECT_TRUE(OldAuthorization(0));
  SetOldAuthorization(false);
  EXPECT_FALSE(OldAuthorization(0));
  // Puts back the value found at the start, because the flag is set through a free function and
  // would carry over into later tests.
  SetOldAuthorization(true);
}

// ---- open-transaction detector ------------------------------------------------------

class TSessionDetector : public TActiveTransactionDetector {
 public:
  using TActiveTransactionDetector::TActiveTransactionDetector;
  std::string GetSessionID() override { return "S-1"; }
};

TEST_F(Session, TransactionDetectorAnswersTheSessionOfAnOpenTransaction) {
  auto connection = std::make_unique<TTestConnection>();
  connection->Connect();
  // Created with new and never deleted here: its life ends with the connection, and the safe
  // reference then turns empty.
  core::TSafeRef<TSessionDetector> detector(new TSessionDetector(*connection));
  // GetSessionID would return "S-1" at any time, so the empty answer shows that the transaction
  // state is checked first.
  EXPECT_EQ(detector->ActiveTransactionSessionID(), "");
  connection->BeginTransaction();
  EXPECT_TRUE(detector->HasActiveTransaction());
  EXPECT_EQ(detector->ActiveTransactionSessionID(), "S-1");
  connection->RollbackTransaction();
  connection.reset();
  EXPECT_FALSE(detector);  // freed with its connection
}

// ---- versions -----------------------------------------------------------------------

TEST(Versions, CompareDottedNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Parts compare as numbers, so 1.2 is below 1.10 because 2 is less than 10, and 01 equals 1. A
  // missing part counts as zero, and an empty or blank version compares equal to anything given
  // here. With equal numbers a letter suffix decides, and no suffix comes before one. The last
  // pair has 20-digit parts, above the 64-bit maximum of about 1.8e19, so they do not fit an
  // integer type of that size.
  const Case cases[] = {
      {"1.2.3", "1.2.3", 0},
      {"1.2", "1.10", -1},
      {"1.10", "1.9", 1},
      {"2", "1.99.99", 1},
      {"1.2", "1.2.0", 0},
      {"1.2", "1.2.1", -1},
      {"01.2", "1.2", 0},
      {"", "5.0", 0},
      {"5.0", "", 0},
      {"  ", "1", 0},
      {"1.2b", "1.2a", 1},
      {"1.2", "1.2a", -1},
      {"99999999999999999999.1", "99999999999999999998.9", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " ? " + c.b);
    EXPECT_EQ(CompareVersions(c.a, c.b), c.expected);
  }
}

TEST(Versions, ListIsFalseWhenAnyEntryComparesAsAsked) {
  const TVersionList program{{"client.min", "3.2.0"}, {"java.min", "0.0.1"}};
  // The last argument is the result that makes the list fail; -1 means the program is older than
  // the minimum. Here 3.2.0 against 3.1 gives 1 and the empty minimum gives 0, so the list passes.
  // Below, 0.0.1 against 0.1 gives -1 and fails it, and with 0 asked an equal version fails it.
  EXPECT_TRUE(CompareVersionList(program, {{"client.min", "3.1"}, {"java.min", ""}}, -1));
  EXPECT_TRUE(CompareVersionList(program, {}, -1));  // no minimum set
  EXPECT_FALSE(CompareVersionList(program, {{"client.min", "3.1"}, {"java.min", "0.1"}}, -1));
  EXPECT_FALSE(CompareVersionList(program, {{"client.min", "3.2.0"}}, 0));
}

// ---- menu module --------------------------------------------------------------------

class TTestMenu : public TMenuDataModule {
 public:
  TTestMenu() { AddAction("Do", "Сделать", 16458); }
  std::string GetClassId() const override { return "{TEST}"; }
  // Names are enclosed in carriage returns on both sides; the parsed list must hold "Do" alone,
  // without empty entries from the outer separators.
  std::string GetKnownActions() const override { return "\rDo\r"; }
  bool enabled = false;
  int runs = 0;

 protected:
  bool DoActionUpdate(const std::string& name) override { return name == "Do" ? enabled : false; }
  bool DoActionExecute(const std::string& name) override {
    if (name != "Do") return false;
    ++runs;
    return true;
  }
};

TEST(MenuModule, ExecuteRerunsTheUpdateCheck) {
  TTestMenu menu;
  EXPECT_EQ(menu.KnownActionNames(), std::vector<std::string>{"Do"});
  ASSERT_NE(menu.FindAction("Do"), nullptr);
  EXPECT_EQ(menu.FindAction("Do")->Name, "Action_Do");
  // The refusal comes before DoActionExecute, which is why the run count stays at 0.
  EXPECT_FALSE(menu.ExecuteAction("Do"));
  EXPECT_EQ(menu.runs, 0);
  // The flag changes without a call to UpdateAction, so the next execution can succeed only if it
  // runs the check again by itself. It also stores the result in the action's Enabled.
  menu.enabled = true;
  EXPECT_TRUE(menu.ExecuteAction("Do"));
  EXPECT_TRUE(menu.FindAction("Do")->Enabled);
  EXPECT_EQ(menu.runs, 1);
  menu.enabled = false;
  EXPECT_FALSE(menu.UpdateAction("Do"));
  EXPECT_FALSE(menu.FindAction("Do")->Enabled);
  EXPECT_EQ(MessageOf<EMenuError>([&] { menu.ExecuteAction("Другое"); }),
            "Модуль меню {TEST} не знает действия Другое");
}

// ---- table browser ------------------------------------------------------------------

TEST_F(Session, TableBrowserIsAnnouncedAndShowsHintsOverItsGrid) {
  TTestConnection connection;
  connection.Connect();
  std::vector<TTableBrowser*> announced;
  TAppHandler handler(evTableBrowserCreated,
                      [&](core::TComEvent& e) { announced.push_back(&e.DataAs<TTableBrowserPlugInHost>()->Browser()); });
  auto grid = std::make_unique<TBrowserGrid>("Grid");
  grid->CodeViewField = "Код";
  // The browser takes over both the dataset and the grid; grid is empty from here on, so the test
  // reaches it through the browser.
  TTableBrowser browser(OpenTable(connection, "PERSONS"), std::move(grid));
  // The constructor announces nothing, since exactly one entry is expected after this call.
  // Handlers therefore receive a finished browser with its dataset and grid in place.
  browser.Announce();
  ASSERT_EQ(announced, std::vector<TTableBrowser*>{&browser});
  EXPECT_EQ(announced[0]->DataSet()->GetTableName(), "PERSONS");
  EXPECT_EQ(announced[0]->Grid()->CodeViewField, "Код");
  browser.Grid()->ShowHint("Курсор был закрыт", 0, true, 300);
  const auto hints = port_->Shown(TPromptKind::Hint);
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(hints[0].Caption, "Grid");
  EXPECT_EQ(hints[0].Text, "Курсор был закрыт");
  EXPECT_EQ(hints[0].Maximum, 300);
}

// ---- sleep and resume ---------------------------------------------------------------

class TFakeSleepSource : public ISleepSource {
 public:
  std::uint64_t suspended = 500;
  std::uint64_t SuspendedMs() override { return suspended; }
};

TEST_F(Session, SleepIsReportedWhenTheSuspendedTimeGrowsBetweenIdleCalls) {
  auto source = std::make_shared<TFakeSleepSource>();
  std::vector<TSleepInfo> seen;
  TSleepResumeDetector detector(source, [&](const TSleepInfo& info) { seen.push_back(info); });
  core::IdlePump();
  EXPECT_TRUE(seen.empty());
  // These 999 ms must not be carried forward. The sleep below is expected to be exactly 7200000 ms
  // and not 7200999, so the detector takes a new base at each idle call even when it reports
  // nothing.
  source->suspended += 999;  // drift below a second
  core::IdlePump();
  EXPECT_TRUE(seen.empty());

  // Two hours asleep: the tick did not move, the wall clock did.
  clock_->SetLocalNow(core::EncodeDateTime({2026, 3, 5, 12, 0, 0, 0}));
  // A tick 255 below the 32-bit maximum; it would turn negative if it went through a signed 32-bit
  // value.
  clock_->SetTick(0xFFFFFF00ull);
  source->suspended += 2 * 3600 * 1000;
  core::IdlePump();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].SleptMs, 2u * 3600 * 1000);
  EXPECT_EQ(seen[0].ResumeTick, 0xFFFFFF00u);
  // 10:00 is the resume time of 12:00 less the 7200000 ms asleep, and also the wall time at the
  // previous idle call.
  EXPECT_EQ(core::FormatStorageDateTime(seen[0].SleptAt), "2026-03-05 10:00:00");
  EXPECT_EQ(core::FormatStorageDateTime(seen[0].ResumedAt), "2026-03-05 12:00:00");
  core::IdlePump();
  EXPECT_EQ(seen.size(), 1u);  // reported once
}

TEST(SleepSource, BootTimeSourceNeverGoesBack) {
  TBootTimeSleepSource source;
  const std::uint64_t first = source.SuspendedMs();
  // The added 1 allows for a drop of one millisecond: a first reading of 500 followed by 499 still
  // passes.
  EXPECT_GE(source.SuspendedMs() + 1, first);  // the two clocks are read a moment apart
}

// ---- configuration form -------------------------------------------------------------

// A record as a connection kind makes it: fills the dataset, saves on OK.
class TTestConfigRecord : public TEnterConfigRecord {
 public:
  TTestConfigRecord(TDravoConnection& connection, TForm& form, std::vector<core::Variant>& saved)
      : TEnterConfigRecord(connection, form), saved_(saved) {
    auto* data = form.FindComponentAs<TDataSetComponent>("kbmMWParamDS");
    // Stops at once when the form lacks the component or its dataset, so ds_ is never null in the
    // code after it.
    core::Contract(data && data->DataSet(), "нет kbmMWParamDS");
    ds_ = data->DataSet();
    // The form edits a current row, so one is added and posted with the starting value of 30000
    // before the form is shown.
    ds_->Append();
    ds_->FieldByName("ВрОжОтвСрв").set_Value(core::Variant(30000));
    ds_->Post();
    // The handler captures this, so the record has to live until the form has closed. The value
    // goes into the caller's vector, which outlives both.
    form.OnClose = [this](TForm& f) {
      if (f.ModalResult == mrOk) saved_.push_back(ds_->FieldByName("ВрОжОтвСрв").get_Value());
    };
  }

 private:
  TDataSet* ds_;
  std::vector<core::Variant>& saved_;
};

TEST_F(Session, ProgramParametersFrameIsEditedThroughItsRecord) {
  TTestConnection connection;
  connection.Connect();
  // The maker is set process-wide and captures the local connection by reference, so it has to be
  // cleared before the connection goes; the last part of the test does that.
  SetMemoryDataSetMaker(
      [&](const TFieldInfoList& fields) { return std::make_unique<TMemoryTestDataSet>(&connection, fields); });
  std::vector<core::Variant> saved;
  const auto makeRecord = [&](TDravoConnection& c, TForm& f) -> std::unique_ptr<TEnterConfigRecord> {
    return std::make_unique<TTestConfigRecord>(c, f, saved);
  };

  port_->Expect(TPromptKind::ModalForm, "Параметры программы", TScriptedAnswer::Form(mrOk, [](TForm& form) {
                  // The frame as built.
                  auto* frame = form.FindComponentAs<TFrame>("Frame1");
                  // An ASSERT here leaves the lambda and not the whole test, so the statements
                  // after the call that shows the form still run.
                  ASSERT_NE(frame, nullptr);
                  EXPECT_EQ(frame->Width, 576);
                  EXPECT_EQ(frame->Height, 430);
                  auto* loader = form.FindComponentAs<TControlLoader>("SQLSettingsControlLoader");
                  ASSERT_NE(loader, nullptr);
                  EXPECT_EQ(loader->Resource, kSQLSettingsControls);
                  EXPECT_EQ(loader->Height, 346);
                  EXPECT_TRUE(loader->Children().empty());  // nothing to load yet
                  auto* panel = form.FindComponentAs<TPanel>("kbmmwCfgPanel");
                  ASSERT_NE(panel, nullptr);
                  EXPECT_EQ(panel->Height, 35);
                  EXPECT_FALSE(panel->Bevel);
                  const auto edits = form.EditFrames();
                  ASSERT_EQ(edits.size(), 1u);
                  EXPECT_EQ(edits[0]->Caption, "Время ожидания ответа от сервера, мс:");
                  EXPECT_EQ(edits[0]->Parent(), panel);
                  TDataSet* ds = form.DataSetOf(*edits[0]);
                  ASSERT_NE(ds, nullptr);
                  EXPECT_EQ(ds->FieldByName("ВрОжОтвСрв").AsString(), "30000");
                  auto* data = form.FindComponentAs<TDataSetComponent>("kbmMWParamDS");
                  EXPECT_EQ(data->Fields[0].TypeId, "LARGEINT");
                  EXPECT_TRUE(data->FieldUses[0].CanEdit);
                  // The new value is set while the form is open and is not posted here; the
                  // record's OnClose handler then reads 45000 because the form closes with mrOk.
                  ds->Edit();
                  ds->FieldByName("ВрОжОтвСрв").set_Value(core::Variant(45000));
                }));
  port_->Expect(TPromptKind::ModalForm, "Параметры программы", TScriptedAnswer::Button(mrCancel));

  EXPECT_TRUE(EnterValuesForConfigParameters(connection, "Параметры программы", kProgramParametersFrame, makeRecord));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].AsInt64(), 45000);
  EXPECT_FALSE(EnterValuesForConfigParameters(connection, "Параметры программы", kProgramParametersFrame, makeRecord));
  EXPECT_EQ(saved.size(), 1u);  // closed without OK: nothing saved

  // The maker is still set at this point, so the unknown frame is the sole reason to fail. The
  // last check turns this round with a known frame and no maker. No form is expected from the port
  // in either case.
  EXPECT_EQ(MessageOf<EFormError>([&] { EnterValuesForConfigParameters(connection, "x", "{NONE}", makeRecord); }),
            "Не найден ресурс формы {NONE}");
  SetMemoryDataSetMaker({});
  EXPECT_EQ(MessageOf<EFormError>(
                [&] { EnterValuesForConfigParameters(connection, "x", kProgramParametersFrame, makeRecord); }),
            "Не задан способ создания набора данных в памяти");
}

TEST(Forms, ControlLoaderLoadsARegisteredResourceWhereItIsTold) {
  RegisterFrameResource("{R}", [](TComponent& parent) { parent.Add(std::make_unique<TPanel>("Loaded")); });
  TForm form;
  auto* holder = form.Root().Add(std::make_unique<TPanel>("Holder"));
  auto* inside = holder->Add(std::make_unique<TControlLoader>("Inside"));
  inside->Resource = "{R}";
  EXPECT_TRUE(inside->Load());
  // With IntoSelf left at its default the loaded controls become children of the loader. Set to
  // false, as for the second loader, they go beside it into the holder.
  EXPECT_EQ(form.FindComponent("Loaded")->Parent(), inside);
  auto* beside = holder->Add(std::make_unique<TControlLoader>("Beside"));
  beside->Resource = "{R}";
  beside->IntoSelf = false;
  // The resource is looked up when Load is called: the same loader fails while the name is
  // unregistered and succeeds once it is registered again, then with the new builder.
  UnRegisterFrameResource("{R}");
  EXPECT_FALSE(beside->Load());
  RegisterFrameResource("{R}", [](TComponent& parent) { parent.Add(std::make_unique<TPanel>("Second")); });
  EXPECT_TRUE(beside->Load());
  EXPECT_EQ(form.FindComponent("Second")->Parent(), holder);
  UnRegisterFrameResource("{R}");
}

}  // namespace

namespace {

// ---- password change ----------------------------------------------------------------

class TPasswordConnection : public TTestConnection, public IUserPasswordChange {
 public:
  std::vector<std::pair<std::string, std::string>> changes;
  bool refuse = false;
  void* GetInterface(std::string_view iid) override {
    // The cast moves the pointer to the second base class. The caller turns the void* back into
    // that interface, so returning a bare this would give it the wrong address.
    if (iid == IUserPasswordChange::kIID) return static_cast<IUserPasswordChange*>(this);
    return TTestConnection::GetInterface(iid);
  }
  void ChangeUserPassword(const std::string& oldPassword, const std::string& newPassword) override {
    if (refuse) throw EConnectionError("Неверный текущий пароль");
    changes.emplace_back(oldPassword, newPassword);
  }
};

TEST_F(Session, PasswordChangeAsksTheDialogAndHandsBothPasswordsToTheConnection) {
  TPasswordConnection connection;
  // No prompt has been queued yet, so the missing connection must be reported before any dialog
  // opens.
  EXPECT_EQ(MessageOf<EConnectionError>([&] { ChangeUserPassword(connection); }), "Нет соединения с базой данных");
  connection.GetAuthorization()->SetLoginAndPassword("0101", "старый");
  connection.Connect();

  port_->Expect(TPromptKind::PasswordChange, kPasswordChangeCaption, TScriptedAnswer::Button(mrCancel));
  EXPECT_FALSE(ChangeUserPassword(connection));

  TScriptedAnswer differ = TScriptedAnswer::Credentials("", "старый", "новый-1");
  // The new password and its repetition differ, so the dialog is followed by a message box and
  // nothing reaches the connection.
  differ.Repetition = "новый-2";
  port_->Expect(TPromptKind::PasswordChange, kPasswordChangeCaption, differ);
  port_->Expect(TPromptKind::MessageBox, kPasswordsDiffer);
  EXPECT_FALSE(ChangeUserPassword(connection));
  EXPECT_TRUE(connection.changes.empty());

  port_->Expect(TPromptKind::PasswordChange, kPasswordChangeCaption,
                TScriptedAnswer::Credentials("", "старый", "новый-1"));
  EXPECT_TRUE(ChangeUserPassword(connection));
  ASSERT_EQ(connection.changes.size(), 1u);
  EXPECT_EQ(connection.changes[0], (std::pair<std::string, std::string>{"старый", "новый-1"}));
  // A successful change also updates the password stored in the connection's parameters. After the
  // refused change below it is still "новый-1".
  EXPECT_EQ(connection.get_Param("Dravo.Password"), "новый-1");
  EXPECT_EQ(port_->Shown(TPromptKind::PasswordChange).back().Text, "0101");  // the login is shown

  connection.refuse = true;
  port_->Expect(TPromptKind::PasswordChange, kPasswordChangeCaption,
                TScriptedAnswer::Credentials("", "неверный", "новый-2"));
  EXPECT_EQ(MessageOf<EConnectionError>([&] { ChangeUserPassword(connection); }), "Неверный текущий пароль");
  EXPECT_EQ(connection.get_Param("Dravo.Password"), "новый-1");

  // A connection that does not offer the password interface is refused before a dialog is shown.
  TTestConnection plain;
  plain.Connect();
  EXPECT_EQ(MessageOf<EConnectionError>([&] { ChangeUserPassword(plain); }),
            "Соединение с базой данных не позволяет сменить пароль");
}

TEST(UiLibrary, InitializeAndFinalizeAreCounted) {
  // Raises the count from 1 to 2, and Finalize brings it back to 1, so the frame resources have to
  // stay registered.
  ui::Initialize();  // the test environment holds the first count
  EXPECT_TRUE(HasFrameResource(kProgramParametersFrame));
  ui::Finalize();
  EXPECT_TRUE(HasFrameResource(kProgramParametersFrame));  // still started once
}

}  // namespace
