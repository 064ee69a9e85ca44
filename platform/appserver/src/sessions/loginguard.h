// The password check of a login and of a password change, with the lock-out:
//
//   TLoginGuard guard(engine, hasher, {3, 15 * 60, 10000});
//   TAccountRecord account = guard.CheckLogin(login, password);   // raises on refusal
//
// Check and count happen in one step under a lock of the login, so parallel guesses are
// all counted: after MaxFailures wrong passwords the login is refused without a hash until
// the lock-out ends. An unknown login is counted alike in a bounded table (forgotten after
// the lock-out time) and costs the same one hash: no answer tells it from an existing one.
// A successful check of a hash of the older scheme (or of other parameters) stores the
// new hash.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "appserver/engine.h"
#include "appserver/passwords.h"

namespace appserver {

struct TLoginGuardSettings {
  int MaxFailures = 3;
  int LockoutSeconds = 15 * 60;
  std::size_t MaxUnknownLogins = 10000;
};

class TLoginGuard {
 public:
  TLoginGuard(IEngine& db, TPasswordHasher& hasher, TLoginGuardSettings settings);

  // The account of a right password; raises the Java side's authentication failure else.
  TAccountRecord CheckLogin(const std::string& login, const std::string& password);
  // Checks current as a login would (counted in the same lock-out) and stores the hash of
  // fresh; false when the database stayed busy.
  bool ChangePassword(const std::string& login, const std::string& current, const std::string& fresh);

  // Unknown logins counted now (tests).
  std::size_t UnknownLoginCount();

 private:
  struct TState {
    int Failed = 0;
    core::TDateTime LockedUntilUtc = 0;
  };
  struct TUnknown {
    TState State;
    core::TDateTime LastFailureUtc = 0;
  };
  struct TLoginLock {
    std::mutex Mutex;
    int Users = 0;
  };
  class THeld;
  struct TChecked {
    TAccountRecord Account;
    std::string NewHash;  // to store instead of the account's, when set
  };
  // The check of a password under the login's lock, counted; raises its refusal, with
  // sentence as the wrong-password text.
  TChecked Check(const std::string& key, const std::string& login, const std::string& password,
                 const std::string& sentence);
  // Raises the refusal while the lock-out stands.
  void RefuseIfLocked(const TState& state, core::TDateTime now);
  // Counts a failure and raises its refusal (text: the wrong-password sentence).
  [[noreturn]] void CountFailure(const std::string& key, const std::optional<TAccountRecord>& account, TState state,
                                 core::TDateTime now, const std::string& sentence);
  TState UnknownState(const std::string& key, core::TDateTime now);
  void StoreUnknown(const std::string& key, const TState& state, core::TDateTime now);

  IEngine& db_;
  TPasswordHasher& hasher_;
  TLoginGuardSettings settings_;
  std::mutex mutex_;  // locks_, unknown_
  std::map<std::string, std::shared_ptr<TLoginLock>> locks_;
  std::map<std::string, TUnknown> unknown_;
};

}  // namespace appserver
