#!/usr/bin/env bash
# Makes a wine prefix for the tests, once; later calls return at once.
#
#   prepare_wineprefix.sh PREFIX [win32|win64]
#
# A program that crashes in this prefix ends at once with a failure: the debugger wine starts
# for an unhandled exception prints its backtrace to stderr and shows no crash dialog, so no
# test ever waits for someone to close one. Windows are drawn with their captions by wine
# itself (test displays run no window manager). win64 (the default where 64-bit wine is
# installed) runs both 32- and 64-bit programs; win32 only 32-bit ones.
# Several tests may start at the same moment: the first prepares, the others wait for it.
set -euo pipefail
[[ $# -ge 1 && $# -le 2 ]] || { echo "usage: $0 PREFIX [win32|win64]" >&2; exit 2; }
prefix=$1 arch=${2:-}
# Bump when the settings below change, so that existing prefixes are made again.
stamp="norvix-wineprefix 1 ${arch:-default}"
ready=$prefix/.norvix-ready

[[ -f $ready && $(<"$ready") == "$stamp" ]] && exit 0
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
[[ -f $ready && $(<"$ready") == "$stamp" ]] && exit 0

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[[ -n $arch ]] && export WINEARCH=$arch
wineserver -k 2>/dev/null || true
rm -rf "$prefix"
wineboot -i >/dev/null 2>&1
settings() {
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
  echo "HKCU\\Software\\Wine\\WineDbg|ShowCrashDialog|REG_DWORD|0"
  echo "HKCU\\Software\\Wine\\X11 Driver|Managed|REG_SZ|N"
  echo "$key|Auto|REG_SZ|1"
  echo "$key|Debugger|REG_SZ|winedbg --auto %ld %ld"
  if [[ -d $prefix/drive_c/windows/syswow64 ]]; then
    key='HKLM\Software\Wow6432Node\Microsoft\Windows NT\CurrentVersion\AeDebug'
    echo "$key|Auto|REG_SZ|1"
    echo "$key|Debugger|REG_SZ|winedbg --auto %ld %ld"
  fi
}
while IFS='|' read -r key name type data; do
  wine reg add "$key" /v "$name" /t "$type" /d "$data" /f >/dev/null 2>&1 ||
    { echo "prepare_wineprefix: cannot set $key\\$name" >&2; exit 1; }
done < <(settings)
wineserver -w
echo "$stamp" >"$ready"
