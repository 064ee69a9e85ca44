/*
 * Runs a password check as one step under a lock of the upper-cased login: read the failure state,
 * refuse if locked out, verify, then count the failure or clear the count. The state of an
 * existing account lives in the database, that of an unknown login in a bounded map in memory.
 * THeld holds the login's own mutex through the slow hash, while mutex_ guards the two maps and is
 * held briefly. CheckLogin and ChangePassword take THeld before they call Check, which relies on
 * it.
 */
#include "sessions/loginguard.h"

#include <cstdio>

#include "appserver/javaerrors.h"
#include "core/casefold.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "core/format.h"

namespace appserver {

namespace {

constexpr const char* kBadLogin = "Неверное имя пользователя или пароль.";
constexpr const char* kBadCurrentPassword = "Текущий пароль указан неверно.";

std::string LocalDateTimeText(core::TDateTime local) {
  core::DateParts p = core::DecodeDateTime(local);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", p.day, p.month, p.year, p.hour, p.minute, p.second);
  return buf;
}

std::string LockedSentence(core::TDateTime lockedUntilUtc, int attempts) {
  return core::Format("Запрещен вход до %s. Количество неудачных попыток входа %s.",
                      {LocalDateTimeText(core::UtcToLocal(lockedUntilUtc)), std::to_string(attempts)});
}

}  // namespace

// The lock of one login, held for a whole check; the entry goes when its last user leaves.
class TLoginGuard::THeld {
 public:
  THeld(TLoginGuard& guard, const std::string& key) : guard_(guard), key_(key) {
    {
      // The user is counted before the wait below, so a leaving holder cannot erase an entry that
      // someone waits on. The wait itself happens outside the guard's mutex; otherwise one slow
      // hash would stall the logins of everybody.
      std::lock_guard lock(guard_.mutex_);
      auto& entry = guard_.locks_[key_];
      if (!entry) entry = std::make_shared<TLoginLock>();
      ++entry->Users;
      lock_ = entry;
    }
    lock_->Mutex.lock();
  }
  ~THeld() {
    lock_->Mutex.unlock();
    std::lock_guard lock(guard_.mutex_);
    // With two users the first to leave brings the count to 1 and the entry stays; the second
    // erases it. The shared pointer keeps the mutex alive until this object is gone.
    if (--lock_->Users == 0) guard_.locks_.erase(key_);
  }
  THeld(const THeld&) = delete;
  THeld& operator=(const THeld&) = delete;

 private:
  TLoginGuard& guard_;
  std::string key_;
  std::shared_ptr<TLoginLock> lock_;
};

TLoginGuard::TLoginGuard(IEngine& db, TPasswordHasher& hasher, TLoginGuardSettings settings)
    : db_(db), hasher_(hasher), settings_(settings) {}

void TLoginGuard::RefuseIfLocked(const TState& state, core::TDateTime now) {
  // A LockedUntilUtc of 0 means no lock-out, and an end that has passed refuses nothing.
  if (state.LockedUntilUtc > now)
    RaiseJava(AuthFailureText(std::string("Вход временно запрещён. ") +
                              LockedSentence(state.LockedUntilUtc, state.Failed)));
}

void TLoginGuard::CountFailure(const std::string& key, const std::optional<TAccountRecord>& account, TState state,
                               core::TDateTime now, const std::string& sentence) {
  ++state.Failed;
  // With MaxFailures 3 and LockoutSeconds 900, failures 1 and 2 store 0 and answer with the plain
  // sentence; the third sets an end 900 / 86400 of a day ahead and adds the lock-out text.
  state.LockedUntilUtc = state.Failed >= settings_.MaxFailures ? now + settings_.LockoutSeconds / 86400.0 : 0;
  if (account)
    db_.StoreLoginState(account->Login, state.Failed, state.LockedUntilUtc);
  else
    StoreUnknown(key, state, now);
  RaiseJava(AuthFailureText(state.LockedUntilUtc == 0 ? sentence
                                                      : sentence + " " + LockedSentence(state.LockedUntilUtc,
                                                                                        state.Failed)));
}

TLoginGuard::TChecked TLoginGuard::Check(const std::string& key, const std::string& login,
                                         const std::string& password, const std::string& sentence) {
  const core::TDateTime now = core::NowUtc();
  // An empty login is not looked up; it is counted as an unknown one under the empty key.
  std::optional<TAccountRecord> account = login.empty() ? std::nullopt : db_.FindAccount(login);
  const TState state = account ? TState{account->FailedAttempts, account->LockedUntilUtc} : UnknownState(key, now);
  RefuseIfLocked(state, now);
  TPasswordCheck check;
  if (account)
    check = hasher_.Verify(password, account->PasswordHash);
  else
    hasher_.Spend(password);
  // CountFailure does not return. An unknown login has to end here, because the next lines read
  // account.
  if (!check.Ok) CountFailure(key, account, state, now, sentence);
  // Written only when there is something to clear, so an ordinary login makes no write here.
  if (account->FailedAttempts != 0 || account->LockedUntilUtc != 0) db_.StoreLoginState(account->Login, 0, 0);
  return {*account, check.NewHash};
}

TAccountRecord TLoginGuard::CheckLogin(const std::string& login, const std::string& password) {
  const std::string key = core::UpperCase(login);
  THeld held(*this, key);
  TChecked checked = Check(key, login, password, kBadLogin);
  // If the new hash cannot be stored, the login still succeeds and the returned account keeps the
  // old hash.
  if (!checked.NewHash.empty() && db_.StorePasswordHash(checked.Account.Login, checked.NewHash))
    checked.Account.PasswordHash = checked.NewHash;
  return checked.Account;
}

bool TLoginGuard::ChangePassword(const std::string& login, const std::string& current, const std::string& fresh) {
  const std::string key = core::UpperCase(login);
  THeld held(*this, key);
  // NewHash is not used: the hash of the fresh password replaces the stored one anyway.
  const TChecked checked = Check(key, login, current, kBadCurrentPassword);
  return db_.StorePasswordHash(checked.Account.Login, hasher_.Hash(fresh));
}

TLoginGuard::TState TLoginGuard::UnknownState(const std::string& key, core::TDateTime now) {
  std::lock_guard lock(mutex_);
  auto it = unknown_.find(key);
  if (it == unknown_.end()) return {};
  // Forgotten once the lock-out time has passed since the last failure.
  if (now - it->second.LastFailureUtc >= settings_.LockoutSeconds / 86400.0) {
    unknown_.erase(it);
    return {};
  }
  return it->second.State;
}

void TLoginGuard::StoreUnknown(const std::string& key, const TState& state, core::TDateTime now) {
  std::lock_guard lock(mutex_);
  const double forgetAfter = settings_.LockoutSeconds / 86400.0;
  // A login already in the table overwrites its own entry and needs no room.
  if (unknown_.size() >= settings_.MaxUnknownLogins && !unknown_.count(key)) {
    std::erase_if(unknown_, [&](const auto& entry) { return now - entry.second.LastFailureUtc >= forgetAfter; });
    // Still full: the entry of the oldest failure makes room.
    if (unknown_.size() >= settings_.MaxUnknownLogins && !unknown_.empty()) {
      auto oldest = unknown_.begin();
      for (auto it = unknown_.begin(); it != unknown_.end(); ++it)
        if (it->second.LastFailureUtc < oldest->second.LastFailureUtc) oldest = it;
      unknown_.erase(oldest);
    }
  }
  if (settings_.MaxUnknownLogins == 0) return;
  // The time is renewed by each failure, so the forgetting counts from the last one.
  unknown_[key] = {state, now};
}

std::size_t TLoginGuard::UnknownLoginCount() {
  std::lock_guard lock(mutex_);
  return unknown_.size();
}

}  // namespace appserver
