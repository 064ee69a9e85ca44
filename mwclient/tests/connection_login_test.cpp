// The client connection's login against a scripted service: maintenance waits and retries,
// refusals, an outdated program, answers the client cannot take (and what they leave behind),
// the dictionary's temporary files, logout, the running-request counter and the
// application-event handlers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "core/datetime.h"
#include "core/events.h"
#include "core/files.h"
#include "core/log.h"
#include "memtable/memtable.h"
#include "middleware/exceptions.h"
#include "middleware/pool.h"
#include "mwclient/connection.h"
#include "mwclient/exceptions.h"
#include "mwclient/init.h"
#include "mwhost/serverconnection.h"
#include "scripted_service.h"
#include "sqlmodel/writer_registry.h"

namespace {

using core::Variant;
using core::VariantArray;
using mwclient::TDravoDBkbmMW_Connection;
using mwclient_test::TScriptedServer;

// Counts the "dbd" files in the process's private temporary folder.
int DictionaryTempFiles() {
  // The folder is learnt by requesting a temporary name and taking its parent. The probe is
  // removed at once so that the helper leaves nothing of its own there.
  const std::string probe = core::GetTempFileName("probe");
  const std::filesystem::path folder = std::filesystem::path(probe).parent_path();
  std::filesystem::remove(probe);
  int count = 0;
  // rfind with position 0 can match at the start alone, so this is a prefix test; its bool result
  // adds 0 or 1.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    count += entry.path().filename().string().rfind("dbd", 0) == 0;
  return count;
}

class ClientLogin : public ::testing::Test {
 protected:
  void SetUp() override { mwclient::Initialize(); }
  void TearDown() override {
    // Handlers go before Finalize(). They capture locals of the test body, which no longer exist
    // by now, so no event may reach them.
    for (auto& [id, handler] : handlers_) core::RemoveAppEventHandler(id, handler);
    mwclient::Finalize();
  }
  // The handler is stored as well as installed, because removing it later takes the same id and
  // handler again.
  void On(const std::string& id, std::function<void(core::TComEvent&)> fn) {
    handlers_.emplace_back(id, core::TEventHandler(std::move(fn)));
    core::InstallAppEventHandler(id, handlers_.back().second);
  }
  // Declared to return Variant although it always throws, so a scripted lambda can write "return
  // Raise(...)" next to a return of a real answer and still have one return type.
  static Variant Raise(int code, const std::string& text) { throw mw::EkbmMWException(code, text); }

  TScriptedServer server_;
  std::vector<std::pair<std::string, core::TEventHandler>> handlers_;
};

TEST_F(ClientLogin, SuccessLoadsTheDictionaryAndDropsThePassword) {
  auto c = server_.NewConnection();
  // This parameter comes out as the DBFEATURESSERVER attribute of the LOGIN call, checked below.
  c->set_Param("H1OW28JA6", "F1|F2");
  c->Connect();
  ASSERT_TRUE(c->Connected());
  EXPECT_EQ(c->StateID(), 7);
  EXPECT_EQ(c->SessionID(), "session-1");
  // A successful login removes the password from the parameters; the refusal test shows that a
  // failed one keeps it.
  EXPECT_FALSE(c->HasParam("Dravo.Password"));
  ASSERT_NE(c->GetDBSchemaSpec(), nullptr);
  EXPECT_EQ(c->GetDBSchemaSpec()->Version(), TScriptedServer::DictionaryVersion());
  EXPECT_EQ(c->DriverId(), "sqlite");
  EXPECT_FALSE(c->get_UseStandartNulls());
  EXPECT_EQ(stmtree::GetDriverId(c.get()), "sqlite");

  const auto login = server_.Script().Calls().front();
  EXPECT_EQ(login.function, "LOGIN");
  // The user and password travel as arguments, while the schema and the features travel as
  // attributes of the request.
  EXPECT_EQ(login.args, (VariantArray{"0101", "secret"}));
  EXPECT_EQ(login.attributes.Get("SCHEMA").AsString(), "NAX");
  EXPECT_EQ(login.attributes.Get("DBFEATURESSERVER").AsString(), "F1|F2");

  // The dictionary came through a private temporary file, which goes with the dictionary.
  ASSERT_EQ(c->TempSchemaFiles().size(), 1u);
  const std::string file = c->TempSchemaFiles().front();
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask keeps the permission bits; 0600 lets the owner alone read and write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  c->Disconnect();
  EXPECT_EQ(server_.Script().Calls().back().function, "LOGOUT");
  EXPECT_EQ(server_.Script().Calls().back().stateId, 7);
  EXPECT_FALSE(c->Connected());
  EXPECT_TRUE(std::filesystem::exists(file));  // the dictionary stays until the next connect
  // Destroying the connection releases the dictionary, and its file goes with it.
  c.reset();
  EXPECT_FALSE(std::filesystem::exists(file));

  // A second connect needs the password again: the list no longer holds it.
  auto again = server_.NewConnection();
  again->Connect();
  again->Disconnect();
  // Forgets the first connect and its logout, so front() below is the LOGIN of the second connect.
  server_.Script().ClearCalls();
  again->Connect();
  // The password argument is still sent, as an empty string, so the argument count stays at two.
  EXPECT_EQ(server_.Script().Calls().front().args, (VariantArray{"0101", ""}));
}

TEST_F(ClientLogin, MaintenanceIsWaitedForAndTheNoticeClosed) {
  int logins = 0;
  server_.Script().On("LOGIN", [&](mw::TkbmMWRequestContext& context, const VariantArray&) {
    // The service answers maintenance, then refuses the connection, then accepts. Once maintenance
    // has been seen, a refused connection counts as part of it and is retried; the same refusal as
    // a first answer fails at once, as the next test shows.
    if (++logins == 1) return Raise(mwclient::kErrMaintenance, "maintenance");
    if (logins == 2) return Raise(mwclient::kErrConnectionRefused, "refused");
    context.SetStateID(7);
    return TScriptedServer::LoginAnswer();
  });
  std::vector<bool> notices;
  On(mwclient::evHandleDBServiceShutdown, [&](core::TComEvent& e) {
    auto* data = e.DataAs<mwclient::TEvent_DravoDBkbmMW_Connection_HandleDBServiceShutdown>();
    notices.push_back(data->Finished);
    // Retry asks the connection to wait and log in again. The closing notice has Finished set and
    // asks for nothing.
    data->Retry = !data->Finished;
    e.Handled = true;
  });
  auto c = server_.NewConnection();
  c->Connect();
  EXPECT_TRUE(c->Connected());
  EXPECT_EQ(logins, 3);
  // One notice for each of the two failed attempts, then one with Finished set after the third
  // succeeded, which lets a listener close its window.
  EXPECT_EQ(notices, (std::vector<bool>{false, false, true}));
}

TEST_F(ClientLogin, RefusalsBeforeAnySessionFailAtOnce) {
  struct Case {
    const char* name;
    int code;
    bool authError;  // EkbmMWAuthError, else the middleware exception itself
  };
  const Case cases[] = {
      {"connection refused before maintenance", mwclient::kErrConnectionRefused, false},
      {"wrong password", mwclient::kErrAuthRefused, true},
      {"maintenance nobody waits for", mwclient::kErrMaintenance, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    server_.Script().ClearCalls();
    server_.Script().On("LOGIN",
                        [&](mw::TkbmMWRequestContext&, const VariantArray&) { return Raise(k.code, "server text"); });
    int waits = 0;
    std::vector<std::string> delays;
    // Counts the notice but sets neither Retry nor Handled, so nobody agrees to wait and the
    // maintenance error reaches the caller after a single LOGIN.
    On(mwclient::evHandleDBServiceShutdown, [&](core::TComEvent&) { ++waits; });
    // The delay notice carries the server's text; it is checked for the wrong password, where
    // exactly one is expected.
    On(mwclient::evHandleLoginDelay, [&](core::TComEvent& e) {
      delays.push_back(e.DataAs<mwclient::TEvent_DravoDBkbmMW_Connection_HandleLoginDelay>()->Text);
    });
    auto c = server_.NewConnection();
    if (k.authError) {
      EXPECT_THROW(c->Connect(), mwclient::EkbmMWAuthError);
      EXPECT_EQ(delays, (std::vector<std::string>{"server text"}));
    } else {
      // Caught by hand instead of with EXPECT_THROW because the error code has to be compared too.
      try {
        c->Connect();
        ADD_FAILURE() << "connected";
      } catch (const mw::EkbmMWException& e) {
        EXPECT_EQ(e.ErrorCode(), k.code);
      }
    }
    EXPECT_EQ(server_.Script().Count("LOGIN"), 1);
    EXPECT_EQ(waits, k.code == mwclient::kErrMaintenance ? 1 : 0);
    EXPECT_FALSE(c->Connected());
    // A state id of -1 means that there is no session.
    EXPECT_EQ(c->StateID(), -1);
    // The password stays after a failure, so the same connection can try again.
    EXPECT_TRUE(c->HasParam("Dravo.Password"));
    // The handlers hold references to waits and delays, which end with this pass of the loop. Left
    // installed, they would write to dead variables in the next case and count its events twice.
    for (auto& [id, handler] : handlers_) core::RemoveAppEventHandler(id, handler);
    handlers_.clear();
  }
}

TEST_F(ClientLogin, OutdatedProgramSendsTheUpdateNoticeFirstAndKeepsNoSession) {
  // A Null session id in the first element marks the refusal of an old program. The two notice
  // texts then stand in the second and third places, where a normal answer has the dictionary and
  // its version. No state id is set, so no session was opened.
  server_.Script().On("LOGIN", [](mw::TkbmMWRequestContext&, const VariantArray&) {
    return Variant(VariantArray{Variant::Null(), "t1", "t2", Variant::Null(), false, "", "", ""});
  });
  // Filled by both the event handler and the catch block, so its content proves that the notice
  // came before the exception.
  std::vector<std::string> order;
  On(mwclient::evHandleExistClientUpdate, [&](core::TComEvent& e) {
    auto* data = e.DataAs<mwclient::TEvent_DravoDBkbmMW_Connection_HandleExistClientUpdate>();
    EXPECT_TRUE(data->Mandatory);
    // There is no session to work with, so the notice carries no connection; the optional notice
    // of an accepted login does carry one.
    EXPECT_EQ(data->Connection, nullptr);
    EXPECT_EQ(data->Text1, "t1");
    EXPECT_EQ(data->Text2, "t2");
    order.push_back("update");
  });
  auto c = server_.NewConnection();
  try {
    c->Connect();
    ADD_FAILURE() << "connected";
  } catch (const core::EError& e) {
    order.push_back("error");
    EXPECT_EQ(std::string(e.what()), mwclient::SNewVersionRequired);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"update", "error"}));
  EXPECT_FALSE(c->Connected());
  EXPECT_TRUE(c->SessionID().empty());
  EXPECT_FALSE(server_.Pool().Active());
}

TEST_F(ClientLogin, AnswersTheClientCannotTakeLeaveNothingBehind) {
  // Later counts are compared with this one rather than with zero, so files that were already in
  // the folder do not disturb the test.
  const int filesBefore = DictionaryTempFiles();
  const VariantArray goodUsersRow = [] {
    // One USERS row of the right width, Nulls throughout.
    dataschema::ITableSpecPtr users;
    dataschema::BuiltinProgramDictionary().Schema->TryGetTableSpec("USERS", users);
    return VariantArray(users->Fields().size(), Variant::Null());
  }();
  struct Case {
    const char* name;
    Variant answer;
  };
  // A normal answer has eight elements: session id, dictionary texts, their versions, the USERS
  // rows, the update flag, two notice texts and the settings error. The cases break the count, the
  // dictionary's content, its version against the announced one, the width of a USERS row and the
  // type of the rows.
  const Case cases[] = {
      {"seven elements", Variant(VariantArray{"s", Variant(VariantArray{TScriptedServer::DictionaryText()}),
                                              Variant(VariantArray{TScriptedServer::DictionaryVersion()}),
                                              Variant::Null(), false, "", ""})},
      {"dictionary refused", Variant(VariantArray{"s", Variant(VariantArray{"{\"schema\": 1}"}),
                                                  Variant(VariantArray{"1.0.0"}), Variant::Null(), false, "", "", ""})},
      {"dictionary of another version",
       Variant(VariantArray{"s", Variant(VariantArray{TScriptedServer::DictionaryText()}),
                            Variant(VariantArray{"0.0.1"}), Variant::Null(), false, "", "", ""})},
      {"USERS row too narrow", TScriptedServer::LoginAnswer(Variant(VariantArray{Variant(VariantArray{Variant(1)})}))},
      {"USERS not rows", TScriptedServer::LoginAnswer(Variant("rows"))},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    server_.Script().ClearCalls();
    // Setting a state id means that the server has opened a session before the client finds the
    // answer unusable, so the client has to end it.
    server_.Script().On("LOGIN", [&](mw::TkbmMWRequestContext& context, const VariantArray&) {
      context.SetStateID(9);
      return k.answer;
    });
    auto c = server_.NewConnection();
    EXPECT_THROW(c->Connect(), core::EWException);
    EXPECT_FALSE(c->Connected());
    EXPECT_EQ(c->StateID(), -1);
    EXPECT_TRUE(c->SessionID().empty());
    EXPECT_EQ(c->UsersDataSet(), nullptr);
    EXPECT_EQ(c->GetDBSchemaSpec(), nullptr);
    // A dictionary file may already have been written when the answer is refused; it must be gone
    // again.
    EXPECT_EQ(DictionaryTempFiles(), filesBefore);
    // The session the server opened is ended.
    const auto calls = server_.Script().Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().function, "LOGOUT");
    // The LOGOUT carries the state id from the refused answer, although the connection itself is
    // back at -1.
    EXPECT_EQ(calls.back().stateId, 9);
  }
  // A good row of USERS is taken.
  server_.Script().On("LOGIN", [&](mw::TkbmMWRequestContext& context, const VariantArray&) {
    // The outer array holds the rows and the inner one the fields of a single row, so one stored
    // record is expected.
    context.SetStateID(9);
    return TScriptedServer::LoginAnswer(Variant(VariantArray{Variant(goodUsersRow)}));
  });
  auto c = server_.NewConnection();
  c->Connect();
  ASSERT_NE(c->UsersDataSet(), nullptr);
  EXPECT_EQ(c->UsersDataSet()->GetTableName(), "USERS");
  EXPECT_EQ(static_cast<memtable::TkbmMemTable*>(c->UsersDataSet())->StoredRecordCount(), 1);
  c->Disconnect();
  // The USERS table goes at disconnect, unlike the dictionary, which stays until the next connect
  // or the end of the connection.
  EXPECT_EQ(c->UsersDataSet(), nullptr);
}

TEST_F(ClientLogin, UpdateNoticesFollowTheAnswer) {
  // The update flag is true while the session id is valid, so the login succeeds and the notice is
  // optional: "a" and "b" are its texts, and "settings" goes out in a separate event after it.
  server_.Script().On("LOGIN", [](mw::TkbmMWRequestContext& context, const VariantArray&) {
    context.SetStateID(7);
    // A single dictionary text, not an array, makes one file too.
    return Variant(VariantArray{"s", TScriptedServer::DictionaryText(), TScriptedServer::DictionaryVersion(),
                                Variant::Null(), true, "a", "b", "settings"});
  });
  std::vector<std::string> seen;
  On(mwclient::evHandleExistClientUpdate, [&](core::TComEvent& e) {
    auto* data = e.DataAs<mwclient::TEvent_DravoDBkbmMW_Connection_HandleExistClientUpdate>();
    seen.push_back(std::string(data->Mandatory ? "mandatory " : "optional ") + data->Text1 + data->Text2);
    EXPECT_NE(data->Connection, nullptr);
  });
  On(mwclient::evHandleClientUpdatesSettingsError, [&](core::TComEvent& e) {
    seen.push_back(e.DataAs<mwclient::TEvent_DravoDBkbmMW_Connection_HandleClientUpdatesSettingsError>()->Text);
    e.Handled = true;
  });
  auto c = server_.NewConnection();
  c->Connect();
  EXPECT_EQ(c->TempSchemaFiles().size(), 1u);
  EXPECT_EQ(seen, (std::vector<std::string>{"optional ab", "settings"}));
}

TEST_F(ClientLogin, CallsCountAsRunningAndLogoutWithoutSessionSendsNothing) {
  auto c = server_.NewConnection();
  // No session has been opened yet, so there is nothing to log out of and no call reaches the
  // service.
  c->CloseSession(false);
  EXPECT_TRUE(server_.Script().Calls().empty());
  c->Connect();
  bool runningInside = false;
  // The flag is read while the service is answering, the one moment when the request is certain to
  // be running.
  server_.Script().On("fail", [&](mw::TkbmMWRequestContext&, const VariantArray&) {
    runningInside = c->IsPerformingAsyncRequest();
    return Raise(mwclient::kErrServerGeneral, "boom");
  });
  EXPECT_THROW(c->RequestService("fail", {}), mw::EkbmMWException);
  EXPECT_TRUE(runningInside);
  // The running count has to drop when a request throws as well; otherwise the connection would
  // look busy from then on.
  EXPECT_FALSE(c->IsPerformingAsyncRequest());
  EXPECT_EQ(server_.Script().Calls().back().stateId, 7);

  // Transactions: begin, commit and rollback are three calls; nesting stays on the client.
  server_.Script().ClearCalls();
  // The second begin and the first commit change just the nesting depth. The service sees a start
  // at depth one and a commit when the depth returns to zero, so these four calls send two
  // requests.
  c->BeginTransaction();
  c->BeginTransaction();
  c->CommitTransaction();
  c->CommitTransaction();
  c->BeginTransaction();
  c->RollbackTransaction();
  EXPECT_EQ(server_.Script().Functions(),
            (std::vector<std::string>{"STARTTRANSACTION", "COMMIT", "STARTTRANSACTION", "ROLLBACK"}));

  // The asynchronous status leaves the value Null unless the function finished.
  server_.Script().On("CHECK_ASYNC_FUNC_RESULT", [](mw::TkbmMWRequestContext&, const VariantArray& args) {
    return args[0].AsString() == "done" ? Variant(VariantArray{1, "value"}) : Variant(VariantArray{0, "partial"});
  });
  // Starts with a value to show that an unfinished function overwrites it with Null and that the
  // "partial" result is not passed on.
  Variant value = "stale";
  EXPECT_EQ(c->CheckCompleteServiceFunc("running", value), 0);
  EXPECT_TRUE(value.IsNull());
  EXPECT_EQ(c->CheckCompleteServiceFunc("done", value), 1);
  EXPECT_EQ(value.AsString(), "value");
}

TEST_F(ClientLogin, EventHandlersAnswerForTheConnectionAndItsDatasets) {
  auto c = server_.NewConnection();
  auto other = server_.NewConnection();
  c->Connect();
  mwclient::TConnectionList all;
  // The connections add themselves to the list, so the event collects both of them, including the
  // one that never connected.
  core::SendEvent(nullptr, mwclient::evFindConnection, &all);
  EXPECT_EQ(all.size(), 2u);

  // Searches by the dictionary's address and gets the connection that owns it back in the second
  // field.
  mwclient::TExtractConnectionData find{c->GetDBSchemaSpec().get(), nullptr};
  EXPECT_TRUE(core::SendEvent(nullptr, mwclient::evExtractConnection, &find));
  EXPECT_EQ(find.Connection, c.get());

  auto dataSet = c->CreateDataSet();
  // The casts bring the connection and the dataset to their common base, which the braced list
  // needs. Either object leads to the same dictionary.
  for (core::TWBaseClass* object :
       {static_cast<core::TWBaseClass*>(c.get()), static_cast<core::TWBaseClass*>(dataSet.get())}) {
    mwhost::TExtractSchemaSpecData data{object, nullptr};
    EXPECT_TRUE(core::SendEvent(nullptr, mwclient::evExtractDBSchemaSpec, &data));
    EXPECT_EQ(data.SchemaSpec, c->GetDBSchemaSpec());
  }
  EXPECT_NE(ui::Supports<ui::IMiddlewareConnection>(c.get()), nullptr);
  other.reset();
  // The handlers append to the list, so the earlier entries have to go before the second count.
  // One remaining entry shows that a destroyed connection no longer answers.
  all.clear();
  core::SendEvent(nullptr, mwclient::evFindConnection, &all);
  EXPECT_EQ(all.size(), 1u);
}

}  // namespace

namespace {

// The service-wide management calls answer what the service says and send the client's
// own identity; an announced shutdown writes the maintenance log line; a malformed
// asynchronous status names the operation, not the login.
TEST_F(ClientLogin, ManagementCallsOfTheWholeServiceAndTheirAnswers) {
  auto c = server_.NewConnection();
  c->Connect();
  std::map<std::string, VariantArray> sent;
  // The lambdas copy the pointer in name, which stays valid after the loop because it points to a
  // string literal.
  for (const char* name : {"GET_SCHEDULER_STATE", "GET_CLIENT_COUNT", "GET_JOB_COUNT", "UNLOCK_CLIENTS",
                           "NOTIFY_SHUTDOWN"})
    server_.Script().On(name, [&sent, name](mw::TkbmMWRequestContext&, const VariantArray& args) {
      sent[name] = args;
      // The job count differs from the other answers, so a method that called the wrong function
      // would be noticed.
      return Variant(std::string(name) == "GET_JOB_COUNT" ? 7 : 3);
    });
  EXPECT_EQ(c->GetSchedulerState(), 3);
  EXPECT_EQ(c->GetServiceClientCount(), 3);
  EXPECT_EQ(c->GetServiceJobCount(), 7);
  c->UnlockServiceClients();
  c->NotifyServiceShutdown("Обновление сервера", core::EncodeDate(2026, 3, 10));
  // The scheduler call sends one argument, the next three send two, and the shutdown notice puts
  // its text and date before two more.
  EXPECT_EQ(sent["GET_SCHEDULER_STATE"].size(), 1u);
  for (const char* name : {"GET_CLIENT_COUNT", "GET_JOB_COUNT", "UNLOCK_CLIENTS"})
    EXPECT_EQ(sent[name].size(), 2u) << name;
  ASSERT_EQ(sent["NOTIFY_SHUTDOWN"].size(), 4u);
  EXPECT_EQ(sent["NOTIFY_SHUTDOWN"][0].AsString(), "Обновление сервера");
  EXPECT_DOUBLE_EQ(sent["NOTIFY_SHUTDOWN"][1].AsDouble(), core::EncodeDate(2026, 3, 10));

  std::vector<std::string> log;
  // The sink writes into a local vector, so the previous one is restored before the assertions; a
  // failing ASSERT leaves the test early and would otherwise leave a dangling reference behind.
  core::LogSink previous = core::SetLogSink([&log](const std::string& line) { log.push_back(line); });
  server_.Script().On("CHECK_SHUTDOWN", [](mw::TkbmMWRequestContext&, const VariantArray&) {
    // The answer holds the announced flag, the reason and the time; the reason must turn up in the
    // single log line.
    return Variant(VariantArray{true, "Плановые работы", Variant::FromDateTime(core::EncodeDate(2026, 3, 10))});
  });
  const mwclient::TDBServiceShutdownStatus status = c->CheckServiceShutdown();
  core::SetLogSink(previous);
  EXPECT_TRUE(status.Active);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("Плановые работы"), std::string::npos) << log[0];

  // A plain text instead of the array of status and value. The error has to name the operation
  // "job-9" so that the message leads to the right request.
  server_.Script().On("CHECK_ASYNC_FUNC_RESULT", [](mw::TkbmMWRequestContext&, const VariantArray&) {
    return Variant("не массив");
  });
  Variant value;
  try {
    c->CheckCompleteServiceFunc("job-9", value);
    ADD_FAILURE() << "no refusal";
  } catch (const core::EError& e) {
    EXPECT_STREQ(e.what(), "Сервер ответил на запрос результата асинхронной операции job-9 данными неверного вида");
  }
}

}  // namespace
