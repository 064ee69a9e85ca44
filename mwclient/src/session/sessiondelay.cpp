/*
 * Provides the pause used by the waiting loops, replaceable by a procedure under a mutex; with
 * none set, the thread sleeps.
 */
#include "mwclient/sessiondelay.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace mwclient {

namespace {
std::mutex gDelayMutex;
TSessionDelayProc gDelay;
}  // namespace

void SessionDelay(std::uint32_t milliseconds) {
  TSessionDelayProc proc;
  {
    std::lock_guard lock(gDelayMutex);
    // Copied so that the lock is released before the call: a long pause does not block
    // SetSessionDelayProc.
    proc = gDelay;
  }
  if (proc)
    proc(milliseconds);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

TSessionDelayProc SetSessionDelayProc(TSessionDelayProc proc) {
  std::lock_guard lock(gDelayMutex);
  std::swap(gDelay, proc);
  // After the swap this is the previous procedure, which the caller can put back later.
  return proc;
}

}  // namespace mwclient
