// The maintenance checker against a scripted management service: the countdown of an
// announced shutdown, a withdrawn one, a time already reached, the forced close that waits
// for a running request, and a check that fails.
#include <gtest/gtest.h>

#include "core/saferef.h"
#include "mwclient/shutdownchecker.h"
#include "session_fixture.h"
#include "ui/connection.h"
#include "ui/progress.h"

namespace {

using core::Variant;
using core::VariantArray;
using mwclient::TkbmMWDBServiceShutdownChecker;

// Steps simulated time through the life of the checker: it asks CHECK_SHUTDOWN once a period,
// switches to a countdown window when a shutdown is announced, and ends in the forced close or, if
// the shutdown is withdrawn, goes back to asking. Announce() and Withdraw() replace the scripted
// answer between steps, Checker() connects and installs the object under test. Results are read
// from the checker's status, the prompts recorded by port_, the server's call counts and the
// shutdowns recorded by the application.
class ShutdownChecker : public mwclient_test::SessionFixture {
 protected:
  // CHECK_SHUTDOWN answers an announcement secondsAhead from the moment it is asked.
  void Announce(double secondsAhead, const std::string& message = "Регламентные работы") {
    server_.Script().On(
        "CHECK_SHUTDOWN", [this, secondsAhead, message](mw::TkbmMWRequestContext&, const VariantArray&) {
          // Date-times count in days, hence the division by 86400, the seconds of a day. Now() is
          // read on each call, so a repeated check gets a later time, not the first one again.
          return Variant(VariantArray{true, message, Variant::FromDateTime(core::Now() + secondsAhead / 86400.0)});
        });
  }
  void Withdraw() {
    server_.Script().On("CHECK_SHUTDOWN", [](mw::TkbmMWRequestContext&, const VariantArray&) {
      return Variant(VariantArray{false, "", 0});
    });
  }
  TkbmMWDBServiceShutdownChecker& Checker() {
    // Connecting clears the recorded calls but not the scripted answers, so a test may call
    // Announce() or Withdraw() before this. The checker returned belongs to the feature and is
    // gone when feature_ is reset.
    feature_ = std::make_unique<ui::TDBFeature>(Connected(), mwclient::kFeatureDBServiceShutdown);
    return *mwclient::InstallkbmMWDBServiceShutdownCheck(*feature_, *connection_);
  }
  void TearDown() override {
    feature_.reset();
    SessionFixture::TearDown();
  }
  std::unique_ptr<ui::TDBFeature> feature_;
};

TEST_F(ShutdownChecker, AnnouncedShutdownCountsDownAndWithdrawnReturnsToAsking) {
  Withdraw();
  TkbmMWDBServiceShutdownChecker& checker = Checker();
  IdleAfter(60000);
  EXPECT_EQ(server_.Script().Count("CHECK_SHUTDOWN"), 1);
  EXPECT_EQ(checker.Status(), mwclient::chsCheckStartShutdown);

  Announce(90);
  // Stops 1 ms before the 60000 ms period ends; the next step completes it.
  IdleAfter(59999);
  EXPECT_EQ(server_.Script().Count("CHECK_SHUTDOWN"), 1) << "asked before the period passed";
  IdleAfter(1);
  ASSERT_EQ(checker.Status(), mwclient::chsNotifyUser) << "the countdown shows within one check period";
  ASSERT_NE(checker.AutoCloseWindow(), nullptr);
  EXPECT_EQ(checker.AutoCloseWindow()->MessageText(), "Регламентные работы");
  auto shown = port_->Shown(ui::TPromptKind::AutoClose);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Position, 0);
  // Maximum is the time left in milliseconds, here the full 90 s, while Position is the percentage
  // already elapsed.
  EXPECT_EQ(shown[0].Maximum, 90000);

  IdleAfter(999);
  EXPECT_EQ(port_->Shown(ui::TPromptKind::AutoClose).size(), 1u) << "the countdown steps once a second";
  IdleAfter(1);
  shown = port_->Shown(ui::TPromptKind::AutoClose);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].Position, 1);  // round(1000 / 90000 * 100)
  EXPECT_EQ(shown[1].Maximum, 89000);
  // With the step above this makes 44 s: 44000 / 90000 * 100 = 48.9, rounded to 49, and 90000 -
  // 44000 = 46000 ms are left.
  for (int i = 0; i < 43; ++i) IdleAfter(1000);
  shown = port_->Shown(ui::TPromptKind::AutoClose);
  EXPECT_EQ(shown.back().Position, 49);  // 44 s of 90
  EXPECT_EQ(shown.back().Maximum, 46000);
  EXPECT_EQ(server_.Script().Count("CHECK_SHUTDOWN"), 2) << "no re-check before a period of the countdown";

  // Withdrawn: the re-check a period after the countdown started closes the window.
  Withdraw();
  // 44 s have passed since the countdown began, so 16 more reach the 60 s at which the server is
  // asked again.
  for (int i = 0; i < 16; ++i) IdleAfter(1000);
  EXPECT_EQ(server_.Script().Count("CHECK_SHUTDOWN"), 3);
  EXPECT_EQ(checker.Status(), mwclient::chsCheckStartShutdown);
  EXPECT_EQ(checker.AutoCloseWindow(), nullptr);
  EXPECT_EQ(port_->Shown(ui::TPromptKind::AutoCloseClose).size(), 1u);
  EXPECT_TRUE(ui::Application().ShutdownConnections().empty());

  // Asking again at the check period, not every second.
  IdleAfter(1000);
  EXPECT_EQ(server_.Script().Count("CHECK_SHUTDOWN"), 3);
  // Together with the 1000 ms above this makes 60000 since the last check, so the fourth question
  // comes exactly here.
  IdleAfter(59000);
  EXPECT_EQ(server_.Script().Count("CHECK_SHUTDOWN"), 4);
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(ShutdownChecker, ReachedTimeCountsFiveSecondsAndTheCloseWaitsForTheRunningRequest) {
  // A time 30 s in the past would leave nothing to count; the countdown then runs for 5 s, as the
  // Maximum of 5000 shows.
  Announce(-30);
  TkbmMWDBServiceShutdownChecker& checker = Checker();
  IdleAfter(60000);
  ASSERT_EQ(checker.Status(), mwclient::chsNotifyUser);
  EXPECT_EQ(port_->Shown(ui::TPromptKind::AutoClose).back().Maximum, 5000);

  connection_->PerformingAsyncRequestIsStarted();
  for (int i = 0; i < 4; ++i) IdleAfter(1000);
  EXPECT_EQ(server_.Script().Count("CANCEL_ALL_ASYNC_QUERIES"), 0);
  // The fifth second ends the countdown. With a request still running, the checker asks the server
  // to cancel the queries and puts the shutdown off.
  IdleAfter(1000);
  EXPECT_EQ(server_.Script().Count("CANCEL_ALL_ASYNC_QUERIES"), 1);
  EXPECT_TRUE(ui::Application().ShutdownConnections().empty()) << "no shutdown while the request runs";
  IdleAfter(1000);
  EXPECT_EQ(server_.Script().Count("CANCEL_ALL_ASYNC_QUERIES"), 2) << "asked again at the next idle call";
  EXPECT_TRUE(ui::Application().ShutdownConnections().empty());

  // Once no request runs, the next idle call shuts the connection down and disables the idle
  // client, so later pumps cannot repeat it.
  connection_->PerformingAsyncRequestIsFinished();
  IdleAfter(1000);
  ASSERT_EQ(ui::Application().ShutdownConnections().size(), 1u);
  EXPECT_EQ(ui::Application().ShutdownConnections()[0], connection_.get());
  EXPECT_TRUE(ui::Application().Terminated());
  EXPECT_FALSE(checker.IdleClient()->Enabled());
  IdleAfter(1000);
  EXPECT_EQ(ui::Application().ShutdownConnections().size(), 1u) << "the shutdown comes once";
}

TEST_F(ShutdownChecker, FailingCheckIsLoggedAndTheCheckerKeepsAsking) {
  server_.Script().On("CHECK_SHUTDOWN", [](mw::TkbmMWRequestContext&, const VariantArray&) -> Variant {
    throw mw::EkbmMWException(0x2031000, "сбой сервера");
  });
  TkbmMWDBServiceShutdownChecker& checker = Checker();
  // The failure must not leave the idle pump; the status stays at asking, and the next period
  // brings a second call that finds the announcement.
  IdleAfter(60000);
  EXPECT_EQ(checker.Status(), mwclient::chsCheckStartShutdown);
  Announce(90);
  IdleAfter(60000);
  EXPECT_EQ(checker.Status(), mwclient::chsNotifyUser);
  EXPECT_EQ(server_.Script().Count("CHECK_SHUTDOWN"), 2);
}

TEST_F(ShutdownChecker, DisconnectedConnectionIsNotAskedAndTheCheckerGoesWithItsFeature) {
  Announce(90);
  TkbmMWDBServiceShutdownChecker& checker = Checker();
  core::TSafeRef<TkbmMWDBServiceShutdownChecker> ref(&checker);
  // Only the feature goes; the connection lives on and serves the second checker below.
  feature_.reset();
  EXPECT_EQ(ref.Get(), nullptr) << "freed with its feature";

  // Built without a feature, so the connection is what frees it; the test does not delete it
  // itself.
  auto* second = new TkbmMWDBServiceShutdownChecker(*connection_);
  core::TSafeRef<TkbmMWDBServiceShutdownChecker> secondRef(second);
  connection_->Disconnect();
  // A full period passes, yet a disconnected connection is not asked, and the status does not
  // change.
  IdleAfter(60000);
  EXPECT_EQ(server_.Script().Count("CHECK_SHUTDOWN"), 0);
  EXPECT_EQ(second->Status(), mwclient::chsCheckStartShutdown);
  connection_.reset();
  EXPECT_EQ(secondRef.Get(), nullptr) << "freed with its connection";
}

}  // namespace
