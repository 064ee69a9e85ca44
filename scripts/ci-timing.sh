#!/usr/bin/env bash
# Runs CI (.ci/run: both configurations, each built and tested) and prints what it cost:
# wall and processor seconds of each build and test run, the processor seconds divided by
# two (what a two-core machine would need at best), the machine's load, and the slowest
# compile steps and tests of each configuration.
#   scripts/ci-timing.sh [--cold] [--cpus LIST] [--top N]
#     --cold       compile with an empty compiler cache of its own (a new CCACHE_DIR);
#                  the build folders are removed first
#     --cpus LIST  run pinned to these processors (taskset -c LIST), e.g. 0,1: CI on two cores
#     --top N      how many of the slowest steps and tests to list (default 15)
# Without --cold the run reuses the build folders and the usual compiler cache (warm).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cold=0
cpus=""
top=15
while [ $# -gt 0 ]; do
  case "$1" in
    --cold) cold=1 ;;
    --cpus) cpus="$2"; shift ;;
    --top) top="$2"; shift ;;
    *) echo "usage: scripts/ci-timing.sh [--cold] [--cpus LIST] [--top N]" >&2; exit 64 ;;
  esac
  shift
done

log="$(mktemp "${TMPDIR:-/tmp}/nax-ci-timing.XXXXXX")"
cache=""
if [ "$cold" = 1 ]; then
  cache="$(mktemp -d "${TMPDIR:-/tmp}/nax-ci-ccache.XXXXXX")"
  export CCACHE_DIR="$cache"
  rm -rf "$here/build-ci" "$here/build-asan"
fi
# The first N lines of the input, largest first (reads it all: no broken pipe under pipefail).
largest() { sort -rn | awk -v n="$top" 'NR <= n'; }

pin=()
if [ -n "$cpus" ]; then pin=(taskset -c "$cpus"); fi

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
status=0
NAX_TIMING_LOG="$log" "${pin[@]}" bash "$here/.ci/run" || status=$?
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "== CI figures ($([ "$cold" = 1 ] && echo cold || echo warm) compiler cache, processors: ${cpus:-all $(nproc)})"
echo "load average (1, 5, 15 min): before $load_before, after $load_after"
awk '
  BEGIN { printf "%-20s %10s %10s %12s\n", "step", "wall s", "cpu s", "cpu/2 s" }
  { cpu = $3 + $4; printf "%-20s %10.0f %10.0f %12.0f\n", $1, $2, cpu, cpu / 2; wall += $2; total += cpu }
  END { printf "%-20s %10.0f %10.0f %12.0f\n", "total", wall, total, total / 2 }
' "$log"
echo "(cpu/2: the processor seconds shared out over two cores, a derived best case)"

for build in "$here/build-ci" "$here/build-asan"; do
  steps="$build/step-times.txt"
  if [ -f "$steps" ]; then
    echo
    echo "== $(basename "$build"): the $top costliest compiles (processor seconds)"
    largest <"$steps"
    awk '{ if ($2 ~ /_tests\.dir\/|test_support\.dir\/|nax_test_pch\.dir\//) t += $1; else l += $1; n++ }
         END { printf "compiles: %d, %.0f s in all: %.0f s test programs, %.0f s libraries and programs\n", n, t + l, t, l }' "$steps"
  fi
  ninja_log="$build/.ninja_log"
  if [ -f "$ninja_log" ]; then
    echo
    echo "== $(basename "$build"): the $top slowest build steps (wall seconds of the step, last build)"
    # A later build appends its steps: the last entry of each output counts.
    last_steps() { awk '/^#/ { next } { secs[$4] = ($2 - $1) / 1000 } END { for (o in secs) printf "%8.1f  %s\n", secs[o], o }' "$1"; }
    last_steps "$ninja_log" | largest
    last_steps "$ninja_log" | awk '{ sum += $1; n++ } END { printf "steps: %d, %.0f s of wall time summed\n", n, sum }'
  fi
  costs="$build/Testing/Temporary/CTestCostData.txt"
  if [ -f "$costs" ]; then
    echo
    echo "== $(basename "$build"): the $top slowest tests (seconds, average of their runs)"
    awk '/^---/ { exit } NF == 3 { printf "%8.2f  %s\n", $3, $1 }' "$costs" | largest
  fi
done
rm -f "$log"
if [ -n "$cache" ]; then rm -rf "$cache"; fi
exit "$status"
