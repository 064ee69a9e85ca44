/*
 * Logs a text, logs the user out and then runs the optional follow-up, which is skipped if the
 * log-out throws.
 */
#include "ui/forcelogout.h"

#include "ui/application.h"
#include "ui/authorization.h"
#include "ui/connection.h"

namespace ui {

void AppForceLogOut(TDravoConnection& connection, const std::string& text, const std::function<void()>& followUp) {
  Application().AppForceCloseWindows(text);
  if (TCommonAuthorization* authorization = connection.GetAuthorization()) authorization->LogOut();
  if (followUp) followUp();
}

}  // namespace ui
