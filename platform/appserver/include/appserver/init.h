// Start-up of the application-server library: Initialize registers the engines by driver
// id ("sqlite") and the "csv" report runner; Finalize removes them. Counted, so two calls need two Finalize calls.
#pragma once

namespace appserver {

void Initialize();
void Finalize();

}  // namespace appserver
