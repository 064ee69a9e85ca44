// One-time tickets of background executors: minted for a session by the procedure, redeemed
// once by a login with the login "".
#include "appserver/bkgtickets.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "appserver/init.h"
#include "appserver/server.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "engine_fixture.h"

namespace appserver_test {
namespace {

using namespace appserver;

constexpr const char* kPassword = "Пароль-Заказчика-9";

class BkgTickets : public ::testing::Test {
 protected:
  // The fixed clock is installed before the server is built, so the server runs on 2026-03-01
  // 10:00 from its construction on. SetClock hands back the clock it replaces, which TearDown
  // needs.
  void SetUp() override {
    appserver::Initialize();
    clock_ = std::make_shared<core::FixedClock>(core::EncodeDateTime({2026, 3, 1, 10, 0, 0, 0}));
    previous_ = core::SetClock(clock_);
    server_ = std::make_unique<TAppServer>(ServerSettings(db_));
    AddAccount(server_->Engine(), "petrov", kPassword, 4, 1000);
  }
  // Undoes SetUp in reverse: the server goes first, while the fixed clock and the initialized
  // library are still in place.
  void TearDown() override {
    server_.reset();
    core::SetClock(previous_);
    appserver::Finalize();
  }
  std::string LoginAs(const std::string& login, const std::string& password, const std::string& schema = "NAX") {
    return Call(*server_, "auth-with-options", "", {login, password, schema, "{}"}).AsString();
  }
  // The procedure returns the ticket through an output parameter: out is a list of one parameter,
  // itself a three-element array whose value starts as Null. The answer holds the outputs in the
  // same order, hence element 0.
  std::string Mint(const std::string& session) {
    const core::Variant out = core::Variant(std::vector<core::Variant>{
        std::vector<core::Variant>{2, 12, core::Variant::Null()}});
    const core::Variant answer = Call(*server_, "call-procedure", session, {kIssueBkgTicketProcedure, out});
    return answer.AsArray().at(0).AsString();
  }

  // Declared first and so destroyed last: the database outlives the server that has it open.
  TTempDatabase db_;
  std::shared_ptr<core::FixedClock> clock_;
  std::shared_ptr<core::IClock> previous_;
  std::unique_ptr<TAppServer> server_;
};

TEST_F(BkgTickets, TicketOpensOneSessionOfTheMintingIdentity) {
  const std::string ticket = Mint(LoginAs("petrov", kPassword));
  EXPECT_TRUE(LooksLikeBkgTicket(ticket)) << ticket;
  // With an empty login the ticket travels in the password argument, and the session's login and
  // level come from the ticket.
  const std::string executor = LoginAs("", ticket);
  std::optional<TSessionInfo> info = server_->FindSessionInfo(executor);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Login, "petrov");
  EXPECT_EQ(info->Level, 4);
  EXPECT_TRUE(Contains(Failure([&] { LoginAs("", ticket); }), "Неверное имя пользователя или пароль"))
      << "a ticket serves one login";
}

TEST_F(BkgTickets, RefusedTicketsLeaveAccountsAlone) {
  const std::string session = LoginAs("petrov", kPassword);
  const std::string expired = Mint(session);
  // Splits the two tickets: the first is now 61 seconds old and fails by age, while the one minted
  // next is fresh and can fail only by its schema.
  clock_->Advance(61 * 1000);
  const std::string wrongSchema = Mint(session);
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"expired", [&] { LoginAs("", expired); }},
      {"another schema", [&] { LoginAs("", wrongSchema, "OTHER"); }},
      {"never minted", [&] { LoginAs("", "0123456789abcdef0123456789abcdef"); }},
      {"not of a ticket's form", [&] { LoginAs("", "petrov"); }},
  };
  for (const auto& [name, login] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Failure(login).empty());
  }
  // Read before the good login below, so that login cannot influence the count.
  EXPECT_EQ(server_->Engine().FindAccount("petrov")->FailedAttempts, 0);
  EXPECT_TRUE(LoginAs("petrov", kPassword).size() == 32u) << "the account still logs in";
}

TEST_F(BkgTickets, RedeemingUsesTheTicketUpEvenForTheWrongSchema) {
  IEngine& engine = server_->Engine();
  const std::string ticket = IssueBkgTicket(engine, "petrov", 4, "NAX");
  EXPECT_FALSE(RedeemBkgTicket(engine, ticket, "OTHER"));
  EXPECT_FALSE(RedeemBkgTicket(engine, ticket, "NAX")) << "a guess at the schema spends the ticket";
  // Minting drops the tickets that have expired.
  const std::string stale = IssueBkgTicket(engine, "petrov", 4, "NAX");
  clock_->Advance(61 * 1000);
  const std::string fresh = IssueBkgTicket(engine, "petrov", 4, "NAX");
  // The lower-case schema also shows that the match with "NAX" ignores case.
  std::optional<TBkgTicketRecord> redeemed = RedeemBkgTicket(engine, fresh, "nax");
  ASSERT_TRUE(redeemed);
  EXPECT_EQ(redeemed->Level, 4);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_.Path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM NAX_BKG_TICKETS", -1, &count, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  // Three tickets were minted here, and the one spent on the wrong schema must have left no row
  // either.
  EXPECT_EQ(sqlite3_column_int(count, 0), 0) << "the stale ticket was dropped, the fresh one used up";
  sqlite3_finalize(count);
  sqlite3_close(db);
  // Comes after the count, since redeeming could itself remove a leftover row and hide that
  // minting had not.
  EXPECT_FALSE(RedeemBkgTicket(engine, stale, "NAX"));
}

}  // namespace
}  // namespace appserver_test
