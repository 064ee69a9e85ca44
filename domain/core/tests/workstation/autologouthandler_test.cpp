// The session auto-lock driven by the clock and the idle pump, on a session logged in
// through the middleware client: the warning's countdown, the lock, the curtain's
// password check, another person's login, Esc, the lock limits with and without a
// long-running process, and the forms put back after the lock.
#include "qel/core/autologouthandler.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/idle.h"
#include "core/saferef.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/actions.h"
#include "ui/application.h"
#include "ui/authorization.h"
#include "ui/connection.h"
#include "ui/longprocesses.h"
#include "ui/screen.h"
#include "ui/useractivity.h"

namespace {

using ui::TPromptKind;
using ui::TScriptedAnswer;

// A second account that SeedDatabase creates beside the fixture's own user. It lets a test log in
// on the curtain as somebody other than the person who locked the session.
const char* const kOtherLogin = "0102";
const char* const kOtherPassword = "другой";
// Serves twice: SetUp gives it to the application as the main form caption, and ExpectCurtain
// waits for a modal form with this caption. The two must stay equal, or the curtain prompt matches
// no expectation.
const char* const kAppTitle = "Учёт";
const char* const kLoginCaption = "Ввод пароля";

// Builds the full warning text for a given number of seconds, so the tests compare the whole
// message and not just the number in it.
std::string Countdown(int seconds) {
  return std::string("Внимание!!! Из-за неактивности пользователя текущий сеанс работы будет заблокирован. ") +
         "До закрытия осталось " + std::to_string(seconds) + " сек.";
}

// Runs the handler on a hand-driven clock, with prompts answered by expectations queued on the
// port. Modal forms run their fill callback while they are shown, so time can pass and further
// prompts can be queued inside a callback. An expectation has to be queued before the pump or call
// that brings its prompt up.
class AutoLock : public qel_test::QelSession {
 protected:
  // The base class must not log in by itself: SetUp first resets the screen and the process list
  // and sets the caption, then signs in.
  bool LoginInSetUp() const override { return false; }
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // The account is added first and its user rows follow, under the same login and with an
    // employee code of their own.
    Dbinit(std::string("--add-account ") + kOtherLogin + " --level 0", std::string(kOtherPassword) + "\n");
    qel_test::TRegionFixture other;
    other.UserLogin = kOtherLogin;
    other.EmployeeCode = 502;
    for (const std::string& sql : qel_test::UserRows(other)) Exec(sql);
  }
  void SetUp() override {
    QelSession::SetUp();
    ui::Screen().Reset();
    ui::ResetLongRunningProcesses();
    ui::Application().MainFormCaption = kAppTitle;
    SignIn();
    // Starts the idle period at this moment of the test clock, so the seconds counted in a test
    // begin at zero.
    ui::NoteUserInput();
  }
  void TearDown() override {
    // The handler was built on the connection's session, so it goes before the base class tears
    // that session down. In tests where a logout has already destroyed it, the reference is empty
    // and the delete does nothing.
    delete handler_.Get();
    ui::Screen().Reset();
    ui::ResetLongRunningProcesses();
    QelSession::TearDown();
  }

  // The three limits are in minutes. The handler is held through a safe reference, which turns
  // empty when the handler is destroyed; after a possible logout, test handler_ and not the
  // returned reference, which would then dangle.
  qel::TAppAutoLogoutHandler& Make(int inactivity, int lock, int afterProcess) {
    handler_ = new qel::TAppAutoLogoutHandler(*Connection().DBSession(), inactivity, lock, afterProcess);
    return *handler_.Get();
  }
  // Seconds of idle time, one pump a second.
  void Idle(int seconds) {
    // Advancing in single seconds matters: the handler acts only when pumped, so one jump of the
    // clock would skip the countdown's intermediate states. A pump may open a modal form, and then
    // this call returns only after that form and the ones following it are done.
    for (int i = 0; i < seconds; ++i) {
      clock_->Advance(1000);
      core::IdlePump();
    }
  }
  // The warning comes up; fill runs while it is shown.
  void ExpectWarning(std::function<void(ui::TForm&)> fill) {
    port_->Expect(TPromptKind::ModalForm, "Внимание!!!", TScriptedAnswer::Form(ui::mrCancel, std::move(fill)));
  }
  // The curtain comes up; fill runs while it is shown (the port's answer keeps it up).
  void ExpectCurtain(std::function<void(ui::TForm&)> fill, int answer = ui::mrOk) {
    port_->Expect(TPromptKind::ModalForm, kAppTitle, TScriptedAnswer::Form(answer, std::move(fill)));
  }
  void ExpectLogin(const std::string& login, const std::string& password) {
    port_->Expect(TPromptKind::Login, kLoginCaption, TScriptedAnswer::Credentials(login, password));
  }
  static void Login(ui::TForm& curtain) {
    // A failed ASSERT leaves only this helper, not the test that called it. The login prompt must
    // be queued beforehand, because executing the action brings it up at once.
    ASSERT_TRUE(ui::ExecuteAction(*static_cast<qel::TCurtainForm&>(curtain).LoginAction()));
  }
  std::string UserCode() { return Connection().GetAuthorization()->UserCode(); }

  // Empty after a logout, which is how the tests see that the handler went with its session.
  core::TSafeRef<qel::TAppAutoLogoutHandler> handler_;
};

TEST_F(AutoLock, SettingsGiveTheLimits) {
  struct Case {
    int Inactivity, Lock, AfterProcess;
    std::uint32_t InactivityMs, LockMs, AfterProcessMs;
  };
  // Minutes become milliseconds: 20 gives 20 * 60000 = 1200000. Zero and negative settings give
  // the defaults of 15, 180 and 1440 minutes. A setting of 200 is cut to 180 for the inactivity
  // and lock limits, but stays 200 minutes (12000000) for the limit after a process.
  const Case cases[] = {
      {0, 0, 0, 900000, 10800000, 86400000},
      {-5, -1, -1, 900000, 10800000, 86400000},
      {200, 200, 200, 10800000, 10800000, 12000000},
      {20, 40, 600, 1200000, 2400000, 36000000},
  };
  for (const Case& c : cases) {
    qel::TAppAutoLogoutHandler& h = Make(c.Inactivity, c.Lock, c.AfterProcess);
    EXPECT_EQ(h.InactivityPeriod(), c.InactivityMs) << c.Inactivity;
    EXPECT_EQ(h.LockLimit(), c.LockMs) << c.Lock;
    EXPECT_EQ(h.LockLimitAfterProcess(), c.AfterProcessMs) << c.AfterProcess;
    EXPECT_EQ(h.State(), 0);
    // The next Make overwrites the reference, and TearDown deletes only the handler it holds last,
    // so each one is deleted here.
    delete &h;
  }
}

TEST_F(AutoLock, WarningCountsDownLocksAndTheOwnPasswordReopens) {
  qel::TAppAutoLogoutHandler& h = Make(1, 0, 0);
  Idle(59);
  EXPECT_EQ(h.State(), 0);
  EXPECT_EQ(port_->Journal().size(), 0u);
  std::vector<std::string> texts;
  std::vector<int> positions;
  // The warning opens on the sixtieth second. It reads 31 on opening, 30 after one second and 0
  // after thirty, with the progress at 100, yet the session is still unlocked then; the next
  // second locks it.
  ExpectWarning([&](ui::TForm& form) {
    auto& warning = static_cast<qel::TLockWarningForm&>(form);
    texts.push_back(warning.MessageText());
    positions.push_back(warning.ProgressPosition());
    Idle(1);
    texts.push_back(warning.MessageText());
    Idle(29);
    texts.push_back(warning.MessageText());
    positions.push_back(warning.ProgressPosition());
    EXPECT_EQ(h.State(), 1);
    EXPECT_FALSE(h.IsSessionLocked());
    Idle(1);  // 31 000 ms: the lock
  });
  // Queued before the pump below, since the warning, the lock, the curtain and the login all
  // happen inside that single Idle(1).
  ExpectCurtain([&](ui::TForm& curtain) {
    EXPECT_TRUE(h.IsSessionLocked());
    EXPECT_EQ(h.State(), 2);
    EXPECT_FALSE(qel::MayLockSessionNow());
    ExpectLogin(qel_test::kQelLogin, qel_test::kQelPassword);
    Login(curtain);
  });
  Idle(1);
  EXPECT_EQ(texts, (std::vector<std::string>{Countdown(31), Countdown(30), Countdown(0)}));
  EXPECT_EQ(positions, (std::vector<int>{0, 100}));
  EXPECT_EQ(port_->Problems(), "");
  // The own password must leave the handler alive; the lines below use it through h.
  ASSERT_TRUE(handler_);
  EXPECT_EQ(h.State(), 0);
  EXPECT_FALSE(h.IsSessionLocked());
  EXPECT_TRUE(qel::MayLockSessionNow());
  EXPECT_TRUE(Connection().Connected());
  EXPECT_EQ(UserCode(), qel_test::kQelLogin);
  EXPECT_TRUE(ui::Application().ForceClosedWindows().empty());
  // Watching again: the next warning comes only after a whole period.
  Idle(59);
  EXPECT_EQ(h.State(), 0);
}

TEST_F(AutoLock, ActivityDuringTheCountdownClosesTheWarning) {
  qel::TAppAutoLogoutHandler& h = Make(1, 0, 0);
  ExpectWarning([&](ui::TForm& form) {
    Idle(10);
    ui::NoteUserInput();  // the mouse moves
    // Input is only noted when it happens; the warning closes on the next pump.
    Idle(1);
    EXPECT_EQ(h.State(), 0);
    EXPECT_EQ(form.ModalResult, ui::mrCancel);
    Idle(40);  // no lock although the countdown would have ended
    EXPECT_FALSE(h.IsSessionLocked());
  });
  Idle(60);
  EXPECT_EQ(h.State(), 0);
  // 1 + 40 seconds have passed inside the warning since the input, and 18 more make 59. The single
  // second further down completes the 60.
  Idle(18);  // the period counts from the mouse move: 59 seconds
  EXPECT_EQ(h.State(), 0);
  ExpectWarning([&](ui::TForm&) {
    ui::NoteUserInput();
    Idle(1);
  });
  Idle(1);
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(AutoLock, NoWarningWhileAProcessRunsAndThePeriodCountsFromItsEnd) {
  qel::TAppAutoLogoutHandler& h = Make(1, 0, 0);
  ui::StartLongRunningProcess(ui::kSessionOperationKind0);
  // Five whole periods pass without a warning. None of this time counts later: after the process
  // stops, 59 seconds are still quiet and the sixtieth warns.
  Idle(300);
  EXPECT_EQ(h.State(), 0);
  ui::StopLongRunningProcess(ui::kSessionOperationKind0);
  Idle(59);
  EXPECT_EQ(h.State(), 0);
  ExpectWarning([&](ui::TForm&) {
    ui::NoteUserInput();
    Idle(1);
  });
  Idle(1);
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(AutoLock, WrongPasswordKeepsTheCurtainWithTheLoginDeniedText) {
  qel::TAppAutoLogoutHandler& h = Make(1, 0, 0);
  ExpectCurtain([&](ui::TForm& curtain) {
    ExpectLogin(qel_test::kQelLogin, "не тот");
    port_->Expect(TPromptKind::MessageBox, qel::SCurtainLoginDenied);
    Login(curtain);
    EXPECT_FALSE(static_cast<qel::TCurtainForm&>(curtain).Closed());
    // After the refusal the curtain is shown anew as another modal prompt, so its expectation is
    // queued from within the first one.
    ExpectCurtain([&](ui::TForm& again) {
      ExpectLogin(qel_test::kQelLogin, qel_test::kQelPassword);
      Login(again);
    });
  });
  h.LockSession();
  EXPECT_EQ(port_->Problems(), "");
  ASSERT_TRUE(handler_);
  EXPECT_FALSE(h.IsSessionLocked());
  EXPECT_TRUE(Connection().Connected());
  EXPECT_EQ(UserCode(), qel_test::kQelLogin);
}

TEST_F(AutoLock, AnotherPersonsLoginEndsTheSessionAndSignsThatPersonIn) {
  qel::TAppAutoLogoutHandler& h = Make(1, 0, 0);
  ExpectCurtain([&](ui::TForm& curtain) {
    ExpectLogin(kOtherLogin, kOtherPassword);
    Login(curtain);
  });
  h.LockSession();
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_EQ(ui::Application().ForceClosedWindows(), std::vector<std::string>{qel::SSessionEndedByInactivity});
  // From here h refers to a destroyed object, so only handler_ is looked at.
  EXPECT_FALSE(handler_) << "the handler goes with the logged-out session";
  EXPECT_TRUE(Connection().Connected());
  EXPECT_EQ(UserCode(), kOtherLogin);
  EXPECT_FALSE(ui::Application().Terminated());
}

TEST_F(AutoLock, EscAsksAndYesShutsTheProgramDown) {
  qel::TAppAutoLogoutHandler& h = Make(1, 0, 0);
  // Esc (the port's Cancel) asks; No keeps the curtain, Yes ends the program.
  ExpectCurtain(
      [&](ui::TForm&) {
        // Queued while the curtain is up, because the question comes only after this callback
        // returns and the port answers Cancel.
        port_->Expect(TPromptKind::MessageBox, qel::SConfirmAppClose, TScriptedAnswer::Button(ui::mrNo));
        ExpectCurtain(
            [&](ui::TForm&) {
              port_->Expect(TPromptKind::MessageBox, qel::SConfirmAppClose, TScriptedAnswer::Button(ui::mrYes));
            },
            ui::mrCancel);
      },
      ui::mrCancel);
  ui::TDravoConnection* connection = &Connection();
  h.LockSession();
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_EQ(ui::Application().ForceClosedWindows(), std::vector<std::string>{qel::SSessionEndedByInactivity});
  EXPECT_TRUE(ui::Application().Terminated());
  EXPECT_EQ(ui::Application().ShutdownConnections(), std::vector<ui::TDravoConnection*>{connection});
  EXPECT_FALSE(Connection().Connected());
  EXPECT_FALSE(handler_);
}

TEST_F(AutoLock, LockedSessionIsLoggedOutAfterTheLockLimit) {
  qel::TAppAutoLogoutHandler& h = Make(1, 2, 0);  // two minutes locked
  ExpectCurtain([&](ui::TForm& curtain) {
    // Exactly 120 seconds equal the limit and do not yet exceed it; the logout comes with the
    // 121st.
    Idle(120);
    EXPECT_TRUE(ui::Application().ForceClosedWindows().empty());
    Idle(1);
    EXPECT_TRUE(static_cast<qel::TCurtainForm&>(curtain).Closed());
  });
  h.LockSession();
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_EQ(ui::Application().ForceClosedWindows(), std::vector<std::string>{qel::SSessionEndedByInactivity});
  EXPECT_FALSE(Connection().Connected());
  EXPECT_FALSE(ui::Application().Terminated());
  EXPECT_FALSE(handler_);
}

TEST_F(AutoLock, LockedWhileAJobRunsWaitsForItsEndAndThenTheLimitAfterIt) {
  qel::TAppAutoLogoutHandler& h = Make(1, 2, 5);  // 2 minutes, 5 after a process
  ui::StartLongRunningProcess(ui::kSessionOperationKind1);
  ExpectCurtain([&](ui::TForm&) {
    Idle(600);  // far beyond the lock limit: the job still runs
    EXPECT_TRUE(ui::Application().ForceClosedWindows().empty());
    ui::StopLongRunningProcess(ui::kSessionOperationKind1);
    Idle(1);
    // With the second before it, this makes 300 seconds since the job's end, just the five-minute
    // limit. The two seconds that follow pass it whether the count starts at the stop (302) or at
    // the first pump after it (301).
    Idle(299);
    EXPECT_TRUE(ui::Application().ForceClosedWindows().empty());
    Idle(2);
    EXPECT_EQ(ui::Application().ForceClosedWindows().size(), 1u);
  });
  h.LockSession();
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_FALSE(handler_);
}

TEST_F(AutoLock, CurtainCoversTheMainMonitorAndFormsComeBack) {
  // Each monitor is given as its full bounds and then its work area. The main form stands on the
  // second one, so the curtain must take that work area, 1000 high, and not the full 1024.
  ui::Screen().SetMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1000}}});
  ui::TForm main("Main"), card("Card"), lost("Lost"), docked("Docked"), alert("Alert");
  ui::SetFormBounds(main, {2000, 10, 3000, 900});
  ui::SetFormBounds(card, {100, 100, 700, 500});
  ui::SetFormBounds(lost, {5000, 4000, 5400, 4300});  // outside every monitor
  ui::SetFormBounds(docked, {10, 10, 110, 60});
  ui::Screen().SetMainForm(&main);
  ui::Screen().AddForm(&main);
  ui::Screen().AddForm(&card);
  ui::Screen().AddForm(&lost);
  ui::Screen().AddForm(&docked, {.HasParent = true});
  ui::Screen().AddForm(&alert, {.DesktopAlert = true});
  const ui::TRect cover{1920, 0, 3200, 1000};
  qel::TAppAutoLogoutHandler& h = Make(1, 0, 0);
  ExpectCurtain([&](ui::TForm& curtain) {
    EXPECT_EQ(ui::FormBounds(curtain), cover);
    EXPECT_EQ(ui::FormBounds(card), cover);
    EXPECT_EQ(ui::FormBounds(main), cover);
    // A form with a parent keeps its place, while the top-level forms are stretched to the
    // curtain's bounds.
    EXPECT_EQ(ui::FormBounds(docked), (ui::TRect{10, 10, 110, 60}));
    EXPECT_FALSE(ui::Screen().HasForm(&alert));
    EXPECT_EQ(ui::Screen().TopForm(), &curtain);
    // While locked, focus given to another form goes back to the curtain; the same call after the
    // unlock must reach the main form.
    ui::Screen().SetFocus(&main);
    EXPECT_EQ(ui::Screen().FocusedForm(), &curtain);
    ExpectLogin(qel_test::kQelLogin, qel_test::kQelPassword);
    Login(curtain);
  });
  h.LockSession();
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_EQ(ui::FormBounds(main), (ui::TRect{2000, 10, 3000, 900}));
  EXPECT_EQ(ui::FormBounds(card), (ui::TRect{100, 100, 700, 500}));
  // Its old place is on no monitor, so it returns to the first monitor's corner and keeps its
  // size: 5400 - 5000 = 400 by 4300 - 4000 = 300.
  EXPECT_EQ(ui::FormBounds(lost), (ui::TRect{0, 0, 400, 300}));
  ui::Screen().SetFocus(&main);
  EXPECT_EQ(ui::Screen().FocusedForm(), &main);
}

}  // namespace
