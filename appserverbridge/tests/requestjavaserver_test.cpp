/*
 * Calls the client-side wrapper functions over an in-process middleware route and checks both ends
 * of it: what a scripted Java server receives and what the caller gets back. A test scripts an
 * answer or an exception under a function name with java->On, calls a wrapper with a client taken
 * from a pool, then reads the recorded requests through java->CallsOf. The fixture's java object
 * is shared by the test body and the registered service, so a script can be replaced between two
 * calls. Request id and session text live in the client, and several tests depend on the order of
 * calls made through one client.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "appserverbridge/consts.h"
#include "appserverbridge/init.h"
#include "appserverbridge/javafunctions.h"
#include "appserverbridge/javaservice.h"
#include "middleware/pool.h"
#include "middleware/server.h"
#include "middleware/transport.h"
#include "servercalls/functionutils.h"
#include "servercalls/javaerrors.h"
#include "test_support.h"

using namespace apsbridge;
using apsbridge_test::LogCapture;
using apsbridge_test::TestJavaServer;
using core::Variant;
using core::VariantArray;

namespace {

// The bridge's in-process route: a middleware server with "JavaService" over the test
// server, a local transport and a pool of client connections.
class JavaRoute : public ::testing::Test {
 protected:
  // The order matters: the bridge is initialized first, the service is registered before the
  // server goes active, and the pool has its transport template before it is activated. TearDown
  // undoes this from the server back to Finalize.
  void SetUp() override {
    Initialize();
    java = std::make_shared<TestJavaServer>();
    RegisterJavaDBService(server, "first", "second", "lib", java);
    server.SetActive(true);
    pool.SetTransportTemplate(std::make_unique<mw::TkbmMWLocalClientTransport>(serverTransport));
    pool.SetActive(true);
  }
  // One test deactivates the server itself to watch the log callback go, so the deactivation here
  // must also work on a server that is already inactive.
  void TearDown() override {
    server.SetActive(false);
    Finalize();
  }
  // A second pool whose connections give up waiting after kReadTimeoutMs.
  void MakeTimedPool() {
    // The time-out is set on the template before it is moved into the pool; afterwards t is empty
    // and can't be configured any more.
    auto t = std::make_unique<mw::TkbmMWLocalClientTransport>(serverTransport);
    t->SetReadTimeoutMs(kReadTimeoutMs);
    timedPool.SetTransportTemplate(std::move(t));
    timedPool.SetActive(true);
  }

  static constexpr int kReadTimeoutMs = 400;
  std::shared_ptr<TestJavaServer> java;
  mw::TkbmMWServer server;
  // Holds on to server, so it must be declared after it. Members are destroyed in reverse order:
  // the pools go first, then this transport, then the server.
  mw::TkbmMWLocalServerTransport serverTransport{server};
  mw::TkbmMWClientConnectionPool pool;
  // Stays without a transport until a test calls MakeTimedPool; the other tests use pool, which
  // sets no read time-out here.
  mw::TkbmMWClientConnectionPool timedPool;
};

// Rows [[1], [2], ...] of count rows.
Variant Rows(int count) {
  // Rows(0) gives an empty array, not Null, and so does a negative count. A test that needs a Null
  // row set has to send Variant::Null() itself.
  VariantArray rows;
  for (int i = 0; i < count; ++i) rows.emplace_back(VariantArray{Variant(i + 1)});
  return Variant(rows);
}

// A cursor description answer: the cursor id, then the columns of eight elements. The tests read
// element 0 as ColumnName, 1 as ColumnLabel, 3 as TypeName, 4 as Size, 5 and 6 as the extra
// integers and 7 as the extra flag. One column has Null at 5 and the other at 6, so both integers
// are tried with Null.
Variant Description() {
  return Variant(VariantArray{
      Variant("C-1"),
      Variant(VariantArray{Variant(VariantArray{Variant("ID"), Variant("Ид"), Variant(2), Variant("NUMBER"),
                                                Variant(22), Variant::Null(), Variant(0), Variant(false)}),
                           Variant(VariantArray{Variant("NAME"), Variant("Имя"), Variant(12), Variant("VARCHAR2"),
                                                Variant(100), Variant(3), Variant::Null(), Variant(true)})})});
}

}  // namespace

// A client has no request id until its first request, which assigns one that later successful
// requests reuse.
TEST_F(JavaRoute, RequestIdsSessionAndArgumentsReachTheServer) {
  java->On("get-versions", [](const VariantArray&) { return Variant(VariantArray{Variant("1"), Variant("0.2.0")}); });
  mw::TkbmMWPooledSimpleClient client(&pool);
  client.SetSessionText("SESSION-1");
  EXPECT_TRUE(client.RequestIdValue().IsEmpty());
  // ServerVersion comes from the second element of the answer, here "0.2.0" out of ["1", "0.2.0"].
  EXPECT_EQ(GetJavaServiceVersions(client).ServerVersion, "0.2.0");
  const std::string id = client.RequestIdValue().AsString();
  EXPECT_EQ(id.size(), 36u);
  GetJavaServiceVersions(client);  // the same client keeps its request id
  auto calls = java->CallsOf("get-versions");
  // ASSERT stops the test here, since the lines below index the two calls.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].requestId, id);
  EXPECT_EQ(calls[1].requestId, id);
  EXPECT_EQ(calls[0].sessionId, "SESSION-1");
  EXPECT_TRUE(calls[0].args.empty());

  // Both clients draw on the same pool, so a differing id shows that it belongs to the client and
  // not to the pooled connection.
  mw::TkbmMWPooledSimpleClient other(&pool);
  GetJavaServiceVersions(other);
  EXPECT_NE(other.RequestIdValue().AsString(), id);  // a new client, a new id

  // A Null answer gives empty versions.
  java->On("get-versions", [](const VariantArray&) { return Variant::Null(); });
  EXPECT_EQ(GetJavaServiceVersions(client).FirstVersion, "");
}

// Follows four failures through the error mapping: a general Java exception, an Oracle error, a
// function without a script and a refusal by the service. The first two arrive as
// EServerDBException, with the code chosen from the exception text.
TEST_F(JavaRoute, ServerFailuresArriveMappedWithCaptionRequestIdAndStatement) {
  java->On("execute-query", [](const VariantArray&) -> Variant {
    throw appserver::EJavaSideError("java.lang.IllegalStateException: broken");
  });
  java->On("cursor-close", [](const VariantArray&) -> Variant {
    throw appserver::EJavaSideError("java.sql.SQLException: ORA-00942: table or view does not exist");
  });
  mw::TkbmMWPooledSimpleClient client(&pool);
  // A fixed id lets the whole message be compared below; an assigned one would differ from run to
  // run.
  client.SetRequestIdValue(Variant("RID-7"));
  // Parameters travel as arrays of three. The statement text prints nested arrays with their
  // sizes, so two parameters of three elements give "size 3" twice and a closing "size 2".
  const Variant params(VariantArray{Variant(VariantArray{Variant("A"), Variant(1), Variant(4)}),
                                    Variant(VariantArray{Variant("B"), Variant("b"), Variant(12)})});
  try {
    ExecuteJavaDBQuery(client, "{\"class\":\"TSqlQuerySelect\"}", params);
    // Reached when the call returns without throwing. FAIL ends the test function, so the steps
    // after it don't run.
    FAIL();
  } catch (const mwhost::EServerDBException& e) {
    EXPECT_EQ(e.ErrorCode(), kJavaErrOther);
    EXPECT_EQ(std::string(e.what()),
              "Ошибка при обращении к серверу приложений:\r\nОперация: Выполнение запроса.\r\nID запроса: RID-7\r\n"
              "Ошибка:\r\njava.lang.IllegalStateException: broken");
    EXPECT_EQ(e.StatementText(),
              "{\"class\":\"TSqlQuerySelect\"}\r\nПараметры:\r\n[[A, 1, 4] size 3,\r\n[B, b, 12] size 3] size 2");
  }
  try {
    CloseJavaDBCursor(client, "C-1");
    FAIL();
  } catch (const mwhost::EServerDBException& e) {
    // The same exception type as above, but the ORA-00942 in the server's text leads to the Oracle
    // code.
    EXPECT_EQ(e.ErrorCode(), kJavaErrOracle);
    // Closing a cursor sends no statement, so there is no text to attach.
    EXPECT_EQ(e.StatementText(), "");
  }
  // A function the server does not have.
  try {
    GetSchedulerState(client, {});
    FAIL();
  } catch (const EServerUnknownFunctionException& e) {
    EXPECT_EQ(e.ErrorCode(), kJavaErrServerUnknownFunction);
  }
  // A service that refuses the name itself: its refusal arrives as it is, not as a server
  // error naming the function.
  java->On("cursor-description", [](const VariantArray&) -> Variant {
    throw mw::EkbmMWException(mw::kMWErrUnknownFunction, "Функция cursor-description не поддерживается");
  });
  try {
    GetCursorDescription(client, "C-1");
    FAIL();
  } catch (const mwhost::EServerDBException& e) {
    // This handler stands before the one for the middleware exception, so a mapped error is
    // reported as such even if its type also fits the later handler.
    ADD_FAILURE() << "mapped: " << e.what();
  } catch (const mw::EkbmMWException& e) {
    EXPECT_EQ(e.ErrorCode(), mw::kMWErrUnknownFunction);
    EXPECT_STREQ(e.what(), "Функция cursor-description не поддерживается");
  }
}

// A read time-out with the cancel flag set: the client sends cancel-request for the id that timed
// out, gives up that id and still throws the time-out to the caller.
TEST_F(JavaRoute, ReadTimeOutCancelsTheRequestAndLeavesTheRequestIdUnassigned) {
  MakeTimedPool();
  mw::TkbmMWPooledSimpleClient client(&timedPool);
  client.SetSessionText("S-9");
  std::string timedOutId;
  try {
    // The true is the cancel flag, and the last argument is the statement text that the exception
    // must carry.
    RequestJavaServer(client, "slow", "Выполнение запроса", {Variant("x")}, Variant::Null(), true, "SELECT slow");
    FAIL() << "no time-out";
  } catch (const EJavaNetworkReadTimeoutException& e) {
    EXPECT_EQ(e.ErrorCode(), kJavaErrNetworkReadTimeout);
    EXPECT_EQ(std::string(e.what()), SJavaTimeoutMessage);
    EXPECT_EQ(e.StatementText(), "SELECT slow");
  }
  // The slow call ends on the server's side, separately from the client that has already given up,
  // so the count of stopped calls is read after this wait.
  ASSERT_TRUE(java->WaitSlowEnded());
  EXPECT_EQ(java->StoppedSlow(), 1);  // the server stopped the statement
  const auto slow = java->CallsOf("slow");
  const auto cancels = java->CallsOf("cancel-request");
  ASSERT_EQ(slow.size(), 1u);
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].args.at(0).AsString(), slow[0].requestId);  // cancels the timed-out request
  EXPECT_EQ(cancels[0].requestId, "");                             // not under the id it cancels
  EXPECT_EQ(cancels[0].sessionId, "S-9");
  EXPECT_TRUE(client.RequestIdValue().IsEmpty());  // unassigned again

  java->On("ping", [](const VariantArray&) { return Variant::Null(); });
  mwhost::TDBServiceShutdownStatus status;
  // The same client works on after the time-out and gets a new id. With the old one, a cancel
  // could no longer tell the two requests apart.
  PingJavaServer(client, status);
  const std::string nextId = java->CallsOf("ping").at(0).requestId;
  EXPECT_EQ(nextId.size(), 36u);
  EXPECT_NE(nextId, slow[0].requestId);
}

TEST_F(JavaRoute, ReadTimeOutWithoutCancelFlagAndAFailingCancel) {
  MakeTimedPool();
  java->Slow("cursor-fetch");
  mw::TkbmMWPooledSimpleClient client(&timedPool);
  // No cancel asked: the time-out comes alone and the id stays.
  client.SetRequestIdValue(Variant("KEEP"));
  // The false leaves the request running on the server, so its id must stay with the client:
  // "KEEP" is what can still cancel it below.
  EXPECT_THROW(RequestJavaServer(client, "slow", "op", {}, Variant::Null(), false, ""),
               EJavaNetworkReadTimeoutException);
  EXPECT_TRUE(java->CallsOf("cancel-request").empty());
  EXPECT_EQ(client.RequestIdValue().AsString(), "KEEP");

  // Cancel asked, and the cancel fails: logged and dropped; the caller gets the time-out.
  java->On("cancel-request", [](const VariantArray&) -> Variant {
    throw appserver::EJavaSideError("java.lang.IllegalStateException: отмена не удалась");
  });
  LogCapture log;
  // A second client, because the first still holds "KEEP" for its running request.
  mw::TkbmMWPooledSimpleClient second(&timedPool);
  Variant rows;
  // FetchJavaDBCursor has no cancel flag among its arguments and asks for the cancel itself. The
  // id is dropped although that cancel fails.
  EXPECT_THROW(FetchJavaDBCursor(second, "C-1", 10, rows), EJavaNetworkReadTimeoutException);
  EXPECT_NE(log.Text().find("отмена не удалась"), std::string::npos);
  EXPECT_TRUE(second.RequestIdValue().IsEmpty());

  // The two requests still run on the server; a working cancel ends them.
  java->On("cancel-request", nullptr);
  // Uses the pool without the short time-out. The script for cancel-request was just removed with
  // nullptr, so the test server's own handling applies again.
  mw::TkbmMWPooledSimpleClient canceller(&pool);
  CancelJavaDBQuery(canceller, "KEEP");
  // The client of this request has already lost its id, so the id is taken from the recorded call.
  CancelJavaDBQuery(canceller, java->CallsOf("cursor-fetch").at(0).requestId);
  ASSERT_TRUE(java->WaitSlowEnded());
  EXPECT_EQ(java->StoppedSlow(), 2);
}

TEST_F(JavaRoute, CursorWrappersReadTheirAnswers) {
  int rowsToSend = 100;
  java->On("execute-sql-with-params", [&](const VariantArray&) {
    // Captured by reference, so the loop below changes the answer through rowsToSend; a negative
    // value stands for a Null row set.
    return Variant(VariantArray{Description(), rowsToSend < 0 ? Variant::Null() : Rows(rowsToSend)});
  });
  mw::TkbmMWPooledSimpleClient client(&pool);
  struct Case {
    int limit, rows;
    std::string cursor;
    std::size_t rowsRead;
  };
  // A cursor id comes back when the rows fill the limit, as more may follow: 100 of 100 gives
  // "C-1", 99 of 100 gives "". With limit 0 five rows give "", so 0 doesn't count as a filled
  // limit. A Null row set gives "" and no rows.
  const Case cases[] = {{100, 100, "C-1", 100}, {100, 99, "", 99}, {0, 5, "", 5}, {100, -1, "", 0}};
  for (const Case& c : cases) {
    // Makes one number out of the case for failure messages: limit 100 with 99 rows shows as
    // 100099.
    SCOPED_TRACE(c.limit * 1000 + c.rows);
    rowsToSend = c.rows;
    Variant rows;
    mwhost::TJavaDBCursorDescription d;
    EXPECT_EQ(OpenJavaDBQuery(client, "{}", c.limit, Variant::Null(), rows, d), c.cursor);
    EXPECT_EQ(rows.IsEmpty() ? 0u : rows.AsArray().size(), c.rowsRead);
    ASSERT_EQ(d.Columns.size(), 2u);
    // The description keeps the cursor id even where the function returned "".
    EXPECT_EQ(d.CursorId, "C-1");
    EXPECT_EQ(d.Columns[0].ColumnLabel, "Ид");
    EXPECT_EQ(d.Columns[0].ExtraInt1, 0);  // Null read as 0
    EXPECT_EQ(d.Columns[1].TypeName, "VARCHAR2");
    EXPECT_EQ(d.Columns[1].Size, 100);
    EXPECT_EQ(d.Columns[1].ExtraInt1, 3);
    EXPECT_EQ(d.Columns[1].ExtraInt2, 0);
    EXPECT_TRUE(d.Columns[1].ExtraFlag);
  }
  const auto open = java->CallsOf("execute-sql-with-params").at(0);
  EXPECT_EQ(open.args, (VariantArray{Variant("{}"), Variant(100), Variant::Null()}));

  // Sends half the rows asked for: 100 gives 50, and the fetch still returns true. False means a
  // Null answer, not a short block.
  java->On("cursor-fetch", [](const VariantArray& args) {
    return args.at(0).AsString() == "C-1" ? Rows(args.at(1).AsInt() / 2) : Variant::Null();
  });
  Variant rows;
  EXPECT_TRUE(FetchJavaDBCursor(client, "C-1", 100, rows));
  EXPECT_EQ(rows.AsArray().size(), 50u);
  EXPECT_FALSE(FetchJavaDBCursor(client, "gone", 100, rows));

  java->On("cursor-description", [](const VariantArray&) { return Description(); });
  EXPECT_EQ(GetCursorDescription(client, "C-1").Columns[1].ColumnName, "NAME");
}

TEST_F(JavaRoute, CommandsLoginAndShutdownWrappers) {
  Variant commandAnswer;
  // Captured by reference, so assigning commandAnswer is enough to change what the next command
  // returns.
  java->On("execute-command", [&](const VariantArray&) { return commandAnswer; });
  mw::TkbmMWPooledSimpleClient client(&pool);
  const Variant outParams(VariantArray{Variant(VariantArray{Variant("O1"), Variant(4)}),
                                       Variant(VariantArray{Variant("O2"), Variant(12)})});
  int rowsAffected = -1;
  commandAnswer = Variant(VariantArray{Variant(7), Variant("x"), Variant(5)});
  // The row count is the element after the out-parameters: with two of them it is element 2, the
  // value 5. The returned list still holds all three elements.
  EXPECT_EQ(ExecuteJavaDBCommand(client, "UPDATE", Variant::Null(), outParams, rowsAffected).size(), 3u);
  EXPECT_EQ(rowsAffected, 5);
  // More out-parameter descriptions than answer elements: no row count in the answer.
  const Variant threeOut(VariantArray{outParams.AsArray()[0], outParams.AsArray()[1], outParams.AsArray()[1]});
  commandAnswer = Variant(VariantArray{Variant(7), Variant("x")});
  // Three descriptions would put the count at element 3, but the answer has two elements. The
  // result is 0, which also overwrites the 5 from the call before.
  ExecuteJavaDBCommand(client, "UPDATE", Variant::Null(), threeOut, rowsAffected);
  EXPECT_EQ(rowsAffected, 0);
  commandAnswer = Variant::Null();
  EXPECT_TRUE(ExecuteJavaDBCommand(client, "UPDATE", Variant::Null(), Variant::Null(), rowsAffected).empty());
  EXPECT_EQ(rowsAffected, 0);
  commandAnswer = Variant(VariantArray{Variant(3)});
  // Without out-parameters the count is element 0, here 3.
  ExecuteJavaDBCommand(client, "DELETE", Variant::Null(), Variant::Null(), rowsAffected);
  EXPECT_EQ(rowsAffected, 3);

  Variant loginAnswer(VariantArray{Variant("SID-1"), Variant("extra")});
  java->On("auth-with-options", [&](const VariantArray& args) {
    // Runs inside the server's handler, so it checks the options text at each of the three logins
    // below.
    EXPECT_EQ(args.at(3).AsString(), "{\"json_convertor.add_quotes_for_column_alias\":\"false\"}");
    return loginAnswer;
  });
  // The session id is taken from the first element of an array answer or, further down, from a
  // plain string.
  ConnectToJavaServer(client, "ivanov", "pw", "NAX");
  EXPECT_EQ(client.SessionText(), "SID-1");
  loginAnswer = Variant::Null();
  ConnectToJavaServer(client, "ivanov", "pw", "NAX");
  EXPECT_EQ(client.SessionText(), "SID-1");  // Null leaves it
  loginAnswer = Variant("SID-2");
  ConnectToJavaServer(client, "ivanov", "pw", "NAX");
  EXPECT_EQ(client.SessionText(), "SID-2");
  java->On("close", [](const VariantArray&) { return Variant::Null(); });
  // The session id goes to the server as an argument, and the client's session text is cleared
  // afterwards.
  DisconnectJavaServer(client);
  EXPECT_EQ(java->CallsOf("close").at(0).args.at(0).AsString(), "SID-2");
  EXPECT_EQ(client.SessionText(), "");

  const core::TDateTime utcStart = core::EncodeDateTime({2024, 6, 1, 9, 0, 0, 0});
  java->On("check-shutdown", [&](const VariantArray&) {
    return Variant(VariantArray{Variant(true), Variant("Плановые работы"), Variant(utcStart)});
  });
  // With the transformation off, the shutdown time must arrive exactly as the server sent it. The
  // switch takes no client, so it is turned on again once the time has been checked.
  SetupJavaAppServerParamsTransformation(false);
  mwhost::TDBServiceShutdownStatus status;
  CheckJavaServerShutdown(client, status);
  EXPECT_TRUE(status.Active);
  EXPECT_EQ(status.Message, "Плановые работы");
  EXPECT_DOUBLE_EQ(status.Time, utcStart);
  SetupJavaAppServerParamsTransformation(true);
  java->On("check-shutdown", [](const VariantArray&) { return Variant("not an array"); });
  // Passes the status filled by the previous call, which shows that an answer of the wrong shape
  // resets the fields and doesn't leave the old shutdown notice standing.
  CheckJavaServerShutdown(client, status);
  EXPECT_FALSE(status.Active);
  EXPECT_EQ(status.Message, "");
  EXPECT_EQ(status.Time, 0);

  java->On("check-client-updates", [](const VariantArray&) {
    return Variant(VariantArray{Variant(true), Variant(false), Variant("a"), Variant("b"), Variant("c")});
  });
  mwhost::TCheckClientUpdatesResults updates;
  CheckClientUpdates(client, "0.2.0", "ivanov", updates);
  EXPECT_TRUE(updates.UpdateRequired);
  EXPECT_EQ(updates.Text3, "c");

  java->On("get-client-count", [](const VariantArray&) { return Variant(4); });
  EXPECT_EQ(GetJavaClientCount(client, "id1", "id2"), 4);
  EXPECT_EQ(java->CallsOf("get-client-count").at(0).args, (VariantArray{Variant("id1"), Variant("id2")}));
}

// Messages and logs never show passwords, secret parameter values or identity texts.
TEST_F(JavaRoute, SecretsStayOutOfMessagesAndLogs) {
  java->On("auth-with-options", [](const VariantArray&) -> Variant {
    throw appserver::EJavaSideError("java.lang.IllegalStateException: login failed");
  });
  java->On("notify-shutdown", [](const VariantArray&) -> Variant {
    throw appserver::EJavaSideError("java.lang.IllegalStateException: refused");
  });
  java->On("call-procedure", [](const VariantArray&) -> Variant {
    throw appserver::EJavaSideError("java.sql.SQLException: ORA-20001: пароль не подходит");
  });
  LogCapture log;
  std::string messages;
  mw::TkbmMWPooledSimpleClient client(&pool);
  client.Identity().Username = "IdentUser-1";
  client.Identity().Password = "IdentPass-2";
  // Gathers the two places where a secret could surface, the message and the statement text, and
  // logs the exception as well. Exceptions of other types are not caught and fail the test.
  const auto collect = [&](const std::function<void()>& call) {
    try {
      call();
    } catch (const mwhost::EServerDBException& e) {
      messages += std::string(e.what()) + "\n" + e.StatementText() + "\n";
      core::LogException(e);
    }
  };
  collect([&] { ConnectToJavaServer(client, "ivanov", "Parol-Sekret-1", "NAX"); });
  collect([&] { NotifyJavaServerShutdown(client, "работы", 45000.0, "Ident-One", "Ident-Two"); });
  // P_LOGIN may be shown, but the value of P_NEW_PASSWORD must not appear.
  const Variant params(VariantArray{Variant(VariantArray{Variant("P_LOGIN"), Variant("ivanov"), Variant(12)}),
                                    Variant(VariantArray{Variant("P_NEW_PASSWORD"), Variant("Novyj-2"), Variant(12)})});
  collect([&] { ExecuteJavaCallProcedure(client, "change_own_password", params); });
  // These two checks prove that messages were really collected; on an empty text the searches for
  // secrets below would pass without testing anything.
  EXPECT_NE(messages.find("login failed"), std::string::npos);
  EXPECT_NE(messages.find("P_LOGIN"), std::string::npos);
  const std::string all = messages + log.Text();
  for (const char* secret : {"Parol-Sekret-1", "Ident-One", "Ident-Two", "Novyj-2", "IdentUser-1", "IdentPass-2"})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  // The identity texts did travel to the server.
  EXPECT_EQ(java->CallsOf("notify-shutdown").at(0).args.at(2).AsString(), "Ident-One");
}

TEST_F(JavaRoute, LogCallbackFromFirstToLastInstance) {
  mw::TkbmMWPooledSimpleClient client(&pool);
  // An active server alone sets no callback; the first request, the ping below, does.
  EXPECT_FALSE(java->HasLogCallback());
  java->On("ping", [](const VariantArray&) { return Variant::Null(); });
  mwhost::TDBServiceShutdownStatus status;
  PingJavaServer(client, status);
  EXPECT_TRUE(java->HasLogCallback());

  LogCapture log;
  java->Log(4, "not written: the event log is off");
  SetEventLogInUse(true);
  java->Log(4, "warning line");
  java->Log(1, "trace line");
  java->Log(7, "level seven");  // refused inside the callback
  // Switched off again because the setting is not tied to this fixture and would carry over into
  // later tests.
  SetEventLogInUse(false);
  const std::string text = log.Text();
  EXPECT_EQ(text.find("not written"), std::string::npos);
  EXPECT_NE(text.find("[WARNING] warning line"), std::string::npos);
  EXPECT_NE(text.find("[TRACE] trace line"), std::string::npos);
  EXPECT_EQ(text.find("level seven"), std::string::npos);
  // The unknown level loses its line but leaves a message naming the number.
  EXPECT_NE(text.find("Неизвестный код уровня протоколирования: 7"), std::string::npos);

  // Deactivation takes the callback away from the Java server, which the test still holds through
  // its own pointer.
  server.SetActive(false);
  EXPECT_FALSE(java->HasLogCallback());
}

TEST_F(JavaRoute, RegistrationSettingsAndPathRefusal) {
  mw::TkbmMWServiceDefinition* d = server.FindService("JavaService", "1.0");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Flags(), 1);
  EXPECT_EQ(d->Setting(kJavaSettingMode).AsInt(), 2);
  EXPECT_EQ(d->Setting(kJavaSettingFirstPath).AsString(), "first");
  EXPECT_EQ(d->Setting(kJavaSettingSecondPath).AsString(), "second");
  EXPECT_EQ(d->Setting(kJavaSettingLibraryDir).AsString(), "lib");
  EXPECT_EQ(d->Setting(kJavaSettingClass).AsString(), "ru/nax/appserver/kbmmw/JavaSqlClient");
  EXPECT_EQ(d->Setting(kJavaSettingMethod).AsString(), "processRequest");
  const bool switches[4] = {false, false, true, true};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d->Setting(kJavaSettingSwitches[i]).AsBool(), switches[i]);

  // Copied into a string because the pointer from getenv may not survive changes to the
  // environment.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  mw::TkbmMWServer other;
  RegisterJavaDBService(other, "a", "b", "/opt/nax/lib", java);
  EXPECT_EQ(std::string(std::getenv("PATH")), path);  // the search path is left alone
  unsetenv("PATH");
  mw::TkbmMWServer third;
  try {
    RegisterJavaDBService(third, "a", "b", "c", java);
    FAIL();
  } catch (const core::EError& e) {
    // rfind with position 0 tests for a prefix. The system's error code follows it and is left out
    // of the comparison.
    EXPECT_EQ(std::string(e.what()).rfind("Не удалось получить значение перменной окружения \"PATH\".\r\n"
                                          "Код ошибки системы: ",
                                          0),
              0u);
  }
  // The environment belongs to the whole process, so PATH is put back for what runs later.
  setenv("PATH", path.c_str(), 1);
  // A refused registration must leave no service behind on the server.
  EXPECT_EQ(third.FindService("JavaService", "1.0"), nullptr);
}
