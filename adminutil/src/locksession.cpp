/*
 * Adds a session-lock command to the main menu and ties an automatic-logout handler to the main
 * connection's session. InstallLockSession hooks two events: showing the main form adds the menu,
 * and opening a database session creates the handler. The menu and IsSessionLocked reach that
 * handler through tHandlerRef, so they depend on its still being alive.
 */
#include "adminutil/locksession.h"

#include "core/events.h"
#include "core/exceptions.h"
#include "core/saferef.h"
#include "core/formatsettings.h"
#include "core/strutils.h"
#include "ui/connection.h"
#include "ui/screen.h"
#include "ui/settings.h"
#include "ui/stdmainform.h"
#include "qel/core/autologouthandler.h"

namespace adminutil {

const char* const kLockSessionMenuClassId = "{F9BFFE7F-A202-4DF2-8766-857C64A5D400}";
const char* const kLockSessionAction = "LockSession";

namespace {

// One reference per thread, made by the installer and freed by its removal.
thread_local std::unique_ptr<core::TSafeRef<qel::TAppAutoLogoutHandler>> tHandlerRef;
int gInstalled = 0;

// A missing setting and text that is not an integer both give 0; surrounding blanks are trimmed,
// so " 30 " gives 30.
int IntegerSetting(ui::TDravoConnection& connection, const char* key) {
  std::string text;
  if (!ui::TryReadSettingText(connection, key, text)) return 0;
  long long value = 0;
  return core::TryStrToInt64(core::Trim(text), value) ? static_cast<int>(value) : 0;
}

void AddLockSessionMenu(core::TComEvent& event) {
  auto* form = dynamic_cast<ui::TStdMainForm*>(ui::Screen().MainForm());
  if (!form) return;
  core::PassEvent(event);
  form->SetupMenu(std::make_unique<TLockSessionMenu>(), "Item_File_Exit");
}

void CreateAutoLogoutHandler(core::TComEvent& event) {
  auto* session = event.DataAs<ui::TDBSession>();
  // Sessions of connections other than the main one get no handler.
  if (!session || &session->Connection() != ui::GetDataBaseConnection()) return;
  core::PassEvent(event);
  // The reference is per thread, so it is empty when a session opens on a thread other than the
  // installer's.
  if (!tHandlerRef) return;
  ui::TDravoConnection& connection = session->Connection();
  const int inactivity = IntegerSetting(connection, "nax.max_time_user_inactivity");
  const int lock = IntegerSetting(connection, "nax.max_time_session_lock");
  const int afterProcess = IntegerSetting(connection, "nax.max_time_session_lock_after_long_running_process");
  // The handler frees itself with its session; the reference then reads empty.
  tHandlerRef->Assign(new qel::TAppAutoLogoutHandler(*session, inactivity, lock, afterProcess));
}

const core::TEventHandler& MenuHandler() {
  static const core::TEventHandler handler(AddLockSessionMenu);
  return handler;
}
const core::TEventHandler& SessionHandler() {
  static const core::TEventHandler handler(CreateAutoLogoutHandler);
  return handler;
}

}  // namespace

TLockSessionMenu::TLockSessionMenu() { AddAction(kLockSessionAction, "Блокировка сеанса"); }

std::string TLockSessionMenu::GetKnownActions() const { return std::string("\r") + kLockSessionAction + "\r"; }

bool TLockSessionMenu::DoActionUpdate(const std::string& name) {
  return name == kLockSessionAction && CurrentAutoLogoutHandler() != nullptr;
}

bool TLockSessionMenu::DoActionExecute(const std::string& name) {
  if (name != kLockSessionAction) return false;
  qel::TAppAutoLogoutHandler* handler = CurrentAutoLogoutHandler();
  // DoActionUpdate answers false without a handler, so a null here means the action was run
  // regardless of that answer.
  core::Contract(handler != nullptr, "Блокировка сеанса без обработчика автоматического выхода");
  handler->LockSession();
  return true;
}

void InstallLockSession(bool install) {
  if (install) {
    if (gInstalled) return;
    // Matches the two event handlers installed below; being non-zero, it also makes a repeated
    // install do nothing.
    gInstalled = 2;
    tHandlerRef = std::make_unique<core::TSafeRef<qel::TAppAutoLogoutHandler>>();
    core::InstallAppEventHandler(ui::evMainFormShown, MenuHandler());
    core::InstallAppEventHandler(ui::evDBSessionOpened, SessionHandler());
    return;
  }
  if (!gInstalled) return;
  gInstalled = 0;
  // From here CurrentAutoLogoutHandler returns null on this thread, which makes the menu action
  // unavailable.
  tHandlerRef.reset();
  core::RemoveAppEventHandler(ui::evMainFormShown, MenuHandler());
  core::RemoveAppEventHandler(ui::evDBSessionOpened, SessionHandler());
}

int LockSessionInstallCount() { return gInstalled; }

qel::TAppAutoLogoutHandler* CurrentAutoLogoutHandler() { return tHandlerRef ? tHandlerRef->Get() : nullptr; }

// No handler counts as not locked, so card opening works without the lock feature installed.
bool IsSessionLocked() {
  qel::TAppAutoLogoutHandler* handler = CurrentAutoLogoutHandler();
  return handler && handler->IsSessionLocked();
}

}  // namespace adminutil
