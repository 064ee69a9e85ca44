// Start-up and shut-down of the middleware client (counted: nested calls pair up).
// Initialize starts the middleware platform and the visual framework, and installs the
// library's "3WWJBGIO9" handler; Finalize removes it.
#pragma once

namespace mwclient {

void Initialize();
void Finalize();

}  // namespace mwclient
