#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
#   scripts/test.sh [build-dir] [extra cmake args...]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
build="${1:-$here/build}"
shift || true
"$here/scripts/build.sh" "$build" "$@"
if ! ctest --test-dir "$build" --output-on-failure -j "$(nproc)"; then
  # The failures' own lines again at the end, where a reader of only the last page sees them.
  "$here/scripts/failed-tests-digest.sh" "$build/Testing/Temporary/LastTest.log" || true
  exit 1
fi
