// The executor program's start-up: what its units register, in their order, after the
// domain library's own start-up. An installer whose subsystem is not built yet is an
// empty slot (listed by name, run as nothing).
#pragma once

#include <string>
#include <vector>

namespace bkgexec {

struct TBkgStartupSlot {
  std::string Name;
  void (*Install)(bool install) = nullptr;  // nullptr: not built yet
};

// The slots in their order.
const std::vector<TBkgStartupSlot>& BkgStartupSlots();
// Runs the built slots in order (install), or in the reverse order (remove).
void InstallBkgExecutorUnits(bool install);

// The whole program: Qel's start-up, the units, the headless main window and the executor
// on the inherited channel, its loop, and the end. The exit code.
int RunBkgExecutorProgram();

}  // namespace bkgexec
