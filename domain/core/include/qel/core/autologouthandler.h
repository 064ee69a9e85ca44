// The session auto-lock. A person who leaves the interactive program untouched for the
// inactivity period gets a 30-second warning, then a full-screen curtain covers the
// program; only the same person's password reopens it (the connection's own login runs,
// so its delay and lock-out hold, and the password goes nowhere else). Another person's
// login on the curtain logs the session out and logs that person in; Esc ends the program
// after a question. A locked session nobody reopens is logged out after the lock limit,
// or, when a long-running process of kind 1 ran, once it has ended and the limit after a
// process has passed.
//
//   auto* handler = new qel::TAppAutoLogoutHandler(session, inactivityMin, lockMin, lockAfterProcessMin);
//   ...                                  // idle pumps drive it; it frees itself with the session
//   handler->LockSession();              // the person's own command
//
// No threads: everything runs from idle clients of the core pump, each at most once a
// second. Ticks are core::TickCount32, compared as unsigned differences.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/events.h"
#include "core/saferef.h"
#include "core/wbase.h"
#include "ui/form.h"
#include "ui/screen.h"

namespace core {
class tIdleClient;
}
namespace ui {
class TActionComponent;
class TDBSession;
class TDravoConnection;
}  // namespace ui

namespace qel {

inline constexpr const char* kCurtainFormId = "{153B0A4B-7D3B-4926-8CB9-49D1D8BEBA6F}";
inline constexpr const char* kLockWarningFormId = "{3AE596E4-7444-4CE6-837A-597D4FD1F1D6}";

// Application event: may the session be locked now? Payload TMayLockSessionData*; a
// handler that says no clears Allowed and marks the event handled.
extern const char* const evMayLockSession;  // "DBP4EX9RJ"
// Marks the fresh curtain that covers the program while a forced log-out runs.
extern const char* const kFreshCurtainAttr;  // "K0DJZNZ4U"

extern const char* const SSessionLockWarning;        // logged when the countdown ends
extern const char* const SSessionLockCountdown;      // the warning with the seconds left (%d)
extern const char* const SSessionEndedByInactivity;  // the forced log-out's text
extern const char* const SConfirmAppClose;           // Esc on the curtain
extern const char* const SCurtainLoginDenied;        // a wrong password on the curtain

inline constexpr std::uint32_t kLockWarningMs = 30000;

struct TMayLockSessionData {
  bool Allowed = true;
};
// Asks "DBP4EX9RJ"; true unless a handler says no.
bool MayLockSessionNow();

// The curtain: a borderless form over the work area of the monitor that shows the main
// form, with the actions Action_Close (Esc) and Action_Login (Ctrl+I).
class TCurtainForm : public ui::TForm {
 public:
  TCurtainForm();
  const char* ClassName() const override { return "TCurtainForm"; }

  ui::TActionComponent* CloseAction() const { return close_; }
  ui::TActionComponent* LoginAction() const { return login_; }
  // Takes the work area of the main form's monitor (on show and on a display change).
  void FitToMainMonitor();
  void DisplayChanged() { FitToMainMonitor(); }

  // Shows the curtain modally until it closes itself (Close): each answer of the
  // interaction port but Cancel leaves it up (only the curtain's own actions close it);
  // Cancel is Esc. onShown runs once it is on the screen. Answers the result it closed with.
  int ShowCurtainModal(const std::function<void()>& onShown = {});
  // Asked before the curtain closes with a result; false keeps it up.
  std::function<bool(int modalResult)> OnCloseQuery;
  // Closes with the result (asks OnCloseQuery first); answers whether it closed.
  bool CloseCurtain(int modalResult);
  // Closes whatever OnCloseQuery says (a forced log-out).
  void ForceClose(int modalResult) { closeResult_ = modalResult; }
  bool Closed() const { return closeResult_ != 0; }

 private:
  ui::TActionComponent* close_ = nullptr;
  ui::TActionComponent* login_ = nullptr;
  int closeResult_ = 0;
  core::TEventHandler closeHandler_, loginHandler_;
};

// The warning form: MessagePanel with the countdown, ProgressBar and the button "Отмена".
class TLockWarningForm : public ui::TForm {
 public:
  TLockWarningForm();
  const char* ClassName() const override { return "TLockWarningForm"; }
  // Shows remainingMs milliseconds left.
  void UpdateRemaining(std::uint32_t remainingMs);
  std::string MessageText();
  int ProgressPosition();
};

// Base of the handlers that close the program's windows and then do one more thing: it
// puts a fresh curtain (marked "K0DJZNZ4U") on top of everything while the log-out runs.
class TCloseWindowsHandler : public core::TWBaseClass {
 public:
  TCloseWindowsHandler();
  ~TCloseWindowsHandler() override;
  const char* ClassName() const override { return "TCloseWindowsHandler"; }
  TCurtainForm* Curtain() const { return curtain_.get(); }
  void FreeCurtain() { curtain_.reset(); }
  virtual void FollowUp() = 0;

 private:
  std::unique_ptr<TCurtainForm> curtain_;
};

// Logs another person in once the session has been logged out.
class TLoginHandler : public TCloseWindowsHandler {
 public:
  TLoginHandler(ui::TDravoConnection& connection, std::string login, std::string password);
  ~TLoginHandler() override;
  const char* ClassName() const override { return "TLoginHandler"; }
  void FollowUp() override;

 private:
  core::TSafeRef<ui::TDravoConnection> connection_;
  std::string login_;
  std::string password_;
};

// Shuts the program down once the session has been logged out.
class TAppCloseHandler : public TCloseWindowsHandler {
 public:
  explicit TAppCloseHandler(ui::TDravoConnection& connection);
  const char* ClassName() const override { return "TAppCloseHandler"; }
  void FollowUp() override;

 private:
  core::TSafeRef<ui::TDravoConnection> connection_;
};

// One lock: shows the curtain, counts the lock limits and handles the curtain's actions.
class TUnblockHandler : public core::TWBaseClass {
 public:
  TUnblockHandler(ui::TDravoConnection& connection, std::uint32_t lockLimitAfterProcessMs, std::uint32_t lockLimitMs);
  ~TUnblockHandler() override;
  const char* ClassName() const override { return "TUnblockHandler"; }

  // Shows the curtain modally; answers its result (mrOk: the person's password).
  int Run();
  TCurtainForm& Curtain() { return *curtain_; }
  int Phase() const { return phase_; }
  void DoIdle();

 private:
  struct SavedForm {
    core::TSafeRef<ui::TForm> Form;
    ui::TRect Bounds;
  };
  void CurtainShown();
  void OnLogin(core::TComEvent& event);
  void OnClose(core::TComEvent& event);
  void OnMayLock(core::TComEvent& event);
  void OnMainFormFocus(core::TComEvent& event);
  void PutFormsBack();
  void ForceLogOut(std::unique_ptr<TCloseWindowsHandler> followUp);

  std::unique_ptr<TCurtainForm> curtain_;
  core::TSafeRef<ui::TDravoConnection> connection_;
  std::unique_ptr<core::tIdleClient> idle_;
  std::uint32_t lockTick_ = 0;
  std::uint32_t lockLimit_;
  std::uint32_t lockLimitAfterProcess_;
  int phase_ = 0;
  std::uint32_t processEndTick_ = 0;
  std::vector<SavedForm> saved_;
  core::TSafeRef<ui::TForm> mainForm_;
  core::TEventHandler mayLockHandler_, focusHandler_;
};

class TAppAutoLogoutHandler : public core::TWBaseClass {
 public:
  // Minutes of inactivity and of lock (each cut to 180; 0 or less: 15 minutes and 3
  // hours) and of lock after a long-running process (not cut; 0 or less: 24 hours). The
  // handler frees itself with the session (or its connection) or when that connection
  // logs out ("6UTI54NQY").
  TAppAutoLogoutHandler(ui::TDBSession& session, int inactivityMinutes, int lockMinutes, int lockAfterProcessMinutes);
  ~TAppAutoLogoutHandler() override;
  const char* ClassName() const override { return "TAppAutoLogoutHandler"; }

  bool UserInactive();
  void DoIdle();
  void LockSession();
  bool IsSessionLocked() const { return locked_; }

  int State() const { return state_; }
  std::uint32_t InactivityPeriod() const { return inactivityPeriod_; }
  std::uint32_t LockLimit() const { return lockLimit_; }
  std::uint32_t LockLimitAfterProcess() const { return lockLimitAfterProcess_; }
  TLockWarningForm* WarningForm() const { return warning_; }
  core::tIdleClient* IdleClient() const { return idle_.get(); }

 private:
  void hnd_CloseWaitProgressForm(core::TComEvent& event);
  void OnSessionDestroying(core::TComEvent& event);
  void OnLogOut(core::TComEvent& event);
  void AttachSession(ui::TDBSession* session);
  void ShowWarning();
  void CloseWarning();
  void Release();
  bool NoKindZeroProcess(std::uint32_t now);
  // Work that may end in the handler being freed holds a guard; the last guard frees it.
  struct TBusy;

  core::TSafeRef<ui::TDravoConnection> connection_;
  core::TSafeRef<ui::TDBSession> session_;
  std::unique_ptr<core::tIdleClient> idle_;
  std::unique_ptr<core::tIdleClient> warningShow_;
  std::uint32_t lastTick_;
  int state_ = 0;
  std::uint32_t warningStart_ = 0;
  TLockWarningForm* warning_ = nullptr;  // owned
  std::uint32_t inactivityPeriod_;
  std::uint32_t lockLimit_;
  std::uint32_t lockLimitAfterProcess_;
  bool locked_ = false;
  int busy_ = 0;
  bool freePending_ = false;
  core::TEventHandler sessionHandler_, connectionHandler_, logoutHandler_, warningHandler_;
};

}  // namespace qel
