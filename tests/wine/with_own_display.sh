#!/usr/bin/env bash
# Runs a command on an X display of its own, and ends that display when the command ends.
#
#   with_own_display.sh SCREEN COMMAND [ARGS...]     (SCREEN: WIDTHxHEIGHTxDEPTH)
#
# The X server picks a free display number itself and writes it once it accepts clients, so
# servers started at the same moment by tests run in parallel never take the same display.
# The command gets it in DISPLAY; its exit status is the script's.
set -uo pipefail
[[ $# -ge 2 ]] || { echo "usage: $0 SCREEN COMMAND [ARGS...]" >&2; exit 2; }
screen=$1
shift
command -v Xvfb >/dev/null || { echo "with_own_display: Xvfb is not installed" >&2; exit 1; }

tmp=$(mktemp -d)
xvfb_pid=
command_pid=
cleanup() {
  [[ -n $command_pid ]] && kill "$command_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; }
  rm -rf "$tmp"
}
trap cleanup EXIT
# Stopped from outside (a test's time limit): end the command and the display too.
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

mkfifo "$tmp/display"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
# The read ends with nothing if the server exits before it is ready.
read -r display <"$tmp/display" || true
if [[ -z ${display:-} ]]; then
  echo "with_own_display: Xvfb did not start" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
fi
export DISPLAY=:$display

# In the background, so that a signal to this script is served while the command runs.
"$@" &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=
exit $status
