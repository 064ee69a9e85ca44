// Start-up and shut-down of the domain library (counted: nested calls pair up). The first
// Initialize starts the visual framework, lets each area of the library fill the core's
// registration tables and then runs the library's start-ups in their fixed order; the
// last Finalize undoes them in reverse order.
#pragma once

namespace qel {

void Initialize();
void Finalize();
bool IsInitialized();

}  // namespace qel
