// The session objects a middleware connection gives the framework: TkbmMWAuthorization,
// through which a person logs in and out, and TkbmMWActiveTransactionDetector, which names
// the session of the connection's open transaction.
//
// LogIn always runs the connection's own login (a connected connection is disconnected
// first: its password is gone after a login, so texts cannot be compared), so the login
// delay and the engine's lock-out hold on every path that logs a person in. The users
// dataset of the login is handed to the framework's part of the log-in; a failed log-in
// withdraws it and leaves the connection disconnected. LogOut always withdraws it and
// disconnects, also when the framework's log-out raised.
//
// The rights lookups are virtual slots in this order (a domain subclass overrides
// GetTableRight). The framework holds no rights model yet, so the base answers no right.
#pragma once

#include <string>

#include "ui/authorization.h"
#include "ui/transactiondetector.h"

namespace mwclient {

class TDravoDBkbmMW_Connection;

class TkbmMWAuthorization : public ui::TCommonAuthorization {
 public:
  explicit TkbmMWAuthorization(TDravoDBkbmMW_Connection& connection);
  const char* ClassName() const override { return "TkbmMWAuthorization"; }

  bool AskUserPassword(std::string& login, std::string& password) override;
  void LogIn(const std::string& login, const std::string& password) override;
  void LogOut() override;
  TDravoDBkbmMW_Connection& GetkbmMWConnection() const { return connection_; }

  virtual bool GetAlgorithmRight(const std::string& name);
  virtual bool GetTableRight(const std::string& name);
  virtual bool GetDeskMenuItemRight(const std::string& name);

 private:
  TDravoDBkbmMW_Connection& connection_;
};

class TkbmMWActiveTransactionDetector : public ui::TActiveTransactionDetector {
 public:
  explicit TkbmMWActiveTransactionDetector(TDravoDBkbmMW_Connection& connection);
  const char* ClassName() const override { return "TkbmMWActiveTransactionDetector"; }
  std::string GetSessionID() override;

 private:
  TDravoDBkbmMW_Connection& connection_;
};

}  // namespace mwclient
