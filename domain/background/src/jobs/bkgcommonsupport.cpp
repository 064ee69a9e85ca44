/*
 * Starts or joins a background executor process and exchanges framed messages with it over a
 * channel. On the customer's side RunBkgExecutorProcess yields a link with the channel, and
 * TBkgCustomerWindow makes calls over such a channel while serving what the executor sends
 * meanwhile. The executor's side announces itself with SayBkgExecutorReady, can be found by others
 * through SaveCurrentProcessId and answers through AnswerBkgMessage. Results, error texts,
 * questions and log lines travel as WM_COPYDATA frames told apart by their code. An error text has
 * to arrive before the answer that reports the failure, because the customer raises whatever text
 * it holds at that moment.
 */
#include "qel/background/bkgcommonsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/format.h"
#include "core/log.h"
#include "core/variant.h"
#include "dataschema/component_stream.h"
#include "os/runtimedir.h"

namespace qel {

// The executor builds its socket path from this prefix and a joining customer searches with it, so
// both programs must be built with the same value.
const char* const kBkgExecutorWindowNamePrefix = "BkgExecutorWndProc_CHBUOV3PS_";
const char* const SBkgAbortedByCustomer = "Основное приложение прервало выполнение фонового исполнителя";

namespace {

const char* const SBkgFileNotFound = "Файл \"%s\" не найден";
const char* const SBkgInitFailed = "Ошибка при инициализации фонового исполнителя";
const char* const SBkgNotAnExecutor = "Приложение \"%s\" не является фоновым исполнителем";
const char* const SBkgExecutorClosed = "Фоновый исполнитель был закрыт";
const char* const SBkgUnknownMessage = "Не удалось определить способ отправки сообщения Windows \"%d\"";

// The ready wait: the first try at once, then 100 more of 50 ms each.
constexpr int kReadyTries = 101;
constexpr int kReadyTryMs = 50;
// The exit code the customer's log records for an executor it had to end.
constexpr int kNotAnExecutorExitCode = 233;
// How long a running executor may take to accept a join.
constexpr int kJoinWaitMs = 2000;
// Also bounds how long a queued answer or abort lies unsent while the channel is silent, since the
// queue is looked at once per wait step.
constexpr int kWaitStepMs = 50;

// Cuts at the last dot, but only if it lies in the file name: "tool.exe" gives "tool", while
// "a.b/tool" and ".tool" come back unchanged.
std::string WithoutExtension(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0) return name;
  return name.substr(0, dot);
}

// These messages are posted, yet the customer needs their outcome, which comes later as a separate
// WM_BKG_REPLY.
bool IsAwaited(std::uint32_t message) {
  return message == WM_BKG_SETCUSTOMER || message == WM_BKG_EXECUTE || message == WM_BKG_GETRESULT;
}

}  // namespace

EBkgExecutorException::EBkgExecutorException(const std::string& message) : core::EWException(message) {
  SetExceptionFlag(1, false);
}

// True means the message is sent and its answer is the return value; false means it is posted. An
// unlisted message raises, so a new one must be added here, and in IsAwaited too if the customer
// has to wait for its outcome.
bool IsInSyncSendMessage(std::uint32_t message) {
  switch (message) {
    case WM_COPYDATA:
    case WM_BKG_REPLY:
      return true;
    case WM_CLOSE:
    case WM_BKG_SETCUSTOMER:
    case WM_BKG_EXECUTE:
    case WM_BKG_GETRESULT:
    case WM_BKG_ABORT:
    case WM_BKG_DETACH:
      return false;
    default:
      throw core::EWException(core::Format(SBkgUnknownMessage, {static_cast<long long>(message)}));
  }
}

// The customer passes an executable name and the executor a project name, and both must lead to
// one file: "bin/Tool.exe" and "Tool" each give "Tool.pid". The parts are joined without a
// separator, so the runtime directory has to end with a slash.
std::string BkgProcessIdFilePath(const std::string& exeOrProjectName) {
  const std::size_t slash = exeOrProjectName.rfind('/');
  const std::string base = slash == std::string::npos ? exeOrProjectName : exeOrProjectName.substr(slash + 1);
  return os::GetRuntimeDir() + WithoutExtension(base) + ".pid";
}

std::string BkgExecutorSocketPath(long long pid) {
  return os::GetRuntimeDir() + kBkgExecutorWindowNamePrefix + std::to_string(pid);
}

// Process in the returned link is filled only for a newly started executor; after a join attached
// is true and only Window is set. The file is checked first, so a missing executable raises even
// if a running executor could be joined.
std::unique_ptr<TBkgExecutorLink> RunBkgExecutorProcess(const std::string& exeName, bool canAttach, bool& attached) {
  attached = false;
  const std::string path = os::OwnExecutableDir() + exeName;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw EBkgCustomerException(core::Format(SBkgFileNotFound, {path}));
  auto link = std::make_unique<TBkgExecutorLink>();
  if (canAttach) {
    if ((link->Window = CheckAlreadyRunningProcess(exeName))) {
      attached = true;
      return link;
    }
  }
  auto [mine, theirs] = os::TChannel::CreatePair();
  try {
    link->Process = os::TChildProcess::Spawn(path, {path}, theirs->Descriptor());
  } catch (const os::EProcessStartError& e) {
    throw EBkgCustomerException(e.what());
  }
  theirs.reset();  // only the child holds that end now, so its hang-up shows here
  link->Window = std::move(mine);
  bool ready = false;
  try {
    // A frame of another kind is discarded and still uses up a try. In silence the loop gives up
    // after 100 waits of 50 ms, about five seconds.
    for (int i = 0; i < kReadyTries && !ready; ++i) {
      std::optional<os::TFrame> frame = link->Window->Receive(i == 0 ? 0 : kReadyTryMs);
      ready = frame && frame->Kind == os::TFrameKind::Ready;
    }
  } catch (const os::EChannelError&) {
    // The child is ended before raising, since the link is about to be dropped and the caller
    // would have no handle to it.
    link->Process.Terminate(kBkgTerminateGraceMs);
    throw EBkgCustomerException(SBkgInitFailed);
  }
  // The program started but did not announce itself in time, so it is treated as something other
  // than an executor.
  if (!ready) {
    link->Process.Terminate(kBkgTerminateGraceMs);
    core::LogPrintLn(core::Format("Фоновый исполнитель \"%s\" завершён с кодом %d",
                                  {path, static_cast<long long>(kNotAnExecutorExitCode)}));
    throw EBkgCustomerException(core::Format(SBkgNotAnExecutor, {path}));
  }
  return link;
}

// A null result makes RunBkgExecutorProcess go on to start a process of its own.
std::unique_ptr<os::TChannel> CheckAlreadyRunningProcess(const std::string& exeName) {
  const std::string pidFile = BkgProcessIdFilePath(exeName);
  return os::JoinByPidFile(pidFile, os::GetRuntimeDir() + kBkgExecutorWindowNamePrefix, kJoinWaitMs);
}

// The caller owns the endpoint and should hold it for as long as the executor is to be joinable,
// then pass it to DeleteCurrentProcessIdFile.
std::unique_ptr<os::TJoinEndpoint> SaveCurrentProcessId(const std::string& projectName) {
  return os::TJoinEndpoint::Open(BkgExecutorSocketPath(getpid()), BkgProcessIdFilePath(projectName));
}

// The pointer is null afterwards, so a second call does nothing.
void DeleteCurrentProcessIdFile(std::unique_ptr<os::TJoinEndpoint>& endpoint) {
  try {
    endpoint.reset();
  } catch (const std::exception& e) {
    core::LogException(e);
  }
}

std::int64_t SendBkgCopyDataText(os::TChannel& window, std::uint32_t code, const std::string& text,
                                 const os::TFrameHandler& incoming) {
  return window.Send(WM_COPYDATA, 0, 0, code, text, incoming);
}

std::string GetStringFromBkgCopyDataMessage(const os::TFrame& frame) { return frame.Payload; }

// Null is written as an empty string, and GetComponentFromBinaryForm turns an empty string back
// into null; the two must keep to the same convention.
std::string GetBinaryFormOfComponent(const dataschema::TPersistentComponent* component) {
  return component ? dataschema::WriteComponentToString(*component) : std::string();
}

std::unique_ptr<dataschema::TPersistentComponent> GetComponentFromBinaryForm(const std::string& bytes) {
  if (bytes.empty()) return nullptr;
  return dataschema::ReadComponentFromString(bytes);
}

std::unique_ptr<dataschema::TPersistentComponent> GetComponentFromBkgCopyDataMessage(const os::TFrame& frame) {
  return GetComponentFromBinaryForm(frame.Payload);
}

// A sent message is answered in place, which completes the sender's call. For a posted one nobody
// holds a call open, so the answer goes out as WM_BKG_REPLY with the value in WParam, where
// TBkgCustomerWindow::Handle picks it up.
void AnswerBkgMessage(os::TChannel& customer, const os::TFrame& message, std::int64_t answer) {
  if (message.Kind == os::TFrameKind::Sent)
    customer.Reply(message, answer);
  else
    customer.Send(WM_BKG_REPLY, answer, 0, 0, "");
}

void SayBkgExecutorReady(os::TChannel& customer) {
  os::TFrame ready;
  ready.Kind = os::TFrameKind::Ready;
  customer.WriteFrame(ready);
}

TBkgCustomerWindow::TBkgCustomerWindow(os::TChannel& executor, TLogLine log)
    : executor_(executor), log_(std::move(log)) {
  // A default is put in so that Handle can call log_ without testing it.
  if (!log_) log_ = [](const std::string& line) { core::LogPrintLn(line); };
}

// Each sent frame gets a reply, even one with an unknown message or code, because its sender is
// waiting. For copied data 1 means taken and 0 means an unknown code or a question declined; a
// question also gets 0 when no handler is set.
void TBkgCustomerWindow::Handle(os::TChannel& channel, const os::TFrame& frame) {
  if (frame.Kind != os::TFrameKind::Sent) return;  // posted to the customer window: dropped
  std::int64_t result = 0;
  if (frame.Message == WM_BKG_REPLY) {
    // This is what ends the wait in Call, which then reads answer_.
    answer_ = frame.WParam;
    waiting_ = false;
  } else if (frame.Message == WM_COPYDATA) {
    result = 1;
    if (frame.CopyDataCode == BKG_CD_RESULT) {
      resultBytes_ = frame.Payload;
    } else if (frame.CopyDataCode == BKG_CD_ERROR) {
      lastError_ = frame.Payload;
    } else if (frame.CopyDataCode == BKG_CD_QUESTION) {
      result = question_ && question_(frame.Payload) ? 1 : 0;
    } else if (frame.CopyDataCode == BKG_CD_LOGLINE) {
      // One line each: a line break in it could forge another entry of our log.
      std::string line = frame.Payload;
      line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }), line.end());
      log_(line);
    } else {
      result = 0;
    }
  }
  channel.Reply(frame, result);
}

// Only 1 counts as success. Any other answer, including 0, raises with the last error text
// received.
std::int64_t TBkgCustomerWindow::Checked(std::int64_t answer) const {
  if (answer != 1) throw EBkgExecutorException(lastError_);
  return answer;
}

// Only stores the text, so it may be called from another thread while Call is waiting; the waiting
// thread does the sending.
void TBkgCustomerWindow::QueueAnswer(const std::string& payload) {
  std::lock_guard<std::mutex> lock(queueMutex_);
  answers_.push_back(payload);
}

// A flag and not a count: several requests before the next pass lead to one abort message.
void TBkgCustomerWindow::QueueAbort() {
  std::lock_guard<std::mutex> lock(queueMutex_);
  abortQueued_ = true;
}

// The queue is emptied under the lock but sent after releasing it. Sending can run Handle and
// through it the question handler, and if that called QueueAnswer with the lock still held, the
// thread would block on itself. Answers go out before an abort queued in the same pass.
void TBkgCustomerWindow::SendQueued() {
  std::vector<std::string> answers;
  bool abort = false;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    answers.swap(answers_);
    std::swap(abort, abortQueued_);
  }
  const os::TFrameHandler incoming = [this](os::TChannel& channel, const os::TFrame& frame) { Handle(channel, frame); };
  // An answer the executor no longer waits for is answered 0 there; nothing to do here.
  for (const std::string& answer : answers) SendBkgCopyDataText(executor_, BKG_CD_ANSWER, answer, incoming);
  if (abort) executor_.Post(WM_BKG_ABORT, 0, 0);
}

std::int64_t TBkgCustomerWindow::CopyData(std::uint32_t code, const std::string& payload) {
  const os::TFrameHandler incoming = [this](os::TChannel& channel, const os::TFrame& frame) { Handle(channel, frame); };
  try {
    return Checked(SendBkgCopyDataText(executor_, code, payload, incoming));
  } catch (const os::EChannelClosed&) {
    throw EBkgAppIsClosedException(SBkgExecutorClosed);
  }
}

// Takes one of three routes. Messages of the sending kind return the executor's answer directly;
// posted ones that nobody awaits return 1 at once, which says nothing about their outcome; awaited
// ones are posted and then frames are served until WM_BKG_REPLY arrives.
std::int64_t TBkgCustomerWindow::Call(std::uint32_t message, std::int64_t wParam) {
  const os::TFrameHandler incoming = [this](os::TChannel& channel, const os::TFrame& frame) { Handle(channel, frame); };
  try {
    if (IsInSyncSendMessage(message)) return Checked(executor_.Send(message, wParam, 0, 0, "", incoming));
    if (!IsAwaited(message)) {
      executor_.Post(message, wParam, 0);
      return 1;
    }
    waiting_ = true;
    answer_ = 0;
    executor_.Post(message, wParam, 0);
    while (waiting_) {
      // Ends the wait with 1 although no answer has come, so here 1 does not mean that the
      // executor finished.
      if (terminate_) return 1;
      SendQueued();
      std::optional<os::TFrame> frame;
      try {
        frame = executor_.Receive(kWaitStepMs);
      } catch (const os::EChannelClosed&) {
        throw;
      } catch (const os::EChannelError& e) {
        core::LogException(e);  // that frame is dropped; the wait goes on
        continue;
      }
      if (frame) Handle(executor_, *frame);
    }
  } catch (const os::EChannelClosed&) {
    waiting_ = false;
    throw EBkgAppIsClosedException(SBkgExecutorClosed);
  }
  return Checked(answer_);
}

}  // namespace qel
