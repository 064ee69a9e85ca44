// The job executor of the background program: its window is the channel end it got from
// its customer, and ExecutorWndProc answers the protocol's messages on it.
//
//   bkgexec::TBkgAppMainForm form;
//   bkgexec::TABkgProcExecutor executor(os::TakeInheritedChannel(), form);
//   executor.Run();   // until WM_CLOSE, the watchdog or the customer hanging up
//
// Everything runs on one thread: the job runs inside the handling of WM_BKG_EXECUTE, and
// each progress call of the job serves the frames that arrived meanwhile (GETRESULT,
// ABORT, DETACH, CLOSE). WM_BKG_ABORT sets a flag that the next progress call turns into
// EAbortByCustomApp, which ends the job and is answered 2 with its text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/exceptions.h"
#include "core/idle.h"
#include "os/channel.h"
#include "os/joinsocket.h"
#include "qel/background/bkgcomponents.h"
#include "qel/background/bkgquestion.h"

namespace ui {
class TDravoConnection;
class TProgressWindow;
}  // namespace ui

namespace bkgexec {

class TBkgAppMainForm;

// The text a customer's abort ends the running job with.
class EAbortByCustomApp : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EAbortByCustomApp"; }
};

// "Выполнение отменено пользователем.\r\n": the job cancelled through the progress window.
extern const char* const SBkgCancelledByUser;
// "Фоновый исполнитель не поддерживает задание \"%s\"": no handler took the process class.
extern const char* const SBkgProcessNotSupported;

class TABkgProcExecutor : public qel::TABkgCommonProcExecutor {
 public:
  TABkgProcExecutor(std::unique_ptr<os::TChannel> window, TBkgAppMainForm& mainForm);
  ~TABkgProcExecutor() override;

  // Serves frames until the program ends (WM_CLOSE, the watchdog, the customer gone).
  void Run();
  // Serves what has arrived, waiting up to waitMs for a first frame, then runs the idle
  // clients (the watchdog). Raises EAbortByCustomApp inside a job after WM_BKG_ABORT.
  void ProcessMessages(int waitMs);
  void ExecutorWndProc(const os::TFrame& frame);

  void set_BkgResult(std::unique_ptr<qel::TABkgResult> result) override;
  bool IsCustomerAlive() override;
  virtual void RunBkgProcess();
  virtual void TakeParams(const os::TFrame& frame);
  virtual void TakeProcess(const os::TFrame& frame);
  virtual void SendResult();
  // The watchdog step (at most once per 1000 ms of idle time).
  void CheckCustomer();
  // Puts the question to the attached customer (code 10) and waits for its answer (code
  // 11), serving ABORT, DETACH and CLOSE meanwhile. Without a customer, or when it
  // detaches, closes or goes before it answers, the policy answers and the log says so.
  int AskCustomer(const qel::TBkgQuestion& question);

  bool Ending() const { return ending_; }
  bool JobRunning() const { return jobRunning_; }
  qel::TBkgParams* Params() const { return params_.get(); }
  qel::TABkgProcess* Process() const { return process_.get(); }
  ui::TProgressWindow& Progress();
  TBkgAppMainForm& MainForm() const { return mainForm_; }

 private:
  void Answer(const os::TFrame& frame, std::int64_t answer);
  void Execute(const os::TFrame& frame);
  void SendError(const std::string& text);
  void SetStatus(const std::string& text);
  void CloseProcessIdFile();
  // A customer joining through the process-id file's socket, while none is attached.
  void AcceptJoiningCustomer(int waitMs);
  int PolicyAnswer(const qel::TBkgQuestion& question, const char* why);

  std::unique_ptr<os::TChannel> window_;
  TBkgAppMainForm& mainForm_;
  bool customerReceived_ = false;
  bool attached_ = false;
  bool ending_ = false;
  bool hungUp_ = false;
  bool jobRunning_ = false;
  bool executed_ = false;
  bool abortRequested_ = false;
  std::optional<os::TFrame> pendingResultRequest_;
  std::unique_ptr<qel::TBkgParams> params_;
  std::unique_ptr<qel::TABkgProcess> process_;
  std::unique_ptr<ui::TDravoConnection> connection_;
  std::unique_ptr<ui::TProgressWindow> progress_;
  std::unique_ptr<os::TJoinEndpoint> pidFile_;
  std::unique_ptr<core::tIdleClient> watchdog_;
};

}  // namespace bkgexec
