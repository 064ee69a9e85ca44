// Start-up and shut-down of the core library (counted: nested calls pair up).
#pragma once

namespace core {

void Initialize();
void Finalize();
bool IsInitialized();

}  // namespace core
