#!/usr/bin/env bash
# Prints, for each failed test of a ctest log, the lines that say why it failed: the
# GoogleTest failure lines with what follows them, sanitizer reports and exceptions.
#   scripts/failed-tests-digest.sh build/Testing/Temporary/LastTest.log
set -euo pipefail
log="$1"
[ -f "$log" ] || exit 0
echo "== why the failed tests failed"
awk '
  /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); n = 0; delete lines; next }
  /^Test Failed\.|^Test time =/ { if ($0 ~ /^Test Failed/) { print "-- " name; for (i = 1; i <= n; i++) print lines[i] } ; next }
  {
    if ($0 ~ /Failure$|: Failure|ERROR: AddressSanitizer|runtime error:|C\+\+ exception|Expected|Which is|Value of|Actual:|  Expected:|timed out|Timeout/) keep = 4
    if (keep > 0 && n < 40) { lines[++n] = $0; keep-- }
  }
' "$log" | head -n 80
