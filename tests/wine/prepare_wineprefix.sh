#!/usr/bin/env bash
# Makes a wine prefix for the tests, once; later calls return at once.
#
#   prepare_wineprefix.sh PREFIX [win32|win64]
#
# A program that crashes in this prefix ends at once with a failure: no crash dialog, and the
# debugger wine would start for an unhandled exception is one that cannot start, so the
# program ends with its exception's code as status. (wine's own debugger, started without a
# dialog, sometimes ends the crashed program with status 0, which would pass its test.)
# Windows are drawn with their captions by wine itself (test displays run no window manager).
# win64 (the default where 64-bit wine is installed) runs both 32- and 64-bit programs; win32
# only 32-bit ones.
# Several tests may start at the same moment: the first prepares, the others wait for it. The
# wine processes never inherit the lock: a wineserver or a program of wine's that outlives the
# preparation (killed midway) would otherwise hold it for ever.
set -euo pipefail
[[ $# -ge 1 && $# -le 2 ]] || { echo "usage: $0 PREFIX [win32|win64]" >&2; exit 2; }
prefix=$1 arch=${2:-}
# Bump when the settings below change, so that existing prefixes are made again.
stamp="norvix-wineprefix 2 ${arch:-default}"
ready=$prefix/.norvix-ready

[[ -f $ready && $(<"$ready") == "$stamp" ]] && exit 0
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
[[ -f $ready && $(<"$ready") == "$stamp" ]] && exit 0

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[[ -n $arch ]] && export WINEARCH=$arch
wineserver -k 2>/dev/null 9>&- || true
rm -rf "$prefix"
wineboot -i >/dev/null 2>&1 9>&-
settings() {
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
  echo "HKCU\\Software\\Wine\\WineDbg|ShowCrashDialog|REG_DWORD|0"
  echo "HKCU\\Software\\Wine\\X11 Driver|Managed|REG_SZ|N"
  echo "$key|Auto|REG_SZ|1"
  echo "$key|Debugger|REG_SZ|norvix-no-debugger.exe %ld %ld"
  if [[ -d $prefix/drive_c/windows/syswow64 ]]; then
    key='HKLM\Software\Wow6432Node\Microsoft\Windows NT\CurrentVersion\AeDebug'
    echo "$key|Auto|REG_SZ|1"
    echo "$key|Debugger|REG_SZ|norvix-no-debugger.exe %ld %ld"
  fi
}
while IFS='|' read -r key name type data; do
  wine reg add "$key" /v "$name" /t "$type" /d "$data" /f >/dev/null 2>&1 9>&- ||
    { echo "prepare_wineprefix: cannot set $key\\$name" >&2; exit 1; }
done < <(settings)
wineserver -w 9>&-
echo "$stamp" >"$ready"
