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
# A program that crashes ends with its exception's code (5 for an access violation). Status 139
# is wine's own loader dying of SIGSEGV, which happens now and then on a busy machine as many
# short programs end at once, after the program's work: that run is made once more.
status=0
wine "$@" || status=$?
if [[ $status -eq 139 ]]; then
  echo "wine_emulator.sh: wine itself died of SIGSEGV; running $1 once more" >&2
  status=0
  wine "$@" || status=$?
fi
exit "$status"
