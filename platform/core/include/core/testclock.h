// A fixed clock for programs started by the test suite.
//
// The suite starts real child programs (the background executor, the administrator utility)
// and must know what "now" is inside them. It passes the time in the environment:
//
//   NAX_TEST_CLOCK="YYYY-MM-DD HH:MM:SS[ +HH:MM[ ZONE]]"
//
// local date-time, then optionally the offset east of UTC and a zone name (default "+00:00 UTC").
// Only a program built with test hooks reads the variable: its target defines NAX_TEST_HOOKS
// (set when the test suite is built), and its main calls InstallTestClockFromEnvironment()
// inside `#ifdef NAX_TEST_HOOKS`, so a release build ignores the variable.
#pragma once

#include <memory>
#include <string_view>

#include "core/clock.h"

namespace core {

inline constexpr const char* kTestClockVariable = "NAX_TEST_CLOCK";

// The clock that the text describes. Raises EConvertError on malformed text.
std::shared_ptr<FixedClock> ParseTestClock(std::string_view text);

// Installs the clock of NAX_TEST_CLOCK and returns true; false (nothing changed) when the
// variable is unset or empty. Malformed text raises EConvertError.
bool InstallTestClockFromEnvironment();

}  // namespace core
