/*
 * Offers a menu action that changes the password of the logged-in user. Application-wide log-in
 * and log-out events keep connection_ current, DoActionUpdate makes the action available only
 * while that connection is present and connected, and DoActionExecute hands it to
 * ui::ChangeUserPassword. Actions with other names go to the base menu module.
 */
#include "mwclient/changepasswordmenu.h"

#include "ui/authorization.h"
#include "ui/passwordchange.h"

namespace mwclient {

const char* const kChangePasswordMenuClassId = "{65D80CBA-DC3B-4697-8077-9FF4000A5AB7}";
const char* const kChangePasswordAction = "ChangePassword";

namespace {
const char* const kChangePasswordCaption = "Сменить пароль";
// 16384 + 74: the Ctrl modifier bit plus the code of the letter J.
constexpr int kCtrlJ = 16458;
}  // namespace

TChangePasswordMenu::TChangePasswordMenu() {
  AddAction(kChangePasswordAction, kChangePasswordCaption, kCtrlJ);
  core::InstallAppEventHandler(ui::evAfterLogIn, core::EventMethod(this, &TChangePasswordMenu::hnd_AfterLogIn));
  core::InstallAppEventHandler(ui::evAfterLogOut, core::EventMethod(this, &TChangePasswordMenu::hnd_AfterLogOut));
}

TChangePasswordMenu::~TChangePasswordMenu() {
  // The removals name the same object and method as the constructor did; a handler left installed
  // would be called on a destroyed object.
  core::RemoveAppEventHandler(ui::evAfterLogIn, core::EventMethod(this, &TChangePasswordMenu::hnd_AfterLogIn));
  core::RemoveAppEventHandler(ui::evAfterLogOut, core::EventMethod(this, &TChangePasswordMenu::hnd_AfterLogOut));
}

std::string TChangePasswordMenu::GetClassId() const { return kChangePasswordMenuClassId; }

std::string TChangePasswordMenu::GetKnownActions() const { return std::string("\r") + kChangePasswordAction + "\r"; }

bool TChangePasswordMenu::DoActionUpdate(const std::string& name) {
  if (name != kChangePasswordAction) return ui::TMenuDataModule::DoActionUpdate(name);
  ui::TDravoConnection* connection = connection_.Get();
  return connection && connection->Connected();
}

bool TChangePasswordMenu::DoActionExecute(const std::string& name) {
  if (name != kChangePasswordAction) return ui::TMenuDataModule::DoActionExecute(name);
  // Needs a non-empty connection_, which holds whenever DoActionUpdate reports the action as
  // available.
  ui::ChangeUserPassword(*connection_.Get());
  return true;
}

void TChangePasswordMenu::hnd_AfterLogIn(core::TComEvent& event) {
  if (auto* data = event.DataAs<ui::TAuthorizationEventData>()) connection_ = data->Connection;
}

void TChangePasswordMenu::hnd_AfterLogOut(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TAuthorizationEventData>();
  // Log-out events of other connections are ignored, so the action stays usable for the remembered
  // one.
  if (data && data->Connection == connection_.Get()) connection_.Clear();
}

}  // namespace mwclient
