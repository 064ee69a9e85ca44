// The customer of a background job and its broker thread, against the real executor
// Nax_Bkg as a child process: the outcome as a message of the message service, the click
// that shows the result, the attach modes, the customer freed or killed mid-job, and the
// executor's questions answered by the customer's person.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "bkgtestprocess.h"
#include "bkgtestwait.h"
#include "core/events.h"
#include "core/idle.h"
#include "core/saferef.h"
#include "os/channel.h"
#include "os/process.h"
#include "private_runtime_dir.h"
#include "qel/background/bkgcommonsupport.h"
#include "qel/background/bkgcustomer.h"
#include "qel/background/bkgquestion.h"
#include "ui/longprocesses.h"
#include "ui/messageservice.h"
#include "ui/scriptedinteraction.h"

// The job records of the cases name only the fields that matter to them.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

namespace fs = std::filesystem;

const char* const kTypeName = "Проверка";
const char* const kTitle = "Тестовое задание";
// The titles the customer makes from type name and title when the job gives none; they have to
// follow the two constants above.
const std::string kDoneTitle = "Проверка \"Тестовое задание\" выполнен.";
const std::string kFailedTitle = "Проверка \"Тестовое задание\" не выполнен.";

using bkgexec_test::PumpUntil;

// Only sleeps and never runs the idle pump itself, so it suits states that other threads or
// processes bring about.
bool WaitUntil(const std::function<bool()>& done, int boundMs = 15000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (!done()) {
    // The deadline is looked at only after the condition has failed, so a condition that comes
    // true during the last sleep still counts.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The executors a process has started: the broker thread starts them, so they are the
// children of one of the process's threads.
std::vector<long long> ExecutorChildren(long long parent) {
  std::vector<long long> found;
  std::error_code ignored;
  // The kernel lists children per thread, hence the walk over all tasks. The error code makes a
  // parent that has already gone give an empty list where the iterator would otherwise throw.
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(parent) + "/task", ignored)) {
    std::ifstream children(task.path() / "children");
    for (long long pid = 0; children >> pid;) {
      std::ifstream cmd("/proc/" + std::to_string(pid) + "/cmdline");
      std::string name;
      // The arguments are separated by zero bytes, so this reads the program name alone. For a
      // child that has ended but is not yet reaped the command line is empty, and it is not
      // counted.
      std::getline(cmd, name, '\0');
      if (name.find("Nax_Bkg") != std::string::npos) found.push_back(pid);
    }
  }
  return found;
}

// Lets the tests tell the endings apart: one call after a result was shown, none after a failure.
struct TCountingTicket : qel::IBkgProcessTicket {
  int gameOvers = 0;
  void GameOver() override { ++gameOvers; }
};

// Has to stay an aggregate: the cases name single fields, and those names must follow the order of
// declaration here.
struct TJob {
  int Steps = 3;
  int StepMs = 10;
  std::string FailText;
  std::string Question;
  std::string ResultTitle;
  int LimitCount = 0;
  int Limit = 0;
  qel::TBkgParamsFlags Flags = 0;
  std::string LogFile;
};

class BkgCustomerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::RegisterBkgComponentClasses(true);
    bkgexec::InstallBkgTestJobs(true);
    // Each test gets its own folder, so a log line left by an earlier test cannot satisfy a wait
    // in the next one.
    runtimeDir_.emplace();
    ASSERT_FALSE(runtimeDir_->Folder().empty());
    ui::ResetMessageService();
    ui::ResetLongRunningProcesses();
    port_ = std::make_shared<ui::TScriptedInteraction>();
    previous_ = ui::SetInteractionPort(port_);
    ticket_ = std::make_shared<TCountingTicket>();
  }
  void TearDown() override {
    // Checked while the scripted port is still the current one, so a test also fails for what the
    // port itself noted, even if its own checks passed.
    EXPECT_EQ(port_->Problems(), "");
    ui::SetInteractionPort(previous_);
    ui::ResetMessageService();
    runtimeDir_.reset();
    bkgexec::InstallBkgTestJobs(false);
    qel::RegisterBkgComponentClasses(false);
  }

  // Returns a plain pointer because the customer frees itself at the end. Tests that go on using
  // it keep it in a safe reference, which turns empty at that moment, and wait for that.
  qel::TBkgProcCustomer* Order(const TJob& job, qel::TBkgAttachMode mode = qel::bamNoAttach,
                               const std::string& exeName = NAX_BKG_PROGRAM) {
    auto params = std::make_unique<qel::TBkgParams>();
    params->ExeName = exeName;
    params->Flags = job.Flags;
    params->BkgLogFileName = job.LogFile;
    auto process = std::make_unique<bkgexec::TBkgTestSleepProcess>();
    process->BkgProcTypeName = kTypeName;
    process->BkgProcTitle = kTitle;
    process->Steps = job.Steps;
    process->StepMs = job.StepMs;
    process->FailText = job.FailText;
    process->Question = job.Question;
    process->ResultTitle = job.ResultTitle;
    process->LimitCount = job.LimitCount;
    process->Limit = job.Limit;
    // The usual order goes through the public function; the attach modes have to be given to the
    // constructor directly.
    if (mode == qel::bamNoAttach) return qel::CreateBkgOrder(nullptr, ticket_, std::move(params), std::move(process));
    return new qel::TBkgProcCustomer(nullptr, ticket_, std::move(params), std::move(process), {}, mode);
  }

  std::string LogFile() const { return runtimeDir_->Folder() + "/bkg.log"; }
  // A file that does not exist yet reads as an empty string, so the waits can poll a log before
  // the executor has created it.
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::optional<qel_test::TPrivateRuntimeDir> runtimeDir_;
  std::shared_ptr<ui::TScriptedInteraction> port_;
  std::shared_ptr<ui::IInteractionPort> previous_;
  std::shared_ptr<TCountingTicket> ticket_;
};

// The result a handler of "4E01843Y8" was shown.
struct TShownResult {
  // Kept apart from the next field: the handler may be called without a result, which is not the
  // same as not being called.
  bool Shown = false;
  bool WithResult = false;
  std::string Text;
};

core::TEventHandler ShowResultHandler(TShownResult& shown) {
  // Keeps a reference to the record, so the record must outlive every call of the handler.
  return core::TEventHandler([&shown](core::TComEvent& event) {
    auto* data = event.DataAs<qel::TBkgShowResultEvent>();
    shown.Shown = true;
    shown.WithResult = data->Result != nullptr;
    if (data->Result) shown.Text = data->Result->BkgResultTextInfo;
    // Marks the showing as done. Without such a handler the customer puts the result's text in a
    // message box.
    event.Handled = true;
  });
}

TEST_F(BkgCustomerTest, SuccessShowsItsMessageAndTheClickShowsTheResult) {
  // The frame log of the customer's channel: what the broker asks, in order.
  std::mutex logMutex;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;
  // Frames may be traced on the broker's thread, hence the lock. Replies are left out, so the list
  // holds only what was asked and posted.
  os::SetFrameTrace([&](const os::TFrame& frame) {
    std::lock_guard<std::mutex> lock(logMutex);
    if (frame.Kind == os::TFrameKind::Posted || frame.Kind == os::TFrameKind::Sent)
      asked.emplace_back(frame.Message, frame.CopyDataCode);
  });
  // The expectation is set before the order, so the script is ready whenever the message comes.
  port_->Expect(ui::TPromptKind::Popup, qel::SBkgMessagePopupText, ui::TScriptedAnswer::Click());
  core::TSafeRef<qel::TBkgProcCustomer> customer = Order({.Steps = 5, .StepMs = 20});
  TShownResult shown;
  core::InstallEventHandler(customer.Get(), qel::evBkgShowResult, ShowResultHandler(shown));
  // The five steps take at least 100 ms, which leaves time to see the mark while the job is
  // running.
  EXPECT_TRUE(WaitUntil([] { return ui::IsLongRunningProcessActive(ui::kSessionOperationKind0); }))
      << "the job marks a long-running process";
  EXPECT_TRUE(ui::IsLongRunningProcessActive(ui::kSessionOperationKind1));

  ASSERT_TRUE(PumpUntil([&] { return !customer; })) << "the customer frees itself after showing the result";
  // The trace is taken off first; the list can then be compared without the lock, and the trace no
  // longer refers to these locals.
  os::SetFrameTrace({});
  // The second number is the copy-data code and is 0 for the other messages. Parameters and
  // process travel under the same message and are told apart only by that code.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> order = {
      {qel::WM_BKG_SETCUSTOMER, 0}, {qel::WM_COPYDATA, qel::BKG_CD_PARAMS}, {qel::WM_COPYDATA, qel::BKG_CD_PROCESS},
      {qel::WM_BKG_EXECUTE, 0},     {qel::WM_BKG_GETRESULT, 0},             {qel::WM_CLOSE, 0}};
  EXPECT_EQ(asked, order);
  // Polled, because the executor is a separate process and may end a little after the customer has
  // gone.
  EXPECT_TRUE(WaitUntil([] { return ExecutorChildren(::getpid()).empty(); })) << "the executor has ended";
  EXPECT_TRUE(shown.Shown);
  EXPECT_EQ(shown.Text, std::string(bkgexec::SBkgTestDone) + "5");
  const std::vector<ui::TShownItem> popups = port_->Shown(ui::TPromptKind::Popup);
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0].Caption, kDoneTitle);
  EXPECT_EQ(popups[0].Position, 0) << "message type 0";
  EXPECT_TRUE(ui::ServiceMessages().empty()) << "the freed customer deletes its message";
  EXPECT_EQ(ticket_->gameOvers, 1);
  EXPECT_FALSE(ui::IsLongRunningProcessActive(ui::kSessionOperationKind0));
  EXPECT_FALSE(ui::IsLongRunningProcessActive(ui::kSessionOperationKind1));
}

TEST_F(BkgCustomerTest, ResultTitleIsUsedUnchangedAndNoHandlerShowsTheInformationBox) {
  port_->Expect(ui::TPromptKind::Popup, qel::SBkgMessagePopupText, ui::TScriptedAnswer::Click());
  // No result handler is installed in this test, so after the click the text itself appears as a
  // second prompt.
  port_->Expect(ui::TPromptKind::MessageBox, std::string(bkgexec::SBkgTestDone) + "2");
  core::TSafeRef<qel::TBkgProcCustomer> customer = Order({.Steps = 2, .ResultTitle = "Своё заглавие"});
  ASSERT_TRUE(PumpUntil([&] { return !customer; }));
  const std::vector<ui::TShownItem> popups = port_->Shown(ui::TPromptKind::Popup);
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0].Caption, "Своё заглавие");
}

TEST_F(BkgCustomerTest, FailureShowsTheErrorMessageAndTheCustomerEnds) {
  struct TCase {
    const char* Name;
    TJob Job;
    std::string Exe;
    std::string Reason;
  };
  const std::vector<TCase> cases = {
      {"failing job", {.Steps = 2, .FailText = "Сбой задания"}, NAX_BKG_PROGRAM, "Сбой задания"},
      {"no executor", {}, "nax_no_such_executor",
       "Файл \"" + os::OwnExecutableDir() + "nax_no_such_executor\" не найден"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The error message of the previous case stays in the service and its pop-up in the journal;
    // without these two resets the counts of 1 below would be 2 in the second case.
    ui::ResetMessageService();
    port_->ClearJournal();
    // No click is scripted: after a failure the customer ends by itself and does not wait for the
    // person.
    port_->Expect(ui::TPromptKind::Popup, "Причина: " + c.Reason);
    core::TSafeRef<qel::TBkgProcCustomer> customer = Order(c.Job, qel::bamNoAttach, c.Exe);
    TShownResult shown;
    core::InstallEventHandler(customer.Get(), qel::evBkgShowResult, ShowResultHandler(shown));
    ASSERT_TRUE(PumpUntil([&] { return !customer; }));
    const std::vector<ui::TShownItem> popups = port_->Shown(ui::TPromptKind::Popup);
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].Caption, kFailedTitle);
    EXPECT_EQ(popups[0].Position, 1) << "message type 1";
    ASSERT_EQ(ui::ServiceMessages().size(), 1u) << "the error message stays in the service";
    EXPECT_FALSE(shown.Shown);
    // The ticket is shared by both cases, so this covers the failures so far, not just the current
    // one.
    EXPECT_EQ(ticket_->gameOvers, 0);
  }
}

TEST_F(BkgCustomerTest, ClickOnAnotherMessageShowsNothing) {
  port_->Expect(ui::TPromptKind::Popup, qel::SBkgMessagePopupText);
  port_->Expect(ui::TPromptKind::Popup, "другое");
  core::TSafeRef<qel::TBkgProcCustomer> customer = Order({.Steps = 1});
  TShownResult shown;
  core::InstallEventHandler(customer.Get(), qel::evBkgShowResult, ShowResultHandler(shown));
  // The message number appears only once the job has ended. The reference is tested first because
  // the customer could already be gone.
  ASSERT_TRUE(PumpUntil([&] { return customer && customer->MessageId().has_value(); }));
  const int other = ui::ShowPopupMessage("Чужое", "другое", "", 0, 10000);
  EXPECT_FALSE(ui::ClickServiceMessage(other));
  // A few idle rounds give a wrongly accepted click time to take effect before the checks.
  for (int i = 0; i < 5; ++i) core::IdlePump();
  EXPECT_TRUE(customer) << "still waits for its own click";
  EXPECT_FALSE(shown.Shown);
  EXPECT_TRUE(ui::ClickServiceMessage(*customer->MessageId()));
  ASSERT_TRUE(PumpUntil([&] { return !customer; }));
  EXPECT_TRUE(shown.Shown);
}

TEST_F(BkgCustomerTest, FreeingANoAttachCustomerMidJobAbortsTheJob) {
  core::TSafeRef<qel::TBkgProcCustomer> customer =
      Order({.Steps = 100000, .StepMs = 1, .LogFile = LogFile()});
  // Waits for the line that marks the start of the job; deleting earlier would take the path of
  // the next test.
  ASSERT_TRUE(WaitUntil([&] { return Read(LogFile()).find("Выполнение задания") != std::string::npos; }))
      << "the job runs";
  delete customer.Get();  // the broker posts WM_BKG_ABORT and waits for the exchange to end
  // One read is enough here, with no polling, because the delete returns only after the exchange
  // has ended.
  EXPECT_NE(Read(LogFile()).find(qel::SBkgAbortedByCustomer), std::string::npos) << Read(LogFile());
  EXPECT_TRUE(port_->Shown(ui::TPromptKind::Popup).empty()) << "no pop-up: the customer is gone";
  EXPECT_FALSE(ui::IsLongRunningProcessActive(ui::kSessionOperationKind0));
}

TEST_F(BkgCustomerTest, CustomerFreedBeforeItsJobStartsEndsWithoutRunningIt) {
  const auto start = std::chrono::steady_clock::now();
  // Deleted in the same statement, with no wait for the executor, so the release meets the order
  // while it is still being set up. The bound of 20 s is far below the full run.
  delete Order({.Steps = 100000, .StepMs = 1});  // about 100 s when it ran whole
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_TRUE(port_->Shown(ui::TPromptKind::Popup).empty());
}

TEST_F(BkgCustomerTest, OnlyAttachWithNothingRunningEndsSilently) {
  // This mode never starts an executor, so with nothing to join the customer goes without a
  // message, not even an error.
  core::TSafeRef<qel::TBkgProcCustomer> customer = Order({}, qel::bamOnlyAttach);
  ASSERT_TRUE(PumpUntil([&] { return !customer; }));
  EXPECT_TRUE(port_->Shown(ui::TPromptKind::Popup).empty());
  EXPECT_TRUE(ui::ServiceMessages().empty());
}

// A job that may run without its customer: the first customer lets go mid-job, the
// executor runs on with its process-id file, and a customer that joins gets that job's
// result without sending parameters (its own job would have made 1 step).
TEST_F(BkgCustomerTest, JoiningCustomerReceivesTheRunningJobsResult) {
  const std::string pidFile = qel::BkgProcessIdFilePath("Nax_Bkg");
  const qel::TBkgParamsFlags alone = qel::BkgFlag(qel::bpfCanExecuteWithoutCustomer);
  core::TSafeRef<qel::TBkgProcCustomer> first =
      Order({.Steps = 60, .StepMs = 25, .Flags = alone, .LogFile = LogFile()}, qel::bamCanAttach);
  ASSERT_TRUE(WaitUntil([&] { return Read(LogFile()).find("Выполнение задания") != std::string::npos; }));
  ASSERT_TRUE(fs::exists(pidFile));
  // The flag makes the difference from the abort test above: the same delete leaves the job
  // running.
  delete first.Get();  // detaches
  EXPECT_TRUE(fs::exists(pidFile)) << "the executor runs on";

  port_->Expect(ui::TPromptKind::Popup, qel::SBkgMessagePopupText, ui::TScriptedAnswer::Click());
  core::TSafeRef<qel::TBkgProcCustomer> second = Order({.Steps = 1, .Flags = alone}, qel::bamCanAttach);
  TShownResult shown;
  core::InstallEventHandler(second.Get(), qel::evBkgShowResult, ShowResultHandler(shown));
  ASSERT_TRUE(PumpUntil([&] { return !second; }));
  // The two orders differ in their step count, so 60 proves that the customer joined, while 1
  // would mean its own job was run.
  EXPECT_EQ(shown.Text, std::string(bkgexec::SBkgTestDone) + "60") << "the running job's result";
  // The executor removes the file in its own time, so its absence has to be waited for.
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(pidFile); })) << "the file goes with the job";
}

TEST_F(BkgCustomerTest, StaleProcessIdFileStartsANewExecutor) {
  {
    // The process id is above the Linux maximum of 4194304, so no live process can match it. The
    // inner block closes the stream, so the file is complete before the order looks at it.
    std::ofstream stale(qel::BkgProcessIdFilePath("Nax_Bkg"));
    stale << "999999999 0123456789abcdef0123456789abcdef\n";
  }
  port_->Expect(ui::TPromptKind::Popup, qel::SBkgMessagePopupText, ui::TScriptedAnswer::Click());
  core::TSafeRef<qel::TBkgProcCustomer> customer = Order({.Steps = 2}, qel::bamCanAttach);
  TShownResult shown;
  core::InstallEventHandler(customer.Get(), qel::evBkgShowResult, ShowResultHandler(shown));
  ASSERT_TRUE(PumpUntil([&] { return !customer; }));
  EXPECT_EQ(shown.Text, std::string(bkgexec::SBkgTestDone) + "2") << "the full order ran on a new executor";
}

TEST_F(BkgCustomerTest, ExecutorsQuestionIsAnsweredByTheCustomersPerson) {
  // Compared as a whole, including the lone carriage return in the middle, so the line ends must
  // stay as they are.
  const std::string limitText =
      "Для экспорта графического представления отобрано 1200 объект(а/ов)\r\nЭто число превышает указанное "
      "ограничение.\rВы можете изменить ограничение или просмотреть все найденные объекты.";
  struct TCase {
    TJob Job;
    std::string Prompt;
    int Button;
    std::string Suffix;
  };
  const std::vector<TCase> cases = {
      {{.Steps = 1, .Question = "Продолжить?"}, "Продолжить?", ui::mrYes, "; ответ: 6"},
      {{.Steps = 1, .Question = "Продолжить?"}, "Продолжить?", ui::mrNo, "; ответ: 7"},
      {{.Steps = 1, .LimitCount = 1200, .Limit = 500}, limitText, ui::mrOk, "; ограничение: 500"},
      {{.Steps = 1, .LimitCount = 1200, .Limit = 500}, limitText, ui::mrCancel, "; ограничение: -1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Suffix);
    // The question comes while the job runs and the result message after it, so the expectations
    // are set in that order.
    port_->Expect(ui::TPromptKind::MessageBox, c.Prompt, ui::TScriptedAnswer::Button(c.Button));
    port_->Expect(ui::TPromptKind::Popup, qel::SBkgMessagePopupText, ui::TScriptedAnswer::Click());
    core::TSafeRef<qel::TBkgProcCustomer> customer = Order(c.Job);
    TShownResult shown;
    core::InstallEventHandler(customer.Get(), qel::evBkgShowResult, ShowResultHandler(shown));
    ASSERT_TRUE(PumpUntil([&] { return !customer; }));
    // With one step and a yes the whole text is "Выполнено шагов: 1; ответ: 6".
    EXPECT_EQ(shown.Text, std::string(bkgexec::SBkgTestDone) + "1" + c.Suffix);
  }
}

TEST_F(BkgCustomerTest, QuestionOfADetachedCustomerGetsThePolicy) {
  const qel::TBkgParamsFlags alone = qel::BkgFlag(qel::bpfCanExecuteWithoutCustomer);
  // Nobody answers in the first idle moments: the customer is freed with the question open.
  core::TSafeRef<qel::TBkgProcCustomer> customer =
      Order({.Steps = 1, .Question = "Продолжить?", .Flags = alone, .LogFile = LogFile()}, qel::bamCanAttach);
  // This wait does not pump, so the question cannot be answered on this thread before the delete.
  ASSERT_TRUE(WaitUntil([&] { return Read(LogFile()).find("Выполнение задания") != std::string::npos; }));
  delete customer.Get();
  // The executor runs on alone after the delete and writes the answer to its log later, hence the
  // second wait.
  ASSERT_TRUE(WaitUntil([&] { return Read(LogFile()).find("Продолжить?") != std::string::npos; }));
  EXPECT_NE(Read(LogFile()).find("Нет ответа на вопрос фонового исполнителя, принят ответ \"Нет\": Продолжить?"),
            std::string::npos)
      << Read(LogFile());
}

// The customer as a program of its own, killed mid-job: its executor notices within about
// a second of idle time and ends.
TEST_F(BkgCustomerTest, KilledCustomerProgramEndsItsExecutor) {
  os::TChildProcess program =
      os::TChildProcess::Spawn(NAX_BKG_CUSTOMER_PATH, {NAX_BKG_CUSTOMER_PATH, "100000", "10", "-", LogFile()}, -1);
  long long executor = 0;
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<long long> executors = ExecutorChildren(program.Pid());
    // The id has to be taken now: once the program is dead, its child gets another parent and is
    // no longer found through it.
    executor = executors.empty() ? 0 : executors.front();
    return executor != 0;
  })) << "the program starts its executor";
  ASSERT_TRUE(WaitUntil([&] { return Read(LogFile()).find("Выполнение задания") != std::string::npos; }))
      << "and its job runs";
  program.Terminate(0);
  const auto gone = [executor] {
    std::ifstream stat("/proc/" + std::to_string(executor) + "/stat");
    std::string pid, name, state;
    // The third field is the state. An executor that has ended counts as gone either when its
    // entry has disappeared or when it is a zombie, which can stay until its new parent reaps it.
    return !(stat >> pid >> name >> state) || state == "Z";
  };
  EXPECT_TRUE(WaitUntil(gone, 5000)) << "the executor ends once its customer is gone";
  // Read after the executor has gone, so nothing more can be added to the log.
  EXPECT_NE(Read(LogFile()).find(qel::SBkgAbortedByCustomer), std::string::npos) << "the job was ended";
}

}  // namespace
