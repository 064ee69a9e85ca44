// The login's answers to refusals against a scripted service: the maintenance wait (retry
// after a minute, cancel, the window closed once the login has its answer) and the login
// delay (countdown, too many attempts, an unlock time already passed, texts that report no
// lock-out, the person leaving the program).
#include <gtest/gtest.h>

#include <cstdio>

#include "core/format.h"
#include "mwclient/exceptions.h"
#include "mwclient/logindelay.h"
#include "mwclient/maintenancewait.h"
#include "session_fixture.h"

namespace {

using core::Variant;
using core::VariantArray;

// Refuses logins in chosen ways and checks what the client does until Connect returns or raises.
// RefuseLogin installs the LOGIN handler and Expect tells the interaction port which window to
// await and how to answer it; both must come before Connect. Afterwards a test compares logins_,
// the tick count and the port's journal with the expected course. Maintenance refusals lead to a
// retry, whereas authorization refusals end the attempt, with or without a countdown. LockedText
// builds the sentence from which the client takes the unlock time and the number of attempts.
class LoginRefusals : public mwclient_test::SessionFixture {
 protected:
  // LOGIN raises code with text for its first `times` calls, then logs in.
  void RefuseLogin(int code, const std::string& text, int times = 1000) {
    // The handler runs later, during Connect, so it holds copies of code and text; only the
    // counter is reached through the fixture.
    server_.Script().On("LOGIN",
                        [this, code, text, times](mw::TkbmMWRequestContext& context, const VariantArray&) -> Variant {
                          // Refused and accepted calls are both counted: with times = 2, calls 1
                          // and 2 raise, call 3 logs in and logins_ ends at 3.
                          if (++logins_ <= times) throw mw::EkbmMWException(code, text);
                          context.SetStateID(7);
                          return mwclient_test::TScriptedServer::LoginAnswer();
                        });
  }
  // The server's lock-out sentence for an unlock time secondsAhead from now.
  static std::string LockedText(double secondsAhead, int attempts) {
    // A date-time counts days, so seconds are divided by 86400. The text below carries whole
    // seconds only, so an unlock time 5 seconds ahead may leave a little less than 5 seconds to
    // wait.
    const core::DateParts p = core::DecodeDateTime(core::Now() + secondsAhead / 86400.0);
    char when[32];
    std::snprintf(when, sizeof when, "%02d/%02d/%04d %02d:%02d:%02d", p.day, p.month, p.year, p.hour, p.minute,
                  p.second);
    return std::string("Неверное имя пользователя или пароль. Запрещен вход до ") + when +
           ". Количество неудачных попыток входа " + std::to_string(attempts) + ".";
  }
  // LOGIN calls so far; a test that installs several refusals in turn must reset it itself.
  int logins_ = 0;
};

TEST_F(LoginRefusals, MaintenanceWaitRetriesAfterAMinuteAndClosesOnTheAnswer) {
  RefuseLogin(mwclient::kErrMaintenance, "Service is disabled.", 2);
  port_->Expect(ui::TPromptKind::Progress, mwclient::SMaintenanceWaitCaption);
  auto c = server_.NewConnection();
  const std::uint64_t start = core::TickCount64();
  c->Connect();
  EXPECT_TRUE(c->Connected());
  EXPECT_EQ(logins_, 3);
  // Two refusals of 60 one-second steps give 120000 ms and the 120 updates below. The equality is
  // exact, so it relies on a clock that the waits themselves move.
  EXPECT_EQ(core::TickCount64() - start, 2 * 60000u) << "each refusal waits a minute in one-second steps";
  const auto updates = port_->Shown(ui::TPromptKind::ProgressUpdate);
  EXPECT_EQ(updates.size(), 120u);
  // Stops the test here, since updates[0] must not be read from an empty list.
  ASSERT_FALSE(updates.empty());
  EXPECT_EQ(updates[0].Text, mwclient::SMaintenanceWaitText);
  EXPECT_EQ(port_->Shown(ui::TPromptKind::ProgressClose).size(), 1u) << "one window, closed after the login";
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(LoginRefusals, CancelledMaintenanceWaitFailsTheLoginWithTheRefusal) {
  // With the default of 1000 refusals no retry could succeed, so the single LOGIN counted below
  // shows that cancelling ended the wait before a second attempt.
  RefuseLogin(mwclient::kErrMaintenance, "Service is disabled.");
  port_->Expect(ui::TPromptKind::Progress, mwclient::SMaintenanceWaitCaption, ui::TScriptedAnswer::CancelAt(3));
  auto c = server_.NewConnection();
  try {
    c->Connect();
    FAIL() << "the login went on";
  } catch (const mw::EkbmMWException& e) {
    // The caller gets the server's own refusal with its code, not the silent abort that ends a
    // login delay.
    EXPECT_EQ(e.ErrorCode(), mwclient::kErrMaintenance);
  }
  EXPECT_FALSE(c->Connected());
  EXPECT_EQ(logins_, 1);
  EXPECT_EQ(port_->Shown(ui::TPromptKind::ProgressUpdate).size(), 3u);
  EXPECT_EQ(port_->Shown(ui::TPromptKind::ProgressClose).size(), 1u);
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(LoginRefusals, SixAttemptsCountDownToTheUnlockAndEndSilently) {
  // Six attempts still count down; the table in RefusalTextsThatEndInAnError shows that seven
  // raise an error without a window.
  const std::string text = LockedText(5, 6);
  RefuseLogin(mwclient::kErrAuthRefused, text);
  port_->Expect(ui::TPromptKind::Progress, mwclient::SLoginDelayCaption);
  auto c = server_.NewConnection();
  const std::uint64_t start = core::TickCount64();
  EXPECT_THROW(c->Connect(), ui::EAbort);
  EXPECT_FALSE(c->Connected());
  // The bounds are a second apart because the unlock time in the text has lost its fraction of a
  // second.
  EXPECT_GE(core::TickCount64() - start, 4000u);
  EXPECT_LE(core::TickCount64() - start, 5000u);
  const auto updates = port_->Shown(ui::TPromptKind::ProgressUpdate);
  ASSERT_GE(updates.size(), 4u);
  EXPECT_EQ(updates.front().Position, 0);
  EXPECT_EQ(updates.front().Maximum, 5);
  // Positions run from 0 to 4 of 5: the window closes when the time is up, without an update at
  // the maximum.
  EXPECT_EQ(updates.back().Position, 4);
  EXPECT_NE(updates.front().Text.find("Следующий вход в систему будет возможен "), std::string::npos);
  EXPECT_EQ(port_->Shown(ui::TPromptKind::ProgressClose).size(), 1u);
  EXPECT_FALSE(ui::Application().Terminated());
  EXPECT_EQ(port_->Problems(), "");

  // The silent abort is not shown when the application reports it.
  ui::EAbort abort;
  ui::Application().HandleException(abort);
  EXPECT_TRUE(ui::Application().ShownExceptions().empty());
}

TEST_F(LoginRefusals, LeavingTheCountdownTerminatesTheProgram) {
  // Ten minutes are far more than the two updates before the cancel, so the countdown cannot run
  // out by itself.
  RefuseLogin(mwclient::kErrAuthRefused, LockedText(600, 3));
  port_->Expect(ui::TPromptKind::Progress, mwclient::SLoginDelayCaption, ui::TScriptedAnswer::CancelAt(2));
  auto c = server_.NewConnection();
  EXPECT_THROW(c->Connect(), ui::EAbort);
  // Connect raises EAbort here as it does after a finished countdown; only the Terminated flag
  // tells the two endings apart.
  EXPECT_TRUE(ui::Application().Terminated());
  EXPECT_EQ(port_->Shown(ui::TPromptKind::ProgressClose).size(), 1u);
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(LoginRefusals, RefusalTextsThatEndInAnError) {
  const core::TDateTime unlock = core::Now() + 600 / 86400.0;
  const core::DateParts u = core::DecodeDateTime(unlock);
  char date[16], time[16];
  std::snprintf(date, sizeof date, "%02d/%02d/%04d", u.day, u.month, u.year);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", u.hour, u.minute, u.second);
  const core::DateParts n = core::DecodeDateTime(core::Now());
  char nowDate[16], nowTime[16];
  std::snprintf(nowDate, sizeof nowDate, "%02d/%02d/%04d", n.day, n.month, n.year);
  std::snprintf(nowTime, sizeof nowTime, "%02d:%02d:%02d", n.hour, n.minute, n.second);
  struct Case {
    const char* name;
    std::string text;
    // Empty when the message depends on the moment of the check; then only its beginning is
    // compared.
    std::string error;
  };
  // The "reached" row has seven attempts and still expects the "passed" message, so the time is
  // judged before the count. The 31st of February and a day of one digit are not taken as an
  // unlock time, which leaves the plain denial.
  const Case cases[] = {
      {"seven attempts", LockedText(600, 7),
       core::Format(mwclient::SLoginDelayTooMany, {7, std::string(date), std::string(time)})},
      {"many attempts", LockedText(600, 120),
       core::Format(mwclient::SLoginDelayTooMany, {120, std::string(date), std::string(time)})},
      {"unlock time reached", LockedText(0, 7),
       core::Format(mwclient::SLoginDelayPassed, {std::string(nowDate), std::string(nowTime)})},
      {"unlock time passed", LockedText(-60, 3), ""},
      {"no lock-out in the text", "Неверное имя пользователя или пароль.", mwclient::SLoginDenied},
      {"impossible date", "Запрещен вход до 31/02/2026 10:00:00. Количество неудачных попыток входа 3.",
       mwclient::SLoginDenied},
      {"one digit of the day", "Запрещен вход до 1/03/2026 10:00:00. Количество неудачных попыток входа 3.",
       mwclient::SLoginDenied},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The handler counts on the fixture, so without the reset the second case would end with
    // logins_ at 2.
    logins_ = 0;
    RefuseLogin(mwclient::kErrAuthRefused, k.text);
    auto c = server_.NewConnection();
    try {
      c->Connect();
      ADD_FAILURE() << "logged in";
    } catch (const mwclient::EkbmMWAuthError& e) {
      // rfind with position 0 can match only at the start, which makes it a test for the prefix.
      if (!k.error.empty())
        EXPECT_EQ(std::string(e.what()), k.error);
      else
        EXPECT_EQ(std::string(e.what()).rfind("Ранее произведено несколько попыток", 0), 0u) << e.what();
    }
    EXPECT_FALSE(c->Connected());
    EXPECT_EQ(logins_, 1);
  }
  EXPECT_TRUE(port_->Journal().empty()) << "no window for any of them";
  EXPECT_EQ(port_->Problems(), "");
}

}  // namespace
