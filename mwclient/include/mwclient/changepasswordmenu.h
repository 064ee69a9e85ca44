// TChangePasswordMenu: the main window's menu module with the action "Сменить пароль"
// (Ctrl+J). It remembers the connection of the last log-in ("DYAKC87Y2") and forgets it
// at the log-out of that connection ("6UTI54NQY"); the action is enabled only while a
// remembered connection exists and is connected, and runs the framework's password
// change dialog (ui::ChangeUserPassword) on it. The middleware connection hands the two
// passwords to the engine's password procedure as bound parameters.
#pragma once

#include <string>

#include "core/events.h"
#include "core/saferef.h"
#include "ui/connection.h"
#include "ui/menumodule.h"

namespace mwclient {

extern const char* const kChangePasswordMenuClassId;  // "{65D80CBA-DC3B-4697-8077-9FF4000A5AB7}"
extern const char* const kChangePasswordAction;       // "ChangePassword"

class TChangePasswordMenu : public ui::TMenuDataModule {
 public:
  TChangePasswordMenu();
  ~TChangePasswordMenu() override;
  const char* ClassName() const override { return "TChangePasswordMenu"; }

  std::string GetClassId() const override;
  std::string GetKnownActions() const override;
  // The remembered connection (nullptr: nobody logged in, or the connection is gone).
  ui::TDravoConnection* Connection() const { return connection_.Get(); }

 protected:
  bool DoActionUpdate(const std::string& name) override;
  bool DoActionExecute(const std::string& name) override;

 private:
  void hnd_AfterLogIn(core::TComEvent& event);
  void hnd_AfterLogOut(core::TComEvent& event);
  core::TSafeRef<ui::TDravoConnection> connection_;
};

}  // namespace mwclient
