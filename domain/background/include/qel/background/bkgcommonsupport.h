// The executor protocol between a customer (a program that orders a background job) and the
// background executor, over the local channel (os/channel.h): the message numbers and copy-
// data codes, how each travels, starting or joining an executor, the process-id file and
// join socket, the payload routines and the failures.
//
//   bool joined = false;
//   std::unique_ptr<qel::TBkgExecutorLink> link = qel::RunBkgExecutorProcess("Nax_Bkg", false, joined);
//   qel::TBkgCustomerWindow customer(*link->Window);
//   customer.Call(qel::WM_BKG_SETCUSTOMER);
//   customer.CopyData(qel::BKG_CD_PARAMS, qel::GetBinaryFormOfComponent(params.get()));
//   ...
//   customer.Call(qel::WM_BKG_GETRESULT);   // customer.ResultBytes() holds the result stream
//
// A window is a channel end; IsWindow is "the peer has not hung up". A new executor gets its
// end as an inherited descriptor and says it is ready on it; a running one is joined through
// its named socket with the token of its process-id file, both in the private runtime folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "dataschema/component.h"
#include "os/channel.h"
#include "os/joinsocket.h"
#include "os/process.h"

namespace qel {

inline constexpr std::uint32_t WM_CLOSE = 16;
inline constexpr std::uint32_t WM_COPYDATA = 74;
inline constexpr std::uint32_t WM_USER = 1024;
inline constexpr std::uint32_t WM_BKG_SETCUSTOMER = WM_USER + 300;
inline constexpr std::uint32_t WM_BKG_EXECUTE = WM_USER + 301;
inline constexpr std::uint32_t WM_BKG_GETRESULT = WM_USER + 302;
inline constexpr std::uint32_t WM_BKG_ABORT = WM_USER + 303;
inline constexpr std::uint32_t WM_BKG_REPLY = WM_USER + 304;
inline constexpr std::uint32_t WM_BKG_DETACH = WM_USER + 305;

inline constexpr std::uint32_t BKG_CD_PARAMS = 1;
inline constexpr std::uint32_t BKG_CD_PROCESS = 2;
inline constexpr std::uint32_t BKG_CD_RESULT = 3;
inline constexpr std::uint32_t BKG_CD_ERROR = 4;
inline constexpr std::uint32_t BKG_CD_LOGLINE = 9;
// A question the executor puts to its customer's person (a JSON text, bkgquestion.h), and
// the customer's answer to it.
inline constexpr std::uint32_t BKG_CD_QUESTION = 10;
inline constexpr std::uint32_t BKG_CD_ANSWER = 11;

// The window name's prefix, followed by the executor's process id: the join socket's name.
extern const char* const kBkgExecutorWindowNamePrefix;  // "BkgExecutorWndProc_CHBUOV3PS_"
// The abort text raised inside the executor by WM_BKG_ABORT.
extern const char* const SBkgAbortedByCustomer;

class EBkgCustomerException : public core::EWException {
 public:
  using core::EWException::EWException;
  const char* ClassName() const override { return "EBkgCustomerException"; }
};

class EBkgAppIsClosedException : public EBkgCustomerException {
 public:
  using EBkgCustomerException::EBkgCustomerException;
  const char* ClassName() const override { return "EBkgAppIsClosedException"; }
};

class EBkgExecutorException : public core::EWException {
 public:
  // Clears exception flag 1 (the customer shows the executor's text, not a report of ours).
  explicit EBkgExecutorException(const std::string& message);
  const char* ClassName() const override { return "EBkgExecutorException"; }
};

// True for a sent message (74, 1328), false for a posted one (16, 1324-1327, 1329); raises
// EWException "Не удалось определить способ отправки сообщения Windows \"%d\"" otherwise.
bool IsInSyncSendMessage(std::uint32_t message);

// A started or joined executor: its window (our channel end) and, for one we started, the
// child process (reaped when the link is freed, or when it ends later).
struct TBkgExecutorLink {
  std::unique_ptr<os::TChannel> Window;
  os::TChildProcess Process;
};

// The grace between SIGTERM and SIGKILL when an executor is ended.
inline constexpr int kBkgTerminateGraceMs = 2000;

// Starts the executor exeName from this program's own folder, or joins a running one when
// canAttach (attached is then set). Raises EBkgCustomerException: "Файл \"%s\" не найден"
// (no such file), the start error naming the full path (cannot be run), "Ошибка при
// инициализации фонового исполнителя" (it ended or hung up before saying ready), "Приложение
// \"%s\" не является фоновым исполнителем" (not ready after 101 tries of 50 ms: it is ended,
// and the customer's log gets the exit code 233).
std::unique_ptr<TBkgExecutorLink> RunBkgExecutorProcess(const std::string& exeName, bool canAttach, bool& attached);

// The running executor named by the process-id file of exeName, joined; null when there is
// none, it has ended, or its socket stays silent.
std::unique_ptr<os::TChannel> CheckAlreadyRunningProcess(const std::string& exeName);

// The process-id file and join socket of this executor (removed when freed).
std::unique_ptr<os::TJoinEndpoint> SaveCurrentProcessId(const std::string& projectName);
// Frees the endpoint and clears the reference; never raises (a failure is logged).
void DeleteCurrentProcessIdFile(std::unique_ptr<os::TJoinEndpoint>& endpoint);
// Paths in the runtime folder: "<program name without extension>.pid", and the socket.
std::string BkgProcessIdFilePath(const std::string& exeOrProjectName);
std::string BkgExecutorSocketPath(long long pid);

// WM_COPYDATA with the code and the text's bytes; the answer (1 accepted, 2 failed, 0 unknown
// code). incoming handles what the peer sends meanwhile.
std::int64_t SendBkgCopyDataText(os::TChannel& window, std::uint32_t code, const std::string& text,
                                 const os::TFrameHandler& incoming = {});
std::string GetStringFromBkgCopyDataMessage(const os::TFrame& frame);

// The component's binary stream as a byte string; "" for null.
std::string GetBinaryFormOfComponent(const dataschema::TPersistentComponent* component);
// The component read from bytes (the caller's); null for "". A corrupt stream or an
// unregistered class raises the codec's EComponentReadError.
std::unique_ptr<dataschema::TPersistentComponent> GetComponentFromBinaryForm(const std::string& bytes);
std::unique_ptr<dataschema::TPersistentComponent> GetComponentFromBkgCopyDataMessage(const os::TFrame& frame);

// The executor's answer to a message it handled: a sent one by its reply, a posted one by
// WM_BKG_REPLY (sent to the customer) with the answer in wParam.
void AnswerBkgMessage(os::TChannel& customer, const os::TFrame& message, std::int64_t answer);
// A new executor's first frame.
void SayBkgExecutorReady(os::TChannel& customer);

// The customer's window: sends, posts and awaits messages by the protocol's rule, and keeps
// what the executor sends meanwhile (the result bytes, the last error text, log lines).
class TBkgCustomerWindow {
 public:
  using TLogLine = std::function<void(const std::string& line)>;
  // Takes a question (code 10) on the waiting thread; false refuses it (answer 0).
  using TQuestion = std::function<bool(const std::string& payload)>;
  // log: where code-9 lines go (CR and LF removed first); default: the process log.
  explicit TBkgCustomerWindow(os::TChannel& executor, TLogLine log = {});

  // A sent message goes and its answer is the result; a posted one that is not awaited
  // counts as 1; an awaited one is posted and waited for (every 50 ms: the terminate flag,
  // the executor's window, the executor's frames) until WM_BKG_REPLY. Every answer but 1
  // raises EBkgExecutorException with the last error text; a window that disappears while
  // awaited raises EBkgAppIsClosedException "Фоновый исполнитель был закрыт".
  std::int64_t Call(std::uint32_t message, std::int64_t wParam = 0);
  // WM_COPYDATA with code and payload, by the same rule.
  std::int64_t CopyData(std::uint32_t code, const std::string& payload);

  // Set from another thread: the current wait ends with the answer 1.
  void Terminate() { terminate_ = true; }
  bool Terminated() const { return terminate_; }
  // Without a handler a question is answered 0.
  void SetQuestionHandler(TQuestion handler) { question_ = std::move(handler); }
  // From any thread: the current or next wait sends the answer (code 11) or posts
  // WM_BKG_ABORT, so that only the waiting thread writes to the executor's window.
  void QueueAnswer(const std::string& payload);
  void QueueAbort();

  const std::string& ResultBytes() const { return resultBytes_; }
  const std::string& LastErrorText() const { return lastError_; }

 private:
  void Handle(os::TChannel& channel, const os::TFrame& frame);
  std::int64_t Checked(std::int64_t answer) const;
  void SendQueued();

  os::TChannel& executor_;
  TLogLine log_;
  std::atomic<bool> terminate_{false};
  TQuestion question_;
  std::mutex queueMutex_;
  std::vector<std::string> answers_;
  bool abortQueued_ = false;
  bool waiting_ = false;
  std::int64_t answer_ = 0;
  std::string resultBytes_;
  std::string lastError_;
};

}  // namespace qel
