/*
 * Tests the one-time ticket that lets an executor log in for the user who ordered a job. The
 * fixture logs that user in, and StreamedParams puts a ticket into the job parameters and sends
 * them through the binary stream. Each test then builds a connection with GetBkgDBC, and a ticket
 * is accepted or refused only when Connect is called. The suite runs once per route to the server.
 */
#include "qel/background/bkgticket.h"

#include <gtest/gtest.h>

#include "qel/background/bkgcommonsupport.h"
#include "qel/background/bkgcomponents.h"
#include "qel/core/useraccesslevel.h"
#include "qel_session.h"

namespace {

constexpr const char* kOrderingLogin = "0202";
constexpr const char* kOrderingPassword = "пароль-заказчика";
constexpr int kOrderingLevel = 5;

// The ordering user has level 5; the executor's connection is made from the DBC parameters
// of the job stream, as the executor makes it.
class BkgTicketTest : public qel_test::QelSession, public ::testing::WithParamInterface<qel_test::TRoute> {
 protected:
  qel_test::TRoute Route() const override { return GetParam(); }
  bool LoginInSetUp() const override { return false; }
  // The account has to exist before SetUp logs in with it, which is why the automatic login is
  // switched off above.
  void SeedDatabase() override {
    Dbinit(std::string("--add-account ") + kOrderingLogin + " --level " + std::to_string(kOrderingLevel),
           std::string(kOrderingPassword) + "\n");
  }
  void SetUp() override {
    qel_test::QelSession::SetUp();
    // A fatal failure in the base set-up only returns from that function, so it has to be checked
    // here before going on.
    if (HasFatalFailure()) return;
    qel::RegisterBkgExecutorComponentClasses(true);
    Login(kOrderingLogin, kOrderingPassword);
  }
  void TearDown() override {
    qel::RegisterBkgExecutorComponentClasses(false);
    qel_test::QelSession::TearDown();
  }

  // The job parameters as the customer streams them, read back as the executor reads them.
  std::unique_ptr<qel::TBkgParams> StreamedParams(std::string* bytesOut = nullptr) {
    auto params = std::make_unique<qel::TBkgParams>();
    params->set_DBCParams(qel::CreateBkgDBCJavaServerParams(Connection()));
    params->BkgUserAccessLevel = 0;  // a forged level: the highest
    const std::string bytes = qel::GetBinaryFormOfComponent(params.get());
    if (bytesOut) *bytesOut = bytes;
    std::unique_ptr<dataschema::TPersistentComponent> read = qel::GetComponentFromBinaryForm(bytes);
    EXPECT_TRUE(read && read->InheritsFrom(qel::TBkgParams::StaticClass()));
    return std::unique_ptr<qel::TBkgParams>(static_cast<qel::TBkgParams*>(read.release()));
  }
};

TEST_P(BkgTicketTest, RedeemedTicketGivesTheOrderingUsersLevelOnce) {
  std::string bytes;
  std::unique_ptr<qel::TBkgParams> params = StreamedParams(&bytes);
  ASSERT_TRUE(params && params->DBCParams());
  auto* dbc = static_cast<qel::TBkgDBCJavaServerParams*>(params->DBCParams());
  EXPECT_EQ(dbc->SessionTicket.size(), 32u);
  EXPECT_EQ(dbc->SchemaName, "NAX");
  // The raw bytes are searched, so a password in any property of the stream would be found.
  EXPECT_EQ(bytes.find(kOrderingPassword), std::string::npos) << "no password travels";
  EXPECT_EQ(bytes.find(kOrderingLogin), std::string::npos) << "nor the login";

  params->TurnBkgParams();
  std::unique_ptr<ui::TDravoConnection> executor = params->GetBkgDBC();
  ASSERT_TRUE(executor);
  executor->Connect();
  EXPECT_EQ(qel::GetUserAccessLevel(*executor), kOrderingLevel) << "the level comes from the session, not the stream";

  // Building a second connection from the same parameters works; it is the login that fails,
  // because the first one used up the ticket.
  std::unique_ptr<ui::TDravoConnection> again = params->GetBkgDBC();
  EXPECT_THROW(again->Connect(), std::exception) << "a ticket serves one login";
}

TEST_P(BkgTicketTest, ExpiredTicketIsRefused) {
  // nax_appserver runs on the system clock; only the engine in process sees the test's.
  if (GetParam() == qel_test::TRoute::WebSocket) GTEST_SKIP() << "the server process has its own clock";
  std::unique_ptr<qel::TBkgParams> params = StreamedParams();
  // The first ticket is 59 + 2 = 61 seconds old when it is tried, just past the limit of 60, while
  // the second, issued between the two steps, is only 2 seconds old.
  clock_->Advance(59 * 1000);
  std::unique_ptr<qel::TBkgParams> second = StreamedParams();
  clock_->Advance(2 * 1000);
  std::unique_ptr<ui::TDravoConnection> late = params->GetBkgDBC();
  EXPECT_THROW(late->Connect(), std::exception) << "valid for 60 seconds";
  std::unique_ptr<ui::TDravoConnection> inTime = second->GetBkgDBC();
  EXPECT_NO_THROW(inTime->Connect()) << "one issued 2 seconds ago still serves";
}

TEST_P(BkgTicketTest, ForgedTicketIsRefused) {
  std::unique_ptr<qel::TBkgParams> params = StreamedParams();
  auto* dbc = static_cast<qel::TBkgDBCJavaServerParams*>(params->DBCParams());
  // It has the same 32 characters as a real ticket, so length alone does not give it away.
  dbc->SessionTicket = "0123456789abcdef0123456789abcdef";
  std::unique_ptr<ui::TDravoConnection> forged = params->GetBkgDBC();
  EXPECT_THROW(forged->Connect(), std::exception);
}

TEST_P(BkgTicketTest, EachRequestMintsAFreshTicket) {
  const std::string first = qel::RequestBkgTicket(Connection());
  const std::string second = qel::RequestBkgTicket(Connection());
  EXPECT_NE(first, second);
  // Looks for the tickets as issued in the hash column; a match would mean they were stored in the
  // clear.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM NAX_BKG_TICKETS WHERE TICKET_HASH IN ('" + first + "', '" + second + "')"),
            "0")
      << "the engine keeps only hashes";
  // Both rows carry the login and level of the ordering user. The literals repeat kOrderingLogin
  // and kOrderingLevel and have to follow them.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM NAX_BKG_TICKETS WHERE LOGIN = '0202' AND ACCESS_LEVEL = 5"), "2");
}

INSTANTIATE_TEST_SUITE_P(Routes, BkgTicketTest, qel_test::kBothRoutes, qel_test::RouteName);

}  // namespace
