// The front's replies byte for byte, the prefix rule, access by connection, commit and
// rollback as "ExecuteCommand", sessions outliving their connection, and a slow reply
// overtaken by a later request; where each message is handed.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "appserver/javaerrors.h"
#include "websocket/front_fixture.h"
#include "websocket/frontcommands.h"
#include "websocket/frontrouting.h"

namespace front_test {
namespace {

using std::int64_t;

// The expected bytes come from the peer's own packer, so comparing whole strings also proves the
// prefix and that nothing follows the last value.
TEST_F(FrontTest, RepliesAreTheRequestNameCounterAndValuesByteForByte) {
  TPeer peer(Port());
  const std::string session = Login(peer, "admin", kAdminPassword);
  EXPECT_EQ(session.size(), 32u);

  peer.Send(Plain({"GetVersions", int64_t{7}}));
  TReceived versions = peer.Receive();
  ASSERT_TRUE(versions.Message);
  EXPECT_EQ(*versions.Message, Plain({"GetVersions", int64_t{7}, "0.2.0", "0.2.0 (sqlite)"}));

  // No parameters: the message ends after the SQL text; the reply is the rows affected
  // and no out values.
  peer.Send(Plain({"ExecuteCommand", int64_t{8}, session, "req-1", "commit"}));
  EXPECT_EQ(*peer.Receive().Message, Plain({"ExecuteCommand", int64_t{8}, int64_t{0}}));

  peer.Send(Plain({"GetClientsCount", int64_t{9}}));
  // The one client counted is this peer, the only connection to the fixture's front.
  EXPECT_EQ(*peer.Receive().Message, Plain({"GetClientsCount", int64_t{9}, int64_t{1}}));

  // No scheduler runs: the reply carries no state.
  peer.Send(Plain({"GetSchedulerState", int64_t{10}, session, "req-2"}));
  EXPECT_EQ(*peer.Receive().Message, Plain({"GetSchedulerState", int64_t{10}}));

  peer.Send(Plain({"CheckClientUpdates", int64_t{11}, session, "1.0", "admin"}));
  EXPECT_EQ(*peer.Receive().Message, Plain({"CheckClientUpdates", int64_t{11}, false, false, "", "", ""}));

  peer.Send(Plain({"GetServerTime", int64_t{12}}));
  // The time differs on each run, so only the shape is checked: name, counter, an integer and a
  // float 64, four values in all.
  TMessage time = peer.Next();
  ASSERT_EQ(time.Size(), 4u);
  EXPECT_EQ(time.Type(2), msgpack::type::POSITIVE_INTEGER);
  EXPECT_EQ(time.Type(3), msgpack::type::FLOAT64);
}

TEST_F(FrontTest, ASecretParametersValueIsInNeitherTheErrorReplyNorTheLog) {
  TPeer peer(Port());
  const std::string session = Login(peer, "admin", kAdminPassword);
  const std::string secret = "тайна-7319";
  // The table does not exist, so the statement is certain to fail while it carries the secret.
  // That gives both the error reply and the log an occasion to quote the parameter. The 1 after
  // the SQL text is the number of parameters that follow.
  peer.Send(Plain({"ExecuteCommand", int64_t{2}, session, "req-1", "UPDATE NO_SUCH_TABLE SET A = :P_PASSWORD",
                   int64_t{1}, "P_PASSWORD", secret, int64_t{12}}));
  TMessage reply = peer.Next();
  ASSERT_EQ(reply.Str(0), "Error");
  EXPECT_FALSE(reply.Str(2).empty());
  EXPECT_EQ(reply.Str(2).find(secret), std::string::npos) << reply.Str(2);
  EXPECT_EQ(LogText().find(secret), std::string::npos) << LogText();
  EXPECT_EQ(LogText().find(session), std::string::npos) << "a whole session id in the log";
}

TEST_F(FrontTest, AReplyTakesItsRequestsPrefixAndPushesFollowTheAuthOptions) {
  TPeer peer(Port());
  // The options ask for gzip, and the request itself is compressed. The two are told apart below:
  // a plain request still gets a plain reply, while a push, which has no request to copy the
  // prefix from, comes compressed.
  peer.Send(
      Compressed({"Auth", int64_t{1}, "admin", kAdminPassword, "NAX",
                  R"({"json_convertor.add_quotes_for_column_alias":"false","websocket.gzip_compression":"true"})"}));
  TMessage auth = peer.Next();
  EXPECT_EQ(auth.Prefix, "mpg");
  EXPECT_EQ(auth.Str(0), "Auth");
  EXPECT_EQ(auth.Int(1), 1);

  peer.Send(Plain({"GetVersions", int64_t{2}}));
  EXPECT_EQ(peer.Next().Prefix, "mpc");

  front_->Push("NotifyTest", {core::Variant(5), core::Variant("текст"), core::Variant::Null(), core::Variant(true)});
  TMessage push = peer.Next();
  EXPECT_EQ(push.Prefix, "mpg");
  // A push has no counter: its name is followed directly by the values, so four values make a
  // message of five and the first value stands at index 1.
  ASSERT_EQ(push.Size(), 5u);
  EXPECT_EQ(push.Str(0), "NotifyTest");
  EXPECT_EQ(push.Int(1), 5);
  EXPECT_EQ(push.Str(2), "текст");
  EXPECT_EQ(push.Type(3), msgpack::type::NIL);
  EXPECT_EQ(push.Type(4), msgpack::type::POSITIVE_INTEGER) << "a variant position never carries a bool";

  // This login gives no options, so its pushes come plain although the other connection, still
  // open, asked for gzip. It connects after the first push, so the next message it reads is the
  // second one.
  TPeer plain(Port());
  Login(plain, "user", kUserPassword);
  front_->Push("NotifyTest", {});
  EXPECT_EQ(plain.Next().Prefix, "mpc");
}

// What each connection may ask: sessionless commands only after Auth or a live session
// id, management commands only with a level-0 session.
TEST_F(FrontTest, AccessDependsOnWhatTheConnectionHasShown) {
  // The refusal text is compared whole, with the command's name put in place of %s, so a change of
  // wording in the front fails these cases.
  const std::string refused = "java.lang.SecurityException: Команда %s недоступна на этом соединении";
  auto refusal = [&](const std::string& name) {
    std::string text = refused;
    return text.replace(text.find("%s"), 2, name);
  };
  // One request sent on a connection of its own. Each request uses counter 5, which the reply
  // check below relies on.
  struct Case {
    const char* who;  // "none", "user", "admin"
    std::vector<TValue> request;
    std::string expectedName;  // "" = no reply
    std::string errorText;     // for "Error"
  };
  // Two kinds of refusal show here. Commands that answer when allowed are refused with an Error,
  // while UnlockClients, NotifyShutdown and ChangeLogLevel are refused in silence. An unknown name
  // gets its own error whether or not the peer has signed in.
  const std::vector<Case> cases = {
      {"none", {"GetVersions", int64_t{5}}, "Error", refusal("GetVersions")},
      {"none", {"GetServerTime", int64_t{5}}, "Error", refusal("GetServerTime")},
      {"none", {"ConvertToSql", int64_t{5}, "{}"}, "Error", refusal("ConvertToSql")},
      {"none", {"GetClientsCount", int64_t{5}}, "Error", refusal("GetClientsCount")},
      {"none", {"GetJobsCount", int64_t{5}}, "Error", refusal("GetJobsCount")},
      {"none", {"UnlockClients", int64_t{5}}, "", ""},
      {"none", {"NotifyShutdown", int64_t{5}, "работы", "2099-01-01 10:00:00", "a", "b"}, "", ""},
      {"none", {"ChangeLogLevel", int64_t{5}, "TRACE"}, "", ""},
      {"none",
       {"Frobnicate", int64_t{5}},
       "Error",
       "java.lang.IllegalArgumentException: Unknown function called: Frobnicate"},
      {"user", {"GetVersions", int64_t{5}}, "GetVersions", ""},
      {"user", {"GetClientsCount", int64_t{5}}, "Error", refusal("GetClientsCount")},
      {"user", {"GetJobsCount", int64_t{5}}, "Error", refusal("GetJobsCount")},
      {"user", {"NotifyShutdown", int64_t{5}, "работы", "2099-01-01 10:00:00", "a", "b"}, "", ""},
      {"user", {"UnlockClients", int64_t{5}}, "", ""},
      {"user",
       {"Frobnicate", int64_t{5}},
       "Error",
       "java.lang.IllegalArgumentException: Unknown function called: Frobnicate"},
      {"admin", {"GetClientsCount", int64_t{5}}, "GetClientsCount", ""},
      {"admin", {"GetJobsCount", int64_t{5}}, "GetJobsCount", ""},
  };
  // Taken before any peer signs in, so the comparison at the end covers the successful logins as
  // well as the refused commands.
  const std::string before = Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.who) + " " + std::get<std::string>(c.request[0]));
    // A new connection for each case, since what an earlier case had shown by logging in would
    // otherwise still count for the next one.
    TPeer peer(Port());
    if (std::string(c.who) == "user") Login(peer, "user", kUserPassword);
    if (std::string(c.who) == "admin") Login(peer, "admin", kAdminPassword);
    peer.Send(Plain(c.request));
    if (c.expectedName.empty()) {
      // A marker that always answers (an unknown command); nothing else may come.
      peer.Send(Plain({"Marker", int64_t{99}}));
      // Reading 99 first shows that no reply to the refused command came ahead of the marker's.
      // The short wait after it catches one that comes late. A timed-out read cancels the stream's
      // operations, so the peer is not used again.
      EXPECT_EQ(peer.Next().Int(1), 99);
      EXPECT_TRUE(peer.Receive(std::chrono::milliseconds(200)).TimedOut) << "a refused command gets no reply";
      continue;
    }
    TMessage first = peer.Next();
    EXPECT_EQ(first.Str(0), c.expectedName);
    EXPECT_EQ(first.Int(1), 5);
    // For an allowed command only the name and counter are checked, because its values are not
    // this test's concern.
    if (!c.errorText.empty()) {
      EXPECT_EQ(first.Str(2), c.errorText);
    }
  }
  EXPECT_EQ(Snapshot(), before) << "refused management commands changed nothing";
  // NotifyShutdown was sent by "none" and by "user"; had either got through, an announcement could
  // be active here.
  EXPECT_FALSE(server_->CurrentAnnouncement().Active);
}

TEST_F(FrontTest, ALiveSessionIdOpensTheConnectionAndSurvivesItsLoss) {
  std::string session;
  {
    TPeer first(Port());
    session = Login(first, "admin", kAdminPassword);
  }
  // The first peer has already left its scope without a closing handshake. Dropping the
  // connections on the front's side as well means that the session can no longer be held by the
  // old connection.
  front_->DropConnections();
  TPeer second(Port());
  second.Send(Plain({"GetClientsCount", int64_t{2}}));
  EXPECT_EQ(second.Next().Str(0), "Error") << "nothing shown yet on this connection";
  // The second peer never sends Auth. Before this message GetClientsCount is refused, and after it
  // the same command succeeds, so the session id in an ordinary request is what opens the
  // connection.
  second.Send(Plain({"ExecuteCommand", int64_t{3}, session, "r", "rollback"}));
  EXPECT_EQ(second.Next().Str(0), "ExecuteCommand") << "the session outlived its connection";
  second.Send(Plain({"GetClientsCount", int64_t{4}}));
  TMessage count = second.Next();
  EXPECT_EQ(count.Str(0), "GetClientsCount") << "a level-0 session id opened the management commands";

  // A closed session is refused with the closed-session text. "CloseSession" has no reply
  // and commands run on a pool, so a commit sent right after it may still find the session.
  second.Send(Plain({"CloseSession", int64_t{5}, session}));
  TMessage closed;
  // Up to 200 commits, counters 6 to 205, with 10 ms after each one that still succeeds, so the
  // close has about two seconds to take effect. If it never does, the last reply is still
  // "ExecuteCommand" and the check after the loop fails.
  for (int64_t counter = 6; counter < 206; ++counter) {
    second.Send(Plain({"ExecuteCommand", counter, session, "r", "commit"}));
    closed = second.Next();
    if (closed.Str(0) != "ExecuteCommand") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(closed.Str(0), "Error");
  EXPECT_EQ(closed.Str(2), appserver::ConnectionClosedText(session));
  EXPECT_EQ(LogText().find(session), std::string::npos) << "a session id is a bearer secret:\n" << LogText();
  // The log must still let a reader tell sessions apart, so the first 8 of the id's 32 characters
  // are expected, followed by an ellipsis.
  EXPECT_NE(LogText().find(session.substr(0, 8) + "…"), std::string::npos);
}

// What waits for nothing is answered on the network thread, closes go to the control pool,
// logins to the hashing pool; before Auth a command the protocol does not allow there is
// refused at once, and a gzip body is read only as far as its name.
TEST(FrontRoutingTest, EachMessageGoesWhereItCannotWaitBehindQueries) {
  using appserver::wsfront::TRoute;
  // Replies says whether the sender is owed an answer, which is separate from the route:
  // GetVersions and CancelQuery are both handled at once, but only the first is answered.
  struct TCase {
    std::string Message;
    bool Authenticated;
    TRoute Route;
    bool Replies;
  };
  // Long enough that reading the whole body would be real work, though as one repeated character
  // it compresses to very little.
  const std::string bigTree(200000, 'x');
  // The same command can change route with Authenticated: ConvertToSql is work after Auth, but
  // before it only a refusal remains, which is given at once and still counts as a reply.
  // NotifyShutdown before Auth is also handled at once, with no reply. GetVersionsX shows that
  // names are matched whole, not by their beginning. The last three messages yield no command
  // name, so there is nothing to address a reply to.
  const std::vector<TCase> cases = {
      {Plain({"GetVersions", int64_t{1}}), true, TRoute::AtOnce, true},
      {Plain({"GetServerTime", int64_t{1}}), true, TRoute::AtOnce, true},
      {Compressed({"GetServerTime", int64_t{1}}), true, TRoute::AtOnce, true},
      {Plain({"CancelQuery", int64_t{1}, "s", "r"}), true, TRoute::AtOnce, false},
      {Plain({"CancelQuery", int64_t{1}, "s", "r"}), false, TRoute::AtOnce, false},
      {Plain({"CloseCursor", int64_t{1}, "s", "c"}), true, TRoute::Control, false},
      {Plain({"CloseSession", int64_t{1}, "s"}), false, TRoute::Control, false},
      {Plain({"Auth", int64_t{1}, "admin", "secret", "NAX"}), false, TRoute::Auth, true},
      {Compressed({"Auth", int64_t{1}, "admin", "secret", "NAX"}), false, TRoute::Auth, true},
      {Plain({"OpenCursor", int64_t{1}, "s", "r", "select", int64_t{0}}), true, TRoute::Work, true},
      // A resumed session's work may come first on a new connection.
      {Plain({"OpenCursor", int64_t{1}, "s", "r", "select", int64_t{0}}), false, TRoute::Work, true},
      {Compressed({"OpenCursor", int64_t{1}, "s", "r", bigTree, int64_t{0}}), true, TRoute::Work, true},
      {Plain({"ConvertToSql", int64_t{1}, "{}"}), true, TRoute::Work, true},
      {Plain({"ConvertToSql", int64_t{1}, "{}"}), false, TRoute::AtOnce, true},
      {Compressed({"NotifyShutdown", int64_t{1}, bigTree, "", "", ""}), false, TRoute::AtOnce, false},
      {Plain({"GetVersionsX", int64_t{1}}), false, TRoute::AtOnce, true},
      {Plain({int64_t{1}, "GetVersions"}), false, TRoute::AtOnce, false},
      {"mpc\xab", false, TRoute::AtOnce, false},
      {"mpg\x1f\x8b garbage", false, TRoute::AtOnce, false},
  };
  // The index counts from 0, so "case 13" in a failure is ConvertToSql before Auth.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto routed = appserver::wsfront::RouteMessage(cases[i].Message, cases[i].Authenticated);
    EXPECT_EQ(routed.Route, cases[i].Route) << "case " << i;
    EXPECT_EQ(routed.Replies, cases[i].Replies) << "case " << i;
  }
}

TEST_F(FrontTest, ASlowReplyIsOvertakenByALaterRequest) {
  TPeer peer(Port());
  Login(peer, "admin", kAdminPassword);
  // Set after the login, because the delay applies to the next reply and the Auth reply would
  // otherwise use it up.
  front_->DelayNextReply(700);
  const auto start = std::chrono::steady_clock::now();
  peer.Send(Plain({"GetVersions", int64_t{2}}));
  // The pause lets the front take up GetVersions first, so that the delay falls on counter 2 and
  // not on counter 3. The later request is then sent at about 100 ms, well before the delayed
  // reply is due at about 700 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  peer.Send(Plain({"GetClientsCount", int64_t{3}}));
  EXPECT_EQ(peer.Next().Int(1), 3);
  EXPECT_EQ(peer.Next().Int(1), 2);
  // The start was taken before the first send, so a slow machine can only lengthen the measured
  // time. The bound fails only if the delay was not applied.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700));
}

TEST_F(FrontTest, ChangeLogLevelFromALevelZeroSessionReachesTheProgram) {
  // The callback may run on a thread of the front while the test polls, so both sides touch level
  // only under this mutex.
  std::mutex mutex;
  std::string level;
  StartFront([&](appserver::TWebSocketFrontSettings& s) {
    s.ChangeLogLevel = [&](const std::string& l) {
      std::lock_guard lock(mutex);
      level = l;
    };
  });
  TPeer peer(Port());
  Login(peer, "admin", kAdminPassword);
  peer.Send(Plain({"ChangeLogLevel", int64_t{2}, "debug"}));
  // No reply is read for this command, so the test polls for its effect, for about two seconds at
  // most. The lock is released before each sleep, or the callback could not get in to store the
  // level. If it never runs, level stays empty and the final comparison fails.
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard lock(mutex);
      if (!level.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(level, "debug");
}

}  // namespace
}  // namespace front_test
