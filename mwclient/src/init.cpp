#include "mwclient/init.h"

#include <mutex>

#include "middleware/init.h"
#include "mwclient/dataset.h"
#include "ui/init.h"

namespace mwclient {

namespace {
std::mutex g_initMutex;
int g_initCount = 0;
}  // namespace

void Initialize() {
  std::lock_guard lock(g_initMutex);
  if (g_initCount++ > 0) return;
  mw::Initialize();
  ui::Initialize();
  SetupExtractSchemaSpecHandler(true);
}

void Finalize() {
  std::lock_guard lock(g_initMutex);
  if (g_initCount == 0 || --g_initCount > 0) return;
  SetupExtractSchemaSpecHandler(false);
  ui::Finalize();
  mw::Finalize();
}

}  // namespace mwclient
