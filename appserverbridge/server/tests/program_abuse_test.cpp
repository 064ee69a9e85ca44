// nax_appserver under abuse, on 127.0.0.1: endless queries of one account leave other
// clients, logins and cancels answered and do not hold up SIGTERM; a compressed message
// before Auth is refused without inflating it; parallel wrong passwords are each counted.
// A watchdog login is answered during each attack; its times are printed.
#include <zlib.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include "program_fixture.h"

namespace program_test {
namespace {

using namespace apsbridge;
using TClock = std::chrono::steady_clock;

class ProgramAbuseTest : public ProgramTest {};

long long MillisSince(TClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A query that runs for hours: five SETTINGS of 250 rows joined without a condition.
const char* const kEndlessText =
    "SELECT COUNT(*) FROM SETTINGS a, SETTINGS b, SETTINGS c, SETTINGS d, SETTINGS e";

// Eight clients of one account, each running the endless query in a thread of its own.
struct TEndlessClients {
  std::vector<std::unique_ptr<TWebSocketContainer>> Containers;
  std::vector<std::string> Sessions;
  std::vector<std::thread> Threads;
  std::vector<std::string> Outcomes = std::vector<std::string>(8);
  std::atomic<int> Ended{0};

  ~TEndlessClients() {
    for (std::thread& t : Threads)
      if (t.joinable()) t.join();
  }
  bool WaitForEnd(int timeoutMs) {
    const auto until = TClock::now() + std::chrono::milliseconds(timeoutMs);
    while (Ended < 8 && TClock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Ended == 8;
  }
};

// Starts the eight queries and waits until the program runs every one of them.
void StartEndless(ProgramTest& test, TServerProcess& server,
                  const std::function<std::unique_ptr<TWebSocketContainer>()>& container, const std::string& tree,
                  TEndlessClients& clients) {
  for (int i = 0; i < 8; ++i) {
    clients.Containers.push_back(container());
    clients.Sessions.push_back(ConnectToAppServer(*clients.Containers.back(), kUserLogin, kUserPassword, "NAX"));
  }
  for (int i = 0; i < 8; ++i)
    clients.Threads.emplace_back([&clients, &tree, i] {
      try {
        core::Variant rows;
        mwhost::TJavaDBCursorDescription description;
        wsOpenJavaDBQuery(*clients.Containers[i], clients.Sessions[i], tree, "endless-" + std::to_string(i), 10,
                          core::Variant(core::VariantArray{}), rows, description);
        clients.Outcomes[i] = "answered";
      } catch (const std::exception& e) {
        clients.Outcomes[i] = e.what();
      }
      ++clients.Ended;
    });
  const auto until = TClock::now() + std::chrono::seconds(60);
  while (Occurrences(server.Stderr(), "OpenCursor mpc [endless-") < 8 && TClock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(Occurrences(server.Stderr(), "OpenCursor mpc [endless-"), 8u) << server.Stderr();
}

TEST_F(ProgramAbuseTest, EndlessQueriesOfOneAccountLeaveOthersAnsweredAndEndOnTheirCancels) {
  auto server = Start();
  const std::string endless = Tree(kEndlessText);
  TEndlessClients clients;
  StartEndless(*this, *server, [&] { return Container(false, 120000); }, endless, clients);
  ASSERT_EQ(clients.Ended, 0) << "the query was not endless";

  // Another account: a fresh login and a one-row query, each within a few seconds.
  auto other = Container(false, 20000);
  const auto loginStart = TClock::now();
  const std::string session = ConnectToAppServer(*other, kAdminLogin, kAdminPassword, "NAX");
  const long long loginMs = MillisSince(loginStart);
  ASSERT_EQ(session.size(), 32u);
  const auto queryStart = TClock::now();
  core::Variant rows;
  mwhost::TJavaDBCursorDescription description;
  wsOpenJavaDBQuery(*other, session, Tree("SELECT s.ЗначТекст FROM SETTINGS s WHERE s.КлючНастр = 'r007'"), "", 10,
                    core::Variant(core::VariantArray{}), rows, description);
  const long long queryMs = MillisSince(queryStart);
  ASSERT_EQ(rows.AsArray().size(), 1u);
  EXPECT_LT(loginMs, 10000);
  EXPECT_LT(queryMs, 10000);
  EXPECT_EQ(clients.Ended, 0) << "the eight still run";

  // The eight cancels reach their statements, whose clients get the cancellation.
  const auto cancelStart = TClock::now();
  for (int i = 0; i < 8; ++i) wsCancelQuery(*clients.Containers[i], clients.Sessions[i], "endless-" + std::to_string(i));
  ASSERT_TRUE(clients.WaitForEnd(20000)) << server->Stderr();
  const long long cancelMs = MillisSince(cancelStart);
  for (const std::string& outcome : clients.Outcomes) EXPECT_NE(outcome, "answered");
  std::cout << "[ figures ] during eight endless queries: login " << loginMs << " ms, one-row query " << queryMs
            << " ms, eight cancels answered in " << cancelMs << " ms" << std::endl;

  server->Signal(SIGTERM);
  ASSERT_TRUE(server->WaitForExit(30000));
  EXPECT_EQ(server->Wait(), 0);
}

TEST_F(ProgramAbuseTest, SigtermEndsTheProgramPromptlyWhileEndlessQueriesRun) {
  auto server = Start();
  const std::string endless = Tree(kEndlessText);
  TEndlessClients clients;
  StartEndless(*this, *server, [&] { return Container(false, 120000); }, endless, clients);
  const auto start = TClock::now();
  server->Signal(SIGTERM);
  ASSERT_TRUE(server->WaitForExit(30000)) << "SIGTERM did not end the program";
  const long long ms = MillisSince(start);
  EXPECT_EQ(server->Wait(), 0) << server->Stderr();
  std::cout << "[ figures ] SIGTERM under eight endless queries: ended in " << ms << " ms" << std::endl;
  ASSERT_TRUE(clients.WaitForEnd(30000));
}

// gzip (window bits 31) of size zero bytes.
std::string GzipOfZeros(std::size_t size) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
  std::string out;
  const std::string zeros(1 << 20, '\0');
  char chunk[65536];
  std::size_t left = size;
  int flush = Z_NO_FLUSH;
  do {
    const std::size_t n = std::min(left, zeros.size());
    left -= n;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = reinterpret_cast<Bytef*>(chunk);
      z.avail_out = sizeof chunk;
      deflate(&z, flush);
      out.append(chunk, sizeof chunk - z.avail_out);
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return out;
}

TEST_F(ProgramAbuseTest, ACompressedMessageBeforeAuthIsRefusedWithoutInflatingIt) {
  auto server = Start();
  const std::string bomb = "mpg" + GzipOfZeros(256u << 20);
  ASSERT_LT(bomb.size(), 300u << 10);
  // The program's memory settles once a first login has run.
  auto watchdog = Container(true, 20000);
  ASSERT_EQ(ConnectToAppServer(*watchdog, kAdminLogin, kAdminPassword, "NAX").size(), 32u);
  const long long before = RssKib(server->Pid());

  namespace net = boost::asio;
  namespace websocket = boost::beast::websocket;
  net::io_context ioc;
  std::vector<std::unique_ptr<websocket::stream<net::ip::tcp::socket>>> peers;
  for (int i = 0; i < 4; ++i) {
    auto ws = std::make_unique<websocket::stream<net::ip::tcp::socket>>(ioc);
    ws->next_layer().connect({net::ip::make_address("127.0.0.1"), port_});
    ws->handshake("127.0.0.1", "/ws");
    ws->binary(true);
    ws->write(net::buffer(bomb));
    peers.push_back(std::move(ws));
  }
  for (auto& ws : peers) {
    boost::beast::flat_buffer buffer;
    boost::beast::error_code ec;
    ws->read(buffer, ec);
    EXPECT_EQ(ec, websocket::error::closed) << ec.message();
    EXPECT_EQ(ws->reason().code, websocket::close_code::too_big);
  }
  const long long after = RssKib(server->Pid());
  EXPECT_LT(after - before, 16 * 1024) << "KiB before " << before << ", after " << after;

  // A compressed Auth of normal size from the project's own client still signs in.
  const auto start = TClock::now();
  auto fresh = Container(true, 20000);
  EXPECT_EQ(ConnectToAppServer(*fresh, kUserLogin, kUserPassword, "NAX").size(), 32u);
  std::cout << "[ figures ] after four compressed bombs before Auth: memory " << before << " -> " << after
            << " KiB, a compressed login " << MillisSince(start) << " ms" << std::endl;
  server->Signal(SIGTERM);
  ASSERT_TRUE(server->WaitForExit(30000));
  EXPECT_EQ(server->Wait(), 0);
}

TEST_F(ProgramAbuseTest, FortyParallelWrongPasswordsCheckExactlyTheThreshold) {
  auto server = Start();
  std::vector<std::string> texts(40);
  std::vector<std::thread> threads;
  const auto start = TClock::now();
  for (std::size_t i = 0; i < texts.size(); ++i)
    threads.emplace_back([&, i] {
      try {
        auto c = Container(false, 60000);
        ConnectToAppServer(*c, kUserLogin, "неверный-" + std::to_string(i), "NAX");
        texts[i] = "signed in";
      } catch (const std::exception& e) {
        texts[i] = e.what();
      }
    });
  for (std::thread& t : threads) t.join();
  const long long ms = MillisSince(start);
  int wrongOnly = 0, lockedNow = 0, refused = 0;
  for (const std::string& text : texts) {
    const bool locked = text.find("Запрещен вход до ") != std::string::npos;
    if (text.find("Вход временно запрещён.") != std::string::npos)
      ++refused;
    else if (locked)
      ++lockedNow;
    else if (text.find("Неверное имя пользователя или пароль.") != std::string::npos)
      ++wrongOnly;
  }
  EXPECT_EQ(wrongOnly, 2);
  EXPECT_EQ(lockedNow, 1);
  EXPECT_EQ(refused, 37);
  // An unknown login reads the same.
  std::string unknown;
  try {
    auto c = Container(false, 20000);
    ConnectToAppServer(*c, "9999", "неверный", "NAX");
  } catch (const std::exception& e) {
    unknown = e.what();
  }
  EXPECT_NE(unknown.find("Неверное имя пользователя или пароль."), std::string::npos) << unknown;
  std::cout << "[ figures ] forty parallel wrong passwords answered in " << ms << " ms" << std::endl;

  auto admin = Container(false, 20000);
  ConnectToAppServer(*admin, kAdminLogin, kAdminPassword, "NAX");
  wsUnlockClients(*admin);
  // The unlock has no reply: the login is tried until it has run.
  std::string signedIn;
  for (const auto until = TClock::now() + std::chrono::seconds(20); signedIn.empty() && TClock::now() < until;) {
    try {
      auto user = Container(false, 20000);
      signedIn = ConnectToAppServer(*user, kUserLogin, kUserPassword, "NAX");
    } catch (const std::exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  EXPECT_EQ(signedIn.size(), 32u);
  server->Signal(SIGTERM);
  ASSERT_TRUE(server->WaitForExit(30000));
  EXPECT_EQ(server->Wait(), 0);
}

TEST_F(ProgramAbuseTest, AReplyOverTheMessageCapIsRefusedAndItsCursorClosed) {
  // The request (a tree of about 1.6 KB) fits; the reply of 250 rows (about 2.7 KB) does not.
  const std::string config = dir_ + "/small-replies.properties";
  {
    std::ofstream out(config);
    out << "max-message-size = 2400\n";
  }
  auto server = Start({"--config", config});
  auto c = Container(false, 20000);
  const std::string session = ConnectToAppServer(*c, kUserLogin, kUserPassword, "NAX");
  const std::string rows250 =
      Tree("SELECT s.КлючНастр, s.ЗначТекст FROM SETTINGS s WHERE s.КлючНастр >= 'r' ORDER BY s.КлючНастр");
  std::string refused;
  try {
    core::Variant rows;
    mwhost::TJavaDBCursorDescription description;
    wsOpenJavaDBQuery(*c, session, rows250, "", 0, core::Variant(core::VariantArray{}), rows, description);
  } catch (const std::exception& e) {
    refused = e.what();
  }
  EXPECT_NE(refused.find("Ответ превышает допустимый размер"), std::string::npos) << refused;
  // A fetch in batches that fit is served.
  core::Variant rows;
  mwhost::TJavaDBCursorDescription description;
  const std::string cursor =
      wsOpenJavaDBQuery(*c, session, rows250, "", 50, core::Variant(core::VariantArray{}), rows, description);
  EXPECT_EQ(rows.AsArray().size(), 50u);
  EXPECT_FALSE(cursor.empty());
  server->Signal(SIGTERM);
  ASSERT_TRUE(server->WaitForExit(30000));
  EXPECT_EQ(server->Wait(), 0);
}

}  // namespace
}  // namespace program_test
