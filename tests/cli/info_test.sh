# norvix info: what it reports, and how it refuses bad input.
source "$(dirname "$0")/lib.sh"

printf 'x%.0s' $(seq 1 4096) > a.vob
printf 'y%.0s' $(seq 1 2048) > b.vob
: > empty.vob
echo notes > notes.txt

# VOB files without an IFO: what is known is printed, and one line names the missing IFO.
expect_status 1 "$NORVIX" info --no-sequence a.vob b.vob
expect_contains out.txt "a.vob"
expect_contains out.txt "6144 bytes in all"
expect_contains err.txt "a.vob: no IFO file beside it"
expect_lines err.txt 1

expect_status 1 "$NORVIX" info --json --no-sequence a.vob b.vob
python3 - out.txt <<'PY' && pass || fail "info --json shape"
import json, sys
info = json.load(open(sys.argv[1]))
assert [f["size"] for f in info["files"]] == [4096, 2048], info
assert info["total_size"] == 6144
assert info["ifo"] is None and info["ifo_problem"].startswith("a.vob: no IFO file beside it"), info
PY

# Each refusal is one line that names the file, with a non-zero status.
expect_status 1 "$NORVIX" info missing.vob
expect_contains err.txt "missing.vob"
expect_lines err.txt 1
expect_status 1 "$NORVIX" info empty.vob
expect_contains err.txt "empty.vob"
expect_lines err.txt 1
expect_status 1 "$NORVIX" info notes.txt
expect_contains err.txt "notes.txt: not a subtitle source"
[ "$("$NORVIX" info --bogus a.vob 2>&1 >/dev/null | wc -l)" -eq 1 ] && pass || fail "unknown option: not one line"
"$NORVIX" info --bogus a.vob >/dev/null 2>&1 && fail "unknown option accepted" || pass
"$NORVIX" >/dev/null 2>&1 && fail "no command accepted" || pass
finish
