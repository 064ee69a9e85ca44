// The headless screen (which monitor shows a rectangle, whether it meets a work area, the
// forms' order), the long-running process registry and the person's last input.
#include "ui/screen.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/clock.h"
#include "test_main_env.h"
#include "ui/form.h"
#include "ui/longprocesses.h"
#include "ui/useractivity.h"

namespace {

// Checks the headless screen, the registry of long-running processes and the measure of user
// inactivity, all of which are state outside the fixture. SetUp therefore resets the screen and
// the registry and installs a fixed clock, and TearDown undoes this. Time moves when a test
// advances the clock, which makes the limits exact.
class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<core::FixedClock>(core::EncodeDate(2026, 3, 10));
    previous_ = core::SetClock(clock_);
    ui::Screen().Reset();
    // Two monitors side by side, each given as its bounds and then its work area. The second
    // begins at x 1920, and the work areas end 40 and 24 units above the bottom.
    ui::Screen().SetMonitors(
        {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1000}}});
    ui::ResetLongRunningProcesses();
  }
  void TearDown() override {
    ui::Screen().Reset();
    ui::ResetLongRunningProcesses();
    core::SetClock(previous_);
  }
  std::shared_ptr<core::FixedClock> clock_;
  std::shared_ptr<core::IClock> previous_;
};

TEST_F(Screen, MonitorOfARectangleAndWorkAreas) {
  struct Case {
    ui::TRect Rect;
    int Monitor;     // index of the monitor that shows it
    bool MeetsWork;  // meets a work area
  };
  // The second rectangle spans x 1800 to 2600: 120 units on the first monitor and 680 on the
  // second, so the second shows it.
  const Case cases[] = {
      {{100, 100, 500, 500}, 0, true},      {{1800, 0, 2600, 400}, 1, true},  // more of it on the second
      {{5000, 5000, 5100, 5100}, 1, false},                                   // off every monitor: the nearest
      {{0, 1045, 300, 1075}, 0, false},                                       // on the first, over its task bar only
      {{-500, -500, -100, -100}, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(&ui::Screen().MonitorOf(c.Rect), &ui::Screen().Monitors()[c.Monitor]) << c.Rect.Left;
    EXPECT_EQ(ui::Screen().MeetsWorkArea(c.Rect), c.MeetsWork) << c.Rect.Left;
  }
}

TEST_F(Screen, FormsInOrderLeaveWhenDestroyed) {
  ui::TForm first("First");
  auto second = std::make_unique<ui::TForm>("Second");
  ui::Screen().AddForm(&first, {.Minimized = true});
  ui::Screen().AddForm(second.get());
  EXPECT_EQ(ui::Screen().TopForm(), second.get());
  ui::Screen().BringToFront(&first);
  EXPECT_EQ(ui::Screen().TopForm(), &first);
  // Bringing a form to the front also ends its minimised state.
  EXPECT_FALSE(ui::Screen().StateOf(&first)->Minimized);
  second.reset();
  // The destroyed form has left the list by itself, so no dangling pointer remains.
  EXPECT_EQ(ui::Screen().Forms(), std::vector<ui::TForm*>{&first});
}

TEST_F(Screen, LongRunningProcessesOverlapAndEndWithTheLast) {
  std::uint32_t ended = 0;
  EXPECT_FALSE(ui::LongRunningProcessEndedAt(ui::kSessionOperationKind0, ended));
  ui::StartLongRunningProcess(ui::kSessionOperationKind0);
  ui::StartLongRunningProcess(ui::kSessionOperationKind0);
  // Starts are counted: after two starts and one stop the process is still active.
  ui::StopLongRunningProcess(ui::kSessionOperationKind0);
  EXPECT_TRUE(ui::IsLongRunningProcessActive(ui::kSessionOperationKind0));
  EXPECT_FALSE(ui::IsLongRunningProcessActive(ui::kSessionOperationKind1));
  // Separates the two stops in time, so the end recorded below can be told to be that of the last
  // one.
  clock_->Advance(5000);
  ui::StopLongRunningProcess(ui::kSessionOperationKind0);
  EXPECT_FALSE(ui::IsLongRunningProcessActive(ui::kSessionOperationKind0));
  ASSERT_TRUE(ui::LongRunningProcessEndedAt(ui::kSessionOperationKind0, ended));
  EXPECT_EQ(ended, core::TickCount32());
  // A stop without a matching start breaks the contract, as does an unknown kind.
  EXPECT_THROW(ui::StopLongRunningProcess(ui::kSessionOperationKind0), core::EContractFailed);
  EXPECT_THROW(ui::StartLongRunningProcess(2), core::EContractFailed);
}

TEST_F(Screen, UserInactivityCountsFromTheLastInput) {
  ui::NoteUserInput();
  clock_->Advance(59999);
  EXPECT_FALSE(ui::IsComeBackgroundTime(60000));
  // 59999 and 1 make 60000: the limit itself already counts as inactive.
  clock_->Advance(1);
  EXPECT_TRUE(ui::IsComeBackgroundTime(60000));
  ui::NoteUserInput();
  EXPECT_FALSE(ui::IsComeBackgroundTime(1));
  EXPECT_TRUE(ui::IsComeBackgroundTime(0));
}

}  // namespace
