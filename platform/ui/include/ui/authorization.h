// TCommonAuthorization: who logs in on a connection. The login and password go into the
// connection's parameters "Dravo.Login" and "Dravo.Password", which the connection
// reads when it connects.
//
// LogIn always runs the connection's own login, so every rule the connection applies to
// a login (a login delay, the engine's lock-out) holds on every path that logs a person
// in: it connects with the texts given unless the connection is already connected with
// exactly those texts (a connection kind that connects first and then calls this). It then finds the
// person's row in the users dataset, when one is handed over, by "КодПольз." (the code
// of the session's user record, else the login, which is the user's code), and sends
// the application event "DYAKC87Y2"; a handler of it that raises ends the login (the
// person is logged out again, unless the handler did so itself). LogOut sends
// "6UTI54NQY", forgets the row and disconnects. Both events carry a
// TAuthorizationEventData.
//
// TryGetAuthorization answers the authorization object of a connection through which a
// person is logged in, and nothing before that login and after the logout: a right asked
// of a connection nobody logged in on through its authorization is not held.
//
// A connection kind overrides AskUserPassword, LogIn and LogOut and calls these. A
// connection makes its authorization object when first asked for it: the application event
// "KEX37DRUI" lets a connection kind's handler make its own; nobody answering, the
// connection gets a TCommonAuthorization.
#pragma once

#include <memory>
#include <string>

#include "core/wbase.h"

namespace ui {

class TDataSet;
class TDravoConnection;

extern const char* const evAfterLogIn;    // "DYAKC87Y2"
extern const char* const evAfterLogOut;   // "6UTI54NQY"
// Sent by the program when the station's clock and the database server's differ; payload
// TClockDifferenceEventData.
extern const char* const evClockDifference;  // "175EMZHXC"
extern const char* const kUserCodeField;  // "КодПольз."
// Application event: the authorization object of a connection is asked for; payload
// TCreateAuthorizationEventData.
extern const char* const evCreateAuthorization;  // "KEX37DRUI"

struct TAuthorizationEventData {
  TDravoConnection* Connection = nullptr;
  class TCommonAuthorization* Authorization = nullptr;
};

struct TClockDifferenceEventData {
  TDravoConnection* Connection = nullptr;
  double StationTime = 0;  // core::TDateTime of the station
  double ServerTime = 0;   // core::TDateTime of the database server
};

struct TCreateAuthorizationEventData {
  TDravoConnection* Connection = nullptr;
  std::unique_ptr<class TCommonAuthorization> Authorization;  // out
};

class TCommonAuthorization : public core::TWBaseClass {
 public:
  explicit TCommonAuthorization(TDravoConnection& connection) : connection_(connection) {}
  ~TCommonAuthorization() override;
  const char* ClassName() const override { return "TCommonAuthorization"; }
  TDravoConnection& Connection() const { return connection_; }
  void SetLoginAndPassword(const std::string& login, const std::string& password);

  // The login dialog (labels "Логин" and "Пароль", caption "Ввод пароля", the login
  // remembered under "UserLogin"). False when the person cancels.
  virtual bool AskUserPassword(std::string& login, std::string& password);
  virtual void LogIn(const std::string& login, const std::string& password);
  virtual void LogOut();

  // The users dataset (not owned); the logged-in person's row is its current one.
  void SetUsersDataSet(TDataSet* users) { users_ = users; }
  TDataSet* UsersDataSet() const { return users_; }
  bool LoggedIn() const { return loggedIn_; }
  // The logged-in person's "КодПольз." ("" when nobody is logged in).
  const std::string& UserCode() const { return userCode_; }

 protected:
  // The framework's own part of a log-in, on a connection the caller has just logged in
  // with these texts: finds the person's row and sends "DYAKC87Y2". A connection kind
  // whose login consumes the password calls this instead of LogIn.
  void LogInConnected(const std::string& login);

 private:
  void FindUserRow(const std::string& login);
  // Sends "DYAKC87Y2"; a raising handler ends the login.
  void AnnounceLogIn();

  TDravoConnection& connection_;
  TDataSet* users_ = nullptr;
  bool loggedIn_ = false;
  std::string userCode_;
};

// The connection's authorization object while a person is logged in through it; nullptr
// otherwise (never makes one).
TCommonAuthorization* TryGetAuthorization(TDravoConnection& connection);

// Whether the connection kind logs in through its own authorization object (kind 0:
// the database login). The program's start-up decides; true unless switched off.
bool OldAuthorization(int kind);
void SetOldAuthorization(bool on);

}  // namespace ui
