#!/usr/bin/env bash
# Makes $WINEPREFIX a wine prefix for tests: created once, and set so that a crash ends the
# crashing program at once with a failure instead of opening wine's crash dialog or starting
# its debugger (either would hold a test until its time runs out).
#
#   WINEPREFIX=DIR prepare_wineprefix.sh
#
# Idempotent and cheap once done: a marker file says which settings the prefix has.
set -euo pipefail
: "${WINEPREFIX:?set WINEPREFIX to the prefix to prepare}"
export WINEPREFIX WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}

marker=$WINEPREFIX/.norvix-test-prefix
settings=crash-off-1
[[ -f $marker && $(cat "$marker") == "$settings" ]] && exit 0

if [[ ! -f $WINEPREFIX/system.reg ]]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
fi
# No crash dialog; the debugger that an unhandled exception would start is one that cannot be
# started, and it is started without asking, so the program is ended on the spot.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d 1 /f >/dev/null 2>&1
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ \
  /d 'norvix-no-debugger.exe %ld %ld' /f >/dev/null 2>&1
wineserver -w
echo "$settings" >"$marker"
