/*
 * Watches for a pending shutdown and closes the application after a visible countdown. An idle
 * client calls CheckStatus, which either asks the derived class through Check or, once a shutdown
 * is announced, advances the countdown. While counting, the question is repeated at the normal
 * period, and a negative answer returns the checker to plain watching. When the time is up, a
 * running asynchronous request is cancelled before the application is shut down.
 */
#include "mwclient/shutdownchecker.h"

#include <cmath>

#include "core/clock.h"
#include "core/idle.h"
#include "core/log.h"
#include "mwclient/connection.h"
#include "ui/application.h"
#include "ui/connection.h"
#include "ui/idleblocker.h"
#include "ui/progress.h"

namespace mwclient {

const char* const kFeatureDBServiceShutdown = "2UCW5CVBY";
const char* const kDBServiceShutdownCheckerId = "8NWA1YZA8";
const char* const kVersionCheckerId = "4RNJJQ3OG";

TkbmMWShutdownChecker::TkbmMWShutdownChecker(TDravoDBkbmMW_Connection& connection, std::string id,
                                             std::uint32_t periodMs)
    : connection_(connection),
      id_(std::move(id)),
      periodMs_(periodMs),
      idle_(std::make_unique<core::tIdleClient>([this] { CheckStatus(); })) {
  timeout_ = new core::thIdleClient_TimeOut(idle_.get(), periodMs_);
  // Other checkers keep ticking during an asynchronous request, which is why CountDown has to deal
  // with one itself.
  if (id_ == kVersionCheckerId) ui::BlockWhileAsyncRequest(*idle_, connection_);
  core::CloseSelf(this, &connection_);
}

TkbmMWShutdownChecker::~TkbmMWShutdownChecker() { NotifyDestroying(); }

void TkbmMWShutdownChecker::set_MessageText(const std::string& text) {
  // Stored as well as shown, because the window may not exist yet; ShowAutoCloseProgress applies
  // the text later.
  messageText_ = text;
  if (window_) window_->SetMessageText(text);
}

bool TkbmMWShutdownChecker::NeedShutDown() {
  // The new time is discarded, so a countdown in progress keeps the length it started with.
  std::uint32_t ignored = 0;
  return Check(ignored);
}

void TkbmMWShutdownChecker::CheckStatus() {
  switch (status_) {
    case chsCheckStartShutdown: {
      std::uint32_t milliseconds = 0;
      bool close = false;
      try {
        close = Check(milliseconds);
      } catch (const std::exception& e) {
        core::LogException(e);
        // The status is unchanged, so the next tick asks again.
        return;
      }
      if (close) ShowAutoCloseProgress(milliseconds);
      break;
    }
    case chsNotifyUser: CountDown(); break;
    case chkNone: break;
  }
}

void TkbmMWShutdownChecker::CountDown() {
  const std::uint32_t now = core::TickCount32();
  const std::uint32_t elapsed = now - countdownStart_;
  if (elapsed < countdownMs_) {
    if (now - lastCheck_ >= periodMs_) {
      // Stamped before the question, so that a failing one also waits a full period before it is
      // repeated.
      lastCheck_ = now;
      bool still = true;
      try {
        still = NeedShutDown();
      } catch (const std::exception& e) {
        // The countdown once started is not given up on a failed question.
        core::LogException(e);
      }
      if (!still) {
        StopCountdown();
        return;
      }
    }
    // The length cannot be zero here, since elapsed is below it. With 60000 ms in all and 15000
    // elapsed, left is 0.75 and the window shows 25 percent and 45000 ms.
    const double left = static_cast<double>(countdownMs_ - elapsed) / countdownMs_;
    window_->Show(static_cast<int>(std::lround((1.0 - left) * 100.0)), countdownMs_ - elapsed);
    return;
  }
  if (connection_.IsPerformingAsyncRequest()) {
    try {
      connection_.CancelAsyncRequest();
    } catch (const std::exception& e) {
      core::LogException(e);
    }
    // Shutdown waits for a later tick that finds no request running.
    return;
  }
  // Stops further ticks, so the shutdown is not started a second time from here.
  idle_->SetEnabled(false);
  ui::Application().ForceAppShutdown(&connection_);
}

void TkbmMWShutdownChecker::StopCountdown() {
  window_.reset();
  timeout_->SetPeriod(periodMs_);
  status_ = chsCheckStartShutdown;
}

void TkbmMWShutdownChecker::ShowAutoCloseProgress(std::uint32_t milliseconds) {
  timeout_->SetPeriod(kCountdownStepMs);
  status_ = chsNotifyUser;
  // Equal stamps put the first repeated question one full period after the start.
  countdownStart_ = lastCheck_ = core::TickCount32();
  countdownMs_ = milliseconds;
  if (!window_) window_ = std::make_unique<ui::TAppAutoCloseProgress>();
  window_->SetMessageText(messageText_);
  window_->Show(0, milliseconds);
}

TkbmMWDBServiceShutdownChecker::TkbmMWDBServiceShutdownChecker(TDravoDBkbmMW_Connection& connection)
    : TkbmMWShutdownChecker(connection, kDBServiceShutdownCheckerId, kDBServiceShutdownPeriodMs) {}

bool TkbmMWDBServiceShutdownChecker::Check(std::uint32_t& millisecondsUntilClose) {
  // Without a connection the answer is false, which also ends a countdown in progress.
  if (!Connection().Connected()) return false;
  const TDBServiceShutdownStatus status = Connection().CheckServiceShutdown();
  if (!status.Active) return false;
  if (!status.Message.empty()) set_MessageText(status.Message);
  const double left = std::floor((status.Time - core::Now()) * 86400000.0);
  // A moment already reached gives the fixed short delay; a distant one is capped at the 32-bit
  // maximum, about 49.7 days, before the cast.
  millisecondsUntilClose = left <= 0 ? kShutdownReachedMs : static_cast<std::uint32_t>(std::fmin(left, 4294967295.0));
  return true;
}

TkbmMWDBServiceShutdownChecker* InstallkbmMWDBServiceShutdownCheck(ui::TDBFeature& feature,
                                                                   TDravoDBkbmMW_Connection& connection) {
  auto* checker = new TkbmMWDBServiceShutdownChecker(connection);
  core::CloseSelf(checker, &feature);
  return checker;
}

}  // namespace mwclient
