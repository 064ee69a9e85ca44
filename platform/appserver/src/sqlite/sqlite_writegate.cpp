/*
 * Grants a single turn, keyed by the holder's address; a holder that asks again gets it at once,
 * and one Release ends it however often it asked.
 */
#include "sqlite/sqlite_writegate.h"

#include <chrono>

namespace appserver {

bool TSqliteWriteGate::Acquire(const void* holder, int timeoutMs) {
  std::unique_lock lock(mutex_);
  if (!freed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [&] { return holder_ == nullptr || holder_ == holder; }))
    return false;
  holder_ = holder;
  return true;
}

void TSqliteWriteGate::Release(const void* holder) {
  {
    std::lock_guard lock(mutex_);
    if (holder_ != holder) return;
    holder_ = nullptr;
  }
  // Waking one waiter suffices, as only one can take the turn.
  freed_.notify_one();
}

}  // namespace appserver
