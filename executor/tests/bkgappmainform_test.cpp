// The headless main window, its progress handler and the executor's interaction port,
// in process.
#include "bkgexecutor/bkgappmainform.h"

#include <gtest/gtest.h>

#include <thread>

#include "bkgexecutor/bkgexecutorport.h"
#include "bkgexecutor/bkgprocexecutor.h"
#include "bkgtestprocess.h"
#include "core/log.h"
#include "qel/background/bkgcommonsupport.h"
#include "ui/progress.h"

namespace {

// Serves only as the sender of progress events; the form's handler has to be announced for it
// first.
struct TProgressObject : core::TWBaseClass {
  const char* ClassName() const override { return "TProgressObject"; }
};

TEST(BkgProgressHandlerTest, FractionSetsThePositionBetweenMinimumAndMaximum) {
  struct TCase {
    int Min, Max;
    float Fraction;
    int Position;
  };
  // The position is the fraction of the range, without the minimum added: 10..110 at 0.5 gives 0.5
  // * 100 = 50, not 60.
  const TCase cases[] = {
      {0, 100, 0.5f, 50}, {10, 110, 0.5f, 50}, {0, 100, 0.125f, 12},  // 12.5: the half goes to the even 12
      {0, 100, 0.375f, 38},                                             // 37.5: to the even 38
      {0, 100, 1.0f, 100}, {0, 100, 0.0f, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Min) + ".." + std::to_string(c.Max) + " x " + std::to_string(c.Fraction));
    // A new form for each case, so no position is carried over from the case before.
    bkgexec::TBkgAppMainForm form;
    TProgressObject progress;
    ASSERT_TRUE(bkgexec::AnnounceProgress(progress, {}));
    form.ProgressBar().Min = c.Min;
    form.ProgressBar().Max = c.Max;
    bkgexec::SendProgressFraction(progress, c.Fraction);
    EXPECT_EQ(form.ProgressBar().Position, c.Position);
  }
}

TEST(BkgProgressHandlerTest, ControlsFollowTheProgressEvents) {
  bkgexec::TBkgAppMainForm form;
  TProgressObject progress;
  bkgexec::AnnounceProgress(progress, bkgexec::TBkgProgressParams{false, false, true});
  EXPECT_FALSE(form.ProgressBar().Visible) << "the parameters hide the bar";
  bkgexec::SendProgressFraction(progress, 0.25f);
  EXPECT_TRUE(form.ProgressBar().Visible) << "a position set while the bar is hidden shows it";
  EXPECT_EQ(form.ProgressBar().Position, 25);

  bkgexec::SendProgressStatus(progress, "Шаг 1");
  EXPECT_EQ(form.StaticText(), "Шаг 1");
  // Text of nothing but spaces and line breaks counts as empty and brings the default text.
  bkgexec::SendProgressStatus(progress, "  \r\n ");
  EXPECT_EQ(form.StaticText(), "Обработка...");

  // Two clicks between two polls count once; a hidden button counts none.
  EXPECT_TRUE(form.CancelButtonVisible());
  form.ClickCancel();
  form.ClickCancel();
  // The poll both reads and clears the click, so the first returns true and the second false.
  EXPECT_TRUE(bkgexec::PollProgress(progress, false));
  EXPECT_FALSE(bkgexec::PollProgress(progress, false));
  bkgexec::TProgressShownData hide{true, false};
  core::SendEvent(&progress, bkgexec::evProgressCancelShown, &hide);
  form.ClickCancel();
  EXPECT_FALSE(bkgexec::PollProgress(progress, false));
  // The same event sets or asks, depending on the first field. The value starts as true here, so
  // reading false afterwards proves that the handler wrote the current state into it.
  bkgexec::TProgressShownData ask{false, true};
  core::SendEvent(&progress, bkgexec::evProgressCancelShown, &ask);
  EXPECT_FALSE(ask.Value);

  // A second progress object is bound to the same handler.
  TProgressObject next;
  bkgexec::AnnounceProgress(next, {});
  bkgexec::SendProgressStatus(next, "дальше");
  EXPECT_EQ(form.StaticText(), "дальше");
  // A search from the end limited to position 0 succeeds only when the text starts with the
  // prefix; the time after it varies and is not compared.
  EXPECT_EQ(form.ProcTime().rfind("Время выполнения: ", 0), 0u);
}

TEST(BkgAppMainFormTest, ProcessNamesTheCaptionAndTheFixedStatus) {
  bkgexec::TBkgAppMainForm form;
  EXPECT_EQ(form.Caption(), "Фоновый исполнитель");
  form.TakeProcess("", "Справка");
  EXPECT_EQ(form.Caption(), "Фоновый исполнитель") << "an empty type name keeps the caption";
  form.TakeProcess("Формирование отчета", "Справка");
  EXPECT_EQ(form.Caption(), "Формирование отчета");
  EXPECT_EQ(form.FixedStatus(), "Выполнение процесса: \"Справка\"\r\n");
}

TEST(BkgExecutorPortTest, QuestionGetsNoAndTheLogSaysSo) {
  std::vector<std::string> log;
  // The sink writes into a local vector, so the old one is put back before the checks, which may
  // leave the test early.
  core::LogSink old = core::SetLogSink([&log](const std::string& line) { log.push_back(line); });
  // This port has no asker set, so nobody can be asked and the answer comes from the policy.
  bkgexec::TBkgExecutorPort port;
  ui::TMessageBoxPrompt prompt;
  prompt.Text = "Продолжить?";
  prompt.Buttons = {ui::mrYes, ui::mrNo};
  EXPECT_EQ(port.MessageBox(prompt), ui::mrNo);
  core::SetLogSink(old);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], std::string(bkgexec::SBkgQuestionPolicy) + "Продолжить?");
}

// The person's cancel in the window ends the running job with the cancel text.
TEST(BkgExecutorCancelTest, CancelClickEndsTheJobWithTheCancelText) {
  // The executor and its customer share this process: the test thread drives the executor, and a
  // second thread reads the other end of the channel pair.
  qel::RegisterBkgComponentClasses(true);
  bkgexec::InstallBkgTestJobs(true);
  std::shared_ptr<ui::IInteractionPort> previous = ui::SetInteractionPort(std::make_shared<bkgexec::TBkgExecutorPort>());
  auto [mine, theirs] = os::TChannel::CreatePair();
  bkgexec::TABkgProcExecutor* running = nullptr;
  // The form has to exist before the executor, which takes it by reference, so the callback goes
  // through a pointer that is filled in later.
  bkgexec::TBkgAppMainForm form([&running] {
    if (running) running->ProcessMessages(0);
  });
  form.OnStatusShown = [&form](const std::string& text) {
    // The click hangs on the text of the third step, not on a delay, so it falls in the middle of
    // the 1000 steps on a slow machine too.
    if (text == "Шаг 3") form.ClickCancel();
  };
  bkgexec::TABkgProcExecutor executor(std::move(mine), form);
  running = &executor;

  bkgexec::TBkgTestSleepProcess job;
  job.Steps = 1000;
  job.StepMs = 1;
  os::TFrame process;
  process.Kind = os::TFrameKind::Sent;
  process.Message = qel::WM_COPYDATA;
  process.CopyDataCode = qel::BKG_CD_PROCESS;
  process.Payload = qel::GetBinaryFormOfComponent(&job);
  std::vector<std::pair<std::uint32_t, std::string>> got;
  std::thread customer([&got, channel = theirs.get()] {
    while (got.size() < 3) {
      // The loop ends after three frames or after 10 s without one, so a lost frame fails the
      // count check below and does not hang the join.
      std::optional<os::TFrame> frame = channel->Receive(10000);
      if (!frame) break;
      const bool copyData = frame->Kind != os::TFrameKind::Reply && frame->Message == qel::WM_COPYDATA;
      // Copy-data frames are recorded by their payload, the others by their number as text, so
      // that one list can hold both. A reply is recorded by its number even when its message is
      // copy data.
      got.emplace_back(frame->Message, copyData ? frame->Payload : std::to_string(frame->WParam));
      // Only sent frames are answered; posted ones expect no reply.
      if (frame->Kind == os::TFrameKind::Sent) channel->Reply(*frame, 1);
    }
  });
  // The frames go straight to the window procedure on this thread. The process has to come first,
  // because the execute order carries no job of its own.
  executor.ExecutorWndProc(process);
  os::TFrame execute;
  execute.Message = qel::WM_BKG_EXECUTE;
  executor.ExecutorWndProc(execute);
  // The list is filled by the other thread and may be read only after this join.
  customer.join();
  running = nullptr;
  ui::SetInteractionPort(previous);
  bkgexec::InstallBkgTestJobs(false);
  qel::RegisterBkgComponentClasses(false);

  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].second, "1") << "the reply to the process";
  EXPECT_EQ(got[1].second, bkgexec::SBkgCancelledByUser);
  // The run ends with two frames in this order: the cancel text as copy data, then the reply
  // message with 2.
  EXPECT_EQ(got[2], std::make_pair(qel::WM_BKG_REPLY, std::string("2")));
  EXPECT_FALSE(executor.JobRunning());
}

}  // namespace
