// The connection: its parameters, connect with the session and the features, nested
// transactions with their scopes, and disconnect with an open transaction.
#include <gtest/gtest.h>

#include "core/events.h"
#include "core/log.h"
#include "test_main_env.h"
#include "testconnection.h"
#include "ui/transaction.h"

using namespace ui;
using namespace ui_test;

namespace {

using Strings = std::vector<std::string>;

// Collects what an application event carried while it is installed.
struct TEventRecorder {
  // Kept so that the destructor can remove the handler under the same id it was installed with.
  std::string id;
  // Raw payload pointers, not owned; the tests compare them by address while the object behind
  // them is still alive.
  std::vector<void*> payloads;
  core::TEventHandler handler;
  explicit TEventRecorder(std::string eventId) : id(std::move(eventId)) {
    // The handler captures `this`, so a recorder must stay at one address from its constructor to
    // its destructor. Copying or moving an installed one would leave the handler writing to the
    // wrong object.
    handler = core::TEventHandler([this](core::TComEvent& e) { payloads.push_back(e.Data); });
    core::InstallAppEventHandler(id, handler);
  }
  // Removal is tied to the scope, so a test that stops early at a failed ASSERT still leaves no
  // handler pointing at a dead recorder.
  ~TEventRecorder() { core::RemoveAppEventHandler(id, handler); }
};

TEST(Connection, ParametersAreNameValueLinesWithoutRegardToCase) {
  TTestConnection c;
  c.set_Param("Schema", "NAX");
  // Differs from the first name in case only, so it overwrites the value in place. The line keeps
  // its first spelling: the name stays "Schema" while the value becomes "NAX2".
  c.set_Param("schema", "NAX2");
  c.set_Param("Dravo.Login", "ivanov");
  EXPECT_EQ(c.get_Param("SCHEMA"), "NAX2");
  ASSERT_EQ(c.Params().size(), 2u);
  EXPECT_EQ(c.Params()[0].first, "Schema");
  c.set_Param("Dravo.Login", "");  // an empty value removes the line
  EXPECT_FALSE(c.HasParam("Dravo.Login"));
  EXPECT_EQ(c.get_Param("Нет"), "");
  // The authorization object holds no separate copy as far as a caller can see: login and password
  // show up at once as the two Dravo parameters.
  c.GetAuthorization()->SetLoginAndPassword("petrov", "secret");
  EXPECT_EQ(c.get_Param("Dravo.Login"), "petrov");
  EXPECT_EQ(c.get_Param("Dravo.Password"), "secret");
}

TEST(Connection, ConnectOpensTheSessionThenOneFeaturePerDistinctCode) {
  TEventRecorder sessions(evDBSessionOpened);
  // Filled by the handler through a reference capture, which is why that handler is removed before
  // the test goes on.
  Strings codes;
  core::TEventHandler onFeature([&](core::TComEvent& e) {
    auto* feature = e.DataAs<TDBFeature>();
    // The session is there before the features are made.
    EXPECT_NE(feature->Connection().DBSession(), nullptr);
    codes.push_back(feature->Code());
  });
  core::InstallAppEventHandler(evDBFeatureCreate, onFeature);
  TTestConnection c;
  // Five pieces between the bars become three features: blanks around a code are trimmed, the
  // empty piece is dropped and the second DWDLZQQHQ is a duplicate. The lower-case one counts as a
  // different code.
  c.set_Param(kParamDBFeatures, "DWDLZQQHQ| 4RN9RUA0G |DWDLZQQHQ||dwdlzqqhq");
  c.Connect();
  core::RemoveAppEventHandler(evDBFeatureCreate, onFeature);
  EXPECT_TRUE(c.Connected());
  EXPECT_EQ(codes, (Strings{"DWDLZQQHQ", "4RN9RUA0G", "dwdlzqqhq"}));
  ASSERT_EQ(sessions.payloads.size(), 1u);
  // The event carries the session object itself, the same one the connection hands out afterwards.
  EXPECT_EQ(sessions.payloads[0], c.DBSession());
  EXPECT_EQ(&c.DBSession()->Connection(), &c);
  ASSERT_NE(c.FindDBFeature("4RN9RUA0G"), nullptr);
  EXPECT_EQ(c.FindDBFeature("4rn9rua0g"), nullptr);  // codes are exact

  // Objects hung on a feature go with it at disconnect.
  bool freed = false;
  // The destroying event of the feature is the witness here. The flag is captured by reference and
  // set while Disconnect runs, so it must outlive that call.
  core::InstallEventHandler(c.FindDBFeature("DWDLZQQHQ"), core::evObjectDestroying,
                            core::TEventHandler([&](core::TComEvent&) { freed = true; }));
  c.Disconnect();
  EXPECT_TRUE(freed);
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(c.DBSession(), nullptr);
  EXPECT_TRUE(c.DBFeatures().empty());
  // Connect and disconnect are each logged once; making and freeing the features adds nothing to
  // the log.
  EXPECT_EQ(c.Log(), (Strings{"CONNECT", "DISCONNECT"}));
}

TEST(Connection, AFeatureHandlerThatRaisesLeavesTheConnectionClosed) {
  // Raised from inside Connect, after the database has been reached, so Connect has something to
  // undo before it lets the error out.
  core::TEventHandler refuse([](core::TComEvent&) { throw core::EError("нельзя"); });
  core::InstallAppEventHandler(evDBFeatureCreate, refuse);
  TTestConnection c;
  c.set_Param(kParamDBFeatures, "X1");
  EXPECT_EQ(MessageOf<core::EError>([&] { c.Connect(); }), "нельзя");
  // An application handler is not bound to one connection, so it has to go before another test
  // connects with features. MessageOf has caught the error, so this line is reached.
  core::RemoveAppEventHandler(evDBFeatureCreate, refuse);
  EXPECT_FALSE(c.Connected());
  EXPECT_TRUE(c.DBFeatures().empty());
  // The DISCONNECT entry shows that the opened database connection was closed again, not merely
  // forgotten.
  EXPECT_EQ(c.Log(), (Strings{"CONNECT", "DISCONNECT"}));
}

TEST(Connection, OnlyTheOutermostTransactionReachesTheDatabase) {
  TTestConnection c;
  c.Connect();
  c.BeginTransaction();
  c.BeginTransaction();
  // Each begin raises the level, but only the step from 0 to 1 sends BEGIN.
  EXPECT_EQ(c.TransactionLevel(), 2);
  // Takes the level from 2 to 1 and sends nothing, so the last log entry is still the BEGIN.
  c.CommitTransaction();
  EXPECT_EQ(c.Log().back(), "BEGIN");
  c.CommitTransaction();
  EXPECT_EQ(c.Log(), (Strings{"CONNECT", "BEGIN", "COMMIT"}));
  EXPECT_FALSE(c.InTransaction());
  // At level 0 a commit or rollback has nothing to close and raises instead of taking the level
  // below zero.
  EXPECT_EQ(MessageOf<EConnectionError>([&] { c.CommitTransaction(); }), "Транзакция не начата");
  EXPECT_EQ(MessageOf<EConnectionError>([&] { c.RollbackTransaction(); }), "Транзакция не начата");
}

TEST(Connection, ACommitAfterAnInnerRollbackRollsBackAndRaises) {
  TTestConnection c;
  c.Connect();
  c.BeginTransaction();
  c.Exec("INSERT INTO JOURNAL(ID) VALUES (1)");
  c.BeginTransaction();
  // Spoils the whole transaction, not just the inner level: after this the outer commit can no
  // longer succeed.
  c.RollbackTransaction();
  EXPECT_EQ(MessageOf<EConnectionError>([&] { c.CommitTransaction(); }),
            "Транзакция отменена: вложенная транзакция была откачена, изменения не сохранены");
  // Two begins and two endings leave one BEGIN and one ROLLBACK in the log, with no COMMIT between
  // them.
  EXPECT_EQ(c.Log(), (Strings{"CONNECT", "BEGIN", "ROLLBACK"}));
  EXPECT_EQ(c.Scalar("SELECT COUNT(*) FROM JOURNAL"), "0");
  // The raising commit still closes the transaction, so the caller must not follow it with a
  // rollback.
  EXPECT_FALSE(c.InTransaction());
}

TEST(Connection, ABeginWithoutConnectionIsRefused) {
  TTestConnection c;
  EXPECT_EQ(MessageOf<EConnectionError>([&] { c.BeginTransaction(); }), "Нет соединения с базой данных");
  // The level is not raised by a refused begin; otherwise a later commit would believe a
  // transaction was open.
  EXPECT_EQ(c.TransactionLevel(), 0);
}

TEST(Transaction, AScopeLeftByAnExceptionRollsBackAndOneCommittedDoesNot) {
  TTestConnection c;
  c.Connect();
  // The scope object is destroyed while the exception unwinds, before EXPECT_THROW catches it, so
  // the rollback is already done when the count is read.
  EXPECT_THROW(
      {
        TTransaction t(c);
        c.Exec("INSERT INTO JOURNAL(ID) VALUES (1)");
        throw core::EError("сбой");
      },
      core::EError);
  EXPECT_EQ(c.Scalar("SELECT COUNT(*) FROM JOURNAL"), "0");
  {
    TTransaction t(c);
    c.Exec("INSERT INTO JOURNAL(ID) VALUES (2)");
    t.Commit();
    // A scope can be ended once. The refused second calls send nothing to the database, and
    // neither does the destructor, as the log at the end shows.
    EXPECT_EQ(MessageOf<EConnectionError>([&] { t.Commit(); }), "Транзакция уже завершена");
    EXPECT_EQ(MessageOf<EConnectionError>([&] { t.Rollback(); }), "Транзакция уже завершена");
  }
  // Only the row with ID 2 remains; ID 1 went with the first scope.
  EXPECT_EQ(c.Scalar("SELECT COUNT(*) FROM JOURNAL"), "1");
  EXPECT_EQ(c.Log(), (Strings{"CONNECT", "BEGIN", "ROLLBACK", "BEGIN", "COMMIT"}));
}

TEST(Transaction, AnInnerScopeJoinsTheOuterOne) {
  TTestConnection c;
  c.Connect();
  {
    TTransaction outer(c);
    {
      TTransaction inner(c);
      c.Exec("INSERT INTO JOURNAL(ID) VALUES (1)");
      // Commits the inner level only, taking the level from 2 to 1. The write still depends on how
      // the outer scope ends.
      inner.Commit();
    }
    EXPECT_EQ(c.TransactionLevel(), 1);
    // Left without its commit: the inner write goes too.
  }
  EXPECT_EQ(c.Scalar("SELECT COUNT(*) FROM JOURNAL"), "0");
  EXPECT_EQ(c.Log(), (Strings{"CONNECT", "BEGIN", "ROLLBACK"}));
}

TEST(Connection, DisconnectWithAnOpenTransactionRollsBackAndCompletes) {
  std::vector<std::string> logged;
  // The sink holds a reference to the local vector, so the previous sink must be put back before
  // that vector goes out of scope.
  auto previous = core::SetLogSink([&](const std::string& line) { logged.push_back(line); });
  TTestConnection c;
  c.Connect();
  c.BeginTransaction();
  // Two levels are left open on purpose: disconnect has to bring the level from 2 to 0 with a
  // single ROLLBACK.
  c.BeginTransaction();
  c.Exec("INSERT INTO JOURNAL(ID) VALUES (1)");
  // Makes the rollback inside Disconnect fail. The failure has to end up in the log sink, not in
  // an exception, so that the closing can run to its end.
  c.FailNextRollback();
  EXPECT_NO_THROW(c.Disconnect());
  core::SetLogSink(previous);
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(c.TransactionLevel(), 0);
  EXPECT_EQ(c.Log(), (Strings{"CONNECT", "BEGIN", "ROLLBACK", "DISCONNECT"}));
  EXPECT_EQ(c.Scalar("SELECT COUNT(*) FROM JOURNAL"), "0");
  // Asserted, not just expected, because the next line reads the first element.
  ASSERT_FALSE(logged.empty());
  EXPECT_NE(logged[0].find("Откат не удался"), std::string::npos);
}

TEST(Connection, ServiceCallsCountAsRunningRequestsAndAnswerBothInterfaces) {
  // The mode decides which interfaces answer: the trigger registry is there on the server only,
  // the middleware interface on both.
  TTestConnection server(TMode::Server), client(TMode::Client);
  EXPECT_NE(Supports<ITriggerRegistry>(&server), nullptr);
  EXPECT_NE(Supports<IMiddlewareConnection>(&server), nullptr);
  EXPECT_EQ(Supports<ITriggerRegistry>(&client), nullptr);
  EXPECT_NE(Supports<IMiddlewareConnection>(&client), nullptr);
  auto* mw = Supports<IMiddlewareConnection>(&client);
  // The echo service returns its arguments as an array, which makes both the passing of arguments
  // and the result visible.
  EXPECT_EQ(mw->RequestService("echo", {1, "a"}), core::Variant(core::VariantArray{1, "a"}));
  EXPECT_THROW(client.RequestService("nosuch", {}), core::EError);
  EXPECT_FALSE(client.IsPerformingAsyncRequest());  // the counter came back after the failure
  core::Variant value;
  // The asynchronous form returns an id, which is the key for asking about the result later. Here
  // the first check already finds the call finished and fills in the value.
  const std::string id = mw->StartServiceFunc("echo", {7});
  EXPECT_EQ(mw->CheckCompleteServiceFunc(id, value), afsFinished);
  EXPECT_EQ(value, core::Variant(core::VariantArray{7}));
}

}  // namespace
