#!/usr/bin/env bash
# Compiler launcher of a test program built in unity batches (cmake/NaxHelpers.cmake): runs the
# compile command, and when a unity unit fails on a name two of its files both define, adds a
# line saying how to put a file alone.
#   unity-clash-hint.sh <program> <its CMakeLists.txt> <command...>
set -uo pipefail
program="$1"
cmakelists="$2"
shift 2
unit=""
for arg in "$@"; do
  case "$arg" in */Unity/unity_*.cxx) unit="$arg" ;; esac
done
[ -n "$unit" ] || exec "$@"
errors="$(mktemp)"
trap 'rm -f "$errors"' EXIT
"$@" 2>"$errors"
status=$?
cat "$errors" >&2
if [ "$status" -ne 0 ] &&
   grep -qE "redefinition of|conflicting declaration|ambiguating new declaration|is ambiguous|call of overloaded|previously defined" "$errors"; then
  echo "nax: $unit compiles $program's test files in batches, and two of them define the same" \
       "file-local name, or a 'using namespace' of one makes a call in a later one ambiguous (see" \
       "the first error above and its 'previous' or 'candidate' notes). Rename the name in one of" \
       "the two files, or add the failing file's name to the ALONE list of $program in $cmakelists" \
       "(or configure with -DNAX_UNITY=OFF to compile every file on its own)." >&2
fi
exit "$status"
