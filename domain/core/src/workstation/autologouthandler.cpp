#include "qel/core/autologouthandler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/casefold.h"
#include "core/clock.h"
#include "core/exceptions.h"
#include "core/idle.h"
#include "core/log.h"
#include "ui/actions.h"
#include "ui/application.h"
#include "ui/authorization.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/displaycontrols.h"
#include "ui/forcelogout.h"
#include "ui/interaction.h"
#include "ui/longprocesses.h"
#include "ui/useractivity.h"

namespace qel {

const char* const evMayLockSession = "DBP4EX9RJ";
const char* const kFreshCurtainAttr = "K0DJZNZ4U";

const char* const SSessionLockWarning =
    "Внимание!!! Из-за неактивности пользователя текущий сеанс работы будет заблокирован.";
const char* const SSessionLockCountdown =
    "Внимание!!! Из-за неактивности пользователя текущий сеанс работы будет заблокирован. До закрытия осталось %d "
    "сек.";
const char* const SSessionEndedByInactivity =
    "Сеанс работы с программой был прекращён ввиду длительного бездействия пользователя.\r\nДля начала нового сеанса "
    "работы заново авторизуйтесь в программе.";
const char* const SConfirmAppClose = "Вы действительно хотите завершить работу с программой?";
const char* const SCurtainLoginDenied = "Вход в систему не выполнен: неверное имя пользователя или пароль.";

namespace {

constexpr std::uint32_t kIdlePeriodMs = 1000;
constexpr std::uint32_t kMaxMinutes = 180;
constexpr int kPutBackMargin = 32;

std::uint32_t MinutesToMs(int minutes, bool capped, std::uint32_t defaultMs) {
  if (minutes <= 0) return defaultMs;
  std::uint64_t m = static_cast<std::uint64_t>(minutes);
  if (capped) m = std::min<std::uint64_t>(m, kMaxMinutes);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(m * 60000, UINT32_MAX));
}

std::unique_ptr<core::tIdleClient> MakeIdleClient(std::function<void()> proc, bool enabled) {
  auto client = std::make_unique<core::tIdleClient>(std::move(proc), enabled);
  new core::thIdleClient_TimeOut(client.get(), kIdlePeriodMs);  // hangs on the client
  return client;
}

void LoadFrame(ui::TForm& form, const char* id) {
  if (!ui::LoadFrameResource(id, form.Root())) throw ui::EFormError(std::string("Нет ресурса формы ") + id);
}

std::string ReplaceCount(const std::string& format, std::uint32_t value) {
  std::string text = format;
  const std::size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(value));
  return text;
}

}  // namespace

bool MayLockSessionNow() {
  TMayLockSessionData data;
  core::SendEvent(nullptr, evMayLockSession, &data);
  return data.Allowed;
}

// ---- TCurtainForm

TCurtainForm::TCurtainForm() : ui::TForm("CurtainForm") {
  LoadFrame(*this, kCurtainFormId);
  close_ = ui::FindAction(Root(), "Close");
  login_ = ui::FindAction(Root(), "Login");
  core::Contract(close_ && login_, "В ресурсе завесы нет действий Action_Close и Action_Login");
  Caption = ui::Application().MainFormCaption;
  // Esc asks to close with Cancel; the question is OnCloseQuery's.
  closeHandler_ = core::TEventHandler([this](core::TComEvent& event) {
    event.Handled = true;
    CloseCurtain(ui::mrCancel);
  });
  core::InstallEventHandler(close_, ui::evActionExecute, closeHandler_);
}

void TCurtainForm::FitToMainMonitor() {
  ui::TForm* main = ui::Screen().MainForm();
  const ui::TRect where = main ? ui::FormBounds(*main) : ui::TRect{};
  ui::SetFormBounds(*this, ui::Screen().MonitorOf(where).WorkArea);
}

bool TCurtainForm::CloseCurtain(int modalResult) {
  if (OnCloseQuery && !OnCloseQuery(modalResult)) return false;
  closeResult_ = modalResult;
  return true;
}

int TCurtainForm::ShowCurtainModal(const std::function<void()>& onShown) {
  closeResult_ = ui::mrNone;
  FitToMainMonitor();
  ui::Screen().AddForm(this);
  if (onShown) onShown();
  struct OffScreen {
    TCurtainForm* form;
    ~OffScreen() { ui::Screen().RemoveForm(form); }
  } offScreen{this};
  while (!Closed()) {
    // The person works with the curtain while the port has it; the curtain closes only
    // by its own actions, so an answer of the port that closed nothing keeps it up.
    const int answer = ui::InteractionPort().ShowModal(*this);
    if (!Closed() && answer == ui::mrCancel) ui::ExecuteAction(*close_);
  }
  ModalResult = closeResult_;
  return closeResult_;
}

// ---- TLockWarningForm

TLockWarningForm::TLockWarningForm() : ui::TForm("LockWarningForm") {
  LoadFrame(*this, kLockWarningFormId);
  Caption = "Внимание!!!";
}

void TLockWarningForm::UpdateRemaining(std::uint32_t remainingMs) {
  const std::uint32_t remaining = std::min(remainingMs, kLockWarningMs);
  if (auto* bar = FindComponentAs<ui::TProgressBar>("ProgressBar"))
    bar->Position = static_cast<int>(std::lround((1.0 - static_cast<double>(remaining) / kLockWarningMs) * 100.0));
  if (auto* panel = FindComponentAs<ui::TCaptionedPanel>("MessagePanel"))
    panel->Caption = ReplaceCount(SSessionLockCountdown, remaining / 1000 + (remaining != 0 ? 1 : 0));
}

std::string TLockWarningForm::MessageText() {
  auto* panel = FindComponentAs<ui::TCaptionedPanel>("MessagePanel");
  return panel ? panel->Caption : std::string();
}

int TLockWarningForm::ProgressPosition() {
  auto* bar = FindComponentAs<ui::TProgressBar>("ProgressBar");
  return bar ? bar->Position : 0;
}

// ---- the handlers that follow a forced log-out

TCloseWindowsHandler::TCloseWindowsHandler() : curtain_(std::make_unique<TCurtainForm>()) {
  curtain_->set_Attr(kFreshCurtainAttr, true);
  curtain_->FitToMainMonitor();
  ui::Screen().AddForm(curtain_.get());  // on top of everything, shown at once
}

TCloseWindowsHandler::~TCloseWindowsHandler() = default;

TLoginHandler::TLoginHandler(ui::TDravoConnection& connection, std::string login, std::string password)
    : connection_(&connection), login_(std::move(login)), password_(std::move(password)) {}

TLoginHandler::~TLoginHandler() { std::fill(password_.begin(), password_.end(), '\0'); }

void TLoginHandler::FollowUp() {
  ui::TDravoConnection* connection = connection_.Get();
  if (!connection) return;  // the connection went first: nobody to log in
  ui::TCommonAuthorization* authorization = connection->GetAuthorization();
  core::Contract(authorization != nullptr, "У соединения нет объекта авторизации");
  authorization->LogIn(login_, password_);
}

TAppCloseHandler::TAppCloseHandler(ui::TDravoConnection& connection) : connection_(&connection) {}

void TAppCloseHandler::FollowUp() { ui::Application().ForceAppShutdown(connection_.Get()); }

// ---- TUnblockHandler

TUnblockHandler::TUnblockHandler(ui::TDravoConnection& connection, std::uint32_t lockLimitAfterProcessMs,
                                 std::uint32_t lockLimitMs)
    : curtain_(std::make_unique<TCurtainForm>()),
      connection_(&connection),
      lockLimit_(lockLimitMs),
      lockLimitAfterProcess_(lockLimitAfterProcessMs) {
  idle_ = MakeIdleClient([this] { DoIdle(); }, false);
  core::InstallEventHandler(curtain_->LoginAction(), ui::evActionExecute,
                            core::EventMethod(this, &TUnblockHandler::OnLogin));
  curtain_->OnCloseQuery = [](int modalResult) {
    if (modalResult != ui::mrCancel) return true;
    return ui::MessageDlg(ui::mtConfirmation, SConfirmAppClose, {ui::mrYes, ui::mrNo}, ui::mrYes) == ui::mrYes;
  };
}

TUnblockHandler::~TUnblockHandler() {
  if (mayLockHandler_.IsAssigned()) core::RemoveAppEventHandler(evMayLockSession, mayLockHandler_);
  if (ui::TForm* main = mainForm_.Get()) core::RemoveEventHandler(main, ui::evFormFocusSet, focusHandler_);
}

int TUnblockHandler::Run() {
  mayLockHandler_ = core::EventMethod(this, &TUnblockHandler::OnMayLock);
  core::InstallAppEventHandler(evMayLockSession, mayLockHandler_);
  if (ui::TForm* main = ui::Screen().MainForm()) {
    mainForm_ = main;
    focusHandler_ = core::EventMethod(this, &TUnblockHandler::OnMainFormFocus);
    core::InstallEventHandler(main, ui::evFormFocusSet, focusHandler_);
  }
  const int result = curtain_->ShowCurtainModal([this] { CurtainShown(); });
  idle_->SetEnabled(false);
  if (result == ui::mrCancel) {
    if (ui::TDravoConnection* connection = connection_.Get())
      ForceLogOut(std::make_unique<TAppCloseHandler>(*connection));
  }
  return result;
}

void TUnblockHandler::CurtainShown() {
  const ui::TRect cover = ui::FormBounds(*curtain_);
  ui::TForm* main = ui::Screen().MainForm();
  for (ui::TForm* form : ui::Screen().Forms()) {
    if (form == curtain_.get()) continue;
    const ui::TScreenFormState state = *ui::Screen().StateOf(form);
    if (state.DesktopAlert) {
      ui::Screen().RemoveForm(form);
      form->Close(ui::mrCancel);
      continue;
    }
    saved_.push_back({form, ui::FormBounds(*form)});
    if (state.HasParent || (form == main && state.Maximized)) continue;
    ui::SetFormBounds(*form, cover);
  }
  ui::Screen().AddForm(curtain_.get());  // the forms moved behind it
  ui::Screen().SetFocus(curtain_.get());
  const std::uint32_t now = core::TickCount32();
  lockTick_ = now;
  phase_ = 0;
  std::uint32_t ended = 0;
  if (ui::IsLongRunningProcessActive(ui::kSessionOperationKind1)) {
    phase_ = 1;
  } else if (ui::LongRunningProcessEndedAt(ui::kSessionOperationKind1, ended) &&
             ui::IsComeBackgroundTime(static_cast<std::uint32_t>(now - ended))) {
    phase_ = 2;
    processEndTick_ = now;
  }
  idle_->SetEnabled(true);
}

void TUnblockHandler::DoIdle() {
  const std::uint32_t now = core::TickCount32();
  switch (phase_) {
    case 0:
      if (static_cast<std::uint32_t>(std::llabs(static_cast<long long>(now) - static_cast<long long>(lockTick_))) >
          lockLimit_)
        ForceLogOut(nullptr);
      break;
    case 1:
      if (!ui::IsLongRunningProcessActive(ui::kSessionOperationKind1)) {
        phase_ = 2;
        processEndTick_ = now;
      }
      break;
    default:
      if (static_cast<std::uint32_t>(now - processEndTick_) > lockLimitAfterProcess_) ForceLogOut(nullptr);
      break;
  }
}

void TUnblockHandler::ForceLogOut(std::unique_ptr<TCloseWindowsHandler> followUp) {
  idle_->SetEnabled(false);
  curtain_->ForceClose(ui::mrAbort);
  ui::TDravoConnection* connection = connection_.Get();
  if (!connection) return;
  if (!followUp) {
    ui::AppForceLogOut(*connection, SSessionEndedByInactivity);
    return;
  }
  TCloseWindowsHandler* handler = followUp.get();
  ui::AppForceLogOut(*connection, SSessionEndedByInactivity, [&followUp, handler] {
    handler->FreeCurtain();
    // No window messages wait headless: the pending ones are the idle pump's.
    std::unique_ptr<TCloseWindowsHandler> owned = std::move(followUp);
    owned->FollowUp();
  });
}

void TUnblockHandler::OnLogin(core::TComEvent& event) {
  event.Handled = true;
  ui::TDravoConnection* connection = connection_.Get();
  if (!connection) return;
  ui::TCommonAuthorization* authorization = connection->GetAuthorization();
  core::Contract(authorization != nullptr, "У соединения нет объекта авторизации");
  std::string login, password;
  if (!authorization->AskUserPassword(login, password)) return;
  struct Wipe {
    std::string& text;
    ~Wipe() { std::fill(text.begin(), text.end(), '\0'); }
  } wipe{password};
  const std::string current = authorization->UserCode();
  if (!core::SameText(login, current)) {
    ForceLogOut(std::make_unique<TLoginHandler>(*connection, login, password));
    return;
  }
  // The password is checked by the connection's own login, so its delay and lock-out hold.
  try {
    authorization->LogIn(login, password);
  } catch (const ui::EAbort&) {
    throw;
  } catch (const core::EWException&) {
    ui::MessageDlg(ui::mtError, SCurtainLoginDenied, {ui::mrOk});
    return;
  }
  PutFormsBack();
  curtain_->CloseCurtain(ui::mrOk);
}

void TUnblockHandler::PutFormsBack() {
  for (const SavedForm& saved : saved_) {
    ui::TForm* form = saved.Form.Get();
    if (!form) continue;
    const ui::TRect inner{saved.Bounds.Left + kPutBackMargin, saved.Bounds.Top + kPutBackMargin,
                          saved.Bounds.Right - kPutBackMargin, saved.Bounds.Bottom - kPutBackMargin};
    if (ui::Screen().MeetsWorkArea(inner))
      ui::SetFormBounds(*form, saved.Bounds);
    else
      ui::SetFormBounds(*form, {0, 0, saved.Bounds.Width(), saved.Bounds.Height()});
  }
}

void TUnblockHandler::OnMayLock(core::TComEvent& event) {
  if (curtain_->Closed()) return;
  event.DataAs<TMayLockSessionData>()->Allowed = false;
  event.Handled = true;
}

void TUnblockHandler::OnMainFormFocus(core::TComEvent& event) {
  if (curtain_->Closed()) return;
  event.DataAs<ui::TFormFocusData>()->Target = curtain_.get();
}

// ---- TAppAutoLogoutHandler

struct TAppAutoLogoutHandler::TBusy {
  TAppAutoLogoutHandler* self;
  explicit TBusy(TAppAutoLogoutHandler* h) : self(h) { ++self->busy_; }
  ~TBusy() {
    if (--self->busy_ == 0 && self->freePending_) delete self;
  }
};

TAppAutoLogoutHandler::TAppAutoLogoutHandler(ui::TDBSession& session, int inactivityMinutes, int lockMinutes,
                                             int lockAfterProcessMinutes)
    : connection_(&session.Connection()),
      lastTick_(core::TickCount32()),
      inactivityPeriod_(MinutesToMs(inactivityMinutes, true, 900000)),
      lockLimit_(MinutesToMs(lockMinutes, true, 10800000)),
      lockLimitAfterProcess_(MinutesToMs(lockAfterProcessMinutes, false, 86400000)) {
  idle_ = MakeIdleClient([this] { DoIdle(); }, true);
  warningShow_ = std::make_unique<core::tIdleClient>([this] { ShowWarning(); }, false);
  sessionHandler_ = core::EventMethod(this, &TAppAutoLogoutHandler::OnSessionDestroying);
  connectionHandler_ = core::EventMethod(this, &TAppAutoLogoutHandler::OnSessionDestroying);
  logoutHandler_ = core::EventMethod(this, &TAppAutoLogoutHandler::OnLogOut);
  warningHandler_ = core::EventMethod(this, &TAppAutoLogoutHandler::hnd_CloseWaitProgressForm);
  AttachSession(&session);
  core::InstallEventHandler(&session.Connection(), core::evObjectDestroying, connectionHandler_);
  core::InstallAppEventHandler(ui::evAfterLogOut, logoutHandler_);
}

TAppAutoLogoutHandler::~TAppAutoLogoutHandler() {
  core::RemoveAppEventHandler(ui::evAfterLogOut, logoutHandler_);
  if (ui::TDBSession* session = session_.Get())
    core::RemoveEventHandler(session, core::evObjectDestroying, sessionHandler_);
  if (ui::TDravoConnection* connection = connection_.Get())
    core::RemoveEventHandler(connection, core::evObjectDestroying, connectionHandler_);
  if (warning_) {
    core::RemoveEventHandler(warning_, core::evObjectDestroying, warningHandler_);
    delete warning_;
  }
}

void TAppAutoLogoutHandler::AttachSession(ui::TDBSession* session) {
  if (ui::TDBSession* old = session_.Get()) core::RemoveEventHandler(old, core::evObjectDestroying, sessionHandler_);
  session_ = session;
  if (session) core::InstallEventHandler(session, core::evObjectDestroying, sessionHandler_);
}

void TAppAutoLogoutHandler::Release() {
  if (busy_ > 0)
    freePending_ = true;
  else
    delete this;
}

void TAppAutoLogoutHandler::OnSessionDestroying(core::TComEvent& event) {
  // The curtain's password check logs in again, which replaces the session: the lock
  // goes on and the handler takes the new session when the lock ends.
  if (locked_ && event.EventObject != connection_.Get()) return;
  Release();
}

void TAppAutoLogoutHandler::OnLogOut(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TAuthorizationEventData>();
  if (data && data->Connection != connection_.Get()) return;
  Release();
}

void TAppAutoLogoutHandler::hnd_CloseWaitProgressForm(core::TComEvent&) {
  warning_ = nullptr;
  state_ = 0;
}

bool TAppAutoLogoutHandler::UserInactive() {
  const std::uint32_t now = core::TickCount32();
  return static_cast<std::uint32_t>(now - lastTick_) < inactivityPeriod_ && ui::IsComeBackgroundTime(inactivityPeriod_);
}

bool TAppAutoLogoutHandler::NoKindZeroProcess(std::uint32_t now) {
  if (ui::IsLongRunningProcessActive(ui::kSessionOperationKind0)) return false;
  std::uint32_t ended = 0;
  return !ui::LongRunningProcessEndedAt(ui::kSessionOperationKind0, ended) ||
         static_cast<std::uint32_t>(now - ended) >= inactivityPeriod_;
}

void TAppAutoLogoutHandler::DoIdle() {
  TBusy busy(this);
  const std::uint32_t now = core::TickCount32();
  switch (state_) {
    case 0:
      if (UserInactive() && NoKindZeroProcess(now)) {
        warningStart_ = now;
        state_ = 1;
        if (!warning_) {
          warning_ = new TLockWarningForm();
          core::InstallEventHandler(warning_, core::evObjectDestroying, warningHandler_);
        }
        warning_->UpdateRemaining(kLockWarningMs);
        // Shown modally by an idle client of its own, so that this one goes on running
        // (and counting down) while the warning is up.
        warningShow_->SetEnabled(true);
      }
      break;
    case 1: {
      if (!UserInactive()) {
        state_ = 0;
        CloseWarning();
        break;
      }
      const std::uint32_t elapsed = now - warningStart_;
      if (elapsed < kLockWarningMs) {
        if (warning_) warning_->UpdateRemaining(kLockWarningMs - elapsed);
      } else if (elapsed < kLockWarningMs + 1000) {
        if (warning_) warning_->UpdateRemaining(0);
      } else {
        core::LogPrintLn(SSessionLockWarning);
        idle_->SetEnabled(false);
        state_ = 2;
        CloseWarning();
        LockSession();
      }
      break;
    }
    default: break;
  }
  lastTick_ = now;
}

void TAppAutoLogoutHandler::ShowWarning() {
  TBusy busy(this);
  warningShow_->SetEnabled(false);
  if (state_ != 1 || !warning_) return;
  warning_->ShowModal();
  // The person closed the warning ("Отмена"): that is an action of theirs.
  if (state_ == 1) {
    ui::NoteUserInput();
    state_ = 0;
  }
}

void TAppAutoLogoutHandler::CloseWarning() {
  warningShow_->SetEnabled(false);
  if (warning_) warning_->Close(ui::mrCancel);
}

void TAppAutoLogoutHandler::LockSession() {
  TBusy busy(this);
  ui::TDravoConnection* connection = connection_.Get();
  if (!connection || locked_) return;
  struct Unlock {
    TAppAutoLogoutHandler* self;
    ~Unlock() { self->locked_ = false; }
  } unlock{this};
  locked_ = true;
  // Nothing is counted while the curtain is up, also when the person locked by command.
  idle_->SetEnabled(false);
  int result = ui::mrNone;
  {
    TUnblockHandler unblock(*connection, lockLimitAfterProcess_, lockLimit_);
    result = unblock.Run();
  }
  if (result == ui::mrOk) {
    AttachSession(connection->DBSession());
    state_ = 0;
    lastTick_ = core::TickCount32();
    ui::NoteUserInput();
    idle_->SetEnabled(true);
  }
  if (!connection_.Get() || !connection->Connected()) freePending_ = true;
}

}  // namespace qel
