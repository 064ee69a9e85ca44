/*
 * Runs registered clients one after another each time IdlePump is called. Clients enter the
 * registry on construction and leave it on destruction, both under its mutex. The pump copies the
 * list as safe references, releases the mutex and then runs those that are enabled, not blocked,
 * not already running and, if they have a time-out, due.
 */
#include "core/idle.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/clock.h"
#include "core/exceptions.h"
#include "core/log.h"

namespace core {

namespace {

struct IdleRegistry {
  std::mutex mutex;
  std::vector<tIdleClient*> clients;  // in creation order
};

IdleRegistry& Registry() {
  // Never deleted, so clients destroyed during static teardown still find a live registry and
  // mutex.
  static IdleRegistry* registry = new IdleRegistry;
  return *registry;
}

}  // namespace

tIdleClient::tIdleClient(std::function<void()> proc, bool enabled) : proc_(std::move(proc)), enabled_(enabled) {
  IdleRegistry& reg = Registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  reg.clients.push_back(this);
}

tIdleClient::~tIdleClient() {
  NotifyDestroying();  // frees the time-out helper while this client is whole
  IdleRegistry& reg = Registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  reg.clients.erase(std::remove(reg.clients.begin(), reg.clients.end(), this), reg.clients.end());
}

void tIdleClient::DoIdle() {
  if (proc_) proc_();
}

thIdleClient_TimeOut::thIdleClient_TimeOut(tIdleClient* client, std::uint32_t periodMs)
    : client_(client), period_(periodMs), last_(TickCount32()) {
  Contract(client != nullptr, "thIdleClient_TimeOut: нет клиента");
  client->timeout_ = this;
  CloseSelf(this, client);
}

thIdleClient_TimeOut::~thIdleClient_TimeOut() {
  // The client may be gone, or may already hold a newer time-out that must stay linked.
  if (tIdleClient* client = client_.Get())
    if (client->timeout_.Get() == this) client->timeout_.Clear();
}

void thIdleClient_TimeOut::SetPeriod(std::uint32_t periodMs) {
  period_ = periodMs;
  last_ = TickCount32();
}

// Unsigned subtraction survives the wrap of the 32-bit counter: last_ 0xFFFFFFF0 and now 0x10 give
// 32 ms.
bool thIdleClient_TimeOut::IsDue(std::uint32_t now) const { return static_cast<std::uint32_t>(now - last_) >= period_; }

int IdlePump() {
  // Callbacks run without the mutex: one that creates or destroys a client locks it again, and
  // std::mutex is not recursive.
  std::vector<TSafeRef<tIdleClient>> snapshot;
  {
    IdleRegistry& reg = Registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    snapshot.assign(reg.clients.begin(), reg.clients.end());
  }
  int ran = 0;
  for (const auto& ref : snapshot) {
    tIdleClient* client = ref.Get();
    // running_ stops a client from being entered again when its own callback calls IdlePump.
    if (!client || !client->enabled_ || client->running_ || client->Blocked()) continue;
    if (thIdleClient_TimeOut* timeout = client->timeout_.Get()) {
      const std::uint32_t now = TickCount32();
      if (!timeout->IsDue(now)) continue;
      timeout->MarkRun(now);
    }
    client->running_ = true;
    try {
      client->DoIdle();
    } catch (const std::exception& e) {
      // Idle work has no caller to report to: log and go on with the other clients.
      LogExceptionIfNeed(e);
    }
    // The callback may have destroyed its client, so the reference is asked again instead of using
    // the old pointer.
    if (tIdleClient* still = ref.Get()) still->running_ = false;
    // Runs that ended in an exception count as well.
    ++ran;
  }
  return ran;
}

}  // namespace core
