# Shared by the command-line tests: a fresh work folder and assertions that say what failed.
set -uo pipefail
rm -rf "$WORK" && mkdir -p "$WORK"
cd "$WORK"
checks=0
fails=0

fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
pass() { checks=$((checks + 1)); }

# expect_status STATUS COMMAND...: runs the command, stdout to out.txt, stderr to err.txt.
expect_status() {
  local want=$1; shift
  "$@" >out.txt 2>err.txt
  local got=$?
  if [ "$got" -ne "$want" ]; then fail "status $got, not $want: $*"; sed 's/^/  stderr: /' err.txt | head -5 >&2; else pass; fi
}
# Under wine (NORVIX_WINE=1) the program is norvix.exe, which names files with Windows
# separators: its messages are read with '/' for '\' so that one script checks both builds.
# What needs libav*, POSIX signals or a terminal is checked only where the program is the Linux
# build.
under_wine() { [ -n "${NORVIX_WINE:-}" ]; }
# The text of FILE as the checks read it.
shown() {
  if under_wine; then tr '\\' '/' <"$1"; else cat "$1"; fi
}
# The JSON in FILE as the checks read it: under wine a path's escaped backslash as '/'.
json_shown() {
  if under_wine; then sed 's|\\\\|/|g' "$1"; else cat "$1"; fi
}
# expect_contains FILE TEXT
expect_contains() {
  if shown "$1" | grep -qF -- "$2"; then pass; else fail "$1 lacks '$2'"; sed 's/^/  /' "$1" | head -10 >&2; fi
}
expect_lines() {  # FILE N: exactly N lines
  local n; n=$(wc -l <"$1")
  if [ "$n" -eq "$2" ]; then pass; else fail "$1 has $n lines, not $2"; fi
}
finish() {
  echo "$checks checks passed, $fails failed"
  [ "$fails" -eq 0 ]
}
