// The executor program Nax_Bkg as a real child process, driven through the customer's
// side of the protocol.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "bkgexecutor/bkgprocexecutor.h"
#include "bkgtestprocess.h"
#include "core/testclock.h"
#include "os/process.h"
#include "private_runtime_dir.h"
#include "qel/background/bkgcommonsupport.h"
#include "qel/background/bkgcomponents.h"
#include "qel/background/bkgquestion.h"

namespace {

namespace fs = std::filesystem;

// A private runtime folder (XDG_RUNTIME_DIR), the job classes, and a started executor.
class BkgExecutorProgramTest : public ::testing::Test {
 protected:
  // Setup follows a fixed order: classes are registered and the runtime folder exists before the
  // executor starts, because a child process gets its environment at launch. A failed ASSERT here
  // leaves SetUp early and skips the test body, but TearDown still runs, so link_ may be null
  // there.
  void SetUp() override {
    qel::RegisterBkgComponentClasses(true);
    qel::RegisterBkgExecutorComponentClasses(true);
    bkgexec::InstallBkgTestJobs(true);
    runtimeDir_.emplace();
    ASSERT_FALSE(runtimeDir_->Folder().empty());
    // Starts as true so that the check below passes only if the call itself wrote false, meaning a
    // new executor was started rather than one already running joined.
    bool attached = true;
    link_ = qel::RunBkgExecutorProcess(NAX_BKG_PROGRAM, false, attached);
    ASSERT_TRUE(link_ && link_->Window);
    EXPECT_FALSE(attached);
  }
  // Undoes SetUp in reverse. The executor is terminated before its runtime folder goes, and this
  // also covers tests that leave it running on purpose, such as the two that work on the raw
  // channel.
  void TearDown() override {
    if (link_) link_->Process.Terminate(qel::kBkgTerminateGraceMs);
    link_.reset();
    runtimeDir_.reset();
    bkgexec::InstallBkgTestJobs(false);
    qel::RegisterBkgExecutorComponentClasses(false);
    qel::RegisterBkgComponentClasses(false);
  }

  // The bytes of a parameters record that carries only flags. DBCParams stays unset; the ticket
  // test needs it and so builds its own record.
  static std::string Params(qel::TBkgParamsFlags flags = 0) {
    qel::TBkgParams params;
    params.Flags = flags;
    return qel::GetBinaryFormOfComponent(&params);
  }
  // The bytes of a test job. The nominal length is steps times stepMs: Job(3) is 30 ms, Job(200,
  // "", 20) is 4 s. An empty failText lets the job succeed; any other text becomes the error it
  // fails with.
  static std::string Job(int steps, const std::string& failText = {}, int stepMs = 10) {
    bkgexec::TBkgTestSleepProcess process;
    process.BkgProcTypeName = "Проверка";
    process.BkgProcTitle = "Тестовое задание";
    process.Steps = steps;
    process.StepMs = stepMs;
    process.FailText = failText;
    process.ResultTitle = "Тестовое задание";
    return qel::GetBinaryFormOfComponent(&process);
  }
  // Closes the executor the customer's way and waits for it to end.
  void CloseAndExpectExit(qel::TBkgCustomerWindow& customer) {
    // The channel is dropped only after CLOSE has been answered, so this is an orderly end and not
    // a lost customer. The customer object was built on that channel, so callers make this their
    // last use of it. The ASSERT keeps the exit code from being read while the process still runs.
    EXPECT_EQ(customer.Call(qel::WM_CLOSE), 1);
    link_->Window.reset();
    ASSERT_TRUE(link_->Process.WaitForExit(10000));
    EXPECT_EQ(link_->Process.ExitCode(), 0);
  }

  // Optional so that SetUp and TearDown decide when the folder begins and ends, rather than the
  // fixture's constructor and destructor.
  std::optional<qel_test::TPrivateRuntimeDir> runtimeDir_;
  // The channel to the executor (Window) and its process. Tests assign a new link to get another
  // executor, and TearDown ends whichever one is held last.
  std::unique_ptr<qel::TBkgExecutorLink> link_;
};

// Turns the outcome of EXECUTE into a text that can be compared. A successful run gives a marker
// that matches no expected error, so the test fails with a readable message; exceptions of other
// types pass through.
std::string ExecuteError(qel::TBkgCustomerWindow& customer) {
  try {
    customer.Call(qel::WM_BKG_EXECUTE);
  } catch (const qel::EBkgExecutorException& e) {
    return e.what();
  }
  return "(answered 1)";
}

// The parts of a frame that tests compare after it has been answered. Code tells WM_COPYDATA
// frames apart, and WParam holds the answer in a WM_BKG_REPLY.
struct TReceived {
  std::uint32_t Message;
  std::uint32_t Code;
  std::int64_t WParam;
  std::string Payload;
};

// The frames the executor sends until `count` have come (each sent one answered 1), or
// until the bound passes.
std::vector<TReceived> ReadFrames(os::TChannel& channel, std::size_t count, int boundMs = 10000) {
  // May return fewer frames than asked for when the time runs out, so callers check the size
  // before they index.
  std::vector<TReceived> got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (got.size() < count && std::chrono::steady_clock::now() < end) {
    // A short wait per attempt lets the loop check its deadline again even when the executor sends
    // nothing.
    std::optional<os::TFrame> frame = channel.Receive(50);
    if (!frame) continue;
    got.push_back({frame->Message, frame->CopyDataCode, frame->WParam, frame->Payload});
    // The sender of a Sent frame waits for its answer; without this the executor would not get on
    // to the frames that follow. Posted frames get no reply.
    if (frame->Kind == os::TFrameKind::Sent) channel.Reply(*frame, 1);
  }
  return got;
}

// Runs the whole exchange twice, each round on its own executor, because a round ends by closing
// it. Job(3) must come back as the done text followed by "3".
TEST_F(BkgExecutorProgramTest, FullExchangeRunsTheJobAndEnds) {
  // Parameters and process are taken in either order.
  for (bool processFirst : {false, true}) {
    SCOPED_TRACE(processFirst ? "process first" : "parameters first");
    if (processFirst) {
      // The first round has ended the executor from SetUp, so the second starts another. Assigning
      // link_ also hands the new one to TearDown.
      bool attached = false;
      link_ = qel::RunBkgExecutorProcess(NAX_BKG_PROGRAM, false, attached);
    }
    qel::TBkgCustomerWindow customer(*link_->Window);
    EXPECT_EQ(customer.Call(qel::WM_BKG_SETCUSTOMER), 1);
    if (processFirst) { EXPECT_EQ(customer.CopyData(qel::BKG_CD_PROCESS, Job(3)), 1); }
    EXPECT_EQ(customer.CopyData(qel::BKG_CD_PARAMS, Params()), 1);
    if (!processFirst) { EXPECT_EQ(customer.CopyData(qel::BKG_CD_PROCESS, Job(3)), 1); }
    // These two messages come between the hand-over and EXECUTE on purpose: neither the refused
    // one nor the dropped one may disturb the job already taken.
    EXPECT_THROW(customer.CopyData(qel::BKG_CD_LOGLINE, "x"), qel::EBkgExecutorException)
        << "a code other than 1, 2 and 11 is answered 0";
    EXPECT_EQ(customer.CopyData(qel::BKG_CD_ANSWER, qel::BkgAnswerToJson(6)), 1)
        << "an answer nobody waits for is taken and dropped";
    EXPECT_EQ(customer.Call(qel::WM_BKG_EXECUTE), 1);
    // The executor sends the result frame before it answers GETRESULT, so ResultBytes is filled by
    // the time this call returns.
    EXPECT_EQ(customer.Call(qel::WM_BKG_GETRESULT), 1);
    std::unique_ptr<dataschema::TPersistentComponent> result = qel::GetComponentFromBinaryForm(customer.ResultBytes());
    // The stream yields the base component type, so the class is checked before the static_cast
    // below relies on it.
    ASSERT_TRUE(result && result->InheritsFrom(qel::TABkgResult::StaticClass()));
    auto* text = static_cast<qel::TABkgResult*>(result.get());
    EXPECT_EQ(text->BkgResultTextInfo, std::string(bkgexec::SBkgTestDone) + "3");
    EXPECT_EQ(text->BkgResultMessageTitle, "Тестовое задание");
    CloseAndExpectExit(customer);
  }
}

TEST_F(BkgExecutorProgramTest, FailingJobAnswersTwoWithItsText) {
  qel::TBkgCustomerWindow customer(*link_->Window);
  customer.Call(qel::WM_BKG_SETCUSTOMER);
  customer.CopyData(qel::BKG_CD_PARAMS, Params());
  customer.CopyData(qel::BKG_CD_PROCESS, Job(2, "Сбой задания"));
  EXPECT_EQ(ExecuteError(customer), "Сбой задания");
  EXPECT_TRUE(customer.ResultBytes().empty());
  CloseAndExpectExit(customer);
}

// Each bad request gets a clear text and answer 2; the executor stays and ends on CLOSE.
TEST_F(BkgExecutorProgramTest, BadRequestsAreAnsweredTwoAndTheExecutorStays) {
  qel::TBkgCustomerWindow customer(*link_->Window);
  customer.Call(qel::WM_BKG_SETCUSTOMER);
  // An EXECUTE refused for want of a job does not use up the run: the process sent further down is
  // still accepted.
  EXPECT_EQ(ExecuteError(customer), "Фоновому исполнителю не передано задание");
  // Two different refusals: the first bytes are no component stream at all, the second are a valid
  // stream of the wrong class.
  EXPECT_THROW(customer.CopyData(qel::BKG_CD_PARAMS, "не поток"), qel::EBkgExecutorException);
  EXPECT_THROW(customer.CopyData(qel::BKG_CD_PARAMS, Job(1)), qel::EBkgExecutorException)
      << "a process is no parameters record";
  // A bare TABkgProcess is accepted when handed over, since it is a process; that nothing can run
  // it shows only at EXECUTE.
  std::unique_ptr<qel::TABkgProcess> plain = qel::TABkgProcess::Create("Тип", "Ничей");
  EXPECT_EQ(customer.CopyData(qel::BKG_CD_PROCESS, qel::GetBinaryFormOfComponent(plain.get())), 1);
  EXPECT_EQ(ExecuteError(customer), "Фоновый исполнитель не поддерживает задание \"TABkgProcess\"");
  // The unsupported job still counts as handed to execution, so a second EXECUTE gets this text
  // and not the previous one.
  EXPECT_EQ(ExecuteError(customer), "Задание фоновому исполнителю уже передано на выполнение");
  CloseAndExpectExit(customer);
}

TEST_F(BkgExecutorProgramTest, ResultRequestedDuringTheJobIsAnsweredWhenTheResultIsStored) {
  // Works on the raw channel because Call waits for its answer, while here EXECUTE and GETRESULT
  // must both be pending at once.
  os::TChannel& executor = *link_->Window;
  executor.Post(qel::WM_BKG_SETCUSTOMER, 0, 0);
  // Takes the SETCUSTOMER reply off the channel; left there, it would be counted as the first of
  // the three frames below.
  ASSERT_EQ(ReadFrames(executor, 1).size(), 1u) << "the answer to SETCUSTOMER";
  // Send returns its answer directly, so unlike Post it leaves no reply frame to read.
  ASSERT_EQ(executor.Send(qel::WM_COPYDATA, 0, 0, qel::BKG_CD_PARAMS, Params()), 1);
  ASSERT_EQ(executor.Send(qel::WM_COPYDATA, 0, 0, qel::BKG_CD_PROCESS, Job(20)), 1);
  executor.Post(qel::WM_BKG_EXECUTE, 0, 0);
  executor.Post(qel::WM_BKG_GETRESULT, 0, 0);
  const std::vector<TReceived> got = ReadFrames(executor, 3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Message, qel::WM_COPYDATA);
  EXPECT_EQ(got[0].Code, qel::BKG_CD_RESULT) << "the result first";
  EXPECT_EQ(got[1].Message, qel::WM_BKG_REPLY);
  EXPECT_EQ(got[1].WParam, 1) << "then the pending GETRESULT's answer";
  EXPECT_EQ(got[2].Message, qel::WM_BKG_REPLY);
  EXPECT_EQ(got[2].WParam, 1) << "then EXECUTE's";
}

TEST_F(BkgExecutorProgramTest, AbortEndsTheRunningJobWithTheAbortText) {
  os::TChannel& executor = *link_->Window;
  executor.Post(qel::WM_BKG_SETCUSTOMER, 0, 0);
  ASSERT_EQ(ReadFrames(executor, 1).size(), 1u);
  ASSERT_EQ(executor.Send(qel::WM_COPYDATA, 0, 0, qel::BKG_CD_PARAMS, Params()), 1);
  // Nominally 100 s of work, far beyond the 10 s bound of ReadFrames, so frames arriving in time
  // show that the abort ended the job.
  ASSERT_EQ(executor.Send(qel::WM_COPYDATA, 0, 0, qel::BKG_CD_PROCESS, Job(100000, "", 1)), 1);
  executor.Post(qel::WM_BKG_EXECUTE, 0, 0);
  executor.Post(qel::WM_BKG_ABORT, 0, 0);
  const std::vector<TReceived> got = ReadFrames(executor, 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Code, qel::BKG_CD_ERROR);
  EXPECT_EQ(got[0].Payload, qel::SBkgAbortedByCustomer);
  EXPECT_EQ(got[1].Message, qel::WM_BKG_REPLY);
  EXPECT_EQ(got[1].WParam, 2);
}

TEST_F(BkgExecutorProgramTest, CustomerGoneEndsTheExecutorUnlessTheJobMayRunWithoutIt) {
  qel::TBkgCustomerWindow customer(*link_->Window);
  customer.Call(qel::WM_BKG_SETCUSTOMER);
  customer.CopyData(qel::BKG_CD_PARAMS, Params());
  // Dropping the channel without WM_CLOSE plays a customer that vanished. No job was given and no
  // flag allows running alone, so the executor must end by itself.
  link_->Window.reset();
  EXPECT_TRUE(link_->Process.WaitForExit(5000)) << "the watchdog ends the program";

  bool attached = false;
  link_ = qel::RunBkgExecutorProcess(NAX_BKG_PROGRAM, false, attached);
  qel::TBkgCustomerWindow second(*link_->Window);
  second.Call(qel::WM_BKG_SETCUSTOMER);
  second.CopyData(qel::BKG_CD_PARAMS, Params(qel::BkgFlag(qel::bpfCanExecuteWithoutCustomer)));
  // Nominally 4 s: long enough to be still running after the 1.5 s wait below, and short enough to
  // finish within the 10 s bound.
  second.CopyData(qel::BKG_CD_PROCESS, Job(200, "", 20));
  const std::string pidFile = qel::BkgProcessIdFilePath("Nax_Bkg");
  EXPECT_TRUE(fs::exists(pidFile));
  // Posted, since Call would return only after the job's end and the customer has to vanish while
  // it runs.
  link_->Window->Post(qel::WM_BKG_EXECUTE, 0, 0);
  link_->Window.reset();
  EXPECT_FALSE(link_->Process.WaitForExit(1500)) << "the job goes on without its customer";
  EXPECT_TRUE(fs::exists(pidFile)) << "and keeps its process-id file while it runs";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (fs::exists(pidFile) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(fs::exists(pidFile)) << "the file goes when the job has run";
  EXPECT_TRUE(link_->Process.WaitForExit(5000)) << "and, nobody being able to join, the program ends";
}

// The executor runs on the clock the suite gives it in its environment.
TEST_F(BkgExecutorProgramTest, ExecutorRunsOnTheClockOfItsEnvironment) {
  // The executor from SetUp started without the variable, and a running process does not see later
  // changes. It is replaced by one started while the variable is set; unsetting it afterwards does
  // not affect that child.
  link_.reset();
  ::setenv(core::kTestClockVariable, "2026-03-01 10:20:30 +03:00 MSK", 1);
  bool attached = false;
  link_ = qel::RunBkgExecutorProcess(NAX_BKG_PROGRAM, false, attached);
  ::unsetenv(core::kTestClockVariable);
  qel::TBkgCustomerWindow customer(*link_->Window);
  customer.Call(qel::WM_BKG_SETCUSTOMER);
  customer.CopyData(qel::BKG_CD_PARAMS, Params());
  bkgexec::TBkgTestSleepProcess process;
  process.Steps = 1;
  process.ReportClock = true;
  customer.CopyData(qel::BKG_CD_PROCESS, qel::GetBinaryFormOfComponent(&process));
  EXPECT_EQ(customer.Call(qel::WM_BKG_EXECUTE), 1);
  EXPECT_EQ(customer.Call(qel::WM_BKG_GETRESULT), 1);
  std::unique_ptr<dataschema::TPersistentComponent> result = qel::GetComponentFromBinaryForm(customer.ResultBytes());
  ASSERT_TRUE(result && result->InheritsFrom(qel::TABkgResult::StaticClass()));
  // One step gives the "1", and ReportClock adds the time. It must be the very second set above,
  // printed without the offset and zone.
  EXPECT_EQ(static_cast<qel::TABkgResult*>(result.get())->BkgResultTextInfo,
            std::string(bkgexec::SBkgTestDone) + "1; время: 2026-03-01 10:20:30");
  CloseAndExpectExit(customer);
}

// The connection step logs in with the parameters' one-time ticket; against a real database
// a ticket that does not redeem fails EXECUTE with the server's refusal, answered 2, and
// the executor stays and ends on CLOSE.
TEST_F(BkgExecutorProgramTest, TicketThatDoesNotRedeemFailsTheConnectionStep) {
  const std::string db = runtimeDir_->Folder() + "/bkg.db";
  ASSERT_EQ(std::system(("'" NAX_DBINIT_PATH "' '" + db + "' >/dev/null").c_str()), 0);
  qel::TBkgParams params;
  auto dbc = std::make_unique<qel::TBkgDBCJavaServerParams>();
  dbc->ServiceJarFileName = "nax-kbmmw-service.jar";
  dbc->SchemaName = "NAX";
  dbc->ServerConfigFolder = runtimeDir_->Folder();
  dbc->ServerDatabasePath = db;
  dbc->SessionTicket = "0123456789abcdef0123456789abcdef";  // never issued
  // Ownership passes to the record; dbc is empty from here on.
  params.set_DBCParams(std::move(dbc));

  qel::TBkgCustomerWindow customer(*link_->Window);
  customer.Call(qel::WM_BKG_SETCUSTOMER);
  // The parameters are accepted although the ticket is worthless: it is tried only when EXECUTE
  // makes the connection.
  EXPECT_EQ(customer.CopyData(qel::BKG_CD_PARAMS, qel::GetBinaryFormOfComponent(&params)), 1);
  EXPECT_EQ(customer.CopyData(qel::BKG_CD_PROCESS, Job(1)), 1);
  EXPECT_EQ(ExecuteError(customer), "Вход в систему не выполнен: неверное имя пользователя или пароль.");
  EXPECT_TRUE(customer.ResultBytes().empty()) << "the job did not run";
  CloseAndExpectExit(customer);
}

}  // namespace
