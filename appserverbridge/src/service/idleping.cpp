/*
 * Runs a background loop that sleeps until the period ends, Wake is called or Stop is called, and
 * then does one PingCycle. The mutex guards just the two flags; the results go into thread-safe
 * values that belong to others. Start, Stop and the destructor are meant for the owner's side,
 * since Stop joins the thread.
 */
#include "service/idleping.h"

#include <chrono>
#include <cstdlib>

#include "appserverbridge/javaconnection.h"
#include "appserverbridge/javafunctions.h"
#include "appserverbridge/wscontainer.h"
#include "core/clock.h"
#include "core/log.h"
#include "mwhost/errors.h"
#include "servercalls/javaerrors.h"

namespace apsbridge {

bool IsClosedSessionException(const mwhost::EServerDBException& e) {
  // The code is compared without its sign, so either sign of kJavaErrConnectionIsClosed is
  // recognised, whatever the exception's class.
  return dynamic_cast<const mwhost::EServerConnectionIsClosed*>(&e) != nullptr ||
         std::abs(e.ErrorCode()) == kJavaErrConnectionIsClosed;
}

TkbmMWIdlePingServerThread::TkbmMWIdlePingServerThread(TDravoDBJava_Connection& connection,
                                                       TThreadSafeShutdownStatus& shutdownStatus,
                                                       TThreadSafeDateTime& pingTime, TThreadSafeCardinal& lastPingTick,
                                                       TThreadSafeCardinal& closedSessionTick, std::uint32_t periodMs)
    : connection_(connection),
      shutdownStatus_(shutdownStatus),
      pingTime_(pingTime),
      lastPingTick_(lastPingTick),
      closedSessionTick_(closedSessionTick),
      periodMs_(periodMs) {}

// A std::thread destroyed while joinable would terminate the program.
TkbmMWIdlePingServerThread::~TkbmMWIdlePingServerThread() { Stop(); }

void TkbmMWIdlePingServerThread::Start() {
  if (thread_.joinable()) return;
  {
    // Makes a restart after Stop possible: a stopping_ left true would end the new thread at its
    // first wait. A Wake made before Start is dropped here.
    std::lock_guard lock(mutex_);
    stopping_ = false;
    woken_ = false;
  }
  thread_ = std::thread([this] { Execute(); });
}

void TkbmMWIdlePingServerThread::Wake() {
  std::lock_guard lock(mutex_);
  // The flag stays set until the loop takes it, so a Wake during a ping causes another cycle
  // straight after, and several of them merge into one.
  woken_ = true;
  wake_.notify_all();
}

void TkbmMWIdlePingServerThread::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
  }
  // Joined with the mutex released, because Execute needs it to see stopping_. A ping under way is
  // waited for.
  thread_.join();
}

void TkbmMWIdlePingServerThread::Execute() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // The predicate filters out spurious wake-ups; without a Wake the first ping comes one full
      // period after Start.
      wake_.wait_for(lock, std::chrono::milliseconds(periodMs_), [this] { return woken_ || stopping_; });
      if (stopping_) return;
      woken_ = false;
    }
    PingCycle();
  }
}

void TkbmMWIdlePingServerThread::PingCycle() {
  if (const std::shared_ptr<TWebSocketContainer> container = connection_.Container()) {
    pingTime_.SetValue(core::Now());
    lastPingTick_.SetValue(core::TickCount32());
    closedSessionTick_.SetValue(0);
    const TShutdownAnnouncement announced = container->GetShutdown();
    mwhost::TDBServiceShutdownStatus status;
    status.Active = announced.ShutdownAnnounced;
    if (status.Active) {
      status.Message = announced.ShutdownMessage;
      status.Time = announced.ShutdownTime;
    }
    shutdownStatus_.SetValue(status);
    return;
  }
  mw::TkbmMWPooledSimpleClient client(connection_.ConnectionPool());
  client.SetSessionText(connection_.JavaSessionId());
  try {
    // Filled locally and published after the ping succeeds, so a failure leaves the last known
    // status in place.
    mwhost::TDBServiceShutdownStatus status;
    PingJavaServer(client, status);
    pingTime_.SetValue(core::Now());
    lastPingTick_.SetValue(core::TickCount32());
    closedSessionTick_.SetValue(0);
    shutdownStatus_.SetValue(status);
  } catch (const mwhost::EServerDBException& e) {
    if (IsClosedSessionException(e)) {
      // Only this thread writes the tick: the first closed ping's stays.
      if (closedSessionTick_.Value() == 0) closedSessionTick_.SetValue(core::TickCount32());
    } else {
      core::LogException(e);
    }
  } catch (const std::exception& e) {
    core::LogException(e);
  }
}

}  // namespace apsbridge
