#include "qel/qel.h"

#include <mutex>

#include "ui/init.h"

namespace qel {

namespace {
std::mutex g_initMutex;
int g_initCount = 0;
}  // namespace

void Initialize() {
  std::lock_guard lock(g_initMutex);
  if (g_initCount++ > 0) return;
  ui::Initialize();
  // Each area's registration, then the library's start-ups, in order.
}

void Finalize() {
  std::lock_guard lock(g_initMutex);
  if (g_initCount == 0 || --g_initCount > 0) return;
  // The start-ups' finalisations in reverse order.
  ui::Finalize();
}

bool IsInitialized() {
  std::lock_guard lock(g_initMutex);
  return g_initCount > 0;
}

}  // namespace qel
