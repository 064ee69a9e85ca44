/*
 * Counts nested initialisations under a lock, so the first Initialize sets core up and the last
 * matching Finalize takes it down.
 */
#include "middleware/init.h"

#include <mutex>

#include "core/init.h"

namespace mw {

namespace {
std::mutex g_initMutex;
int g_initCount = 0;
}  // namespace

void Initialize() {
  std::lock_guard lock(g_initMutex);
  if (g_initCount++ > 0) return;
  core::Initialize();
}

void Finalize() {
  std::lock_guard lock(g_initMutex);
  if (g_initCount == 0 || --g_initCount > 0) return;
  core::Finalize();
}

}  // namespace mw
