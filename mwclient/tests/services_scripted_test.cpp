// The client's session services against a scripted service: the application-server
// settings and the program-parameters form that edits the wait time, the registrations
// (datasets, statistics, conversion, report cancel), the password menu's action state and
// the table-browser handler objects.
#include <gtest/gtest.h>

#include "appserver/reports.h"
#include "core/events.h"
#include "core/idle.h"
#include "memtable/memtable.h"
#include "mwclient/browserhandlers.h"
#include "mwclient/changepasswordmenu.h"
#include "mwclient/connection.h"
#include "mwclient/dataset.h"
#include "mwclient/init.h"
#include "mwclient/javasrvsettings.h"
#include "mwclient/prjconfighandler.h"
#include "mwclient/registrations.h"
#include "mwclient/table.h"
#include "mwhost/reportjob.h"
#include "runningrequest.h"
#include "scripted_service.h"
#include "ui/authorization.h"
#include "ui/configrecord.h"
#include "ui/dataset.h"
#include "ui/form.h"
#include "ui/rowcommand.h"
#include "ui/scriptedinteraction.h"
#include "ui/servereventdata.h"
#include "ui/tablebrowser.h"

namespace {

using core::Variant;
using core::VariantArray;
using mwclient_test::TScriptedServer;
using ui::TPromptKind;
using ui::TScriptedAnswer;

// Drives the client's handlers, forms and settings helpers over a connection to a scripted server
// that answers JAVA_ functions from lambdas and logs the calls. The fixture installs the handlers,
// connects and then empties the log, so a test sees the calls it caused itself. Dialogs go to a
// scripted interaction port: a test queues the prompt before the action that opens it, and
// TearDown fails on whatever the port reports as a problem. Most tests send an event with a data
// struct, then check the return value of SendEvent, the fields filled in and the calls that
// reached the server.
const char* const kWaitField = "ВрОжОтвСрв";

// A connection of another kind: no server behind it.
class TPlainConnection : public ui::TDravoConnection {
 public:
  // Null is enough: the tests pass this connection in events, to a constructor or ask for its
  // authorization, and none of them opens a dataset through it.
  std::unique_ptr<ui::TDataSet> CreateDataSet() override { return nullptr; }
  std::unique_ptr<ui::ISQLCommand> CreateSQLCommand() override { return nullptr; }
  Variant RequestService(const std::string&, const VariantArray&) override { return Variant::Null(); }

 protected:
  void PhysConnection_Connect() override {}
  void PhysConnection_Disconnect() override {}
  void DoBeginTransaction() override {}
  void DoFinishTransaction(ui::TTransactionFinishMode) override {}
};

// Answers the one question that decides whether the parameters page opens its form. The answer is
// fixed at construction, so a test makes one object for each outcome.
class TStorage : public mwclient::IProgramParametersStorage {
 public:
  explicit TStorage(bool editable) : editable_(editable) {}
  bool HasEditableParams() const override { return editable_; }

 private:
  bool editable_;
};

// Runs f and returns the text of the E it raises. An exception of another type passes through and
// fails the test in gtest. When nothing is raised the marker text comes back, so a missing
// exception shows as an ordinary string mismatch. The caller names E; F is deduced.
template <class E, class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "(nothing raised)";
}

class Services : public ::testing::Test {
 protected:
  void SetUp() override {
    mwclient::Initialize();
    port_ = std::make_shared<ui::TScriptedInteraction>();
    // The former port is kept because the setting outlives the test: TearDown has to put it back,
    // or later tests would talk to this script.
    previousPort_ = ui::SetInteractionPort(port_);
    connection_ = server_.NewConnection();
    connection_->Connect();
    // Whatever connecting itself has called is dropped here. Without this, tests that compare the
    // whole log or look at calls[0] would see calls they did not make.
    server_.Script().ClearCalls();
  }
  void TearDown() override {
    EXPECT_EQ(port_->Problems(), "");
    // The connection goes while the handlers and the scripted port are still in place, so whatever
    // its destruction sets off meets the same surroundings as the test did.
    connection_.reset();
    ui::SetInteractionPort(previousPort_);
    mwclient::Finalize();
  }
  // The server's wait-time setting: the text answered, and every value written.
  void ServeWaitTime(Variant answer) {
    // The answer is captured by value, so the script stays valid after this method returns.
    // Another setting name or another number of arguments gets an empty text, so a wrong key looks
    // like a missing setting. A later call replaces the earlier answer, which the loop over cases
    // in the settings test relies on.
    server_.Script().On("JAVA_get-config-param", [answer](mw::TkbmMWRequestContext&, const VariantArray& args) {
      return args.size() == 1 && args[0] == Variant("http.readTimeout") ? answer : Variant("");
    });
  }
  // Picks the set calls out of the log in call order, each entry being {name, text}. Reads are
  // left out, so a test can demand an empty list although the form has fetched the wait time.
  std::vector<VariantArray> Writes() {
    std::vector<VariantArray> writes;
    for (const auto& call : server_.Script().Calls())
      if (call.function == "JAVA_set-config-param") writes.push_back(call.args);
    return writes;
  }
  // Opens the modal form with the factory that makes the handler for this connection. The port
  // answers the form, so the expectation must be queued before this is called. The result is true
  // when the form was closed with OK, whether or not anything was edited.
  bool EnterParameters() {
    return ui::EnterValuesForConfigParameters(*connection_, "Параметры программы", ui::kProgramParametersFrame,
                                              mwclient::MakeJavaSrvPrjConfigHandler);
  }
  // The form must contain the component kbmMWParamDS, as the parameters frame does: the lookup
  // result is dereferenced at once.
  static ui::TDataSet& ParamDataSet(ui::TForm& form) {
    return *form.FindComponentAs<ui::TDataSetComponent>("kbmMWParamDS")->DataSet();
  }

  // Declared before the connection and therefore destroyed after it, so the connection has its
  // server for its whole life.
  TScriptedServer server_;
  std::unique_ptr<mwclient::TDravoDBkbmMW_Connection> connection_;
  std::shared_ptr<ui::TScriptedInteraction> port_;
  std::shared_ptr<ui::IInteractionPort> previousPort_;
};

// Each answer goes through both readers: one gives the text as it is, the other a number, with -1
// for anything unusable. The text "4294967296" is 2^32, so it is returned unchanged as a text
// while the wait time becomes -1.
TEST_F(Services, SettingsAreReadAsTextsAndTheWaitTimeAsA32BitNumber) {
  struct Case {
    Variant answer;
    std::string text;
    std::int32_t waitTime;
  };
  const Case cases[] = {
      {Variant("60000"), "60000", 60000},
      {Variant(""), "", -1},                      // the server has no such setting
      {Variant("abc"), "abc", -1},                // not a number
      {Variant("4294967296"), "4294967296", -1},  // beyond 32 bits
      {Variant(60000), "", -1},                   // not a text: nothing read
      {Variant::Null(), "", -1},
  };
  for (const Case& c : cases) {
    ServeWaitTime(c.answer);
    // Starts non-empty, so an empty text afterwards proves that the reader overwrote the variable
    // even when the answer was not a text.
    std::string value = "before";
    mwclient::ReadJavaSrvSetting(*connection_, "http.readTimeout", value);
    EXPECT_EQ(value, c.text) << c.answer.AsString();
    EXPECT_EQ(mwclient::ReadJavaSrvWaitTimeout(*connection_), c.waitTime) << c.text;
  }
  // The log has not been cleared since SetUp, so its first entry is the first read of the first
  // case. It pins down the service name and the single argument of a read.
  const auto calls = server_.Script().Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].service, "JAVADB");
  EXPECT_EQ(calls[0].args, VariantArray{"http.readTimeout"});

  // Numbers are sent as texts, 45000 as "45000", and -1 is written like any other number instead
  // of being skipped. The comparison covers the order of the writes as well.
  mwclient::SetJavaSrvWaitTimeout(*connection_, 45000);
  mwclient::SetJavaSrvWaitTimeout(*connection_, -1);
  mwclient::WriteJavaSrvSetting(*connection_, "http.other", "x");
  EXPECT_EQ(Writes(), (std::vector<VariantArray>{
                          {"http.readTimeout", "45000"}, {"http.readTimeout", "-1"}, {"http.other", "x"}}));
}

// The form is opened afresh for each case and must show 30000 each time, because the scripted
// server does not store what is written to it. The last two cases separate the two conditions: an
// edit without OK writes nothing, and neither does OK without an edit.
TEST_F(Services, TheParametersFormShowsTheWaitTimeAndWritesItOnlyWhenEditedAndClosedWithOk) {
  ServeWaitTime(Variant("30000"));
  struct Case {
    const char* name;
    int result;
    std::function<void(ui::TDataSet&)> edit;
    std::vector<VariantArray> writes;
  };
  const Case cases[] = {
      {"changed",
       ui::mrOk,
       [](ui::TDataSet& ds) {
         // The edit is deliberately left unposted: the dataset is still in its editing state when
         // the form closes, and the value must reach the server all the same.
         ds.Edit();
         ds.FieldByName(kWaitField).set_Value(Variant(45000));
       },
       {{"http.readTimeout", "45000"}}},
      {"cleared",
       ui::mrOk,
       [](ui::TDataSet& ds) {
         ds.Edit();
         // A null field is sent as "-1", the same number the reader returns for a missing setting,
         // and not as an empty text.
         ds.FieldByName(kWaitField).Clear();
       },
       {{"http.readTimeout", "-1"}}},
      {"changed, then cancelled",
       ui::mrCancel,
       [](ui::TDataSet& ds) {
         ds.Edit();
         ds.FieldByName(kWaitField).set_Value(Variant(1));
       },
       {}},
      {"not edited", ui::mrOk, [](ui::TDataSet&) {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the writes of the previous case, which would otherwise be counted again in the
    // comparison below.
    server_.Script().ClearCalls();
    std::string shown;
    // The lambda runs inside EnterParameters while the form is open, after the wait time has been
    // loaded. The shown text has to be taken before c.edit changes the field. Capturing by
    // reference works because the form is answered before this round of the loop ends.
    port_->Expect(TPromptKind::ModalForm, "Параметры программы", TScriptedAnswer::Form(c.result, [&](ui::TForm& form) {
                    ui::TDataSet& ds = ParamDataSet(form);
                    shown = ds.FieldByName(kWaitField).AsString();
                    c.edit(ds);
                  }));
    EXPECT_EQ(EnterParameters(), c.result == ui::mrOk);
    EXPECT_EQ(shown, "30000");
    EXPECT_EQ(Writes(), c.writes);
  }
}

TEST_F(Services, WithoutAWaitTimeOnTheServerTheFieldStaysEmpty) {
  ServeWaitTime(Variant(""));
  // Starts false, so the test also fails if the form's callback never runs. The point is that the
  // reader's -1 must not show up in the field as if it were a setting.
  bool empty = false;
  port_->Expect(TPromptKind::ModalForm, "Параметры программы",
                TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                  empty = ParamDataSet(form).FieldByName(kWaitField).IsNull();
                }));
  EXPECT_FALSE(EnterParameters());
  EXPECT_TRUE(empty);
}

TEST_F(Services, TheConfigurationRecordRefusesAnotherConnectionAndAFormWithoutItsDataSet) {
  TPlainConnection plain;
  ui::TForm loaded;
  // The real frame is loaded so that the dataset is present and only the connection can be
  // refused. The second check turns this round, with the right connection and an empty form, so
  // each message has a single possible cause.
  ASSERT_TRUE(ui::LoadFrameResource(ui::kProgramParametersFrame, loaded.Root()));
  EXPECT_EQ(MessageOf<core::EError>([&] { mwclient::TDravokbmMWJavaSrvPrjConfigHandler(plain, loaded); }),
            "Неверный тип соединения с базой данных");
  ui::TForm empty;
  EXPECT_EQ(MessageOf<core::EError>([&] { mwclient::TDravokbmMWJavaSrvPrjConfigHandler(*connection_, empty); }),
            "Некорректная форма проектной конфигурации, kbmMWParamDS не найден");
  EXPECT_TRUE(Writes().empty());
}

TEST_F(Services, TheParametersPageOpensOnlyForEditableParameters) {
  ServeWaitTime(Variant("30000"));
  TStorage none(false);
  // The last value is Result. It starts true here and false in the second half, the opposite of
  // what is expected, so both checks prove that the handler wrote it.
  mwclient::TProgramParametersEventData data{connection_.get(), &none, true};
  EXPECT_FALSE(core::SendEvent(nullptr, mwclient::evProgramParametersPage, &data));
  EXPECT_FALSE(data.Result);
  // With nothing to edit, the wait time is not even fetched, and since no prompt is queued an
  // opened form would not go unnoticed.
  EXPECT_TRUE(server_.Script().Calls().empty());

  TStorage editable(true);
  data = {connection_.get(), &editable, false};
  port_->Expect(TPromptKind::ModalForm, "Параметры программы", TScriptedAnswer::Button(ui::mrOk));
  EXPECT_FALSE(core::SendEvent(nullptr, mwclient::evProgramParametersPage, &data));  // left unhandled
  EXPECT_TRUE(data.Result);
}

TEST_F(Services, ServiceEventsCallTheJavaFunctionsOfAMiddlewareConnectionOnly) {
  server_.Script().On("JAVA_convert-to-sql", [](mw::TkbmMWRequestContext&, const VariantArray& args) {
    return Variant("SQL OF " + args.at(0).AsString());
  });
  // Each function answers with its own name, so the Result of an event shows which function it
  // called.
  for (const char* f : {"JAVA_stop-stats", "JAVA_last-stats", "JAVA_start-stats"})
    server_.Script().On(f, [f](mw::TkbmMWRequestContext&, const VariantArray&) { return Variant(std::string(f)); });

  ui::TConvertToSqlEventData convert{"SELECT 1", connection_.get(), {}};
  EXPECT_TRUE(core::SendEvent(nullptr, ui::evConvertToSql, &convert));
  EXPECT_EQ(convert.Result, Variant("SQL OF SELECT 1"));

  struct Case {
    const char* event;
    Variant result;
  };
  // The events go out in this order, and the log checked below lists start, stop, last, which ties
  // each event name to its function. The first case expects an empty Result although its function
  // is scripted to answer: the starting event does not pass the answer on.
  const Case cases[] = {
      {"BCME7E9N1", Variant()}, {"9XU0A5NBH", Variant("JAVA_stop-stats")}, {"IHVJCZN72", Variant("JAVA_last-stats")}};
  for (const Case& c : cases) {
    // Done starts false and must be set for all three events, including the one that brings no
    // result.
    ui::TServerStatsEventData stats{connection_.get(), {}, false};
    EXPECT_TRUE(core::SendEvent(nullptr, c.event, &stats)) << c.event;
    EXPECT_TRUE(stats.Done) << c.event;
    EXPECT_EQ(stats.Result, c.result) << c.event;
  }
  mwclient::TCancelReportEventData cancel{connection_.get(), Variant(std::int64_t{42})};
  EXPECT_TRUE(core::SendEvent(nullptr, mwclient::evCancelReport, &cancel));
  EXPECT_EQ(server_.Script().Functions(),
            (std::vector<std::string>{"JAVA_convert-to-sql", "JAVA_start-stats", "JAVA_stop-stats", "JAVA_last-stats",
                                      "JAVA_cancel-report"}));
  // The job number travels as given, followed by an empty second argument.
  EXPECT_EQ(server_.Script().Calls().back().args, (VariantArray{Variant(std::int64_t{42}), ""}));

  // Another connection kind is left to other handlers.
  server_.Script().ClearCalls();
  TPlainConnection plain;
  ui::TConvertToSqlEventData other{"SELECT 1", &plain, {}};
  EXPECT_FALSE(core::SendEvent(nullptr, ui::evConvertToSql, &other));
  ui::TServerStatsEventData otherStats{&plain, {}, false};
  EXPECT_FALSE(core::SendEvent(nullptr, "9XU0A5NBH", &otherStats));
  EXPECT_FALSE(otherStats.Done);
  mwclient::TCancelReportEventData otherCancel{&plain, Variant(1)};
  EXPECT_FALSE(core::SendEvent(nullptr, mwclient::evCancelReport, &otherCancel));
  EXPECT_TRUE(server_.Script().Calls().empty());
}

// The dictionary lookup ignores case, but the dataset keeps the spelling it was asked for:
// "settings" finds the table SETTINGS, and GetTableName still returns "settings".
TEST_F(Services, ADataSetIsMadeForADictionaryTableOrNoTableOnly) {
  struct Case {
    std::string table;
    bool made;
  };
  const Case cases[] = {{"SETTINGS", true}, {"settings", true}, {"", true}, {"NO_SUCH_TABLE", false}};
  for (const Case& c : cases) {
    ui::TCreateDataSetEventData data{connection_.get(), c.table, nullptr};
    EXPECT_EQ(core::SendEvent(nullptr, ui::evCreateDataSet, &data), c.made) << c.table;
    if (!c.made) {
      EXPECT_EQ(data.Result, nullptr);
      continue;
    }
    // The cast checks that the middleware's own dataset class was made. The pointer is only
    // borrowed; data.Result keeps the ownership.
    auto* dataSet = dynamic_cast<mwclient::TDravoDBkbmMW_DataSet*>(data.Result.get());
    ASSERT_NE(dataSet, nullptr) << c.table;
    EXPECT_EQ(dataSet->Connection(), connection_.get());
    EXPECT_EQ(dataSet->GetTableName(), c.table);
    // A named table is a table dataset; no name, a plain dataset.
    EXPECT_EQ(dynamic_cast<mwclient::TDravoDBkbmMW_Table*>(dataSet) != nullptr, !c.table.empty()) << c.table;
  }
}

TEST_F(Services, AMiddlewareConnectionLogsInThroughItsOwnAuthorizationWhileTheOldOneIsOn) {
  TPlainConnection plain;
  EXPECT_EQ(std::string(plain.GetAuthorization()->ClassName()), "TCommonAuthorization");
  struct Case {
    bool oldAuthorization;
    const char* kind;
  };
  const Case cases[] = {{true, "TkbmMWAuthorization"}, {false, "TCommonAuthorization"}};
  for (const Case& c : cases) {
    // Set before the connection and its authorization exist. Each case needs a new connection,
    // because an authorization once made is kept.
    ui::SetOldAuthorization(c.oldAuthorization);
    auto connection = server_.NewConnection();
    ui::TCommonAuthorization* authorization = connection->GetAuthorization();
    // Switched back before the assertions, since ASSERT_NE could leave the test early and the
    // setting is shared with later tests. It also sharpens the last check: in the second case the
    // switch has changed again, and GetAuthorization must still return the object already made.
    ui::SetOldAuthorization(true);
    ASSERT_NE(authorization, nullptr);
    EXPECT_EQ(std::string(authorization->ClassName()), c.kind);
    EXPECT_EQ(&authorization->Connection(), connection.get());
    EXPECT_EQ(connection->GetAuthorization(), authorization) << "made once";
  }
}

TEST_F(Services, FinalizeRemovesTheRegistrations) {
  // SetUp has already called Initialize, so this is the second call and two calls of Finalize are
  // needed: after the first the event is still handled, after the second it is not.
  mwclient::Initialize();  // nested: the handlers stay installed once
  mwclient::Finalize();
  ui::TConvertToSqlEventData convert{"x", connection_.get(), {}};
  EXPECT_TRUE(core::SendEvent(nullptr, ui::evConvertToSql, &convert));
  EXPECT_EQ(server_.Script().Count("JAVA_convert-to-sql"), 1);
  mwclient::Finalize();
  EXPECT_FALSE(core::SendEvent(nullptr, ui::evConvertToSql, &convert));
  TStorage editable(true);
  mwclient::TProgramParametersEventData page{connection_.get(), &editable, false};
  core::SendEvent(nullptr, mwclient::evProgramParametersPage, &page);  // no form: nothing expected
  // Still 1: the event sent after the last Finalize did not reach the server.
  EXPECT_EQ(server_.Script().Count("JAVA_convert-to-sql"), 1);
  mwclient::Initialize();  // for TearDown
}

TEST_F(Services, ReportEventsRunTheJobsOnTheServer) {
  mwhost::TReportJob job;
  job.W1 = "Отчёт";
  job.T9 = "csv";
  appserver::TReportOutputStream stream;
  // The expectations inside the scripts run only when the function is called; the result numbers
  // checked further down prove that it was. The job is compared by content, being converted again
  // here, while the stream must be the very same object.
  server_.Script().On("JAVA_express-run-report", [&](mw::TkbmMWRequestContext& context, const VariantArray& args) {
    EXPECT_EQ(context.RequestAttributes().Get("START_AND_WAIT_ASYNC_CUSTOM_FUNC_FLAG").AsString(), "-1");
    EXPECT_EQ(args.at(0), mwhost::ReportJobToVariant(job));
    EXPECT_EQ(args.at(1).AsObject(), &stream);
    return Variant(std::int64_t{1234});
  });
  server_.Script().On("JAVA_run-report", [&](mw::TkbmMWRequestContext&, const VariantArray& args) {
    EXPECT_EQ(args, VariantArray{mwhost::ReportJobToVariant(job)});
    // 1 << 40 is 1099511627776 and does not fit in 32 bits, so a job number narrowed anywhere on
    // the way would fail the test. The same number must come back as the first argument of the
    // download.
    return Variant(std::int64_t{1} << 40);
  });
  // The script below refers to this variable, so the test can change the answer later without
  // scripting the function again.
  Variant downloadAnswer(VariantArray{"отчёт.csv", 2, true});
  server_.Script().On("JAVA_download-report-result", [&](mw::TkbmMWRequestContext&, const VariantArray& args) {
    EXPECT_EQ(args, (VariantArray{Variant(std::int64_t{1} << 40), "/tmp/folder"}));
    return downloadAnswer;
  });

  mwclient::TRunReportEventData run{connection_.get(), &job, &stream, 0};
  // Of the three events here this is the one reported as handled. Starting and downloading fill in
  // their data and still return false, so their callers must look at the data and not at the
  // return value.
  EXPECT_TRUE(core::SendEvent(nullptr, mwclient::evRunReportAndWait, &run));
  EXPECT_EQ(run.ResultId, 1234);

  mwclient::TStartReportEventData start{connection_.get(), &job, 0};
  EXPECT_FALSE(core::SendEvent(nullptr, mwclient::evStartReport, &start));  // left unhandled
  EXPECT_EQ(start.JobId, std::int64_t{1} << 40);

  // The three result fields start as "old", 0 and false, each different from the scripted answer,
  // so the checks show that all of them were written.
  mwclient::TDownloadReportEventData download{connection_.get(), Variant(start.JobId), "/tmp/folder", "old", 0, false};
  EXPECT_FALSE(core::SendEvent(nullptr, mwclient::evDownloadReportResult, &download));
  EXPECT_EQ(download.ResultText, "отчёт.csv");
  EXPECT_EQ(download.OpenMode, 2);
  EXPECT_TRUE(download.Flag);

  // An answer of another shape is refused with nothing half read.
  downloadAnswer = Variant(VariantArray{"x"});
  // Set again so that the empty text at the end proves something: the one-element answer is
  // refused with an exception, and the text of the earlier download does not survive it.
  download.ResultText = "old";
  EXPECT_EQ(MessageOf<core::EError>([&] { core::SendEvent(nullptr, mwclient::evDownloadReportResult, &download); }),
            "Сервер приложений вернул ответ неверного вида на download-report-result");
  EXPECT_EQ(download.ResultText, "");
}

// ---- the password menu

TEST_F(Services, ThePasswordActionFollowsTheRememberedConnection) {
  mwclient::TChangePasswordMenu menu;
  EXPECT_EQ(menu.GetClassId(), "{65D80CBA-DC3B-4697-8077-9FF4000A5AB7}");
  ASSERT_EQ(menu.KnownActionNames(), std::vector<std::string>{"ChangePassword"});
  const ui::TMenuAction* action = menu.FindAction("ChangePassword");
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->Caption, "Сменить пароль");
  EXPECT_EQ(action->ShortCut, 16458);

  EXPECT_FALSE(menu.UpdateAction("ChangePassword"));  // nobody logged in
  // The fixture's connection is already connected, yet the action was disabled. What the menu
  // waits for is the log-in event, sent by hand here because the test does not go through an
  // authorization.
  ui::TAuthorizationEventData in{connection_.get(), nullptr};
  core::SendEvent(nullptr, ui::evAfterLogIn, &in);
  EXPECT_TRUE(menu.UpdateAction("ChangePassword"));

  // The log-out of another connection changes nothing.
  auto other = server_.NewConnection();
  ui::TAuthorizationEventData otherOut{other.get(), nullptr};
  core::SendEvent(nullptr, ui::evAfterLogOut, &otherOut);
  EXPECT_TRUE(menu.UpdateAction("ChangePassword"));

  // Remembered but not connected: disabled, and executing runs nothing.
  connection_->Disconnect();
  EXPECT_FALSE(menu.UpdateAction("ChangePassword"));
  EXPECT_FALSE(menu.ExecuteAction("ChangePassword"));
  connection_->set_Param("Dravo.Password", "secret");
  connection_->Connect();
  // No new log-in event was sent, so the menu has kept the connection while it was disconnected
  // and looks at its state on each update.
  EXPECT_TRUE(menu.UpdateAction("ChangePassword"));

  ui::TAuthorizationEventData out{connection_.get(), nullptr};
  core::SendEvent(nullptr, ui::evAfterLogOut, &out);
  // The connection is still connected at this point; the log-out event alone makes the menu forget
  // it.
  EXPECT_FALSE(menu.UpdateAction("ChangePassword"));
  EXPECT_EQ(menu.Connection(), nullptr);

  // A remembered connection that is destroyed is forgotten.
  core::SendEvent(nullptr, ui::evAfterLogIn, &in);
  connection_.reset();
  EXPECT_EQ(menu.Connection(), nullptr);
  EXPECT_FALSE(menu.UpdateAction("ChangePassword"));
}

// ---- table-browser handler objects

class BrowserServices : public Services {
 protected:
  // A browser of a middleware table, announced.
  std::unique_ptr<ui::TTableBrowser> Browser(bool withGrid, bool visible, const std::string& codeField = "") {
    // The dataset and the grid are moved into the browser, which owns them from then on; without a
    // grid a null pointer is passed. Announce comes last, so that whoever listens finds the
    // visibility and the code field already set.
    auto dataSet = std::make_unique<mwclient::TDravoDBkbmMW_Table>(connection_.get());
    std::unique_ptr<ui::TBrowserGrid> grid;
    if (withGrid) {
      grid = std::make_unique<ui::TBrowserGrid>("Grid");
      grid->Visible = visible;
      grid->CodeViewField = codeField;
    }
    auto browser = std::make_unique<ui::TTableBrowser>(std::move(dataSet), std::move(grid));
    browser->Announce();
    return browser;
  }
  // What the cursor-closed event answers: handled (nothing raised).
  static bool CursorClosedHandled(ui::TTableBrowser& browser) {
    // The callback runs when no handler takes the event, so a flag that stays false means handled.
    bool fallback = false;
    core::SendEventEx(browser.DataSet(), mwclient::evCursorWasClosed, nullptr,
                      [&](core::TComEvent&) { fallback = true; });
    return !fallback;
  }
};

TEST_F(BrowserServices, ACursorClosedByAReconnectIsToldOverTheGridOrInABox) {
  auto shown = Browser(true, true);
  EXPECT_TRUE(CursorClosedHandled(*shown));
  const auto hints = port_->Shown(TPromptKind::Hint);
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(hints[0].Caption, "Grid");
  EXPECT_EQ(hints[0].Text, mwclient::SCursorWasClosed);
  EXPECT_EQ(hints[0].Maximum, 300);

  // A grid that is hidden counts the same as no grid at all: both rounds must end in the box. The
  // expectation is queued first because the box opens while the event is being sent.
  for (bool withGrid : {true, false}) {
    auto hidden = Browser(withGrid, false);
    port_->Expect(TPromptKind::MessageBox, mwclient::SCursorWasClosed, TScriptedAnswer::Button(ui::mrOk));
    EXPECT_TRUE(CursorClosedHandled(*hidden));
  }
  // Still the single hint from the visible grid, so neither of the boxes was accompanied by one.
  EXPECT_EQ(port_->Shown(TPromptKind::Hint).size(), 1u);
}

TEST_F(BrowserServices, ABrowserOfAnotherDataSetKindGetsNoHandler) {
  std::vector<std::unique_ptr<ui::TDataSet>> dataSets;
  dataSets.push_back(std::make_unique<memtable::TkbmMemTable>());
  dataSets.push_back(std::make_unique<mwclient::TDravoDBkbmMW_DataSet>(connection_.get()));  // not a table
  for (auto& dataSet : dataSets) {
    // Taken now because the next line moves the dataset into the browser and leaves this pointer
    // null.
    const std::string kind = dataSet->ClassName();
    auto browser = std::make_unique<ui::TTableBrowser>(std::move(dataSet), std::make_unique<ui::TBrowserGrid>("Grid"));
    browser->Announce();
    EXPECT_FALSE(CursorClosedHandled(*browser)) << kind;
  }
}

// A dataset that counts its re-queries.
class TCountingTable : public memtable::TkbmMemTable {
 public:
  using memtable::TkbmMemTable::TkbmMemTable;
  int requeries = 0;
  // Replaces the real re-query with a counter, so the test sees how many were asked for and no
  // data is fetched.
  void Requery() override { ++requeries; }
};

TEST_F(BrowserServices, APostedCodeChangeRequeriesOnceAtTheNextIdleTime) {
  TCountingTable browsed(connection_.get());
  // Not deleted by this test: the handler goes with its dataset, as the next test shows. The safe
  // reference tells at the end whether it was still there.
  auto* handler = new mwclient::ThRequeryDatasetOnCodeChanged(nullptr, "CODE", browsed);
  core::TSafeRef<mwclient::ThRequeryDatasetOnCodeChanged> alive(handler);

  // The card's dataset, prepared for editing a record (row command 2).
  memtable::TkbmMemTable card(connection_.get());
  card.SetFieldDefs({ui::TFieldInfo{"CODE", "STRING"}});
  card.Open();
  card.Append();
  card.FieldByName("CODE").set_Value(Variant("A"));
  card.Post();
  // This event is what puts the card's posts under watch. It is sent after "A" has been posted, so
  // that the first value is not itself taken for a change.
  ui::TPrepareRowCommandDataSetEvent prepared{&browsed, &card, ui::rcModify};
  core::SendEvent(&browsed, ui::evPrepareRowCommandDataSet, &prepared);

  struct Case {
    const char* name;
    std::vector<const char*> values;  // set in turn before one post
    int requeries;
  };
  // Each case starts from the value the one before left. A to B counts; B to C and back to B ends
  // where it began and does not; D counts again. What matters is the difference between the values
  // before and after the post, not the number of assignments.
  const Case cases[] = {
      {"changed", {"B"}, 1},
      {"changed and changed back", {"C", "B"}, 0},
      {"other field unchanged", {}, 0},
      {"changed again", {"D"}, 1},
  };
  int expected = 0;
  for (const Case& c : cases) {
    card.Edit();
    for (const char* v : c.values) card.FieldByName("CODE").set_Value(Variant(v));
    card.Post();
    core::IdlePump();
    core::IdlePump();  // the re-query runs once
    // The counter is never reset, so the expected total grows along the cases: 1, 1, 1, 2.
    expected += c.requeries;
    EXPECT_EQ(browsed.requeries, expected) << c.name;
  }

  // A dataset prepared for another row command: its posts are not watched.
  memtable::TkbmMemTable other(connection_.get());
  other.SetFieldDefs({ui::TFieldInfo{"CODE", "STRING"}});
  other.Open();
  ui::TPrepareRowCommandDataSetEvent insert{&browsed, &other, ui::rcInsert};
  core::SendEvent(&browsed, ui::evPrepareRowCommandDataSet, &insert);
  other.Append();
  other.FieldByName("CODE").set_Value(Variant("E"));
  other.Post();
  // Even a later edit from "E" to "F" causes nothing, because the command named when the dataset
  // was prepared decides whether it is watched.
  other.Edit();
  other.FieldByName("CODE").set_Value(Variant("F"));
  other.Post();
  core::IdlePump();
  EXPECT_EQ(browsed.requeries, expected);

  // Held while the connection runs an asynchronous request.
  card.Edit();
  card.FieldByName("CODE").set_Value(Variant("F"));
  {
    // While this object lives the connection counts as busy. Idle time then leaves the re-query
    // pending instead of dropping it, and the first pump after the block carries it out.
    mwclient::TRunningRequest running(connection_.get());
    card.Post();
    core::IdlePump();
    EXPECT_EQ(browsed.requeries, expected);
  }
  core::IdlePump();
  EXPECT_EQ(browsed.requeries, expected + 1);
  EXPECT_TRUE(alive);
}

TEST_F(BrowserServices, TheRequeryHandlerGoesWithItsDataSet) {
  core::TSafeRef<mwclient::ThRequeryDatasetOnCodeChanged> handler;
  {
    auto browser = Browser(true, true, "CODE");
    TCountingTable other;
    // The handler belongs to the table created just above, not to the browser's dataset. Locals
    // are destroyed in reverse order, so that table goes first at the end of the block and takes
    // the handler with it.
    handler = new mwclient::ThRequeryDatasetOnCodeChanged(nullptr, "CODE", other);
    EXPECT_TRUE(handler);
  }
  EXPECT_FALSE(handler);
}

}  // namespace
