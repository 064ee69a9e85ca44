// TkbmMWShutdownChecker: asks a question at idle time and, when the answer is to close,
// counts down in the framework's auto-close window and then shuts the program down.
//
// Asking (chsCheckStartShutdown): every period the check runs; true starts the countdown of
// the milliseconds it gave (the window shows 0 %); a check that raises is logged and the
// checker keeps asking. Counting down (chsNotifyUser, an idle call every
// 1000 ms): the window shows the percent done and the milliseconds left; once a period has
// passed since the last check the check runs again, and false closes the window and returns
// to asking. At the end, while the connection runs a request the server is asked to cancel
// every asynchronous operation ("CANCEL_ALL_ASYNC_QUERIES") and the next idle call tries
// again; otherwise the idle client stops and the application shuts down with the connection.
// Tick arithmetic is unsigned 32-bit (core::TickCount32), so it holds across the wrap.
//
// The checker frees itself with its connection. The maintenance checker
// (TkbmMWDBServiceShutdownChecker, id "8NWA1YZA8", period 60000 ms) asks the server whether
// a shutdown is announced: the milliseconds until it, or 5000 when its time is reached; it is
// made for the database feature "2UCW5CVBY" and frees itself with the feature too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/wbase.h"

namespace core {
class tIdleClient;
class thIdleClient_TimeOut;
}  // namespace core
namespace ui {
class TAppAutoCloseProgress;
class TDBFeature;
}  // namespace ui

namespace mwclient {

class TDravoDBkbmMW_Connection;

enum TCheckStatus : std::uint8_t { chkNone = 0, chsCheckStartShutdown = 1, chsNotifyUser = 2 };

extern const char* const kFeatureDBServiceShutdown;    // "2UCW5CVBY"
extern const char* const kDBServiceShutdownCheckerId;  // "8NWA1YZA8"
// The version checker (mwclient/versionchecker.h): the one checker that waits while the
// connection runs an asynchronous request.
extern const char* const kVersionCheckerId;  // "4RNJJQ3OG"
constexpr std::uint32_t kDBServiceShutdownPeriodMs = 60000;
constexpr std::uint32_t kCountdownStepMs = 1000;
constexpr std::uint32_t kShutdownReachedMs = 5000;

class TkbmMWShutdownChecker : public core::TWBaseClass {
 public:
  TkbmMWShutdownChecker(TDravoDBkbmMW_Connection& connection, std::string id, std::uint32_t periodMs);
  ~TkbmMWShutdownChecker() override;
  const char* ClassName() const override { return "TkbmMWShutdownChecker"; }

  // The idle callback.
  void CheckStatus();
  // Runs the check, ignoring its milliseconds.
  bool NeedShutDown();
  void ShowAutoCloseProgress(std::uint32_t milliseconds);
  const std::string& get_MessageText() const { return messageText_; }
  void set_MessageText(const std::string& text);

  TDravoDBkbmMW_Connection& Connection() const { return connection_; }
  const std::string& Id() const { return id_; }
  std::uint32_t PeriodMs() const { return periodMs_; }
  TCheckStatus Status() const { return status_; }
  core::tIdleClient* IdleClient() const { return idle_.get(); }
  // The auto-close window while counting down, else nullptr.
  ui::TAppAutoCloseProgress* AutoCloseWindow() const { return window_.get(); }

 protected:
  // True when the program must close, with the milliseconds until then.
  virtual bool Check(std::uint32_t& millisecondsUntilClose) = 0;

 private:
  void CountDown();
  void StopCountdown();

  TDravoDBkbmMW_Connection& connection_;
  std::string id_;
  std::uint32_t periodMs_;
  std::unique_ptr<core::tIdleClient> idle_;
  core::thIdleClient_TimeOut* timeout_ = nullptr;  // hangs on idle_
  TCheckStatus status_ = chsCheckStartShutdown;
  std::uint32_t countdownStart_ = 0;
  std::uint32_t lastCheck_ = 0;
  std::uint32_t countdownMs_ = 0;
  std::unique_ptr<ui::TAppAutoCloseProgress> window_;
  std::string messageText_;
};

class TkbmMWDBServiceShutdownChecker : public TkbmMWShutdownChecker {
 public:
  explicit TkbmMWDBServiceShutdownChecker(TDravoDBkbmMW_Connection& connection);
  const char* ClassName() const override { return "TkbmMWDBServiceShutdownChecker"; }

 protected:
  bool Check(std::uint32_t& millisecondsUntilClose) override;
};

TkbmMWDBServiceShutdownChecker* InstallkbmMWDBServiceShutdownCheck(ui::TDBFeature& feature,
                                                                   TDravoDBkbmMW_Connection& connection);

}  // namespace mwclient
