// Connections under abuse: accept errors with no descriptor left back off and are logged
// once per interval; Auth messages of one connection past its pending bound are refused at
// once; a session whose connection is gone expires after its shorter time unless another
// connection carries it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <filesystem>
#include <thread>

#include "websocket/front_fixture.h"

namespace front_test {
namespace {

using std::int64_t;
using TClock = std::chrono::steady_clock;

// Waits up to the bound for the condition; answers whether it came.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
  for (const auto until = TClock::now() + bound; TClock::now() < until;) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class FrontConnections : public FrontTest {
 protected:
  // A server of its own settings on the fixture's database (its accounts stay).
  void RestartServer(const std::function<void(appserver::TAppServerSettings&)>& adjust) {
    front_.reset();
    server_.reset();
    appserver::TAppServerSettings settings = appserver_test::ServerSettings(db_);
    settings.AnnouncementPollMs = 50;
    adjust(settings);
    server_ = std::make_unique<appserver::TAppServer>(settings);
  }
};

// The process's descriptor limit lowered for one scope.
class TDescriptorLimit {
 public:
  explicit TDescriptorLimit(rlim_t spare) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlim_t open = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++open;
    rlimit low = saved_;
    low.rlim_cur = open + spare;
    setrlimit(RLIMIT_NOFILE, &low);
  }
  ~TDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

TEST_F(FrontConnections, AcceptErrorsWithNoDescriptorLeftBackOffAndAreLoggedOncePerInterval) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer build's vptr check reads memory through a pipe of its own: with no
  // descriptor left it cannot, and reports a false "invalid vptr" in the code that runs then.
  // The normal build runs this test.
  GTEST_SKIP() << "descriptor exhaustion cannot run under the sanitizers' vptr check";
#endif
  constexpr int kRetryMs = 200;
  StartFront([](appserver::TWebSocketFrontSettings& s) {
    s.AcceptRetryMs = kRetryMs;
    s.AcceptErrorLogMs = 10 * 60 * 1000;
    s.MaxConnectionsPerAddress = 100000;
  });
  const std::string acceptError = "Ошибка приёма соединения";
  std::vector<int> idle;
  {
    TDescriptorLimit limit(24);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(Port());
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    // Idle connections until this process (client and server alike) has no descriptor left;
    // then the client takes each descriptor the front frees, so that a connection waits in
    // the listen queue, which the front cannot take.
    auto connectIdle = [&] {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      if (fd < 0) return false;
      idle.push_back(fd);
      return connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    };
    while (connectIdle()) {
    }
    ASSERT_TRUE(WaitFor(
        [&] {
          if (LogText().find(acceptError) != std::string::npos) return true;
          if (!idle.empty()) {
            close(idle.back());
            idle.pop_back();
          }
          connectIdle();
          return false;
        },
        std::chrono::seconds(10)))
        << LogText();
    // Three more attempts take at least two whole retry intervals, however the machine runs.
    const long long base = front_->AcceptAttempts();
    const auto start = TClock::now();
    ASSERT_TRUE(WaitFor([&] { return front_->AcceptAttempts() >= base + 3; }, std::chrono::seconds(20)));
    EXPECT_GE(TClock::now() - start, std::chrono::milliseconds(2 * kRetryMs - 20));
    EXPECT_EQ(Occurrences(LogText(), acceptError), 1u) << LogText();
    for (int fd : idle) close(fd);
  }
  // With descriptors free again a fresh connection signs in.
  std::unique_ptr<TPeer> fresh;
  WaitFor(
      [&] {
        try {
          fresh = std::make_unique<TPeer>(Port());
        } catch (const std::exception&) {
        }
        return fresh != nullptr;
      },
      std::chrono::seconds(10));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(Login(*fresh, "admin", kAdminPassword).size(), 32u);
}

TEST_F(FrontConnections, AuthMessagesOfOneConnectionPastItsPendingBoundAreRefusedAtOnce) {
  // Hashes of the default cost on one hashing worker: the first Auth is still being checked
  // when the rest of the burst is read.
  RestartServer([](appserver::TAppServerSettings& s) { s.Passwords = appserver::TPasswordHashSettings(); });
  appserver::AddAccount(server_->Engine(), "slow", kUserPassword, 1, appserver::TPasswordHashSettings());
  StartFront([](appserver::TWebSocketFrontSettings& s) {
    s.AuthWorkers = 1;
    s.MaxPendingAuthPerConnection = 2;
  });
  constexpr int kBurst = 8;
  TPeer peer(Port());
  for (int64_t counter = 1; counter <= kBurst; ++counter)
    peer.Send(Plain({"Auth", counter, "slow", kUserPassword, "NAX"}));
  std::map<int64_t, std::string> replies;
  int refused = 0;
  for (int i = 0; i < kBurst; ++i) {
    TMessage reply = peer.Next(std::chrono::milliseconds(30000));
    replies[reply.Int(1)] = reply.Str(0);
    if (reply.Str(0) == "Error") {
      EXPECT_NE(reply.Str(2).find("не более 2"), std::string::npos) << reply.Str(2);
      ++refused;
    }
  }
  EXPECT_EQ(replies.size(), static_cast<std::size_t>(kBurst)) << "one reply to each message";
  EXPECT_EQ(replies[1], "Auth");
  EXPECT_EQ(replies[2], "Auth");
  EXPECT_GE(refused, 1);
  // The bound is per connection: another one signs in meanwhile.
  TPeer other(Port());
  EXPECT_EQ(Login(other, "slow", kUserPassword).size(), 32u);
}

TEST_F(FrontConnections, ASessionWhoseConnectionIsGoneExpiresSoonerUnlessAnotherCarriesIt) {
  RestartServer([](appserver::TAppServerSettings& s) {
    s.SessionIdleSeconds = 1800;
    s.UnlinkedSessionIdleSeconds = 1;
  });
  StartFront();
  auto first = std::make_unique<TPeer>(Port());
  auto second = std::make_unique<TPeer>(Port());
  const std::string gone = Login(*first, "admin", kAdminPassword);
  const std::string resumed = Login(*second, "user", kUserPassword);
  // A third connection carries the second one's session too.
  TPeer carrier(Port());
  carrier.Send(Plain({"CheckClientUpdates", int64_t{2}, resumed, "1.0", "user"}));
  EXPECT_EQ(carrier.Next().Int(1), 2);
  first.reset();
  second.reset();
  ASSERT_TRUE(WaitFor([&] { return front_->ConnectionCount() == 1; }, std::chrono::seconds(10)));
  EXPECT_TRUE(WaitFor([&] { return !server_->FindSessionInfo(gone); }, std::chrono::seconds(15)))
      << "a session on no connection expires after its shorter time";
  EXPECT_TRUE(server_->FindSessionInfo(resumed)) << "a session another connection carries keeps its idle time";
}

}  // namespace
}  // namespace front_test
