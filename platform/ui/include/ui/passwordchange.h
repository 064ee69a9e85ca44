// Changing the logged-in person's password: ChangeUserPassword asks the password-change
// dialog (current password, new password and its repetition) through the interaction
// port and hands the two passwords to the connection, which offers the change through
// IUserPasswordChange. The new password then replaces "Dravo.Password", so the next
// login of the connection uses it. Passwords appear in no message.
#pragma once

#include <string>

#include "core/exceptions.h"

namespace ui {

class TDravoConnection;

class IUserPasswordChange {
 public:
  static constexpr const char* kIID = "{62279512-4D38-4702-9B07-D052A85420BA}";
  virtual ~IUserPasswordChange() = default;
  // Raises the refusal when the current password is wrong or the new one is refused.
  virtual void ChangeUserPassword(const std::string& oldPassword, const std::string& newPassword) = 0;
};

extern const char* const kPasswordChangeCaption;  // "Смена пароля"
extern const char* const kPasswordsDiffer;        // shown when the repetition differs

// False when the person cancels or the repetition differs (the person is told);
// a refusal of the connection reaches the caller. Raises EConnectionError when the
// connection is not connected or cannot change passwords.
bool ChangeUserPassword(TDravoConnection& connection);

}  // namespace ui
