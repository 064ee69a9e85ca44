// TkbmMWIdlePingServerThread: keeps the data service's server session alive and learns of
// an announced maintenance shutdown. Every ping period (60000 ms by default; tests set a
// shorter one) or when woken, it runs one ping cycle:
// - websocket mode (the connection has a container): nothing is sent; the ping values are
//   refreshed and the shutdown status is the container's last announcement;
// - otherwise "ping" through a pooled client carrying the connection's session id: on
//   success the ping time and tick are refreshed, ClosedSessionTick reset to 0 and the
//   shutdown status taken from the answer; when the server says the session is closed,
//   ClosedSessionTick keeps the tick of the first such ping; any other failure is logged.
// A failing ping never ends the thread. Ticks are core::TickCount32. The connection and
// the shared values are owned by others and must outlive the thread (Stop joins it).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "appserverbridge/threadsafevalue.h"

namespace mwhost {
class EServerDBException;
}

namespace apsbridge {

class TDravoDBJava_Connection;

// The server's answer that the session is closed (expired or ended).
bool IsClosedSessionException(const mwhost::EServerDBException& e);

constexpr std::uint32_t kIdlePingPeriodMs = 60000;

class TkbmMWIdlePingServerThread {
 public:
  TkbmMWIdlePingServerThread(TDravoDBJava_Connection& connection, TThreadSafeShutdownStatus& shutdownStatus,
                             TThreadSafeDateTime& pingTime, TThreadSafeCardinal& lastPingTick,
                             TThreadSafeCardinal& closedSessionTick, std::uint32_t periodMs = kIdlePingPeriodMs);
  ~TkbmMWIdlePingServerThread();
  TkbmMWIdlePingServerThread(const TkbmMWIdlePingServerThread&) = delete;
  TkbmMWIdlePingServerThread& operator=(const TkbmMWIdlePingServerThread&) = delete;

  void Start();
  // Asks for one ping cycle now.
  void Wake();
  // Stops the thread and waits for it (nothing when it does not run).
  void Stop();
  bool Running() const { return thread_.joinable(); }
  std::uint32_t PeriodMs() const { return periodMs_; }
  // One ping cycle on the calling thread.
  void PingCycle();

 private:
  void Execute();

  TDravoDBJava_Connection& connection_;
  TThreadSafeShutdownStatus& shutdownStatus_;
  TThreadSafeDateTime& pingTime_;
  TThreadSafeCardinal& lastPingTick_;
  TThreadSafeCardinal& closedSessionTick_;
  std::uint32_t periodMs_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace apsbridge
