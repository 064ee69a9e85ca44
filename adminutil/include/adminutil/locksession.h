// The session lock of the administrator utility: once the main window is shown
// ("KQ57V87TC") a TLockSessionMenu with the action "Блокировка сеанса" is set up at the menu
// bar's "Item_File_Exit"; each session the main connection opens ("38S3JGXR2") gets an
// auto-logout handler, which this thread's reference holds until the handler goes with
// its session. The action is enabled exactly while such a handler exists.
//
//   adminutil::InstallLockSession(true);    // handlers and the thread's reference
//   adminutil::CurrentAutoLogoutHandler();  // null before the first sign-in
#pragma once

#include <memory>
#include <string>

#include "ui/menumodule.h"

namespace qel {
class TAppAutoLogoutHandler;
}

namespace adminutil {

extern const char* const kLockSessionMenuClassId;  // "{F9BFFE7F-A202-4DF2-8766-857C64A5D400}"
extern const char* const kLockSessionAction;       // "LockSession"

class TLockSessionMenu : public ui::TMenuDataModule {
 public:
  TLockSessionMenu();
  const char* ClassName() const override { return "TLockSessionMenu"; }
  std::string GetClassId() const override { return kLockSessionMenuClassId; }
  std::string GetKnownActions() const override;

 protected:
  bool DoActionUpdate(const std::string& name) override;
  bool DoActionExecute(const std::string& name) override;
};

void InstallLockSession(bool install);
// 2 while installed (its two handlers), 0 otherwise.
int LockSessionInstallCount();
// This thread's current auto-logout handler (null: none, or not installed).
qel::TAppAutoLogoutHandler* CurrentAutoLogoutHandler();
// Whether the current handler holds the session locked.
bool IsSessionLocked();

}  // namespace adminutil
