#!/usr/bin/env bash
# Compiler launcher of a timed build (NAX_STEP_TIMES): runs the compile command and appends
# "<processor seconds> <output file>" to the file named first. Processor time, unlike the
# wall time ninja logs, hardly changes with how busy the machine is.
#   step-time.sh <times-file> <command...>
set -uo pipefail
times_file="$1"
shift
output="?"
previous=""
for arg in "$@"; do
  if [ "$previous" = "-o" ]; then output="$arg"; fi
  previous="$arg"
done
TIMEFORMAT="%U %S"
exec 5>&1 6>&2
cpu="$( { time "$@" 1>&5 2>&6; } 2>&1 )"
status=$?
# The command's status is the step's; the time line is written whether it failed or not.
read -r user system <<<"$cpu"
echo "$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }') $output" >>"$times_file"
exit "$status"
