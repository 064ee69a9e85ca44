// nax_appserver through the websocket container: login, cursors, prefixes, commit and
// rollback between two connections, loss and recovery, the reply time-out with its
// cancel, pushes, and access by connection.
#include <sys/stat.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <functional>
#include <thread>

#include "appserver/callargs.h"
#include "appserver/server.h"
#include "appserver/init.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "mwhost/errors.h"
#include "program_fixture.h"

namespace program_test {
namespace {

using namespace apsbridge;

// Keeps its defaults when the reply body cannot be opened: an empty name, counter 0 and empty
// text, so a caller's check of the name fails rather than reading stale data.
struct TRawReply {
  std::string name;
  std::int64_t counter = 0;
  std::string text;  // the first string after the counter, if any
};

// One request sent by a bare websocket client on a connection of its own; the reply.
TRawReply RawExchange(std::uint16_t port, const std::function<void(core::TStream&)>& write) {
  namespace net = boost::asio;
  // The context is never run: every call on the socket here is synchronous and blocks until done.
  // Those without an error_code throw on failure, which ends the calling test.
  net::io_context ioc;
  boost::beast::websocket::stream<net::ip::tcp::socket> ws(ioc);
  ws.next_layer().connect({net::ip::make_address("127.0.0.1"), port});
  ws.handshake("127.0.0.1", "/ws");
  ws.binary(true);
  TWebSocketCommandContext ctx(false);
  // The callback writes the whole command, name and counter included. The request bytes below are
  // borrowed from ctx, so ctx has to live until the write returns.
  write(ctx.GetOutputStream());
  const core::Bytes& request = ctx.GetReadyForSendStream().Data();
  ws.write(net::buffer(request.data(), request.size()));
  boost::beast::flat_buffer buffer;
  // One read takes one complete websocket message, and that message is taken as the reply. A push
  // arriving ahead of the reply would be returned in its place.
  ws.read(buffer);
  const auto* p = static_cast<const std::uint8_t*>(buffer.data().data());
  std::unique_ptr<core::TStream> body = OpenMessageBody(core::Bytes(p, p + buffer.size()));
  TRawReply reply;
  if (!body) return reply;
  reply.name = ReadStringFromStrm(*body);
  reply.counter = ReadInt64FromStrm(*body);
  // The fields come in a fixed order: name, counter, then the rest. A reply that ends after its
  // counter leaves the text empty instead of being read past its end.
  if (body->Position() < body->Size()) reply.text = ReadStringFromStrm(*body);
  boost::beast::error_code ignored;
  // The error_code overload does not throw, so a failed closing handshake cannot lose the reply
  // already read.
  ws.close(boost::beast::websocket::close_code::normal, ignored);
  return reply;
}

// The ORDER BY makes the batches predictable: r001 has to be the first row of the first batch and
// r250 the last row of the last.
const char* const kRowsText =
    "SELECT s.КлючНастр, s.ЗначТекст FROM SETTINGS s WHERE s.КлючНастр >= 'r' ORDER BY s.КлючНастр";

TEST_P(ProgramOnEngine, CursorsOf250RowsComeAs100And100And50WithCompressedCommands) {
  auto server = StartOnEngine();
  auto c = Container(true);
  const std::string session = ConnectToAppServer(*c, kUserLogin, kUserPassword, "NAX");
  ASSERT_EQ(session.size(), 32u);
  core::Variant rows;
  mwhost::TJavaDBCursorDescription description;
  // Opening the query already delivers the first batch in rows. The returned cursor id is what the
  // two fetches below continue from.
  const std::string cursor =
      wsOpenJavaDBQuery(*c, session, Tree(kRowsText), "", 100, core::Variant(core::VariantArray{}), rows, description);
  ASSERT_FALSE(cursor.empty());
  ASSERT_EQ(rows.AsArray().size(), 100u);
  EXPECT_EQ(rows.AsArray()[0].AsArray()[0].AsString(), "r001");
  EXPECT_EQ(rows.AsArray()[0].AsArray()[1].AsString(), "v001");
  ASSERT_EQ(description.Columns.size(), 2u);
  EXPECT_EQ(description.Columns[0].TypeName, "VARCHAR2");
  wsFetchCursor(*c, session, cursor, "", 100, rows);
  EXPECT_EQ(rows.AsArray().size(), 100u);
  // Each fetch replaces the contents of rows. After 100 + 100 rows the remaining 50 of the 250
  // arrive alone, so index 49 is r250.
  wsFetchCursor(*c, session, cursor, "", 100, rows);
  ASSERT_EQ(rows.AsArray().size(), 50u);
  EXPECT_EQ(rows.AsArray()[49].AsArray()[0].AsString(), "r250");
  wsGetVersions(*c);
  // What travelled compressed, as the server saw it.
  EXPECT_TRUE(server->WaitForStderr("DEBUG Auth mpg"));
  EXPECT_TRUE(server->WaitForStderr("DEBUG OpenCursor mpg"));
  EXPECT_TRUE(server->WaitForStderr("DEBUG FetchCursor mpc"));
  EXPECT_TRUE(server->WaitForStderr("DEBUG GetVersions mpc"));
  // Checked after the waits above, so the log already covers the login, the query, a fetch and the
  // last command when it is searched for the password and the session id.
  EXPECT_EQ(server->Stderr().find(kUserPassword), std::string::npos);
  EXPECT_EQ(server->Stderr().find(session), std::string::npos) << "only the start of a session id is logged";
}

TEST_P(ProgramOnEngine, ARowWrittenOnOneConnectionIsSeenOnAnotherOnlyAfterCommit) {
  auto server = StartOnEngine();
  auto writer = Container(), reader = Container();
  const std::string w = ConnectToAppServer(*writer, kUserLogin, kUserPassword, "NAX");
  const std::string r = ConnectToAppServer(*reader, kUserLogin, kUserPassword, "NAX");
  const std::string select = Tree("SELECT s.ЗначТекст FROM SETTINGS s WHERE s.КлючНастр = 'r007'");
  // Opens a new query on the reader's session at every call, so each result shows what that
  // session can see at that moment. A missing row makes at() throw instead of passing as an empty
  // value.
  auto read = [&] {
    core::Variant rows;
    mwhost::TJavaDBCursorDescription description;
    wsOpenJavaDBQuery(*reader, r, select, "", 10, core::Variant(core::VariantArray{}), rows, description);
    return rows.AsArray().at(0).AsArray().at(0).AsString();
  };
  std::int64_t affected = 0;
  wsExecuteCommand(*writer, w, SetValueTree("r007", "записано"), "", core::Variant::Null(), affected);
  EXPECT_EQ(affected, 1);
  EXPECT_EQ(read(), "v007") << "not committed yet";
  wsExecuteCommand(*writer, w, "commit", "", core::Variant::Null(), affected);
  EXPECT_EQ(read(), "записано");

  // Second half, with rollback: the committed text has to stay visible both while the new value is
  // pending and after it is dropped.
  wsExecuteCommand(*writer, w, SetValueTree("r007", "откатится"), "", core::Variant::Null(), affected);
  EXPECT_EQ(read(), "записано");
  wsExecuteCommand(*writer, w, "rollback", "", core::Variant::Null(), affected);
  EXPECT_EQ(read(), "записано");
  // Reads the table in the database itself, under its Latin names, so the result does not depend
  // on either websocket session.
  EXPECT_EQ(EngineScalar("SELECT \"ZNACHTEKST\" FROM \"SETTINGS\" WHERE \"KLYUCHNASTR\" = 'r007'"), "записано");
  // Puts back the value the row had at the start, and commits it, since the change made above was
  // committed too.
  wsExecuteCommand(*writer, w, SetValueTree("r007", "v007"), "", core::Variant::Null(), affected);
  wsExecuteCommand(*writer, w, "commit", "", core::Variant::Null(), affected);
}

TEST_P(ProgramOnEngine, SigtermRollsBackOpenTransactionsAndExitsZero) {
  auto server = StartOnEngine();
  auto c = Container();
  const std::string s = ConnectToAppServer(*c, kUserLogin, kUserPassword, "NAX");
  std::int64_t affected = 0;
  // Left without a commit on purpose: the transaction has to be open when the signal arrives, and
  // v009 read at the end proves it was rolled back.
  wsExecuteCommand(*c, s, SetValueTree("r009", "не сохранится"), "", core::Variant::Null(), affected);
  server->Signal(SIGTERM);
  EXPECT_EQ(server->Wait(), 0);
  EXPECT_EQ(server->RestOfStdout(), "") << "the port line only";
  EXPECT_EQ(EngineScalar("SELECT \"ZNACHTEKST\" FROM \"SETTINGS\" WHERE \"KLYUCHNASTR\" = 'r009'"), "v009");
}

TEST_P(ProgramOnEngine, ARequestFailsWhenTheServerDiesAndTheNextReopensOnTheRestartedServer) {
  std::uint16_t port = 0;
  auto server = StartOnEngine();
  port = port_;
  auto c = Container(false, 0);
  const std::string s = ConnectToAppServer(*c, kUserLogin, kUserPassword, "NAX");
  // The 20-second delay holds back the reply to GetVersions, so the request is still waiting when
  // the server is killed.
  server->Control(R"({"cmd":"delay-next-reply","ms":20000})");
  std::string failure;
  // The request blocks, so it runs on its own thread. An exception leaving that thread would
  // terminate the program, hence the catch; failure is read only after join, so it needs no lock.
  std::thread waiting([&] {
    try {
      wsGetVersions(*c);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  // The log line proves the request has reached the server. Killing it earlier could test a failed
  // send instead of a lost reply.
  ASSERT_TRUE(server->WaitForStderr("DEBUG GetVersions"));
  server->Signal(SIGKILL);
  server->Wait();
  waiting.join();
  EXPECT_FALSE(failure.empty()) << "the waiting request failed with the loss";

  // The same port is requested because the container made before the kill is used again and has to
  // find the new server where the old one was.
  auto restarted = StartOnEngine({"--port", std::to_string(port)});
  ASSERT_EQ(port_, port);
  const std::string again = ConnectToAppServer(*c, kUserLogin, kUserPassword, "NAX");
  EXPECT_NE(again, s);
  bool reopened = false;
  // Looks through the whole list, since other commands may stand before or after the reopening
  // entry.
  for (const TServerCommandItem& item : c->GetServerCommandList()) reopened |= item.Name == "ReOpenConnection";
  EXPECT_TRUE(reopened);
}

TEST_P(ProgramOnEngine, AReplyPastTheWaitTimeGivesTheTimeoutAndTheServerSeesTheCancel) {
  auto server = StartOnEngine();
  // The login (a slow password hash under the sanitizers) waits on a connection of its own.
  const std::string s = ConnectToAppServer(*Container(), kUserLogin, kUserPassword, "NAX");
  auto c = Container(false, 1000);
  // Set after the login so that the login's reply does not use up the delay. The container waits
  // 1000 ms and the reply is held for 2500, so the time-out comes about 1500 ms before the reply
  // could.
  server->Control(R"({"cmd":"delay-next-reply","ms":2500})");
  std::int64_t affected = 0;
  EXPECT_THROW(wsExecuteCommand(*c, s, "commit", "REQ-SLOW-1", core::Variant::Null(), affected),
               EJavaNetworkReadTimeoutException);
  // The cancel carries the request id given to the timed-out command, which ties it to that
  // command.
  EXPECT_TRUE(server->WaitForStderr("DEBUG CancelQuery mpc [REQ-SLOW-1]"));
}

TEST_P(ProgramOnEngine, SessionsOutliveTheirConnection) {
  auto server = StartOnEngine();
  auto c = Container();
  const std::string s = ConnectToAppServer(*c, kUserLogin, kUserPassword, "NAX");
  server->Control(R"({"cmd":"drop-connections"})");
  // Starts at -1 so that only a commit that was really answered, setting it to 0, ends the loop.
  // Fifty attempts with 20 ms pauses allow about one second of sleeping for the reconnection.
  std::int64_t affected = -1;
  // The container reopens on the next request; the session is still there.
  for (int attempt = 0; attempt < 50 && affected != 0; ++attempt) {
    try {
      wsExecuteCommand(*c, s, "commit", "", core::Variant::Null(), affected);
    } catch (const std::exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the loss was still on its way
    }
  }
  EXPECT_EQ(affected, 0);
  server->Control(R"({"cmd":"expire-session","session":")" + s + R"("})");
  EXPECT_THROW(wsExecuteCommand(*c, s, "commit", "", core::Variant::Null(), affected),
               mwhost::EServerConnectionIsClosed);
  // The server's refusal names the session by its first 8 characters only: the id is a
  // bearer secret. The bridge maps the text away, so a bare client reads it.
  const TRawReply refusal = RawExchange(
      port_, [&](core::TStream& out) { WriteExecuteCommand(7, s, "commit", "", core::Variant::Null(), out); });
  EXPECT_EQ(refusal.name, "Error");
  // The reply repeats the counter written into the request, 7, which shows that the refusal
  // answers this command.
  EXPECT_EQ(refusal.counter, 7);
  EXPECT_NE(refusal.text.find("Connection " + s.substr(0, 8) + "… is not open."), std::string::npos) << refusal.text;
  EXPECT_EQ(refusal.text.find(s), std::string::npos) << refusal.text;
}

TEST_P(ProgramOnEngine, MaintenanceAndNotifyPushesReachTheContainer) {
  auto server = StartOnEngine();
  auto c = Container();
  ConnectToAppServer(*c, kUserLogin, kUserPassword, "NAX");
  {
    // Another server process on the same database announces the maintenance.
    appserver::Initialize();
    appserver::TAppServer another(EngineSettings());
    core::DateParts p{2099, 5, 6, 7, 8, 9};
    another.ProcessRequest(
        "notify-shutdown",
        appserver::MakeCallArgs("", "", {"Обновление", core::Variant::FromDateTime(core::EncodeDateTime(p))}));
    appserver::Finalize();
  }
  TShutdownAnnouncement shutdown;
  // The push arrives on its own time, so the state is polled every 10 ms, for about 3 seconds at
  // most.
  for (int i = 0; i < 300 && !shutdown.ShutdownAnnounced; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    shutdown = c->GetShutdown();
  }
  EXPECT_TRUE(shutdown.ShutdownAnnounced);
  EXPECT_EQ(shutdown.ShutdownMessage, "Обновление");
  core::DateParts p{2099, 5, 6, 7, 8, 9};
  // The announced time is given in UTC and the container reports it in local time, so the expected
  // value is converted first. The tolerance absorbs floating-point rounding.
  EXPECT_NEAR(shutdown.ShutdownTime, core::UtcToLocal(core::EncodeDateTime(p)), 1e-6);
  server->Control(R"({"cmd":"withdraw-maintenance"})");

  // Empties the list of what has arrived so far, so that the count below covers only the pushes
  // that follow.
  c->GetServerCommandList();
  server->Control(R"({"cmd":"push","name":"NotifyMessage","values":[1,"текст",null],"count":1001})");
  wsGetVersions(*c);  // its reply comes after every push
  const std::vector<TServerCommandItem> items = c->GetServerCommandList();
  // The container's list is bounded: of 1001 pushes 250 are dropped and 751 remain.
  ASSERT_EQ(items.size(), 751u);
  EXPECT_EQ(items.back().Name, "NotifyMessage");
  ASSERT_EQ(items.back().Values.size(), 3u);
  EXPECT_EQ(items.back().Values[1].AsString(), "текст");
  EXPECT_TRUE(items.back().Values[2].IsNull());
}

// A request of any name with the given string fields, sent and waited for.
std::string Ask(TWebSocketContainer& c, const std::string& name, const std::vector<std::string>& fields) {
  // Turns both outcomes into text, so one table of expected substrings can cover answers and
  // refusals alike.
  try {
    auto ctx = c.BuildCommandContext(false);
    // The same counter goes into the message and into the wait below, which is how the reply is
    // matched to this request.
    const std::int64_t counter = c.GetNextCounter();
    WriteString(name, ctx->GetOutputStream());
    WriteInt64(counter, ctx->GetOutputStream());
    for (const std::string& f : fields) WriteString(f, ctx->GetOutputStream());
    c.SendAndWaitForResponse(ctx->GetReadyForSendStream(), counter, "", "", "", "", core::Variant::Null());
    return "answered";
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST_P(ProgramOnEngine, CommandsAreAnsweredByWhatTheConnectionHasShown) {
  auto server = StartOnEngine();
  struct Case {
    const char* login;  // "" = none
    const char* command;
    const char* expected;  // "answered" or a part of the failure text
  };
  const std::vector<Case> cases = {
      {"", "GetVersions", "недоступна на этом соединении"},
      {"", "GetServerTime", "недоступна на этом соединении"},
      {"", "GetClientsCount", "недоступна на этом соединении"},
      {"", "GetJobsCount", "недоступна на этом соединении"},
      {"user", "GetClientsCount", "недоступна на этом соединении"},
      {"user", "GetJobsCount", "недоступна на этом соединении"},
      {"user", "GetVersions", "answered"},
      {"admin", "GetClientsCount", "answered"},
      // The bridge's mapping reads the unknown-function text as an outdated component.
      {"", "Frobnicate", "устарел"},
      {"user", "Frobnicate", "устарел"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.login) + " " + k.command);
    // A new container for each case, so the rights gained by one case's login cannot carry over to
    // the next.
    auto c = Container();
    if (std::string(k.login) == "user") ConnectToAppServer(*c, kUserLogin, kUserPassword, "NAX");
    if (std::string(k.login) == "admin") ConnectToAppServer(*c, kAdminLogin, kAdminPassword, "NAX");
    // The request in the failure message is sent a second time, and only when the check fails,
    // because the streamed text is evaluated only then.
    EXPECT_NE(Ask(*c, k.command, {}).find(k.expected), std::string::npos) << Ask(*c, k.command, {});
  }
}

// TEST_P only defines the cases above; they run once the suite is instantiated with its
// parameters, so this has to stay in the file.
NAX_ON_BOTH_ENGINES(ProgramOnEngine);

}  // namespace
}  // namespace program_test
