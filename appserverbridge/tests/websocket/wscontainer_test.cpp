/*
 * Runs TWebSocketContainer against WebSocket servers living in the same process, and in some tests
 * hands messages straight to OnReceiveData with no server at all. A request carries its name and
 * counter ahead of its arguments, the scripted handler repeats the counter in the reply, and
 * SendAndWaitForResponse returns that reply positioned behind both. Pushes have no counter: they
 * end up in the list that GetServerCommandList hands out, or, for NotifyShutdown, in the
 * announcement read by GetShutdown. Several tests depend on timed pauses to fix which event comes
 * first, so their delays and wait times have to be changed together.
 */
#include <gtest/gtest.h>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket/detail/hybi13.hpp>
#include <chrono>
#include <thread>

#include "appserverbridge/wscontainer.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "core/log.h"
#include "core/strutils.h"
#include "servercalls/functionutils.h"
#include "servercalls/javaerrors.h"
#include "websocket/ws_test_server.h"

using namespace apsbridge;
using core::Bytes;
using core::TMemoryStream;
using core::Variant;

namespace {

// Reads name and counter of a request.
std::pair<std::string, std::int64_t> Head(core::TStream& body) {
  // Leaves the stream at the first argument, which the handler's branches then read in the order
  // the client wrote them.
  const std::string name = ReadStringFromStrm(body);
  return {name, ReadInt64FromStrm(body)};
}

// Builds server messages with the client's own command context, uncompressed, so both sides share
// one envelope format.
Bytes Reply(const std::string& name, std::int64_t counter, const std::function<void(core::TStream&)>& values = {}) {
  TWebSocketCommandContext ctx(false);
  WriteString(name, ctx.GetOutputStream());
  // A negative counter marks a push: nothing is written in its place, and the values follow the
  // name directly.
  if (counter >= 0) WriteInt64(counter, ctx.GetOutputStream());
  if (values) values(ctx.GetOutputStream());
  return ctx.GetReadyForSendStream().Data();
}

// Writes the two leading fields that Head expects. The caller appends the arguments before it asks
// for the stream to send.
std::unique_ptr<TWebSocketCommandContext> Request(TWebSocketContainer& c, const std::string& name, std::int64_t counter,
                                                  bool compressible = false) {
  auto ctx = c.BuildCommandContext(compressible);
  WriteString(name, ctx->GetOutputStream());
  WriteInt64(counter, ctx->GetOutputStream());
  return ctx;
}

// A scripted application server: "Echo" replies with its argument, "Fail" with an
// "Error" (its argument as text, none when empty), "Silent" never; "Push" sends N
// "NotifyTest" pushes with their number, then the reply.
wstest::Handler ScriptedServer(std::atomic<int>* cancels = nullptr) {
  // The pointer is copied into the handler, so a counter passed in must outlive the server. A name
  // without a branch, such as "Silent", falls through and gets no answer.
  return [cancels](wstest::Session& s, Bytes message) {
    auto body = OpenMessageBody(std::move(message));
    if (!body) return;
    const auto [name, counter] = Head(*body);
    if (name == "Echo") {
      const std::string arg = ReadStringFromStrm(*body);
      s.Send(Reply("Echo", counter, [&](core::TStream& o) { WriteString(arg, o); }));
    } else if (name == "Fail") {
      const std::string text = ReadStringFromStrm(*body);
      s.Send(Reply("Error", counter, [&](core::TStream& o) {
        if (!text.empty()) WriteString(text, o);
      }));
    } else if (name == "Push") {
      // The pushes go out ahead of the reply on the same link, so a caller that holds the reply
      // knows they came before it.
      const std::int64_t n = ReadInt64FromStrm(*body);
      for (std::int64_t i = 0; i < n; ++i)
        s.Send(Reply("NotifyTest", -1, [&](core::TStream& o) {
          WriteInt64(i, o);
          WriteString("x", o);
        }));
      s.Send(Reply("Push", counter));
    } else if (name == "Shutdown") {
      s.Send(Reply("NotifyShutdown", -1, [](core::TStream& o) {
        WriteString("Плановая остановка", o);
        WriteString("2031-05-06 07:08:09", o);
      }));
      s.Send(Reply("Shutdown", counter));
    } else if (name == "Later") {  // the reply after a pause, then a push after another
      // Sleeping in the handler also holds back the requests queued behind this one on the link.
      std::this_thread::sleep_for(std::chrono::milliseconds(ReadInt64FromStrm(*body)));
      s.Send(Reply("Later", counter, [](core::TStream& o) { WriteString("late", o); }));
      // This second pause gives the caller time to take its reply and leave, so that the push can
      // arrive with no request waiting.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      s.Send(Reply("NotifyLater", -1, [](core::TStream& o) { WriteInt64(7, o); }));
    } else if (name == "CancelQuery" && cancels) {
      ++*cancels;
    }
  };
}

// Sends one text argument and returns the first text of the reply; a failure surfaces as the
// exception of SendAndWaitForResponse. The same counter goes into the message and into the wait,
// as that is what ties the reply to this caller. A requestId is needed just where another thread
// is to cancel the wait.
std::string Call(TWebSocketContainer& c, const std::string& name, const std::string& arg,
                 const std::string& requestId = "") {
  const std::int64_t counter = c.GetNextCounter();
  auto ctx = Request(c, name, counter);
  WriteString(arg, ctx->GetOutputStream());
  auto reply = c.SendAndWaitForResponse(ctx->GetReadyForSendStream(), counter, "S", requestId, "caption", "stmt",
                                        Variant::Null());
  return ReadStringFromStrm(*reply);
}

// The fixed text for a call that did not throw makes the comparisons on the message fail, so an
// unexpected success cannot pass as an error.
std::string FailureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no failure";
}

}  // namespace

TEST(WsContainer, CountsRequestsAndMatchesReplies) {
  wstest::Server server(ScriptedServer());
  TWebSocketContainer c("127.0.0.1", std::to_string(server.Port()), "/ws", "", 8192, 5000, false);
  EXPECT_EQ(c.GetNextCounter(), 1);
  EXPECT_EQ(c.GetNextCounter(), 2);
  EXPECT_EQ(Call(c, "Echo", "привет"), "привет");
  // replies of concurrent requests find their own waiter
  std::vector<std::thread> threads;
  // Counted from eight threads at once, hence atomic; the value is compared after all of them are
  // joined.
  std::atomic<int> good{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      // Length and letter differ by thread, for example 20003 times 'd' for i = 3, so a reply
      // handed to the wrong waiter would not compare equal. With a buffer size of 8192 such a
      // message also spans several frames.
      if (Call(c, "Echo", std::string(20000 + i, 'a' + i)) == std::string(20000 + i, 'a' + i)) ++good;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, 8);
  EXPECT_TRUE(c.GetServerCommandList().empty());
}

// Like Call, but the argument is the server's pause in milliseconds, written as a number because
// the "Later" branch reads one.
std::string CallLater(TWebSocketContainer& c, std::int64_t pauseMs) {
  const std::int64_t counter = c.GetNextCounter();
  auto ctx = Request(c, "Later", counter);
  WriteInt64(pauseMs, ctx->GetOutputStream());
  auto reply = c.SendAndWaitForResponse(ctx->GetReadyForSendStream(), counter, "S", "", "caption", "stmt",
                                        Variant::Null());
  return ReadStringFromStrm(*reply);
}

// A caller waiting for its reply reads the link itself; the requests that wait meanwhile
// are answered once it has its reply, a push that comes while no request waits is read,
// and one request's time-out leaves the others served.
TEST(WsContainer, RequestsWaitingTogetherAndPushesBetweenThem) {
  wstest::Server server(ScriptedServer());
  TWebSocketContainer c("127.0.0.1", std::to_string(server.Port()), "/ws", "", 8192, 1000, false);
  std::string late;
  // late is written by this thread and read after the join, so it needs no lock.
  std::thread slow([&] { late = CallLater(c, 300); });
  // Lets "Later" reach the server first. Its reply leaves at about 300 ms and its push at about
  // 500 ms, and the echo sent at 50 ms is handled after that: a wait of some 450 ms, which has to
  // stay below the limit of 1000 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // queued behind "Later" on the server: answered after the slow caller has its reply
  EXPECT_EQ(Call(c, "Echo", "behind"), "behind");
  slow.join();
  EXPECT_EQ(late, "late");
  // the push of that "Later" came while the echo waited; the next comes with no one waiting
  EXPECT_EQ(c.GetServerCommandList().size(), 1u);
  // With a pause of 0 the reply comes at once and the push about 200 ms later, when this call has
  // already returned.
  EXPECT_EQ(CallLater(c, 0), "late");
  std::vector<TServerCommandItem> pushes;
  // Polls for up to 500 times 10 ms, five seconds, and stops at the first push. Fetching empties
  // the list, so the result must be kept rather than fetched again for the checks.
  for (int i = 0; i < 500 && pushes.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pushes = c.GetServerCommandList();
  }
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].Name, "NotifyLater");
  EXPECT_EQ(pushes[0].Values.at(0).AsInt(), 7);

  std::string silentFailure;
  // The time-out is caught inside the thread, since an exception leaving a thread function ends
  // the whole process.
  std::thread silent([&] {
    try {
      Call(c, "Silent", "");
    } catch (const EJavaNetworkReadTimeoutException&) {
      silentFailure = "time-out";
    }
  });
  int echoed = 0;
  // These calls share the link with the silent request, and each must still get its own number
  // back.
  for (int i = 0; i < 200; ++i)
    if (Call(c, "Echo", std::to_string(i)) == std::to_string(i)) ++echoed;
  silent.join();
  EXPECT_EQ(silentFailure, "time-out");
  EXPECT_EQ(echoed, 200);
  // A request that timed out must leave the link usable for the next one.
  EXPECT_EQ(Call(c, "Echo", "after"), "after");
}

TEST(WsContainer, ErrorRepliesFailTheRequest) {
  wstest::Server server(ScriptedServer());
  TWebSocketContainer c("127.0.0.1", std::to_string(server.Port()), "/ws", "", 8192, 5000, false);
  // the Java error mapping heads the server's text with the operation
  EXPECT_TRUE(FailureOf([&] { Call(c, "Fail", ""); }).ends_with("Ошибка:\r\nОшибка выполнения на сервере приложений"));
  // Searches for part of the message, because the mapped error text holds more than what the
  // server sent.
  EXPECT_NE(FailureOf([&] { Call(c, "Fail", "java.lang.RuntimeException: сломалось"); }).find("сломалось"),
            std::string::npos);
  // An "Error" reply ends its own request; the link stays open for the next.
  EXPECT_EQ(Call(c, "Echo", "still served"), "still served");
}

// The container is given a wait of 500 ms, yet the request may not end before about a second:
// short limits are raised. The check uses 990 ms to leave room for timer rounding.
TEST(WsContainer, SilentServerTimesOutAfterAtLeastOneSecond) {
  wstest::Server server(ScriptedServer());
  TWebSocketContainer c("127.0.0.1", std::to_string(server.Port()), "/ws", "", 8192, 500, false);
  const auto start = std::chrono::steady_clock::now();
  try {
    Call(c, "Silent", "");
    FAIL() << "no time-out";
  } catch (const EJavaNetworkReadTimeoutException& e) {
    EXPECT_NE(std::string(e.what()).find("Истек период максимального времени"), std::string::npos);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(990));
}

// The wait for the reply counts from the end of the send: a message the peer stops
// reading is still going out when the wait time has passed, and the request ends with
// the send's own error once the peer resets the connection.
TEST(WsContainer, AMessageStillGoingOutEndsWithItsSendError) {
  // The handler takes in "Stall" and then stops reading, so whatever the client sends next piles
  // up in the socket buffers until they are full.
  wstest::Server server([](wstest::Session& s, Bytes message) {
    auto body = OpenMessageBody(std::move(message));
    // The null test comes first, so Head is not called without a body.
    if (!body || Head(*body).first != "Stall") return;
    // Longer than the client's wait of 1000 ms, so a limit counted from the start of the send
    // would run out before the reset.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The option and the close go to the TCP socket beneath the WebSocket stream, which skips the
    // closing handshake.
    auto& socket = s.Stream().next_layer();
    boost::beast::error_code ignored;
    socket.set_option(boost::asio::socket_base::linger(true, 0), ignored);  // reset, not a close
    socket.close(ignored);
  });
  TWebSocketContainer c("127.0.0.1", std::to_string(server.Port()), "/ws", "", 8192, 1000, false);
  // Sent without waiting for a reply, and ahead of the large message, so the server is already
  // stalled when that one arrives. The temporary context lives until the end of the statement and
  // so through the whole call.
  c.SendStream(Request(c, "Stall", c.GetNextCounter())->GetReadyForSendStream());
  const auto start = std::chrono::steady_clock::now();
  std::string failure;
  try {
    // 64 << 20 is 67108864 bytes, 64 MiB.
    Call(c, "Echo", std::string(64 << 20, 'x'));  // more than the socket buffers hold
  } catch (const EJavaNetworkReadTimeoutException&) {
    // Given a text of its own, so that a time-out fails the search for the error code below and
    // shows up in the output.
    failure = "time-out";
  } catch (const core::EError& e) {
    failure = e.what();
  }
  EXPECT_NE(failure.find("Код ошибки"), std::string::npos) << failure;
  // The reset comes about 1500 ms after "Stall" arrives; 1400 allows for the time between that and
  // the start of the measurement, and still lies beyond the wait of 1000 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
}

// On a link still opening the caller waits for the connection's thread; on an open one
// it runs the link's loop itself, and the cancel from another thread must reach it there.
TEST(WsContainer, CancelEndsTheWaitingRequest) {
  for (const bool openFirst : {false, true}) {
    SCOPED_TRACE(openFirst ? "open link" : "opening link");
    wstest::Server server(ScriptedServer());
    TWebSocketContainer c("127.0.0.1", std::to_string(server.Port()), "/ws", "", 8192, 0, false);
    // An answered echo proves the link is open before the silent request starts; without it that
    // request has to open the link itself.
    if (openFirst) {
      EXPECT_EQ(Call(c, "Echo", "open"), "open");
    }
    std::thread canceller([&] {
      // Gives the request time to be registered as waiting before the cancel looks for "REQ-1".
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      c.CancelWaitResponse("REQ-1");
    });
    EXPECT_THROW(Call(c, "Silent", "", "REQ-1"), mwhost::EServerCancelRequestException);
    // The EXPECT macro carries on after a failure, so the thread is joined in either case;
    // destroying an unjoined thread would end the process.
    canceller.join();
    EXPECT_EQ(Call(c, "Echo", "after"), "after");
  }
}

TEST(WsContainer, PushesBecomeServerCommandsAndShutdown) {
  wstest::Server server(ScriptedServer());
  TWebSocketContainer c("127.0.0.1", std::to_string(server.Port()), "/ws", "", 8192, 5000, false);
  EXPECT_FALSE(c.GetShutdown().ShutdownAnnounced);
  const std::int64_t counter = c.GetNextCounter();
  auto ctx = Request(c, "Push", counter);
  // Pushes numbered 0 to 1000, one more than a thousand, to make the list overflow.
  WriteInt64(1001, ctx->GetOutputStream());
  c.SendAndWaitForResponse(ctx->GetReadyForSendStream(), counter, "", "", "", "", Variant::Null());
  // The reply was sent after the last push, so the list is complete here. 1001 pushes less the 250
  // dropped leave 751, numbered 250 to 1000.
  const auto list = c.GetServerCommandList();
  ASSERT_EQ(list.size(), 751u);
  EXPECT_EQ(list.front().Values.at(0).AsInt(), 250);  // the oldest 250 dropped
  EXPECT_EQ(list.back().Name, "NotifyTest");
  EXPECT_EQ(list.back().Values.at(0).AsInt(), 1000);
  EXPECT_EQ(list.back().Values.at(1).AsString(), "x");
  // Fetching hands the entries over, so a second fetch finds nothing.
  EXPECT_TRUE(c.GetServerCommandList().empty());

  const std::int64_t c2 = c.GetNextCounter();
  auto shutdown = Request(c, "Shutdown", c2);
  c.SendAndWaitForResponse(shutdown->GetReadyForSendStream(), c2, "", "", "", "", Variant::Null());
  const TShutdownAnnouncement a = c.GetShutdown();
  EXPECT_TRUE(a.ShutdownAnnounced);
  EXPECT_EQ(a.ShutdownMessage, "Плановая остановка");
  // The expected start goes through the same conversion as the pushed one, so the check holds
  // whatever the time zone and transformation setting are.
  EXPECT_DOUBLE_EQ(a.ShutdownTime, ConvDateTimeFromAppServer(core::EncodeDate(2031, 5, 6) + core::EncodeTime(7, 8, 9)));
}

// The pushed start is UTC; the container keeps it in local time.
TEST(WsContainer, ShutdownStartBecomesLocalTime) {
  // The fixed clock is 180 minutes ahead of UTC, so 07:08:09 in the push has to become 10:08:09.
  // Clock and transformation setting are shared by the whole process, hence both old values are
  // kept.
  const auto old = core::SetClock(std::make_shared<core::FixedClock>(core::EncodeDate(2031, 1, 1), 180, "MSK"));
  const bool transform = IsJavaAppServerParamsTransformation();
  SetupJavaAppServerParamsTransformation(true);
  TWebSocketContainer c("127.0.0.1", "1", "/ws", "", 8192, 0, false);
  Bytes push = Reply("NotifyShutdown", -1, [](core::TStream& o) {
    WriteString("m", o);
    WriteString("2031-05-06 07:08:09", o);
  });
  // Both settings are put back before GetShutdown is called, so the test relies on the start being
  // converted on receipt, not on reading.
  c.OnReceiveData(push);
  SetupJavaAppServerParamsTransformation(transform);
  core::SetClock(old);
  EXPECT_DOUBLE_EQ(c.GetShutdown().ShutdownTime, core::EncodeDate(2031, 5, 6) + core::EncodeTime(10, 8, 9));
}

// The receiving thread writes the announcement while the idle ping reads it: a reader
// sees the message and the start of one push, never a mix.
TEST(WsContainer, ShutdownReadAsOneAnnouncement) {
  TWebSocketContainer c("127.0.0.1", "1", "/ws", "", 8192, 0, false);
  const auto push = [](const std::string& message, const std::string& start) {
    return Reply("NotifyShutdown", -1, [&](core::TStream& o) {
      WriteString(message, o);
      WriteString(start, o);
    });
  };
  // The two pushes differ in length, letter and date, so a message of one with the start of the
  // other, or a half-written text, matches neither.
  const Bytes a = push(std::string(200, 'a'), "2031-01-01 00:00:00");
  const Bytes b = push(std::string(300, 'b'), "2032-02-02 00:00:00");
  std::atomic<bool> done{false};
  std::thread receiver([&] {
    for (int i = 0; i < 20000; ++i) {
      // A fresh copy for each round keeps a and b intact whatever OnReceiveData does with its
      // argument. Even rounds send b, odd ones a.
      Bytes m = i % 2 ? a : b;
      c.OnReceiveData(m);
    }
    done = true;
  });
  int mixed = 0, reads = 0;
  while (!done) {
    const TShutdownAnnouncement s = c.GetShutdown();
    // Reads before the first push have nothing to compare and are not counted.
    if (!s.ShutdownAnnounced) continue;
    ++reads;
    const bool isA = s.ShutdownMessage == std::string(200, 'a') &&
                     s.ShutdownTime == ConvDateTimeFromAppServer(core::EncodeDate(2031, 1, 1));
    const bool isB = s.ShutdownMessage == std::string(300, 'b') &&
                     s.ShutdownTime == ConvDateTimeFromAppServer(core::EncodeDate(2032, 2, 2));
    if (!isA && !isB) ++mixed;
  }
  receiver.join();
  // Guards against an empty success: with no announcement read, mixed would be 0 as well.
  EXPECT_GT(reads, 0);
  EXPECT_EQ(mixed, 0);
}

TEST(WsContainer, LossFailsTheWaiterAndTheNextRequestReopens) {
  // Held by pointer so the server can be destroyed and a new one started on the same port in
  // mid-test.
  auto server = std::make_unique<wstest::Server>(ScriptedServer());
  const unsigned short port = server->Port();
  TWebSocketContainer c("127.0.0.1", std::to_string(port), "/ws", "", 8192, 0, false);
  // Opens the link, so that the kill below hits an established connection and not one still being
  // made.
  EXPECT_EQ(Call(c, "Echo", "1"), "1");
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server->Kill();
  });
  const std::string failure = FailureOf([&] { Call(c, "Silent", ""); });
  killer.join();
  EXPECT_NE(failure.find("Код ошибки"), std::string::npos) << failure;
  // The old server has to go first to release the port for the new one.
  server.reset();
  server = std::make_unique<wstest::Server>(ScriptedServer(), port);
  EXPECT_EQ(Call(c, "Echo", "2"), "2");
  const auto list = c.GetServerCommandList();
  // The reconnect itself leaves one entry without values in the command list, which tells the
  // client that the link was lost in between.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Name, "ReOpenConnection");
  EXPECT_TRUE(list[0].Values.empty());
}

TEST(WsContainer, PeerCloseReasonFailsTheWaiter) {
  // The handler answers any message with a close frame, so the request ends through the close and
  // not through a reply.
  wstest::Server server([](wstest::Session& s, Bytes) { s.CloseWithReason("server going down"); });
  TWebSocketContainer c("127.0.0.1", std::to_string(server.Port()), "/ws", "", 8192, 0, false);
  EXPECT_TRUE(FailureOf([&] { Call(c, "Echo", "x"); }).ends_with("Ошибка:\r\nserver going down"));
}

// A close frame without a reason, then the end of the connection: the waiter still
// gets a text.
TEST(WsContainer, CloseWithoutReasonFailsWithTheClosedText) {
  wstest::Server server([](wstest::Session& s, Bytes) { s.CloseWithReason(""); });
  TWebSocketContainer c("127.0.0.1", std::to_string(server.Port()), "/ws", "", 8192, 0, false);
  const std::string failure = FailureOf([&] { Call(c, "Echo", "x"); });
  EXPECT_TRUE(failure.ends_with("Ошибка:\r\nСоединение было закрыто")) << failure;
}

TEST(WsContainer, NoServerFailsWithTheSocketError) {
  unsigned short port;
  {
    // The inner scope destroys the server, which leaves a port number that was valid a moment ago
    // and has no listener now.
    wstest::Server gone(ScriptedServer());
    port = gone.Port();
  }
  TWebSocketContainer c("127.0.0.1", std::to_string(port), "/ws", "", 8192, 0, false);
  EXPECT_NE(FailureOf([&] { Call(c, "Echo", "x"); }).find("Код ошибки"), std::string::npos);
}

TEST(WsContainer, CompressionOnlyForCompressibleCommands) {
  TWebSocketContainer on("127.0.0.1", "1", "/ws", "", 8192, 0, true);
  TWebSocketContainer off("127.0.0.1", "1", "/ws", "", 8192, 0, false);
  // The third byte of the message prefix tells the form of the body: 'g' for gzip, 'c' for plain.
  // Gzip needs both the container's setting and a compressible command.
  EXPECT_EQ(on.BuildCommandContext(true)->GetReadyForSendStream().Data()[2], 'g');
  EXPECT_EQ(on.BuildCommandContext(false)->GetReadyForSendStream().Data()[2], 'c');
  EXPECT_EQ(off.BuildCommandContext(true)->GetReadyForSendStream().Data()[2], 'c');
}

TEST(WsContainer, LogLevels) {
  struct Case {
    const char* text;
    int level;
  };
  // The level text is matched without regard to case, and an unknown word such as "noise" gives 0,
  // the same as "off".
  for (const Case& k : {Case{"debug", 5}, Case{"TRACE", 6}, Case{"off", 0}, Case{"OFF", 0}, Case{"noise", 0}}) {
    TWebSocketContainer c("h", "1", "/", "", 8192, 0, false);
    c.SetLogLevel(k.text);
    EXPECT_EQ(c.LogLevel(), k.level) << k.text;
  }
}

// A raw peer that does the opening handshake by hand and then records the frames it gets.
TEST(WsContainer, FramesSeenByARawPeer) {
  namespace net = boost::asio;
  using tcp = net::ip::tcp;
  net::io_context ioc;
  // Port 0 lets the system choose a free one, which the container gets from local_endpoint below.
  // The acceptor listens from here on, so the client may connect before the thread reaches accept.
  tcp::acceptor acceptor(ioc, {net::ip::make_address("127.0.0.1"), 0});
  struct Frame {
    bool fin;
    int opcode;
    std::size_t size;
  };
  std::vector<Frame> frames;
  // All reads and writes here are blocking, so the io_context is never run. The frames are filled
  // by this thread and read after the join.
  std::thread peer([&] {
    tcp::socket s(ioc);
    acceptor.accept(s);
    std::string request;
    char ch;
    while (request.find("\r\n\r\n") == std::string::npos) {
      // Read byte by byte up to the blank line, so that no frame bytes behind the header are
      // swallowed with it.
      net::read(s, net::buffer(&ch, 1));
      request += ch;
    }
    // 19 is the length of the searched header name with its colon and space, so keyAt points at
    // the first character of the key.
    const auto keyAt = request.find("Sec-WebSocket-Key: ") + 19;
    const std::string key = request.substr(keyAt, request.find("\r\n", keyAt) - keyAt);
    boost::beast::websocket::detail::sec_ws_accept_type accept;
    // The client accepts the upgrade only with a value computed from its own key, so this cannot
    // be a constant.
    boost::beast::websocket::detail::make_sec_ws_accept(accept, key);
    const std::string response =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        std::string(accept.data(), accept.size()) + "\r\n\r\n";
    net::write(s, net::buffer(response));
    while (frames.size() < 3) {
      std::uint8_t h[2];
      net::read(s, net::buffer(h, 2));
      // The low seven bits hold the length up to 125. A value of 126 means that two more bytes
      // follow, high byte first: 300 arrives as 0x01 0x2c, or 256 + 44. The 64-bit form is not
      // needed, as frames here hold at most 300 bytes.
      std::size_t len = h[1] & 0x7f;
      if (len == 126) {
        std::uint8_t e[2];
        net::read(s, net::buffer(e, 2));
        len = (std::size_t(e[0]) << 8) | e[1];
      }
      // Inside the lambda a failed ASSERT leaves just the peer's function, not the test.
      ASSERT_EQ(h[0] & 0x70, 0) << "reserved bits";
      ASSERT_TRUE(h[1] & 0x80) << "client frames are masked";
      // Four bytes of masking key come ahead of the payload. Both are read to reach the next
      // frame, and the content is not unmasked, as only sizes are compared.
      std::vector<std::uint8_t> rest(4 + len);
      net::read(s, net::buffer(rest));
      frames.push_back({(h[0] & 0x80) != 0, h[0] & 0x0f, len});
    }
  });
  // A buffer size of 300 sets the frame limit: 300 bytes fit in one frame, 301 are split into 300
  // and 1.
  TWebSocketContainer c("127.0.0.1", std::to_string(acceptor.local_endpoint().port()), "/ws", "", 300, 0, false);
  TMemoryStream exact(Bytes(300, 1));
  TMemoryStream oneMore(Bytes(301, 2));
  c.SendStream(exact);
  c.SendStream(oneMore);
  // Returns once all three frames are recorded, so the vector may be read without a lock.
  peer.join();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_TRUE(frames[0].fin);
  // Opcode 2 starts a binary message and 0 continues it; fin is set on the last frame of a
  // message.
  EXPECT_EQ(frames[0].opcode, 2);
  EXPECT_EQ(frames[0].size, 300u);
  EXPECT_FALSE(frames[1].fin);
  EXPECT_EQ(frames[1].opcode, 2);
  EXPECT_EQ(frames[1].size, 300u);
  EXPECT_TRUE(frames[2].fin);
  EXPECT_EQ(frames[2].opcode, 0);
  EXPECT_EQ(frames[2].size, 1u);
}

TEST(WsContainer, BadMessagesAreDroppedAndTheLinkServesOn) {
  wstest::Server server([](wstest::Session& s, Bytes message) {
    auto body = OpenMessageBody(std::move(message));
    const auto [name, counter] = Head(*body);
    // Three bad messages precede the reply, so the client has to get past each of them before its
    // request can be answered.
    s.Send(Reply("NotifyBad", -1, [](core::TStream& o) { WriteBoolean(true, o); }));  // bool as a value
    s.Send({'m', 'p', 'g', 1, 2, 3});                                                 // corrupt gzip
    s.Send({'x', 'y', 'z', 0xc0});                                                    // unknown prefix
    s.Send(Reply("Echo", counter, [](core::TStream& o) { WriteString("ok", o); }));
  });
  TWebSocketContainer c("127.0.0.1", std::to_string(server.Port()), "/ws", "", 8192, 5000, false);
  std::vector<std::string> logged;
  auto old = core::SetLogSink([&](const std::string& line) { logged.push_back(line); });
  const std::string first = Call(c, "Echo", "a");
  // The second call shows that the link outlived the bad messages of the first.
  const std::string second = Call(c, "Echo", "b");
  // The container is declared before logged and is therefore destroyed after it, so the sink must
  // be replaced here or a late log line would reach a vector that is gone.
  core::SetLogSink(old);
  EXPECT_EQ(first, "ok");
  EXPECT_EQ(second, "ok");
  // The push with the unsupported value must not appear even in part.
  EXPECT_TRUE(c.GetServerCommandList().empty());
  const std::string all = core::Join(logged, "\n");
  EXPECT_NE(all.find("Неизвестное значение"), std::string::npos) << all;
  EXPECT_NE(all.find("Повреждены сжатые данные"), std::string::npos) << all;
}
