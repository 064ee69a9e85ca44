// Start-up and shut-down of the middleware platform (counted: nested calls pair up).
// The platform keeps no registries of its own yet; Initialize starts the core library.
#pragma once

namespace mw {

void Initialize();
void Finalize();

}  // namespace mw
