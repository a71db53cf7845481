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
# expect_contains FILE TEXT
expect_contains() {
  if grep -qF -- "$2" "$1"; then pass; else fail "$1 lacks '$2'"; sed 's/^/  /' "$1" | head -10 >&2; fi
}
expect_lines() {  # FILE N: exactly N lines
  local n; n=$(wc -l <"$1")
  if [ "$n" -eq "$2" ]; then pass; else fail "$1 has $n lines, not $2"; fi
}
finish() {
  echo "$checks checks passed, $fails failed"
  [ "$fails" -eq 0 ]
}
