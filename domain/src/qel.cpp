#include "qel/qel.h"

#include <mutex>

#include "qel/core/openqelconnection.h"
#include "qel/core/qelcnstr.h"
#include "qel/core/qeldbcstartup.h"
#include "qel/core/qeldbo.h"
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
  InitializeQeldbc();
  InitializeQeldbo();
  // Each area's registration fills its slots here, then the library's start-ups run.
  StartQelcnstr();
  StartQelcnstr1();
}

void Finalize() {
  std::lock_guard lock(g_initMutex);
  if (g_initCount == 0 || --g_initCount > 0) return;
  FinishQelcnstr1();
  FinishQelcnstr();
  ClearQelcnstrSlots();
  ClearOpenQelConnectionSlots();
  FinalizeQeldbo();
  FinalizeQeldbc();
  ui::Finalize();
}

bool IsInitialized() {
  std::lock_guard lock(g_initMutex);
  return g_initCount > 0;
}

}  // namespace qel
