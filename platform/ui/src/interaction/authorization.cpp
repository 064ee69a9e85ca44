/*
 * Carries a user's log-in and log-out over a connection. LogIn connects if needed, while
 * LogInConnected relies on a connection that is already up; both then look up the user and
 * announce the result by event. The shared state is userCode_ and loggedIn_, which are cleared
 * when a log-in fails and at log-out.
 */
#include "ui/authorization.h"

#include <atomic>

#include "core/casefold.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/log.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/interaction.h"

namespace ui {

const char* const evAfterLogIn = "DYAKC87Y2";
const char* const evAfterLogOut = "6UTI54NQY";
const char* const evClockDifference = "175EMZHXC";
const char* const kUserCodeField = "КодПольз.";
const char* const evCreateAuthorization = "KEX37DRUI";

namespace {
std::atomic<bool> gOldAuthorization{true};
}

bool OldAuthorization(int kind) { return kind == 0 && gOldAuthorization.load(); }
void SetOldAuthorization(bool on) { gOldAuthorization.store(on); }

TCommonAuthorization::~TCommonAuthorization() = default;

void TCommonAuthorization::SetLoginAndPassword(const std::string& login, const std::string& password) {
  connection_.set_Param("Dravo.Login", login);
  connection_.set_Param("Dravo.Password", password);
}

bool TCommonAuthorization::AskUserPassword(std::string& login, std::string& password) {
  login.clear();
  password.clear();
  return AskUserPasswordEx(login, password, "Логин", "Пароль", "Ввод пароля", "UserLogin", true);
}

void TCommonAuthorization::LogIn(const std::string& login, const std::string& password) {
  // A connection already connected with exactly these texts has just run its login on
  // them (a connection kind connects before calling this); any other texts go through
  // the connection's login again.
  const bool sameTexts =
      connection_.get_Param("Dravo.Login") == login && connection_.get_Param("Dravo.Password") == password;
  const bool connectHere = !connection_.Connected() || !sameTexts;
  try {
    if (connectHere) {
      // Disconnecting first makes the new texts take effect, since they are read by a fresh
      // connect.
      connection_.Disconnect();
      SetLoginAndPassword(login, password);
      connection_.Connect();
    }
    FindUserRow(login);
  } catch (...) {
    userCode_.clear();
    loggedIn_ = false;
    // A connection opened by this call is closed again on failure; one that was already up with
    // the same texts is left as it was.
    if (connectHere) connection_.Disconnect();
    throw;
  }
  AnnounceLogIn();
}

void TCommonAuthorization::LogInConnected(const std::string& login) {
  try {
    FindUserRow(login);
  } catch (...) {
    userCode_.clear();
    loggedIn_ = false;
    throw;
  }
  AnnounceLogIn();
}

void TCommonAuthorization::AnnounceLogIn() {
  // Set before the event so that handlers already get this object from TryGetAuthorization, and so
  // the catch below can tell whether a handler has logged out.
  loggedIn_ = true;
  TAuthorizationEventData data{&connection_, this};
  try {
    core::SendEvent(nullptr, evAfterLogIn, &data);
  } catch (...) {
    // A handler may have logged the person out itself; otherwise the login ends here.
    if (loggedIn_) {
      // A failure of the log-out is only logged, so the handler's own exception is the one that
      // reaches the caller.
      try {
        LogOut();
      } catch (const std::exception& e) {
        core::LogException(e);
      }
    }
    throw;
  }
}

TCommonAuthorization* TryGetAuthorization(TDravoConnection& connection) {
  TCommonAuthorization* authorization = connection.FindAuthorization();
  return authorization && authorization->LoggedIn() ? authorization : nullptr;
}

void TCommonAuthorization::FindUserRow(const std::string& login) {
  // The typed login serves as the user code unless the session has a user record with a code
  // field.
  userCode_ = login;
  if (TDBSession* session = connection_.DBSession())
    if (TDataSet* record = session->UserRecord())
      if (TField* code = record->FindField(kUserCodeField)) userCode_ = code->AsString();
  if (!users_) return;
  if (!users_->Active()) users_->Open();
  for (users_->First(); !users_->Eof(); users_->Next()) {
    TField* code = users_->FindField(kUserCodeField);
    core::Contract(code != nullptr, "В наборе пользователей нет поля \"КодПольз.\"");
    // Returning here leaves the list standing on the matching row, so its current record is that
    // user's.
    if (core::SameText(code->AsString(), userCode_)) return;
  }
  throw EConnectionError("Пользователь " + userCode_ + " не найден в списке пользователей");
}

void TCommonAuthorization::LogOut() {
  const bool wasLoggedIn = loggedIn_;
  // Cleared before the event, so handlers see the user as logged out and a nested LogOut sends no
  // second event.
  loggedIn_ = false;
  userCode_.clear();
  // Disconnects on leaving the function, after the handlers have run and even if one of them
  // throws. Nothing may escape the destructor, because that would terminate the program.
  struct Disconnect {
    TDravoConnection& c;
    ~Disconnect() {
      try {
        c.Disconnect();
      } catch (...) {
        // The log-out has happened; the failure of the physical disconnect is logged by it.
      }
    }
  } disconnect{connection_};
  if (wasLoggedIn) {
    TAuthorizationEventData data{&connection_, this};
    core::SendEvent(nullptr, evAfterLogOut, &data);
  }
}

}  // namespace ui
