/*
 * Counts capitalization installs; an uninstall with the count at zero changes nothing.
 */
#include "ui/capitalization.h"

#include <atomic>

namespace ui {

namespace {
std::atomic<int> gCount{0};
}

void InstallCapitalization(bool install) {
  if (install)
    ++gCount;
  else if (gCount > 0)
    --gCount;
}

int CapitalizationInstallCount() { return gCount; }

}  // namespace ui
