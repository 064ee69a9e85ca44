// The two-address rule: while installed, every login starts a watcher of its session that,
// at idle time every few minutes, looks for a later login of the same user to the same
// program from a station with another IP address, and closes this session when it finds one
// (AppForceLogOut). Only the administrator utility installs it; the rule is asked per login
// with "EPLO3CEUG" (default: yes).
//
// The interval is the setting "nax.interval_req_user_login_another_IP" in minutes: 2 when it
// is absent or not an integer, and held between 1 and 4.
//
//   qel::InstallUserMultiIpLoginCheck(true);   // at the program's start
//   ...
//   qel::InstallUserMultiIpLoginCheck(false);  // at its end
#pragma once

#include <cstdint>
#include <memory>

#include "core/events.h"
#include "core/idle.h"
#include "core/wbase.h"
#include "qel/core/auditquestions.h"

namespace ui {
class TDravoConnection;
}

namespace qel {

extern const char* const kMultiIpLoginIntervalSetting;  // "nax.interval_req_user_login_another_IP"
extern const char* const SSessionClosedByAnotherIpLogin;


// Counted: twice installs once.
void InstallUserMultiIpLoginCheck(bool install);

// The check interval of the connection, in minutes (1..4).
int MultiIpLoginCheckIntervalMinutes(ui::TDravoConnection& connection);

// The watcher of one session. It lives as the connection's object attribute and goes with
// the connection, and at the next login or logout of the application.
class TMultiIpLoginChecker : public core::TWBaseClass {
 public:
  // Makes the connection's watcher (replacing one it had).
  static TMultiIpLoginChecker& Create(ui::TDravoConnection& connection);
  static TMultiIpLoginChecker* Find(ui::TDravoConnection& connection);
  ~TMultiIpLoginChecker() override;
  const char* ClassName() const override { return "TMultiIpLoginChecker"; }

  ui::TDravoConnection& Connection() const { return connection_; }
  core::tIdleClient& IdleClient() const { return *idleClient_; }
  // One check now (the idle client's procedure).
  void Check();

 private:
  explicit TMultiIpLoginChecker(ui::TDravoConnection& connection);
  void OnSessionChange(core::TComEvent& event);

  ui::TDravoConnection& connection_;
  // Tells this watcher from one made later at the same address.
  const std::uint64_t serial_;
  std::unique_ptr<core::tIdleClient> idleClient_;
  core::TEventHandler sessionChange_;
};

}  // namespace qel
