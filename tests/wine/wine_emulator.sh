#!/usr/bin/env bash
# Runs a Windows test program under wine in the build's own prefix: ctest's emulator for every
# cross-built test, 32- and 64-bit alike.
#
#   wine_emulator.sh PREFIX ARCH PROGRAM [ARGS...]
#
# ARCH (win32 or win64) is the prefix's kind; a win64 prefix runs 32- and 64-bit programs. The
# prefix is made on first use by prepare_wineprefix.sh; in it a crash ends the program at once
# with a non-zero status.
set -euo pipefail
[[ $# -ge 3 ]] || { echo "usage: $0 PREFIX ARCH PROGRAM [ARGS...]" >&2; exit 2; }
prefix=$1 arch=$2
shift 2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bash "$here/prepare_wineprefix.sh" "$prefix" "$arch"
export WINEPREFIX=$prefix WINEARCH=$arch
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# The test discovery reads the list of cases line by line: without the carriage returns that
# Windows programs end their lines with. It runs while the build links other programs, when
# wine now and then fails to start one ("ShellExecuteEx failed"): listing is tried again.
for argument in "$@"; do
  if [[ $argument == --gtest_list_tests ]]; then
    for attempt in 1 2 3; do
      if listing=$(wine "$@"); then
        printf '%s\n' "$listing" | tr -d '\r'
        exit 0
      fi
      [[ $attempt -lt 3 ]] && sleep 1
    done
    echo "wine_emulator.sh: listing failed three times: $*" >&2
    exit 1
  fi
done
# A program that crashes ends with its exception's code (5 for an access violation). Two
# failures are wine's own, not the program's, and happen now and then on a busy machine as many
# short programs start and end at once: its loader dying of SIGSEGV (status 139), its client
# losing the connection to the wine server ("wine client error"), and its start of the program
# failing before the program runs ("ShellExecuteEx failed"). Such a run is made once more.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run() {
  status=0
  wine "$@" 2>"$log" || status=$?
  cat "$log" >&2
}
run "$@"
if [[ $status -eq 139 ]] || { [[ $status -ne 0 ]] && grep -q -e 'wine client error' -e 'ShellExecuteEx failed' "$log"; }; then
  echo "wine_emulator.sh: wine itself failed (status $status); running $1 once more" >&2
  run "$@"
fi
exit "$status"
