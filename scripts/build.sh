#!/usr/bin/env bash
# Configures and builds the project into a build folder.
#   scripts/build.sh [build-dir] [extra cmake args...]
# CMAKE_BUILD_TYPE (default RelWithDebInfo) and NAX_DEBUG_INFO (default lines: functions,
# files and lines, all a backtrace or a sanitizer report shows, and faster to compile than
# full; "full" for a debugger) come from the environment.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
shift || true
# A timed run (NAX_TIMING_LOG, scripts/ci-timing.sh) records each compile's processor time
# in the build folder; any other build stops recording.
step_times=""
if [ -n "${NAX_TIMING_LOG:-}" ]; then
  mkdir -p "$build"
  step_times="$build/step-times.txt"
  rm -f "$step_times"
fi
cmake -S "$here" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" -DNAX_DEBUG_INFO="${NAX_DEBUG_INFO:-lines}" \
  -DPython3_EXECUTABLE=/usr/bin/python3.11 -DNAX_STEP_TIMES="$step_times" "$@"
cmake --build "$build" -j "$(nproc)"
