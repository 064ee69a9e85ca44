// Start-up and shut-down of the middleware client (counted: nested calls pair up).
// Initialize starts the middleware platform and the visual framework, and installs the
// library's "3WWJBGIO9" handler, the maintenance wait and the login-delay handler
// (maintenancewait.h, logindelay.h); Finalize removes them.
#pragma once

namespace mwclient {

void Initialize();
void Finalize();

}  // namespace mwclient
