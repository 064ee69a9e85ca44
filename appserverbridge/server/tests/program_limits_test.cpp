// nax_appserver at the end of its descriptors and under abandoned logins, on 127.0.0.1,
// with the limits of its configuration file: a failed accept backs off and is logged
// seldom while a signed-in client is served; sessions past their caps are refused, and
// those whose connection is gone expire, so descriptors and memory stay bounded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <iostream>
#include <regex>
#include <thread>

#include "program_fixture.h"

namespace program_test {
namespace {

using namespace apsbridge;
using TClock = std::chrono::steady_clock;

class ProgramLimitsTest : public ProgramTest {
 protected:
  std::string WriteConfig(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  // One row of the suite's SETTINGS through a signed-in client.
  static std::size_t OneRow(TWebSocketContainer& c, const std::string& session) {
    core::Variant rows;
    mwhost::TJavaDBCursorDescription description;
    wsOpenJavaDBQuery(c, session, Tree("SELECT s.ЗначТекст FROM SETTINGS s WHERE s.КлючНастр = 'r007'"), "", 10,
                      core::Variant(core::VariantArray{}), rows, description);
    return rows.AsArray().size();
  }
  // Signs in, trying again until the bound (the server frees what it holds on its own time).
  std::string SignInWithin(const char* login, const char* password, int boundMs) {
    std::string last;
    for (const auto until = TClock::now() + std::chrono::milliseconds(boundMs); TClock::now() < until;) {
      try {
        auto c = Container(false, 20000);
        return ConnectToAppServer(*c, login, password, "NAX");
      } catch (const std::exception& e) {
        last = e.what();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    ADD_FAILURE() << "no login within " << boundMs << " ms: " << last;
    return {};
  }
};

// A TCP connection to the port that never says a word.
int IdleConnection(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// The accept errors the program did not log, as its log lines count them.
long long UnloggedAcceptErrors(const std::string& log) {
  static const std::regex counted("ещё ошибок с прошлой записи: ([0-9]+)");
  long long n = 0;
  for (std::sregex_iterator it(log.begin(), log.end(), counted), end; it != end; ++it) n += std::stoll((*it)[1]);
  return n;
}

const char* const kAcceptError = "Ошибка приёма соединения";

TEST_F(ProgramLimitsTest, OutOfDescriptorsTheAcceptBacksOffAndASignedInClientIsServed) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer build's vptr check reads memory through a pipe of its own: with no
  // descriptor left it cannot, and reports a false "invalid vptr" in the code that runs then.
  // The normal build runs this test.
  GTEST_SKIP() << "descriptor exhaustion cannot run under the sanitizers' vptr check";
#endif
  // Retried every 100 ms, logged at most once a second; the per-address cap above what
  // the case opens, since every peer is 127.0.0.1.
  const std::string config = WriteConfig("descriptors.conf",
                                         "accept-retry-ms = 100\naccept-error-log-ms = 1000\n"
                                         "max-connections = 1000\nmax-connections-per-address = 1000\n");
  auto server = Start({"--config", config});
  auto good = Container(false, 20000);
  const std::string session = ConnectToAppServer(*good, kUserLogin, kUserPassword, "NAX");
  ASSERT_EQ(OneRow(*good, session), 1u);

  // prlimit --nofile=128 on the running program.
  const rlimit limit{128, 128};
  ASSERT_EQ(::prlimit(server->Pid(), RLIMIT_NOFILE, &limit, nullptr), 0) << std::strerror(errno);
  std::vector<int> idle;
  for (int i = 0; i < 200; ++i)
    if (const int fd = IdleConnection(port_); fd >= 0) idle.push_back(fd);
  EXPECT_EQ(idle.size(), 200u) << "the kernel completes the connections the program cannot take";

  // The first failure is logged at once, the next one a second later with the count of
  // the attempts between: about ten at a 100 ms back-off, millions without one.
  ASSERT_TRUE(server->WaitForStderrCount(kAcceptError, 3, 30000)) << server->Stderr();
  const std::string log = server->Stderr();
  const long long unlogged = UnloggedAcceptErrors(log);
  EXPECT_GT(unlogged, 0) << log;
  EXPECT_LT(unlogged, 100) << "accept attempts between three log lines two seconds apart";
  std::cout << "[ figures ] accept errors not logged in about two seconds: " << unlogged << std::endl;

  // The signed-in client is served while the idle connections hold every descriptor.
  EXPECT_EQ(OneRow(*good, session), 1u);

  // With the idle connections closed, a fresh login works.
  for (int fd : idle) ::close(fd);
  const auto freed = TClock::now();
  EXPECT_EQ(SignInWithin(kAdminLogin, kAdminPassword, 30000).size(), 32u);
  std::cout << "[ figures ] a fresh login after the idle connections closed: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - freed).count() << " ms"
            << std::endl;
  std::size_t errorLines = 0;
  const std::string all = server->Stderr();
  for (std::size_t at = all.find(kAcceptError); at != std::string::npos; at = all.find(kAcceptError, at + 1))
    ++errorLines;
  EXPECT_LT(errorLines, 100u);
  server->Signal(SIGTERM);
  ASSERT_TRUE(server->WaitForExit(30000));
  EXPECT_EQ(server->Wait(), 0);
}

TEST_F(ProgramLimitsTest, AThousandAbandonedLoginsLeaveDescriptorsAndMemoryBounded) {
  // A cheap hash, caps of 100 sessions, and a session whose connection is gone expires
  // after a second.
  const std::string config = WriteConfig("sessions.conf",
                                         "password-memory-bytes = 8192\npassword-passes = 1\n"
                                         "max-sessions = 100\nmax-sessions-per-account = 100\n"
                                         "unlinked-session-idle-seconds = 1\n"
                                         "max-connections-per-address = 1000\n");
  auto server = Start({"--config", config});
  const std::size_t descriptorsBefore = OpenDescriptors(server->Pid());
  const long long rssBefore = RssKib(server->Pid());
  std::atomic<int> signedIn{0}, capped{0}, next{0};
  std::atomic<std::size_t> peakDescriptors{descriptorsBefore};
  std::atomic<long long> peakRss{rssBefore};
  std::vector<std::string> other(8);
  std::vector<std::thread> threads;
  const auto start = TClock::now();
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      while (next++ < 1000) {
        try {
          auto c = Container(false, 20000);
          ConnectToAppServer(*c, kUserLogin, kUserPassword, "NAX");
          ++signedIn;  // and the connection goes without CloseSession
        } catch (const std::exception& e) {
          if (std::string(e.what()).find("Открыто сеансов") != std::string::npos)
            ++capped;
          else
            other[t] = e.what();
        }
        const std::size_t fds = OpenDescriptors(server->Pid());
        for (std::size_t seen = peakDescriptors; fds > seen && !peakDescriptors.compare_exchange_weak(seen, fds);) {
        }
        const long long rss = RssKib(server->Pid());
        for (long long seen = peakRss; rss > seen && !peakRss.compare_exchange_weak(seen, rss);) {
        }
      }
    });
  for (std::thread& t : threads) t.join();
  const long long ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
  for (const std::string& e : other) EXPECT_EQ(e, "");
  EXPECT_EQ(signedIn + capped, 1000);
  EXPECT_GE(signedIn, 100);
  // Each session holds its database connection; past the cap none is added.
  EXPECT_LT(peakDescriptors.load(), descriptorsBefore + 100 * 4 + 64);
  // A session costs under a MiB (300 of them without a cap took about 220 MiB); the sanitizers'
  // shadow memory and quarantine add their own.
#ifdef __SANITIZE_ADDRESS__
  constexpr long long kRssGrowthKib = 1024 * 1024;
#else
  constexpr long long kRssGrowthKib = 200 * 1024;
#endif
  EXPECT_LT(peakRss - rssBefore, kRssGrowthKib) << "KiB";
  std::cout << "[ figures ] 1000 abandoned logins in " << ms << " ms: " << signedIn << " signed in, " << capped
            << " refused at the cap; descriptors " << descriptorsBefore << " -> peak " << peakDescriptors
            << "; RSS " << rssBefore << " -> peak " << peakRss << " KiB" << std::endl;

  // Another account is answered at once (the cap is in all, so it may wait for the expiry
  // of the abandoned sessions), and the program ends cleanly.
  const auto watchdog = TClock::now();
  std::string session = SignInWithin(kAdminLogin, kAdminPassword, 30000);
  ASSERT_EQ(session.size(), 32u);
  std::cout << "[ figures ] watchdog login after the abandoned ones: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - watchdog).count() << " ms"
            << std::endl;
  EXPECT_EQ(SignInWithin(kUserLogin, kUserPassword, 30000).size(), 32u);
  server->Signal(SIGTERM);
  ASSERT_TRUE(server->WaitForExit(30000));
  EXPECT_EQ(server->Wait(), 0);
}

}  // namespace
}  // namespace program_test
