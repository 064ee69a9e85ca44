// Two nax_appserver processes on one PostgreSQL database (made by nax_dbinit --engine pg
// on the test run's server): a row committed through one is read through the other only
// after the commit, sessions on both hold write transactions on different rows of one
// table at once, a lock-out made through one holds on the other, and maintenance
// announced through one reaches the clients of the other as a push and refuses logins
// there.
#include <libpq-fe.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/clock.h"
#include "core/datetime.h"
#include "mwhost/errors.h"
#include "pgtest/freshdb.h"
#include "program_fixture.h"

namespace program_test {
namespace {

using namespace apsbridge;

// The error code a call failed with; 0 when it succeeded.
int ErrorCodeOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const mw::EkbmMWException& e) {
    return e.ErrorCode();
  }
  return 0;
}

class ProgramOnPg : public ProgramWithEngine {
 protected:
  // The database with the two accounts and rows "r001".."r010" in SETTINGS.
  void MakeDatabase(const pgtest::TServerInfo& server) { MakePgDatabase(server, 10); }

  // A server on the database, a container connected to it and its port. Each server
  // reads the shared maintenance announcement every kPollMs.
  static constexpr int kPollMs = 50;
  std::tuple<std::unique_ptr<TServerProcess>, std::unique_ptr<TWebSocketContainer>, std::uint16_t> StartOnPg() {
    const std::string config = dir_ + "/pg_server.conf";
    std::ofstream(config) << "announcement-poll-ms = " << kPollMs << "\n";
    auto process = Start({"--engine", "pg", "--db", pg_->ConnInfo(), "--config", config});
    return {std::move(process), Container(), port_};
  }
  std::string Read(TWebSocketContainer& c, const std::string& session, const std::string& key) {
    core::Variant rows;
    mwhost::TJavaDBCursorDescription description;
    wsOpenJavaDBQuery(c, session, Tree("SELECT s.ЗначТекст FROM SETTINGS s WHERE s.КлючНастр = '" + key + "'"), "", 10,
                      core::Variant(core::VariantArray{}), rows, description);
    return rows.AsArray().at(0).AsArray().at(0).AsString();
  }
  void Run(TWebSocketContainer& c, const std::string& session, const std::string& text) {
    std::int64_t affected = 0;
    wsExecuteCommand(c, session, text, "", core::Variant::Null(), affected);
  }
};

TEST_F(ProgramOnPg, TwoServersShareRowsTransactionsLockOutsAndMaintenance) {
  NAX_PGTEST_SERVER(server);
  MakeDatabase(server);
  auto [processA, a, portA] = StartOnPg();
  auto [processB, b, portB] = StartOnPg();
  ASSERT_NE(portA, portB);
  const std::string sa = ConnectToAppServer(*a, kUserLogin, kUserPassword, "NAX");
  const std::string sb = ConnectToAppServer(*b, kUserLogin, kUserPassword, "NAX");

  // A row written through one server is read through the other only after the commit.
  Run(*a, sa, SetValueTree("r007", "записано"));
  EXPECT_EQ(Read(*b, sb, "r007"), "v007");
  Run(*a, sa, "commit");
  EXPECT_EQ(Read(*b, sb, "r007"), "записано");

  // Open write transactions on different rows of one table, one per server, both commit.
  Run(*a, sa, SetValueTree("r001", "от A"));
  Run(*b, sb, SetValueTree("r002", "от B"));
  Run(*b, sb, "commit");
  Run(*a, sa, "commit");
  EXPECT_EQ(Read(*a, sa, "r002"), "от B");
  EXPECT_EQ(Read(*b, sb, "r001"), "от A");

  // Three wrong passwords through one server lock the login on the other.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(ErrorCodeOf([&] { ConnectToAppServer(*a, kUserLogin, "неверный", "NAX"); }), kJavaErrAuth);
  EXPECT_EQ(ErrorCodeOf([&] { ConnectToAppServer(*b, kUserLogin, kUserPassword, "NAX"); }), kJavaErrAuth);

  // The administrator ends the lock-out through one server and announces maintenance
  // there; the other pushes it to its clients and refuses logins once it reads the
  // shared announcement.
  port_ = portA;
  auto admin = Container();
  ConnectToAppServer(*admin, kAdminLogin, kAdminPassword, "NAX");
  wsUnlockClients(*admin);  // no reply comes: the login is tried until it passes
  int code = kJavaErrAuth;
  for (int i = 0; i < 100 && code == kJavaErrAuth; ++i) {
    code = ErrorCodeOf([&] { ConnectToAppServer(*b, kUserLogin, kUserPassword, "NAX"); });
    if (code == kJavaErrAuth) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(code, 0);
  ASSERT_FALSE(b->GetShutdown().ShutdownAnnounced);
  const core::TDateTime start = core::Now() - 1;
  wsNotifyShutdown(*admin,
                   {core::Variant("Работы"), core::Variant::FromDateTime(start), core::Variant(""), core::Variant("")});
  // The push may wait one poll of the front and one read of the database; ten polls
  // leave room for a loaded machine, less than the default interval of a second.
  const auto announced = std::chrono::steady_clock::now();
  TShutdownAnnouncement pushed;
  while (!pushed.ShutdownAnnounced && std::chrono::steady_clock::now() - announced < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pushed = b->GetShutdown();
  }
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - announced);
  ASSERT_TRUE(pushed.ShutdownAnnounced);
  EXPECT_LT(waited.count(), 10 * kPollMs);
  EXPECT_EQ(pushed.ShutdownMessage, "Работы");
  EXPECT_NEAR(pushed.ShutdownTime, start, 1.0 / 86400);  // the push carries whole seconds
  // The server that pushed it has read it: its logins are refused from now on.
  EXPECT_EQ(ErrorCodeOf([&] { ConnectToAppServer(*b, kUserLogin, kUserPassword, "NAX"); }), kJavaErrServiceIsShutdown);
}

}  // namespace
}  // namespace program_test
