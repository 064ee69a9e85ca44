/*
 * Tests the customer's side of the executor protocol: how messages travel, how a start fails, a
 * whole exchange, broken waits and joining a running executor. Some tests start small helper
 * programs that exit early, stay silent or follow the message order, while others play the
 * executor inside this process over a channel pair or a join endpoint. The fixture registers the
 * component classes and gives each test its own runtime folder.
 */
#include "qel/background/bkgcommonsupport.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/log.h"
#include "os/process.h"
#include "private_runtime_dir.h"
#include "qel/background/bkgcomponents.h"

namespace {

namespace fs = std::filesystem;

// The runtime folder of the test alone.
class BkgProtocolTest : public ::testing::Test {
 protected:
  // Classes are registered before any test streams a component, and TearDown undoes the steps in
  // reverse. The folder is held in an optional so that it is made and removed at exactly these two
  // moments.
  void SetUp() override {
    qel::RegisterBkgComponentClasses(true);
    qel::RegisterBkgExecutorComponentClasses(true);
    runtimeDir_.emplace();
    runtime_ = runtimeDir_->Folder();
    ASSERT_FALSE(runtime_.empty());
  }
  void TearDown() override {
    runtimeDir_.reset();
    qel::RegisterBkgExecutorComponentClasses(false);
    qel::RegisterBkgComponentClasses(false);
  }
  std::optional<qel_test::TPrivateRuntimeDir> runtimeDir_;
  std::string runtime_;
};

std::string CustomerError(const std::string& exeName) {
  // Starts as true so that the check in the catch can tell a cleared flag from an untouched one.
  bool attached = true;
  try {
    qel::RunBkgExecutorProcess(exeName, false, attached);
  } catch (const qel::EBkgCustomerException& e) {
    EXPECT_FALSE(attached) << "the out flag is cleared first";
    return e.what();
  }
  // Returned when nothing was thrown, so an unexpected start shows up as a readable mismatch in
  // the caller's comparison.
  return "(started)";
}

TEST(BkgMessagesTest, HowEachMessageTravels) {
  // The flag is true for a message that is sent synchronously and false for one that is posted.
  const std::pair<std::uint32_t, bool> table[] = {
      {16, false},   {74, true},    {1324, false}, {1325, false},
      {1326, false}, {1327, false}, {1328, true},  {1329, false},
  };
  for (const auto& [message, sent] : table) EXPECT_EQ(qel::IsInSyncSendMessage(message), sent) << message;
  // 1323 and 1330 lie just outside the run 1324 to 1329, so the limits of the range are tested as
  // well as a plain 0.
  for (std::uint32_t unknown : {0u, 1323u, 1330u}) {
    try {
      qel::IsInSyncSendMessage(unknown);
      ADD_FAILURE() << unknown << " was accepted";
    } catch (const core::EWException& e) {
      EXPECT_EQ(std::string(e.what()),
                "Не удалось определить способ отправки сообщения Windows \"" + std::to_string(unknown) + "\"");
    }
  }
}

TEST_F(BkgProtocolTest, StartFailuresNameTheFullPath) {
  const std::string dir = os::OwnExecutableDir();
  EXPECT_EQ(CustomerError("nax_no_such_executor"), "Файл \"" + dir + "nax_no_such_executor\" не найден");
  // This program exists but returns 3 before it says ready, so the failure is one of
  // initialisation and not a missing file.
  EXPECT_EQ(CustomerError(NAX_TEST_BKG_EARLYEXIT), "Ошибка при инициализации фонового исполнителя");
}

TEST_F(BkgProtocolTest, ProgramThatNeverSaysReadyIsEndedAfterTheTries) {
  std::vector<std::string> log;
  // The sink writes into a local vector, so the previous one must be put back before the test
  // ends.
  core::LogSink previous = core::SetLogSink([&log](const std::string& line) { log.push_back(line); });
  const std::string path = os::OwnExecutableDir() + NAX_TEST_BKG_SILENT;
  EXPECT_EQ(CustomerError(NAX_TEST_BKG_SILENT), "Приложение \"" + path + "\" не является фоновым исполнителем");
  core::SetLogSink(previous);
  bool logged = false;
  // The text around the code is not fixed by the test; one line containing 233 is enough.
  for (const std::string& line : log) logged = logged || line.find("233") != std::string::npos;
  EXPECT_TRUE(logged) << "the customer's log records the exit code 233";
}

// Follows the order the exchange program insists on: customer, parameters, process, execute,
// result, close. A call out of that order would be answered 2 and throw here.
TEST_F(BkgProtocolTest, WholeExchangeReturnsTheResultStream) {
  bool attached = true;
  std::unique_ptr<qel::TBkgExecutorLink> link = qel::RunBkgExecutorProcess(NAX_TEST_BKG_EXCHANGE, false, attached);
  ASSERT_TRUE(link && link->Window);
  EXPECT_FALSE(attached);
  std::vector<std::string> log;
  qel::TBkgCustomerWindow customer(*link->Window, [&log](const std::string& line) { log.push_back(line); });

  auto params = std::make_unique<qel::TBkgParams>();
  params->Flags = qel::kBkgFlagsReport;
  params->set_DBCParams(std::make_unique<qel::TBkgDBCJavaServerParams>());
  std::unique_ptr<qel::TABkgProcess> process = qel::TABkgProcess::Create("Формирование отчета", "Справка");

  EXPECT_EQ(customer.Call(qel::WM_BKG_SETCUSTOMER), 1);
  EXPECT_EQ(customer.CopyData(qel::BKG_CD_PARAMS, qel::GetBinaryFormOfComponent(params.get())), 1);
  EXPECT_EQ(customer.CopyData(qel::BKG_CD_PROCESS, qel::GetBinaryFormOfComponent(process.get())), 1);
  // A code other than 1, 2 and 11 is answered 0, which the sending rule refuses.
  EXPECT_THROW(customer.CopyData(qel::BKG_CD_RESULT, "x"), qel::EBkgExecutorException);
  // Neither this answer nor the refused code before it moves the program's step on, so EXECUTE is
  // still the message it expects next.
  EXPECT_EQ(customer.CopyData(qel::BKG_CD_ANSWER, "{\"answer\":6}"), 1) << "an answer is taken";
  EXPECT_EQ(customer.Call(qel::WM_BKG_EXECUTE), 1);
  EXPECT_EQ(customer.Call(qel::WM_BKG_GETRESULT), 1);
  EXPECT_EQ(customer.Call(qel::WM_CLOSE), 1);

  // The program sends the result before it answers GETRESULT, so the bytes are already there when
  // that call returns.
  std::unique_ptr<dataschema::TPersistentComponent> result = qel::GetComponentFromBinaryForm(customer.ResultBytes());
  ASSERT_TRUE(result && result->InheritsFrom(qel::TABkgResult::StaticClass()));
  // The parameters give "TBkgParams/TBkgDBCJavaServerParams" and the process adds "/" and its
  // title, so this text proves that both streams were read whole.
  EXPECT_EQ(static_cast<qel::TABkgResult*>(result.get())->BkgResultTextInfo,
            "TBkgParams/TBkgDBCJavaServerParams/Справка");
  EXPECT_EQ(log, std::vector<std::string>{"строкаподложная"}) << "CR and LF are removed from a log line";
  link->Window.reset();  // the customer lets go of the window; the executor's answer to WM_CLOSE finds no one
  ASSERT_TRUE(link->Process.WaitForExit(10000));
  EXPECT_EQ(link->Process.ExitCode(), 0);
}

TEST_F(BkgProtocolTest, FailedAnswerCarriesTheExecutorsText) {
  bool attached = false;
  std::unique_ptr<qel::TBkgExecutorLink> link = qel::RunBkgExecutorProcess(NAX_TEST_BKG_EXCHANGE, false, attached);
  qel::TBkgCustomerWindow customer(*link->Window);
  try {
    // The program still waits for SETCUSTOMER, so it sends an error text naming message 1325 and
    // then answers 2; the exception must carry that text.
    customer.Call(qel::WM_BKG_EXECUTE);
    FAIL() << "an answer 2 was taken";
  } catch (const qel::EBkgExecutorException& e) {
    EXPECT_EQ(std::string(e.what()), "не по порядку: 1325");
    EXPECT_FALSE(e.GetExceptionFlag(1));
  }
  // An error does not end the program, which goes on waiting for messages, so the test has to end
  // it.
  link->Process.Terminate(qel::kBkgTerminateGraceMs);
}

TEST_F(BkgProtocolTest, WindowThatDisappearsDuringAWaitRaises) {
  auto [mine, theirs] = os::TChannel::CreatePair();
  // The init-capture is needed because a C++17 lambda cannot capture a structured binding
  // directly. The thread takes the request and then drops its end without answering.
  std::thread executor([&theirs = theirs] {
    EXPECT_TRUE(theirs->Receive(5000));
    theirs.reset();
  });
  qel::TBkgCustomerWindow customer(*mine);
  try {
    customer.Call(qel::WM_BKG_GETRESULT);
    ADD_FAILURE() << "the wait ended without the executor";
  } catch (const qel::EBkgAppIsClosedException& e) {
    EXPECT_EQ(std::string(e.what()), "Фоновый исполнитель был закрыт");
  }
  // The thread works on theirs by reference, so it must be finished before that variable goes
  // away.
  executor.join();
}

TEST_F(BkgProtocolTest, TerminateEndsAWaitWithAnswerOne) {
  auto [mine, theirs] = os::TChannel::CreatePair();
  qel::TBkgCustomerWindow customer(*mine);
  auto waiting = std::async(std::launch::async, [&] { return customer.Call(qel::WM_BKG_EXECUTE); });
  // Receiving the message proves that the call has been posted and that the other thread is past
  // that point before Terminate is called.
  ASSERT_TRUE(theirs->Receive(5000));  // posted, not answered
  customer.Terminate();
  EXPECT_EQ(waiting.get(), 1);
}

TEST_F(BkgProtocolTest, RunningExecutorIsJoinedThroughItsProcessIdFile) {
  // The file is named after the program without its extension: asking for "Nax_Bkg.exe" finds what
  // is saved below as "Nax_Bkg".
  EXPECT_EQ(qel::CheckAlreadyRunningProcess("Nax_Bkg.exe"), nullptr) << "no process-id file";
  // This process plays the running executor: its endpoint, named as the program "Nax_Bkg".
  std::unique_ptr<os::TJoinEndpoint> endpoint = qel::SaveCurrentProcessId("Nax_Bkg");
  EXPECT_EQ(endpoint->PidFilePath(), runtime_ + "/nax/Nax_Bkg.pid");
  EXPECT_EQ(endpoint->SocketPath(), runtime_ + "/nax/BkgExecutorWndProc_CHBUOV3PS_" + std::to_string(getpid()));
  // Joining needs both sides at once, so the check runs on another thread while this one accepts.
  auto joined = std::async(std::launch::async, [] { return qel::CheckAlreadyRunningProcess("Nax_Bkg.exe"); });
  std::unique_ptr<os::TChannel> served = endpoint->Accept(5000);
  ASSERT_TRUE(served);
  std::unique_ptr<os::TChannel> window = joined.get();
  ASSERT_TRUE(window);
  // A message posted at one end and read at the other shows that the two channels are really
  // connected.
  window->Post(qel::WM_BKG_SETCUSTOMER, 0, 0);
  std::optional<os::TFrame> frame = served->Receive(5000);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->Message, qel::WM_BKG_SETCUSTOMER);

  qel::DeleteCurrentProcessIdFile(endpoint);
  EXPECT_EQ(endpoint, nullptr);
  EXPECT_FALSE(fs::exists(runtime_ + "/nax/Nax_Bkg.pid"));
  qel::DeleteCurrentProcessIdFile(endpoint);  // nothing held: still no failure

  // A file left by an executor that has ended.
  const pid_t ended = fork();
  // The child leaves by _exit, so it runs none of the test program's exit handlers.
  if (ended == 0) _exit(0);
  // Waiting reaps the child. Until then its process id would still exist as a zombie, and the file
  // would not be a stale one.
  waitpid(ended, nullptr, 0);
  std::ofstream(runtime_ + "/nax/Nax_Bkg.pid") << ended << " 0123456789abcdef0123456789abcdef\n";
  EXPECT_EQ(qel::CheckAlreadyRunningProcess("Nax_Bkg.exe"), nullptr);
}

TEST_F(BkgProtocolTest, CustomerThatMayJoinStartsANewExecutorWhenNoneRuns) {
  bool attached = true;
  // Joining is allowed here, but the private runtime folder holds no process-id file, so a new
  // program is started and attached ends up false.
  std::unique_ptr<qel::TBkgExecutorLink> link = qel::RunBkgExecutorProcess(NAX_TEST_BKG_EXCHANGE, true, attached);
  EXPECT_FALSE(attached);
  EXPECT_GT(link->Process.Pid(), 0);
  link->Process.Terminate(qel::kBkgTerminateGraceMs);
}

}  // namespace
