// Limits under abuse: connections past the per-address cap, a compressed message before
// Auth inflated only up to its small cap, unanswered work past its bound refused while
// the reader reads on; on SQLite, the length limit of a made value and writers taking
// turns at the write lock.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "appserver/javaerrors.h"
#include "websocket/front_fixture.h"

namespace front_test {
namespace {

using std::int64_t;

TEST_F(FrontTest, ConnectionsPastThePerAddressCapAreClosedAtOnce) {
  StartFront([](appserver::TWebSocketFrontSettings& s) { s.MaxConnectionsPerAddress = 2; });
  auto first = std::make_unique<TPeer>(Port());
  TPeer second(Port());
  EXPECT_THROW(TPeer third(Port()), std::exception);
  Login(second, "user", kUserPassword);
  // A place freed by a closed connection is taken again.
  first->Ws().close(websocket::close_code::normal);
  first.reset();
  std::unique_ptr<TPeer> again;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !again && std::chrono::steady_clock::now() < until;) {
    try {
      again = std::make_unique<TPeer>(Port());
    } catch (const std::exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_TRUE(again);
  EXPECT_EQ(Login(*again, "admin", kAdminPassword).size(), 32u);
}

TEST_F(FrontTest, BeforeAuthACompressedMessageIsInflatedOnlyUpToItsSmallCap) {
  StartFront([](appserver::TWebSocketFrontSettings& s) { s.PreAuthInflatedBytes = 4096; });
  const std::string tree(20000, ' ');
  TPeer early(Port());
  early.Send(Compressed({"OpenCursor", int64_t{1}, "s", "r", tree, int64_t{0}}));
  TReceived refused = early.Receive();
  ASSERT_TRUE(refused.CloseCode);
  EXPECT_EQ(*refused.CloseCode, 1009);
  // A compressed Auth of normal size signs in; after it the larger cap holds.
  TPeer peer(Port());
  peer.Send(Compressed({"Auth", int64_t{1}, "user", kUserPassword, "NAX"}));
  TMessage auth = peer.Next();
  ASSERT_EQ(auth.Str(0), "Auth");
  peer.Send(Compressed({"OpenCursor", int64_t{2}, auth.Str(2), "r", tree, int64_t{0}}));
  TMessage reply = peer.Next();
  EXPECT_EQ(reply.Int(1), 2);
  EXPECT_EQ(reply.Str(0), "Error") << "a blank tree is refused, not the message";
}

TEST_F(FrontTest, WorkPastTheUnansweredBoundIsRefusedAtOnceWhileCancelsStillPass) {
  StartFront([](appserver::TWebSocketFrontSettings& s) { s.MaxUnansweredPerConnection = 1; });
  TPeer peer(Port());
  const std::string session = Login(peer, "admin", kAdminPassword);
  front_->DelayNextReply(1500);
  peer.Send(Plain({"CheckClientUpdates", int64_t{2}, session, "1.0", "admin"}));
  peer.Send(Plain({"CheckClientUpdates", int64_t{3}, session, "1.0", "admin"}));
  peer.Send(Plain({"CancelQuery", int64_t{4}, session, "no-such-request"}));
  TMessage refused = peer.Next();
  EXPECT_EQ(refused.Str(0), "Error");
  EXPECT_EQ(refused.Int(1), 3);
  EXPECT_NE(refused.Str(2).find("неотвеченных запросов"), std::string::npos) << refused.Str(2);
  TMessage answered = peer.Next();
  EXPECT_EQ(answered.Str(0), "CheckClientUpdates");
  EXPECT_EQ(answered.Int(1), 2);
}

long long RssKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  return -1;
}

appserver::TEngineStatement Sql(const std::string& sql) {
  appserver::TEngineStatement s;
  s.Sql = sql;
  return s;
}

std::string Failure(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST_F(FrontTest, AValueOverTheLengthLimitFailsItsStatementWithoutTheMemory) {
  const std::atomic<bool> noCancel{false};
  auto session = server_->Engine().OpenSession();
  auto value = [&](const std::string& sql) {
    std::unique_ptr<appserver::IEngineCursor> cursor = session->OpenCursor(Sql(sql), noCancel);
    bool finished = false;
    return cursor->Fetch(0, finished, noCancel);
  };
  const long long before = RssKib();
  // A value made past the limit fails its statement.
  const std::string text = Failure([&] { value("SELECT length(zeroblob(900000000) || 'x')"); });
  EXPECT_FALSE(text.empty());
  // SQLite's printf stops at the limit and gives no value instead of failing.
  const std::vector<core::Variant> none = value("SELECT length(printf('%.*c', 900000000, 'x'))");
  ASSERT_EQ(none.size(), 1u);
  EXPECT_TRUE(none[0].AsArray()[0].IsEmptyOrNull());
  EXPECT_LT(RssKib() - before, 16 * 1024) << "KiB";
  const std::vector<core::Variant> rows = value("SELECT length(printf('%.*c', 1000000, 'x'))");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].AsArray()[0].AsInt64(), 1000000);
}

TEST_F(FrontTest, AWriterWaitsItsTurnAndGoesOnWhenTheHolderCommits) {
  const std::atomic<bool> noCancel{false};
  // The waiter's bound is far longer than any commit, however slow the machine: it must get
  // its turn when the holder commits, not by the holder being quick.
  appserver::TEngineSettings settings = server_->Settings().Engine;
  settings.BusyTimeoutMs = 60000;
  std::unique_ptr<appserver::IEngine> engine = appserver::CreateEngine("sqlite", settings);
  auto holder = engine->OpenSession();
  auto waiter = engine->OpenSession();
  holder->Execute(Sql("INSERT INTO NAX_SERVER_STATE(NAME, VALUE) VALUES('turn-1', 'a')"), noCancel);
  std::string failure;
  std::thread second([&] {
    failure = Failure([&] {
      waiter->Execute(Sql("INSERT INTO NAX_SERVER_STATE(NAME, VALUE) VALUES('turn-2', 'b')"), noCancel);
      waiter->Commit();
    });
  });
  holder->Commit();
  second.join();
  EXPECT_EQ(failure, "");
  // A holder that keeps its turn past the busy time-out fails the waiter as busy.
  settings.BusyTimeoutMs = 300;
  std::unique_ptr<appserver::IEngine> brief = appserver::CreateEngine("sqlite", settings);
  auto keeper = brief->OpenSession();
  auto impatient = brief->OpenSession();
  keeper->Execute(Sql("INSERT INTO NAX_SERVER_STATE(NAME, VALUE) VALUES('turn-3', 'c')"), noCancel);
  EXPECT_NE(Failure([&] {
              impatient->Execute(Sql("INSERT INTO NAX_SERVER_STATE(NAME, VALUE) VALUES('turn-4', 'd')"),
                                 noCancel);
            }).find("ORA-00054"),
            std::string::npos);
  keeper->Rollback();
}

}  // namespace
}  // namespace front_test
