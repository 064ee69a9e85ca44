/*
 * Keeps two counts of requests in progress, by session and by account, under one mutex. Enter
 * checks both bounds before it adds to either, then returns a ticket; the ticket's destructor
 * gives both places back through Leave. A ticket holds a plain pointer to its TRequestBounds,
 * which must therefore outlive it.
 */
#include "engine/requestbounds.h"

#include <utility>

#include "appserver/javaerrors.h"
#include "core/casefold.h"
#include "core/format.h"

namespace appserver {

// The source is left with a null bounds_, so its destructor does not give the same place back a
// second time.
TRequestBounds::TTicket::TTicket(TTicket&& other) noexcept
    : bounds_(std::exchange(other.bounds_, nullptr)),
      session_(std::move(other.session_)),
      account_(std::move(other.account_)) {}

TRequestBounds::TTicket& TRequestBounds::TTicket::operator=(TTicket&& other) noexcept {
  if (this != &other) {
    // The place held so far is given back first; otherwise it would stay counted for good.
    if (bounds_) bounds_->Leave(session_, account_);
    bounds_ = std::exchange(other.bounds_, nullptr);
    session_ = std::move(other.session_);
    account_ = std::move(other.account_);
  }
  return *this;
}

TRequestBounds::TTicket::~TTicket() {
  if (bounds_) bounds_->Leave(session_, account_);
}

TRequestBounds::TTicket TRequestBounds::Enter(const std::string& sessionId, const std::string& login) {
  // Logins that differ only in case share one count.
  const std::string account = core::UpperCase(login);
  {
    std::lock_guard lock(mutex_);
    // operator[] makes a zero entry for an unknown key, so a refusal removes it again and refused
    // ids do not pile up. With a bound of 10, the tenth request finds 9 and enters, the eleventh
    // finds 10 and is refused.
    if (sessions_[sessionId] >= settings_.PerSession) {
      if (sessions_[sessionId] == 0) sessions_.erase(sessionId);
      RaiseJava(ServiceErrorText(core::Format("Слишком много одновременных запросов сеанса: не более %s",
                                              {std::to_string(settings_.PerSession)})));
    }
    if (accounts_[account] >= settings_.PerAccount) {
      if (sessions_[sessionId] == 0) sessions_.erase(sessionId);
      if (accounts_[account] == 0) accounts_.erase(account);
      RaiseJava(ServiceErrorText(core::Format("Слишком много одновременных запросов учётной записи: не более %s",
                                              {std::to_string(settings_.PerAccount)})));
    }
    ++sessions_[sessionId];
    ++accounts_[account];
  }
  TTicket ticket;
  ticket.bounds_ = this;
  ticket.session_ = sessionId;
  ticket.account_ = account;
  return ticket;
}

void TRequestBounds::Leave(const std::string& session, const std::string& account) {
  std::lock_guard lock(mutex_);
  // An entry is dropped at zero, so the maps hold only sessions and accounts with requests in
  // progress.
  if (--sessions_[session] <= 0) sessions_.erase(session);
  if (--accounts_[account] <= 0) accounts_.erase(account);
}

}  // namespace appserver
