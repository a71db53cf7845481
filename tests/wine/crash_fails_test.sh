#!/usr/bin/env bash
# A crashing program in the tests' wine prefix ends with a failure, also on a display where
# wine could show its crash dialog (which would wait for a click that never comes).
#
#   crash_fails_test.sh EMULATOR... CRASHING_PROGRAM
set -uo pipefail
[[ $# -ge 2 ]] || { echo "usage: $0 EMULATOR... CRASHING_PROGRAM" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "crash_fails_test: Xvfb is not installed" >&2; exit 1; }
tmp=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
# A display of its own: the X server picks a free number and writes it when it is ready (the
# read ends with nothing if it fails to start).
mkfifo "$tmp/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
read -r display <"$tmp/display" || true
[[ -n ${display:-} ]] || { echo "crash_fails_test: Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
# A few times: a setup that lets a crash end with status 0 does so only now and then.
for run in 1 2 3 4 5; do
  output=$(DISPLAY=:$display "$@")
  status=$?
  echo "$output"
  [[ $output == *"crashing now"* ]] || { echo "the program did not run" >&2; exit 1; }
  [[ $output != *"still running"* ]] || { echo "the program did not crash" >&2; exit 1; }
  [[ $status -ne 0 ]] || { echo "run $run: the crash ended with status 0" >&2; exit 1; }
  echo "run $run: crashed with status $status on display :$display, and ended"
done
