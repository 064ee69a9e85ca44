// The pause of the session handlers' waits on the main thread (the maintenance wait, the
// login-delay countdown): one step of the given milliseconds. The program's pause sleeps;
// tests install one that moves their fixed clock instead.
#pragma once

#include <cstdint>
#include <functional>

namespace mwclient {

using TSessionDelayProc = std::function<void(std::uint32_t milliseconds)>;

void SessionDelay(std::uint32_t milliseconds);
// Installs the pause (an empty function: the sleeping one again); returns the previous one.
TSessionDelayProc SetSessionDelayProc(TSessionDelayProc proc);

}  // namespace mwclient
