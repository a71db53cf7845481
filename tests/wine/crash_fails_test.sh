#!/usr/bin/env bash
# A crashing program in the tests' wine prefix ends with a failure, also on a display where
# wine could show its crash dialog (which would wait for a click that never comes).
#
#   crash_fails_test.sh EMULATOR... CRASHING_PROGRAM
set -uo pipefail
[[ $# -ge 2 ]] || { echo "usage: $0 EMULATOR... CRASHING_PROGRAM" >&2; exit 2; }
command -v xvfb-run >/dev/null || { echo "crash_fails_test: xvfb-run is not installed" >&2; exit 1; }
output=$(xvfb-run -a -s "-screen 0 640x480x24" "$@")
status=$?
echo "$output"
[[ $output == *"crashing now"* ]] || { echo "the program did not run" >&2; exit 1; }
[[ $output != *"still running"* ]] || { echo "the program did not crash" >&2; exit 1; }
[[ $status -ne 0 ]] || { echo "the crash ended with status 0" >&2; exit 1; }
echo "crashed with status $status, and ended"
