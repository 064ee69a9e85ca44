/*
 * Runs one background job for a customer program over a message channel. ProcessMessages receives
 * frames and ExecutorWndProc acts on them: it stores the parameters and the process, then runs the
 * job inside the handling of WM_BKG_EXECUTE. ProcessMessages may be entered again while the job
 * runs, and there an abort is thrown into the job. The process must arrive before the execute
 * message. Three flags steer the rest: ending_ stops the loops, hungUp_ marks a lost channel, and
 * attached_ tells whether the customer still takes part.
 */
#include "bkgexecutor/bkgprocexecutor.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "bkgexecutor/bkgappmainform.h"
#include "bkgexecutor/bkgexecutorport.h"
#include "bkgexecutor/bkglog.h"
#include "core/log.h"
#include "qel/background/bkgcommonsupport.h"
#include "qel/background/bkgexecutorsupport.h"
#include "ui/application.h"
#include "ui/connection.h"
#include "ui/progress.h"

namespace bkgexec {

const char* const SBkgCancelledByUser = "Выполнение отменено пользователем.\r\n";
const char* const SBkgProcessNotSupported = "Фоновый исполнитель не поддерживает задание \"%s\"";
const char* const SBkgLimitPolicy =
    "Нет ответа на вопрос фонового исполнителя об ограничении (отобрано %s), принят ответ \"Отмена\"";
const char* const SBkgNoCustomer = "нет основного приложения";
const char* const SBkgCustomerDetached = "основное приложение отключилось";
const char* const SBkgCustomerGone = "основное приложение закрыто";

namespace {

constexpr std::uint32_t kWatchdogPeriodMs = 1000;
constexpr int kIdleWaitMs = 100;
// The program's project name: its process-id file is "Nax_Bkg.pid".
const char* const kBkgProgramName = "Nax_Bkg";

std::string Format(const char* pattern, const std::string& value) {
  // The first call only measures. The second needs one more byte for the terminator, which lands
  // on the string's own: "a%s" with "bc" measures 3 and is written with a size of 4. The pattern
  // must hold exactly one %s.
  const int size = std::snprintf(nullptr, 0, pattern, value.c_str());
  std::string text(static_cast<std::size_t>(size), '\0');
  std::snprintf(text.data(), text.size() + 1, pattern, value.c_str());
  return text;
}

}  // namespace

TABkgProcExecutor::TABkgProcExecutor(std::unique_ptr<os::TChannel> window, TBkgAppMainForm& mainForm)
    : window_(std::move(window)), mainForm_(mainForm) {
  watchdog_ = std::make_unique<core::tIdleClient>([this] { CheckCustomer(); });
  new core::thIdleClient_TimeOut(watchdog_.get(), kWatchdogPeriodMs);
}

TABkgProcExecutor::~TABkgProcExecutor() {
  CloseProcessIdFile();
  // The watchdog goes before the connection, because its check uses the connection. A failed
  // disconnect is only logged, since an exception must not leave a destructor.
  watchdog_.reset();
  if (connection_ && connection_->Connected()) {
    try {
      connection_->Disconnect();
    } catch (const std::exception& e) {
      core::LogException(e);
    }
  }
  connection_.reset();
  progress_.reset();
}

void TABkgProcExecutor::Run() {
  qel::SayBkgExecutorReady(*window_);
  while (!ending_) {
    try {
      // The short wait also paces the loop: with nothing to receive, the elapsed time is refreshed
      // about ten times a second.
      ProcessMessages(kIdleWaitMs);
    } catch (const EAbortByCustomApp&) {
      // An abort with no job running ends nothing; it was logged when it came.
    }
    mainForm_.TimerTick();
  }
}

void TABkgProcExecutor::AcceptJoiningCustomer(int waitMs) {
  std::unique_ptr<os::TChannel> joined = pidFile_->Accept(waitMs);
  if (!joined) return;
  // The new customer's window replaces the old one; the old one's result request goes.
  window_ = std::move(joined);
  hungUp_ = false;
  // The newcomer counts as attached only after its own WM_BKG_SETCUSTOMER. If nobody joined, the
  // method has returned above and the old window stays.
  attached_ = false;
  pendingResultRequest_.reset();
}

void TABkgProcExecutor::ProcessMessages(int waitMs) {
  int wait = waitMs;
  if (pidFile_ && (hungUp_ || !IsCustomerAlive())) {
    // With a lost channel the whole wait is spent here, and the next line keeps it from being
    // slept a second time below. With a customer that only let go, joining is checked without
    // waiting, because Receive still has to do the waiting.
    AcceptJoiningCustomer(hungUp_ ? wait : 0);
    if (hungUp_) wait = 0;
  }
  while (!ending_ && !hungUp_) {
    std::optional<os::TFrame> frame;
    try {
      frame = window_->Receive(wait);
    } catch (const os::EChannelClosed&) {
      // Nothing more comes; the watchdog decides whether the program goes on.
      hungUp_ = true;
      // A channel that closes before any customer has registered leaves nothing to work for, so
      // the program ends without the watchdog.
      if (!customerReceived_) ending_ = true;
      break;
    } catch (const os::EChannelError& e) {
      core::LogException(e);
      continue;
    }
    if (!frame) break;
    // Only the first frame is waited for; the ones already queued behind it are then drained
    // without delay.
    wait = 0;
    if (frame->Kind == os::TFrameKind::Reply) continue;
    ExecutorWndProc(*frame);
  }
  // With no customer left the idle time is the wait itself.
  if (hungUp_ && wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  core::IdlePump();
  // A job ends at its next poll when the customer aborts it, and when the program is
  // ending (WM_CLOSE, or the watchdog found the customer gone).
  if (jobRunning_ && (abortRequested_ || ending_)) {
    // Cleared before the throw, so one abort request raises one exception. ending_ stays set and
    // would raise it again at a later poll of the same job.
    abortRequested_ = false;
    throw EAbortByCustomApp(qel::SBkgAbortedByCustomer);
  }
}

void TABkgProcExecutor::Answer(const os::TFrame& frame, std::int64_t answer) {
  if (!window_->IsOpen()) return;
  try {
    qel::AnswerBkgMessage(*window_, frame, answer);
  } catch (const os::EChannelClosed&) {
    // Nobody waits for the answer any more (the customer let go after WM_CLOSE).
  }
}

void TABkgProcExecutor::SendError(const std::string& text) {
  if (!window_->IsOpen()) return;
  try {
    qel::SendBkgCopyDataText(*window_, qel::BKG_CD_ERROR, text);
  } catch (const os::EChannelClosed&) {
  }
}

// Replies follow one scheme: 1 is taken, 0 is not taken and 2 is failed. On failure the error text
// is sent before the 2, so the customer has the reason when the reply arrives.
void TABkgProcExecutor::ExecutorWndProc(const os::TFrame& frame) {
  try {
    switch (frame.Message) {
      case qel::WM_CLOSE:
        ending_ = true;
        mainForm_.Close();
        Answer(frame, 1);
        break;
      case qel::WM_COPYDATA:
        if (frame.CopyDataCode == qel::BKG_CD_PARAMS) {
          TakeParams(frame);
          Answer(frame, 1);
        } else if (frame.CopyDataCode == qel::BKG_CD_PROCESS) {
          TakeProcess(frame);
          Answer(frame, 1);
        } else if (frame.CopyDataCode == qel::BKG_CD_ANSWER) {
          Answer(frame, 1);  // an answer that came after its question was settled
        } else {
          Answer(frame, 0);  // a sent frame needs its reply; 0 is "not taken"
        }
        break;
      case qel::WM_BKG_SETCUSTOMER:
        customerReceived_ = true;
        attached_ = true;
        Answer(frame, 1);
        break;
      case qel::WM_BKG_EXECUTE:
        // Execute answers the frame itself once the job has finished; if it throws, the catch
        // below answers 2.
        Execute(frame);
        break;
      case qel::WM_BKG_GETRESULT:
        if (BkgResult()) {
          SendResult();
          Answer(frame, 1);
        } else {
          // The request stays unanswered until set_BkgResult has something to send, which lets the
          // customer ask before the job is done.
          pendingResultRequest_ = frame;
        }
        break;
      case qel::WM_BKG_ABORT: {
        core::LogException(EAbortByCustomApp(qel::SBkgAbortedByCustomer));
        // Without a running job the abort is only logged, so it cannot strike a job started later.
        if (jobRunning_) abortRequested_ = true;
        break;
      }
      case qel::WM_BKG_DETACH:
        attached_ = false;
        Answer(frame, 1);
        break;
      default:
        if (frame.Kind == os::TFrameKind::Sent) Answer(frame, 0);
        break;
    }
  } catch (const std::exception& e) {
    core::LogExceptionIfNeed(e);
    SendError(e.what());
    Answer(frame, 2);
  }
}

void TABkgProcExecutor::Execute(const os::TFrame& frame) {
  if (executed_) throw core::EError("Задание фоновому исполнителю уже передано на выполнение");
  if (!process_) throw core::EError("Фоновому исполнителю не передано задание");
  // Set before the job runs and not taken back on failure, so a second execute message is refused
  // both during the job and after it.
  executed_ = true;
  jobRunning_ = true;
  try {
    RunBkgProcess();
  } catch (...) {
    // Both flags are cleared before the exception goes on to ExecutorWndProc, so no abort request
    // outlives the job it was meant for.
    jobRunning_ = false;
    abortRequested_ = false;
    throw;
  }
  jobRunning_ = false;
  Answer(frame, 1);
}

ui::TProgressWindow& TABkgProcExecutor::Progress() {
  if (!progress_) progress_ = std::make_unique<ui::TProgressWindow>("", "", 100, true);
  return *progress_;
}

void TABkgProcExecutor::SetStatus(const std::string& text) {
  Progress().SetText(mainForm_.FixedStatus() + text);
  Progress().Update();
}

// Prepares the parameters, the connection and the process in that order, since the connection is
// obtained from parameters already turned. A ui::EAbort from any stage leaves as an ordinary error
// with the cancel text, so the customer gets a message and a failed reply.
void TABkgProcExecutor::RunBkgProcess() {
  core::LogPrintLn("Выполнение задания");
  try {
    SetStatus("Подготовка параметров ...\r\n");
    if (params_) params_->TurnBkgParams();
    SetStatus("Подключение к базе данных ...\r\n");
    if (params_) {
      connection_ = params_->GetBkgDBC();
      // The connection logs in with the ticket its parameters carry.
      if (connection_ && params_->DBCParams())
        connection_->Connect();
      else if (!connection_ && params_->DBCParams())
        core::LogPrintLn("Нет соединения...");
    }
    SetStatus("Подготовка процесса ...\r\n");
    if (process_) process_->TurnBkgParams();
    std::unique_ptr<qel::TABkgResult> result;
    try {
      result = qel::PerformBkgProcess(this, connection_.get(), &Progress(), params_.get(), process_.get());
    } catch (...) {
      // The process-id file goes on both ways out, before any result is stored or error sent, so
      // nobody can join a job that is already over.
      CloseProcessIdFile();
      throw;
    }
    CloseProcessIdFile();
    // No handler took the process: a pending result request would otherwise wait for ever.
    if (!result) throw core::EError(Format(SBkgProcessNotSupported, process_ ? process_->ClassName() : ""));
    set_BkgResult(std::move(result));
  } catch (const ui::EAbort&) {
    throw core::EError(SBkgCancelledByUser);
  }
}

void TABkgProcExecutor::set_BkgResult(std::unique_ptr<qel::TABkgResult> result) {
  qel::TABkgCommonProcExecutor::set_BkgResult(std::move(result));
  if (BkgResult() && pendingResultRequest_) {
    // The request is copied and cleared before sending, so it cannot be answered twice. The result
    // itself goes out ahead of the reply to the request.
    const os::TFrame request = *pendingResultRequest_;
    pendingResultRequest_.reset();
    SendResult();
    Answer(request, 1);
  }
}

void TABkgProcExecutor::SendResult() {
  if (!window_->IsOpen()) return;
  qel::SendBkgCopyDataText(*window_, qel::BKG_CD_RESULT, qel::GetBinaryFormOfComponent(BkgResult()));
}

bool TABkgProcExecutor::IsCustomerAlive() { return attached_ && customerReceived_ && window_->IsOpen(); }

void TABkgProcExecutor::TakeParams(const os::TFrame& frame) {
  std::unique_ptr<dataschema::TPersistentComponent> read = qel::GetComponentFromBkgCopyDataMessage(frame);
  // The class is checked while read still owns the object, so a wrong one is destroyed and the
  // earlier parameters stay. The check is also what makes the static_cast below valid.
  if (read && !read->InheritsFrom(qel::TBkgParams::StaticClass()))
    throw core::EError(std::string("Неверный класс параметров задания: ") + read->ClassName());
  params_.reset(static_cast<qel::TBkgParams*>(read.release()));
  // A message without a component clears the stored parameters but leaves the log and the
  // process-id file as they were.
  if (!params_) return;
  if (pidFile_) pidFile_.reset();  // a held stream is closed; the job may write a new one below
  if (params_->Flags & qel::BkgFlag(qel::bpfCanExecuteWithoutCustomer))
    pidFile_ = qel::SaveCurrentProcessId(kBkgProgramName);
  // From here on the log follows the new parameters, including a return to standard error when
  // they name no file.
  ApplyBkgLog(params_->BkgLogTitleDopInfo, params_->BkgLogFileName);
}

void TABkgProcExecutor::TakeProcess(const os::TFrame& frame) {
  std::unique_ptr<dataschema::TPersistentComponent> read = qel::GetComponentFromBkgCopyDataMessage(frame);
  if (read && !read->InheritsFrom(qel::TABkgProcess::StaticClass()))
    throw core::EError(std::string("Неверный класс задания: ") + read->ClassName());
  process_.reset(static_cast<qel::TABkgProcess*>(read.release()));
  if (!process_) return;
  mainForm_.TakeProcess(process_->BkgProcTypeName, process_->BkgProcTitle);
}

int TABkgProcExecutor::PolicyAnswer(const qel::TBkgQuestion& question, const char* why) {
  const int answer = qel::BkgQuestionPolicyAnswer(question);
  // A limit question carries no text of its own, so its count goes into the log line instead: a
  // Count of 500 fills the %s.
  const std::string text = question.Kind == qel::kBkgQuestionLimit
                               ? Format(SBkgLimitPolicy, std::to_string(question.Count))
                               : std::string(SBkgQuestionPolicy) + question.Text;
  core::LogPrintLn(text + " (" + why + ")");
  return answer;
}

// Sends the question and then waits in a loop of its own, inside the running job. Other frames met
// meanwhile still go to ExecutorWndProc, so a close, an abort or a detach takes effect during the
// wait. Every way out without a usable answer gives the policy answer and logs the reason.
int TABkgProcExecutor::AskCustomer(const qel::TBkgQuestion& question) {
  if (!IsCustomerAlive()) return PolicyAnswer(question, SBkgNoCustomer);
  std::int64_t taken = 0;
  try {
    taken = qel::SendBkgCopyDataText(*window_, qel::BKG_CD_QUESTION, qel::BkgQuestionToJson(question));
  } catch (const os::EChannelClosed&) {
    hungUp_ = true;
  }
  // taken is still 0 if the channel closed while sending, so this covers both a lost customer and
  // a refused question.
  if (taken != 1) return PolicyAnswer(question, SBkgNoCustomer);
  while (true) {
    std::optional<os::TFrame> frame;
    try {
      frame = window_->Receive(kIdleWaitMs);
    } catch (const os::EChannelClosed&) {
      hungUp_ = true;
      return PolicyAnswer(question, SBkgCustomerGone);
    } catch (const os::EChannelError& e) {
      core::LogException(e);
      continue;
    }
    if (!frame || frame->Kind == os::TFrameKind::Reply) continue;
    if (frame->Message == qel::WM_COPYDATA && frame->CopyDataCode == qel::BKG_CD_ANSWER) {
      try {
        const int answer = qel::BkgAnswerFromJson(frame->Payload);
        Answer(*frame, 1);
        return answer;
      } catch (const std::exception& e) {
        core::LogException(e);
        Answer(*frame, 2);
        return PolicyAnswer(question, SBkgCustomerGone);
      }
    }
    ExecutorWndProc(*frame);
    if (ending_ || !attached_) return PolicyAnswer(question, SBkgCustomerDetached);
    // The abort only ends the wait here. Its flag stays set, so the next ProcessMessages ends the
    // job.
    if (abortRequested_) return PolicyAnswer(question, SBkgCustomerGone);
  }
}

void TABkgProcExecutor::CloseProcessIdFile() { qel::DeleteCurrentProcessIdFile(pidFile_); }

void TABkgProcExecutor::CheckCustomer() {
  // A job that may run without its customer goes on until it has run; after that nobody
  // can join (its process-id file is gone), so the program ends like any other.
  if (params_ && (params_->Flags & qel::BkgFlag(qel::bpfCanExecuteWithoutCustomer)) && (!executed_ || jobRunning_))
    return;
  if (!customerReceived_ || IsCustomerAlive()) return;
  // When a request was cancelled the watchdog stays enabled and the end is left to a later check.
  if (connection_ && params_ && params_->DBCParams() && params_->DBCParams()->TryCancelAsyncRequest(*connection_))
    return;
  // Switched off first, so the ending below is carried out once.
  watchdog_->SetEnabled(false);
  ending_ = true;
  if (connection_ && connection_->Connected()) connection_->Disconnect();
}

}  // namespace bkgexec
