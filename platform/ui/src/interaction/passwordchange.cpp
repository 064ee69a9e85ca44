/*
 * Lets the user of a connected session change the password through a prompt. It returns false if
 * the user cancels or the repeated password differs, and throws if the connection is down or does
 * not support the change.
 */
#include "ui/passwordchange.h"

#include "messages.h"
#include "ui/connection.h"
#include "ui/interaction.h"

namespace ui {

const char* const kPasswordChangeCaption = "Смена пароля";
const char* const kPasswordsDiffer = "Новый пароль и его повтор не совпадают. Пароль не изменён.";

bool ChangeUserPassword(TDravoConnection& connection) {
  if (!connection.Connected()) throw EConnectionError(kNotConnected);
  auto* change = Supports<IUserPasswordChange>(&connection);
  if (!change) throw EConnectionError("Соединение с базой данных не позволяет сменить пароль");
  TPasswordChangePrompt prompt;
  prompt.Caption = kPasswordChangeCaption;
  prompt.Login = connection.get_Param("Dravo.Login");
  if (!InteractionPort().AskPasswordChange(prompt)) return false;
  if (prompt.NewPassword != prompt.Confirmation) {
    MessageDlg(mtError, kPasswordsDiffer);
    return false;
  }
  change->ChangeUserPassword(prompt.OldPassword, prompt.NewPassword);
  // Updated only once the change has gone through. LogIn compares this parameter with the password
  // it is given, so a stale value would make it reconnect.
  connection.set_Param("Dravo.Password", prompt.NewPassword);
  return true;
}

}  // namespace ui
