// The operations' log lines, and what their lines and error texts never show: a whole
// session id (a bearer secret, shown as its first 8 characters and "…") and the values
// of secret parameters (shown as "***").
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "appserver/procedures.h"
#include "appserverbridge/wscommands.h"
#include "core/log.h"
#include "mwhost/errors.h"
#include "core/strutils.h"
#include "websocket/ws_test_server.h"

using namespace apsbridge;
using core::Bytes;
using core::Variant;
using core::VariantArray;

namespace {

// The first eight of its eighteen characters are "SESSION-". The tests search for the whole
// string, so the cut form "SESSION-…" passes while a complete id is caught.
const std::string kSession = "SESSION-1234567890";
// Each value is passed to an operation below, as the login password or as a parameter, and is then
// searched for in the collected text.
const char* const kSecrets[] = {"Staryj-1", "Novyj-2", "Tok-3", "Pass-4"};

// Answers each command with fixed values; "ExecuteCommand" of "FAIL" and "CallProcedure"
// of "FAIL_PASSWORD" with an "Error".
void Answer(wstest::Session& s, Bytes message) {
  auto body = OpenMessageBody(std::move(message));
  const std::string name = ReadStringFromStrm(*body);
  const std::int64_t counter = ReadInt64FromStrm(*body);
  TWebSocketCommandContext reply(false);
  core::TStream& o = reply.GetOutputStream();
  // A reply starts with a name and the request's own counter. The name is a parameter because a
  // failure is sent under "Error" instead of the command's name, still with the same counter.
  const auto head = [&](const std::string& replyName) {
    WriteString(replyName, o);
    WriteInt64(counter, o);
  };
  if (name == "Auth") {
    head(name);
    WriteString(kSession, o);
  } else if (name == "OpenCursor") {
    head(name);
    WriteString("CUR-1", o);
    WriteInt64(0, o);  // no columns
    WriteInt64(1, o);  // one value per row
    // The single value is one whole row at a width of one, which gives "fetched 1 rows" in the
    // expected log.
    WriteInt64(10, o);
  } else if (name == "FetchCursor") {
    head(name);
    // The values 11 and 12 follow the leading 1; at one value per row they make the "fetched 2
    // rows" of the log.
    WriteInt64(1, o);
    WriteInt64(11, o);
    WriteInt64(12, o);
  } else if (name == "ExecuteCommand" || name == "CallProcedure") {
    // Two strings stand before the text and must be consumed to reach it; for "CallProcedure" they
    // are the session and the request id.
    ReadStringFromStrm(*body);
    ReadStringFromStrm(*body);
    const std::string text = ReadStringFromStrm(*body);
    if (text.starts_with("FAIL")) {
      head("Error");
      WriteString("java.sql.SQLException: ORA-20001: отказ", o);
    } else if (name == "ExecuteCommand") {
      head(name);
      // Two affected rows, then one out parameter with the value "out"; both show up in the
      // expected "Execute command end" lines.
      WriteInt64(2, o);
      WriteInt64(1, o);
      WriteString("out", o);
    } else {
      head(name);
      // One out value, 0. It is logged as 0 for "PROC" but as "***" for the password procedure.
      WriteInt64(1, o);
      WriteInt64(0, o);
    }
  } else {
    // Closing a cursor, cancelling a query and closing a session end up here, so those operations
    // must return without waiting for an answer.
    return;  // no reply
  }
  s.Send(reply.GetReadyForSendStream().Data());
}

// Redirects the log for as long as it lives. The sink holds a pointer to this object, so the old
// sink has to be back before the object goes; the destructor sees to that. The mutex lets lines
// arrive from another thread while the test reads them.
struct LogCapture {
  std::mutex m;
  std::vector<std::string> lines;
  core::LogSink old;
  LogCapture() {
    old = core::SetLogSink([this](const std::string& line) {
      std::lock_guard lock(m);
      lines.push_back(line);
    });
  }
  ~LogCapture() { core::SetLogSink(old); }
  // Lines are joined without a final newline, and no lines at all give an empty string.
  std::string Text() {
    std::lock_guard lock(m);
    return core::Join(lines, "\n");
  }
};

// Name first and value second, unlike ProcParam, where the value comes last and there is no name.
// Hiding a value therefore has to look at different places for statements and procedures.
Variant SqlParam(const char* name, const char* value) {
  return Variant(VariantArray{Variant(name), Variant(value), Variant(12)});
}
Variant ProcParam(int direction, const Variant& value) {
  return Variant(VariantArray{Variant(direction), Variant(12), value});
}

}  // namespace

// Statement parameters are hidden by their names: P_PASSWORD and TOKEN_X are masked, P_LOGIN is
// not. Procedure parameters have no names, so the procedure decides: the password change hides all
// of its values, "PROC" shows its own.
TEST(WsLog, LinesOfEveryOperation) {
  wstest::Server server(Answer);
  TWebSocketContainer c("127.0.0.1", std::to_string(server.Port()), "/ws", "", 8192, 5000, false);
  // The parameter lines of commands and procedures are written at TRACE, so a higher level would
  // lose them.
  c.SetLogLevel("TRACE");
  // Installed before connecting, so that the "Auth" lines are captured too.
  LogCapture log;
  const std::string session = ConnectToAppServer(c, "user", "Pass-4", "NAX");
  Variant rows;
  mwhost::TJavaDBCursorDescription description;
  const Variant queryParams(VariantArray{SqlParam("P_LOGIN", "ivanov"), SqlParam("P_PASSWORD", "Staryj-1")});
  const std::string cursor = wsOpenJavaDBQuery(c, session, "SELECT 1", "REQ-1", 1, queryParams, rows, description);
  wsFetchCursor(c, session, cursor, "REQ-2", 5, rows);
  std::int64_t affected = 0;
  wsExecuteCommand(c, session, "UPDATE t SET a = 1", "REQ-3", Variant(VariantArray{SqlParam("TOKEN_X", "Tok-3")}),
                   affected);
  // The third parameter is null and has direction 2, yet it is expected as '***' like the others:
  // masking does not depend on the value.
  wsCallProcedure(c, session, appserver::kChangeOwnPasswordProcedure, "REQ-4",
                  Variant(VariantArray{ProcParam(1, Variant("Staryj-1")), ProcParam(1, Variant("Novyj-2")),
                                       ProcParam(2, Variant::Null())}));
  wsCallProcedure(c, session, "PROC", "REQ-5", Variant(VariantArray{ProcParam(1, Variant("visible"))}));
  wsCloseCursor(c, session, cursor);
  wsCancelQuery(c, session, "REQ-9");
  wsCloseSession(c, session);
  // The caller still gets the complete id; only the logged text is shortened.
  ASSERT_EQ(session, kSession);

  // The extra newline lets the last line match as well. Every expected line is searched with its
  // newline, so text added at its end, such as a value after "Call procedure end. [REQ-4]", makes
  // the test fail.
  const std::string text = log.Text() + "\n";
  for (const char* line : {
           "ws DEBUG: Auth. username = user schema = NAX",
           "ws DEBUG: Auth end. session = SESSION-…",
           "ws DEBUG: Open cursor. [REQ-1] rows limit = 1 query = SELECT 1",
           "ws DEBUG: Open cursor. [REQ-1] parameters: [['P_LOGIN','ivanov',12],['P_PASSWORD','***',12]]",
           "ws DEBUG: Open cursor end. [REQ-1] cursor id = CUR-1 fetched 1 rows",
           "ws DEBUG: Fetch cursor. [REQ-2] cursorId = CUR-1 rows = 5",
           "ws DEBUG: Fetch cursor end. [REQ-2] cursorId = CUR-1 fetched 2 rows",
           "ws DEBUG: Execute command. [REQ-3] UPDATE t SET a = 1",
           "ws TRACE: Execute command. [REQ-3] parameters: [['TOKEN_X','***',12]]",
           "ws DEBUG: Execute command end. [REQ-3] 2 affected rows",
           "ws DEBUG: Execute command end. [REQ-3] out parameters: ['out']",
           "ws DEBUG: Call procedure. [REQ-4] NAX_CHANGE_OWN_PASSWORD",
           "ws TRACE: Call procedure parameters. [REQ-4] parameter 0: [1,12,'***']",
           "ws TRACE: Call procedure parameters. [REQ-4] parameter 2: [2,12,'***']",
           "ws DEBUG: Call procedure end. [REQ-4]",
           "ws TRACE: Call procedure out parameters. [REQ-4] parameter 0: ***",
           "ws TRACE: Call procedure parameters. [REQ-5] parameter 0: [1,12,'visible']",
           "ws TRACE: Call procedure out parameters. [REQ-5] parameter 0: 0",
           "ws DEBUG: Close cursor. cursor id = CUR-1",
           "ws DEBUG: Cancel query. query = REQ-9",
           "ws DEBUG: Close session. session = SESSION-…",
       })
    EXPECT_NE(text.find(std::string(line) + "\n"), std::string::npos) << line << "\n---\n" << text;
  EXPECT_EQ(text.find(kSession), std::string::npos) << text;
  for (const char* secret : kSecrets) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

// Connecting writes DEBUG lines, as the test above shows, so at INFO the same call must leave the
// capture empty.
TEST(WsLog, LevelsBelowTheLineWriteNothing) {
  wstest::Server server(Answer);
  TWebSocketContainer c("127.0.0.1", std::to_string(server.Port()), "/ws", "", 8192, 5000, false);
  c.SetLogLevel("INFO");
  LogCapture log;
  ConnectToAppServer(c, "user", "Pass-4", "NAX");
  EXPECT_EQ(log.Text(), "");
}

// Error texts: statement texts with secrets hidden and the session id cut.
TEST(WsLog, ErrorTextsHideSecretsAndSessionIds) {
  wstest::Server server(Answer);
  TWebSocketContainer c("127.0.0.1", std::to_string(server.Port()), "/ws", "", 8192, 5000, false);
  LogCapture log;
  std::string seen;
  // Gathers both the message and the statement text of a failure, since either could carry a
  // secret. A call that does not fail adds only "no failure", which then shows in the output of
  // the failing searches below.
  const auto collect = [&](const std::function<void()>& call) {
    try {
      call();
      seen += "no failure\n";
    } catch (const mwhost::EServerDBException& e) {
      seen += std::string(e.what()) + "\n" + e.StatementText() + "\n";
    }
  };
  std::int64_t affected = 0;
  collect([&] {
    wsExecuteCommand(c, kSession, "FAIL", "",
                     Variant(VariantArray{SqlParam("P_LOGIN", "ivanov"), SqlParam("P_NEW_PASSWORD", "Novyj-2")}),
                     affected);
  });
  // The parameters are nameless, so the procedure's name is all that marks them as secret.
  collect([&] {
    wsCallProcedure(c, kSession, "FAIL_PASSWORD", "",
                    Variant(VariantArray{ProcParam(1, Variant("Staryj-1")), ProcParam(1, Variant("Tok-3"))}));
  });
  // Closing a session waits for no reply, so an error reply could not make it fail. A new
  // container aimed at the port of the killed server does.
  server.Kill();
  TWebSocketContainer gone("127.0.0.1", std::to_string(server.Port()), "/ws", "", 8192, 5000, false);
  collect([&] { wsCloseSession(gone, kSession); });

  EXPECT_NE(seen.find("ORA-20001"), std::string::npos) << seen;
  // The login is no secret and must remain readable, so hiding everything would not pass.
  EXPECT_NE(seen.find("ivanov"), std::string::npos) << seen;
  EXPECT_NE(seen.find("[P_NEW_PASSWORD, ***, 12] size 3"), std::string::npos) << seen;
  EXPECT_NE(seen.find("[1, 12, ***] size 3"), std::string::npos) << seen;
  EXPECT_NE(seen.find("session = SESSION-…"), std::string::npos) << seen;
  // The log written during the failures is searched along with the error texts.
  const std::string all = seen + log.Text();
  EXPECT_EQ(all.find(kSession), std::string::npos) << all;
  for (const char* secret : kSecrets) EXPECT_EQ(all.find(secret), std::string::npos) << secret;
}
