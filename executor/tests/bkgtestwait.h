// Waiting in the executor's tests: idle time is pumped (the customer's clients run there)
// until the event a test needs has come, or the bound has passed.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "core/idle.h"

namespace bkgexec_test {

inline bool PumpUntil(const std::function<bool()>& done, int boundMs = 15000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    core::IdlePump();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace bkgexec_test
