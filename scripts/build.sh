#!/usr/bin/env bash
# Configures and builds the project into a build folder.
#   scripts/build.sh [build-dir] [extra cmake args...]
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
  -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" \
  -DPython3_EXECUTABLE=/usr/bin/python3.11 -DNAX_STEP_TIMES="$step_times" "$@"
cmake --build "$build" -j "$(nproc)"
