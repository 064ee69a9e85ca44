#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
#   scripts/test.sh [build-dir] [extra cmake args...]
# With NAX_TIMING_LOG set, the build's and the test run's wall and processor seconds are
# appended to that file (scripts/ci-timing.sh reads them).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
build="${1:-$here/build}"
shift || true

# timed <label> <command...>: runs the command; with NAX_TIMING_LOG set, appends
# "<label> <wall> <user> <sys>" (seconds, the command and everything it waited for).
timed() {
  local label="$1"
  shift
  if [ -z "${NAX_TIMING_LOG:-}" ]; then
    "$@"
    return
  fi
  local TIMEFORMAT="$label %R %U %S"
  { time "$@" 2>&3; } 3>&2 2>>"$NAX_TIMING_LOG"
}

timed "build:$(basename "$build")" "$here/scripts/build.sh" "$build" "$@"
# Every test has its own bound (TIMEOUT of its ctest entry); this one is for a test that
# would have none. Twice as many tests as processors: many wait on a disk sync or a peer
# process, and on two cores the run takes a fifth less time than one test a processor.
if ! timed "tests:$(basename "$build")" ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$(($(nproc) * 2))"; then
  # The failures' own lines again at the end, where a reader of only the last page sees them.
  "$here/scripts/failed-tests-digest.sh" "$build/Testing/Temporary/LastTest.log" || true
  exit 1
fi
