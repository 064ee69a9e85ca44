// Idle-time work: clients run from an explicit pump (the program's idle loop, or a test).
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "core/saferef.h"
#include "core/wbase.h"

namespace core {

class thIdleClient_TimeOut;

// Runs its procedure at every pump while enabled. Registered with the pump while alive.
class tIdleClient : public TWBaseClass {
 public:
  explicit tIdleClient(std::function<void()> proc, bool enabled = true);
  ~tIdleClient() override;
  const char* ClassName() const override { return "tIdleClient"; }

  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool Enabled() const { return enabled_; }
  // Runs the procedure now (the pump calls it when the client is due).
  virtual void DoIdle();
  // While blocked() answers true the pump passes the client by without using up its
  // time-out period, so the client runs at the first pump after the block ends. An
  // empty function removes the block.
  void SetBlocker(std::function<bool()> blocked) { blocked_ = std::move(blocked); }
  bool Blocked() const { return blocked_ && blocked_(); }

 private:
  friend class thIdleClient_TimeOut;
  friend int IdlePump();
  std::function<void()> proc_;
  std::function<bool()> blocked_;
  bool enabled_;
  bool running_ = false;
  TSafeRef<thIdleClient_TimeOut> timeout_;
};

// Spaces a client's runs: the client runs only when period milliseconds of the clock's
// tick have passed since its last run (or since the period was set). Hangs on the client
// and is freed with it.
class thIdleClient_TimeOut : public TWBaseClass {
 public:
  thIdleClient_TimeOut(tIdleClient* client, std::uint32_t periodMs);
  ~thIdleClient_TimeOut() override;
  const char* ClassName() const override { return "thIdleClient_TimeOut"; }

  void SetPeriod(std::uint32_t periodMs);  // restarts the wait
  std::uint32_t Period() const { return period_; }
  bool IsDue(std::uint32_t now) const;
  void MarkRun(std::uint32_t now) { last_ = now; }

 private:
  TSafeRef<tIdleClient> client_;
  std::uint32_t period_;
  std::uint32_t last_;
};

// Runs every enabled, due client once (a client is not re-entered); returns how many ran.
int IdlePump();

}  // namespace core
