#!/usr/bin/env bash
# A crashing program in the tests' wine prefix ends with a failure, also on a display where
# wine could show its crash dialog (which would wait for a click that never comes).
#
#   with_own_display.sh SCREEN crash_fails_test.sh EMULATOR... CRASHING_PROGRAM
set -uo pipefail
[[ $# -ge 2 ]] || { echo "usage: $0 EMULATOR... CRASHING_PROGRAM" >&2; exit 2; }
# On a display (with_own_display.sh gives it one): without one wine could show no crash dialog
# at all, and a pass would prove less.
[[ -n ${DISPLAY:-} ]] || { echo "crash_fails_test: no display; run it under with_own_display.sh" >&2; exit 1; }
# A few times: a setup that lets a crash end with status 0 does so only now and then.
for run in 1 2 3 4 5; do
  output=$("$@")
  status=$?
  echo "$output"
  [[ $output == *"crashing now"* ]] || { echo "the program did not run" >&2; exit 1; }
  [[ $output != *"still running"* ]] || { echo "the program did not crash" >&2; exit 1; }
  [[ $status -ne 0 ]] || { echo "run $run: the crash ended with status 0" >&2; exit 1; }
  echo "run $run: crashed with status $status on display $DISPLAY, and ended"
done
