/*
 * Runs the websocket commands through a real TWebSocketContainer against a scripted server and
 * checks both ends: what the client returns and what the server received. CursorServer supplies
 * the handler, which runs on the server's connection thread, decodes a request, records it and
 * writes the scripted reply. Its fields are shared with the test body, and each test declares the
 * script before the server, so it outlives the threads that use it. The last test needs no server:
 * it writes SQL parameters to a memory stream and reads them back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

#include "appserverbridge/wscommands.h"
#include "servercalls/javaerrors.h"
#include "websocket/ws_test_server.h"

using namespace apsbridge;
using core::Bytes;
using core::Variant;
using core::VariantArray;

namespace {

// A cursor server over 250 numbered rows of two values; records each request's prefix
// and whether anything followed the last field it reads.
struct CursorServer {
  // The handler holds this from recording a request until its reply is sent.
  std::mutex m;
  std::vector<std::pair<std::string, char>> prefixes;  // command, 'c' or 'g'
  std::vector<std::string> cancelled;
  // Starts as true, so the test's EXPECT_FALSE can pass only after an ExecuteCommand request has
  // really been examined.
  bool executeHadMore = true;
  std::string authOptions;
  // There is one position for the whole script; each OpenCursor sets it anew.
  int next = 0;  // next row to send
  bool silentFetch = false;

  // Writes the number of values per row, then the rows one after another. No row count is sent, so
  // the reader has to go on to the end of the message.
  static void Rows(core::TStream& o, int from, int count) {
    WriteInt64(2, o);
    for (int i = from; i < from + count; ++i) {
      WriteInt64(i, o);
      WriteString("row" + std::to_string(i), o);
    }
  }

  wstest::Handler Handler() {
    return [this](wstest::Session& s, Bytes message) {
      // The third byte tells the message kind. It must be taken before OpenMessageBody, which
      // receives the message by move.
      const char kind = message.size() > 2 ? static_cast<char>(message[2]) : '?';
      auto body = OpenMessageBody(std::move(message));
      const std::string name = ReadStringFromStrm(*body);
      const std::int64_t counter = ReadInt64FromStrm(*body);
      std::lock_guard lock(m);
      prefixes.emplace_back(name, kind);
      TWebSocketCommandContext reply(false);
      core::TStream& o = reply.GetOutputStream();
      // A reply starts with the request's own name and counter, then the command's values.
      WriteString(name, o);
      WriteInt64(counter, o);
      if (name == "Auth") {
        // Fields can only be read in order, so the three before the options are read and
        // discarded.
        ReadStringFromStrm(*body);
        ReadStringFromStrm(*body);
        ReadStringFromStrm(*body);
        authOptions = ReadStringFromStrm(*body);
        WriteString("SESSION-1234567890", o);
      } else if (name == "OpenCursor") {
        ReadStringFromStrm(*body);
        ReadStringFromStrm(*body);
        ReadStringFromStrm(*body);
        const int limit = ReadIntFromStrm(*body);
        WriteString("CUR-1", o);
        WriteInt64(1, o);
        WriteString("N", o);
        WriteString("N", o);
        WriteInt64(4, o);
        WriteString("NUMBER", o);
        WriteInt64(10, o);
        WriteInt64(0, o);
        WriteInt64(0, o);
        WriteBoolean(false, o);
        // A limit of 100 sends rows 0 to 99 and leaves next at 100; a limit of 300 sends all 250.
        next = std::min(limit, 250);
        Rows(o, 0, next);
      } else if (name == "FetchCursor") {
        // Leaves the request without a reply, which drives the client into its read timeout.
        if (silentFetch) return;
        ReadStringFromStrm(*body);
        ReadStringFromStrm(*body);
        ReadStringFromStrm(*body);
        // After an open with limit 100, fetches of 100 send 100 rows, then 50, then none.
        const int count = std::min(ReadIntFromStrm(*body), 250 - next);
        // When no rows are left, even the column count is omitted and the reply ends after the
        // counter; the client reports that as a null variant.
        if (count > 0) Rows(o, next, count);
        next += count;
      } else if (name == "ExecuteCommand") {
        ReadStringFromStrm(*body);
        ReadStringFromStrm(*body);
        ReadStringFromStrm(*body);
        Variant rest;
        // Tells whether the client wrote anything after the SQL text.
        executeHadMore = TryReadVariantFromStrm(*body, rest);
        WriteInt64(3, o);
        WriteInt64(1, o);
        WriteString("out", o);
      } else if (name == "GetVersions") {
        WriteString("1.0", o);
        WriteString("2.5", o);
      } else if (name == "CallProcedure") {
        return;  // never answered
      } else if (name == "CancelQuery") {
        // The first string is skipped; the second is the id of the request to cancel.
        ReadStringFromStrm(*body);
        cancelled.push_back(ReadStringFromStrm(*body));
        return;
      }
      s.Send(reply.GetReadyForSendStream().Data());
    };
  }
};

}  // namespace

TEST(WsCommands, CursorOverTwoHundredFiftyRows) {
  CursorServer script;
  wstest::Server server(script.Handler());
  TWebSocketContainer c("127.0.0.1", std::to_string(server.Port()), "/ws", "", 8192, 5000, true);
  const std::string session = ConnectToAppServer(c, "user", "пароль", "NAX");
  EXPECT_EQ(session, "SESSION-1234567890");
  EXPECT_EQ(script.authOptions,
            R"({"json_convertor.add_quotes_for_column_alias":"false","websocket.gzip_compression":"true"})");
  Variant rows;
  mwhost::TJavaDBCursorDescription description;
  const std::string cursor =
      wsOpenJavaDBQuery(c, session, "SELECT n FROM t", "", 100, Variant(VariantArray{}), rows, description);
  EXPECT_EQ(cursor, "CUR-1");
  EXPECT_EQ(description.CursorId, "CUR-1");
  ASSERT_EQ(description.Columns.size(), 1u);
  EXPECT_EQ(description.Columns[0].TypeName, "NUMBER");
  ASSERT_EQ(rows.AsArray().size(), 100u);
  EXPECT_EQ(rows.AsArray()[99].AsArray()[1].AsString(), "row99");
  wsFetchCursor(c, session, cursor, "", 100, rows);
  EXPECT_EQ(rows.AsArray().size(), 100u);
  wsFetchCursor(c, session, cursor, "", 100, rows);
  ASSERT_EQ(rows.AsArray().size(), 50u);
  // The last row of the last page: 100 + 100 + 50 rows end at number 249.
  EXPECT_EQ(rows.AsArray()[49].AsArray()[0].AsInt(), 249);
  wsFetchCursor(c, session, cursor, "", 100, rows);
  EXPECT_TRUE(rows.IsNull());

  // fewer rows than the limit: the server has closed the cursor
  const std::string none =
      wsOpenJavaDBQuery(c, session, "SELECT n FROM t", "", 300, Variant(VariantArray{}), rows, description);
  // The script still sends "CUR-1" here, so it is the client that empties the id on seeing 250
  // rows for a limit of 300.
  EXPECT_EQ(none, "");
  EXPECT_EQ(description.CursorId, "");
  EXPECT_EQ(rows.AsArray().size(), 250u);

  EXPECT_EQ(wsGetVersions(c), (VariantArray{Variant("1.0"), Variant("2.5")}));
  std::int64_t affected = 0;
  const VariantArray out = wsExecuteCommand(c, session, "DELETE FROM t", "", Variant::Null(), affected);
  EXPECT_EQ(affected, 3);
  EXPECT_EQ(out, (VariantArray{Variant("out")}));
  EXPECT_FALSE(script.executeHadMore);  // the message ended after the SQL text
  // An empty parameter array is left out of the message just like a null one.
  wsExecuteCommand(c, session, "DELETE FROM t", "", Variant(VariantArray{}), affected);
  EXPECT_FALSE(script.executeHadMore);

  std::lock_guard lock(script.m);
  const std::set<std::string> compressed = {"Auth", "OpenCursor", "ExecuteCommand"};
  // Checks every request recorded: the three commands listed must arrive as 'g', others such as
  // FetchCursor and GetVersions as 'c'.
  for (const auto& [name, kind] : script.prefixes) EXPECT_EQ(kind, compressed.contains(name) ? 'g' : 'c') << name;
}

TEST(WsCommands, TimeOutCancelsTheQueryOnTheServer) {
  CursorServer script;
  // Set before the server exists, so no handler can be reading it yet.
  script.silentFetch = true;
  wstest::Server server(script.Handler());
  TWebSocketContainer c("127.0.0.1", std::to_string(server.Port()), "/ws", "", 8192, 1000, false);
  // CancelQuery gets no reply, so its arrival can only be seen by polling: up to 100 tries 10 ms
  // apart, about a second. The result is a copy taken under the lock.
  const auto cancelled = [&](std::size_t count) {
    for (int i = 0; i < 100; ++i) {
      {
        // Held only for the check, so the handler can record a cancel during the sleep.
        std::lock_guard lock(script.m);
        if (script.cancelled.size() >= count) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(script.m);
    return script.cancelled;
  };
  Variant rows;
  EXPECT_THROW(wsFetchCursor(c, "S", "CUR-1", "REQ-42", 10, rows), EJavaNetworkReadTimeoutException);
  // The id passed to the timed-out call must be the one the server is asked to cancel.
  EXPECT_EQ(cancelled(1), std::vector<std::string>{"REQ-42"});
  EXPECT_THROW(wsCallProcedure(c, "S", "PROC", "REQ-43", Variant::Null()), EJavaNetworkReadTimeoutException);
  EXPECT_EQ(cancelled(2), (std::vector<std::string>{"REQ-42", "REQ-43"}));
}

TEST(WsCommands, SqlParametersAreWrittenByTypeCode) {
  core::TMemoryStream s;
  // The third element of each triple decides how the value is written: with code 12 the integer 5
  // becomes the text "5", with code 6 the integer 2 becomes a Double, and a null stays null under
  // code 93.
  WriteSqlParams(Variant(VariantArray{Variant(VariantArray{Variant("T"), Variant::Null(), Variant(93)}),
                                      Variant(VariantArray{Variant("V"), Variant(5), Variant(12)}),
                                      Variant(VariantArray{Variant("F"), Variant(2), Variant(6)})}),
                 s);
  s.SetPosition(0);
  // The number of parameters comes first, then name, value and type code for each.
  EXPECT_EQ(ReadIntFromStrm(s), 3);
  EXPECT_EQ(ReadStringFromStrm(s), "T");
  EXPECT_TRUE(ReadVariantFromStrm(s).IsNull());
  EXPECT_EQ(ReadIntFromStrm(s), 93);
  EXPECT_EQ(ReadStringFromStrm(s), "V");
  EXPECT_EQ(ReadStringFromStrm(s), "5");
  EXPECT_EQ(ReadIntFromStrm(s), 12);
  EXPECT_EQ(ReadStringFromStrm(s), "F");
  EXPECT_EQ(ReadVariantFromStrm(s).Type(), core::VarType::Double);
  EXPECT_EQ(ReadIntFromStrm(s), 6);
  // Nothing may follow the last type code.
  EXPECT_EQ(s.Position(), s.Size());
}
