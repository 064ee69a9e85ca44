/*
 * Logs a user in to and out of a middleware connection. Logging in stores the credentials as
 * connection parameters, connects and gives the users dataset to the common authorization; a
 * failed log-in or a log-out withdraws the dataset and disconnects.
 */
#include "mwclient/authorization.h"

#include "mwclient/connection.h"

namespace mwclient {

TkbmMWAuthorization::TkbmMWAuthorization(TDravoDBkbmMW_Connection& connection)
    : ui::TCommonAuthorization(connection), connection_(connection) {}

bool TkbmMWAuthorization::AskUserPassword(std::string& login, std::string& password) {
  return ui::TCommonAuthorization::AskUserPassword(login, password);
}

void TkbmMWAuthorization::LogIn(const std::string& login, const std::string& password) {
  try {
    // Disconnected first, so that the connect below is made with the new login and password.
    connection_.Disconnect();
    connection_.set_Param(kParamLogin, login);
    connection_.set_Param(kParamPassword, password);
    connection_.set_Connected(true);
    SetUsersDataSet(connection_.UsersDataSet());
    LogInConnected(login);
  } catch (...) {
    // Undoes a partial log-in before rethrowing; the password does not stay behind in the
    // parameters.
    SetUsersDataSet(nullptr);
    connection_.RemoveParam(kParamPassword);
    connection_.set_Connected(false);
    throw;
  }
}

void TkbmMWAuthorization::LogOut() {
  // The destructor runs after the base log-out, even if that raises. Its inner catch is needed
  // because an exception leaving a destructor would end the program.
  struct Withdraw {
    TkbmMWAuthorization& self;
    ~Withdraw() {
      self.SetUsersDataSet(nullptr);
      try {
        self.connection_.set_Connected(false);
      } catch (...) {
        // The disconnect has logged its failure; the log-out has happened.
      }
    }
  } withdraw{*this};
  ui::TCommonAuthorization::LogOut();
}

bool TkbmMWAuthorization::GetAlgorithmRight(const std::string&) { return false; }
bool TkbmMWAuthorization::GetTableRight(const std::string&) { return false; }
bool TkbmMWAuthorization::GetDeskMenuItemRight(const std::string&) { return false; }

TkbmMWActiveTransactionDetector::TkbmMWActiveTransactionDetector(TDravoDBkbmMW_Connection& connection)
    : ui::TActiveTransactionDetector(connection), connection_(connection) {}

std::string TkbmMWActiveTransactionDetector::GetSessionID() { return connection_.SessionID(); }

}  // namespace mwclient
