# norvix units: every unit of every stream against the built title and ffmpeg's decoder.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/sample_title.sh"

# Start times, durations, rectangles and colour bytes of all three streams.
"${CHECK[@]}" units "$NORVIX" "$TITLE" "$MANIFEST" && pass || fail "units disagree with ffmpeg or the built title"

expect_status 0 "$NORVIX" units --stream 1 "$VOB"
expect_contains out.txt "stream 1 (de, Deutsch): 5 unit(s)"
expect_lines out.txt 7
expect_contains out.txt "duration_ms"
# The JSON shape scripts rely on.
expect_status 0 "$NORVIX" units --json "$VOB"
/usr/bin/python3 - out.txt <<'PY' && pass || fail "units --json shape"
import json, sys
listing = json.load(open(sys.argv[1]))
assert listing["stream"] == 0 and len(listing["units"]) == 5, listing
for n, unit in enumerate(listing["units"]):
    assert sorted(unit) == ["colors", "duration_ms", "forced", "index", "rect", "start_ms", "start_ticks"], unit
    assert unit["start_ms"] == unit["start_ticks"] // 90, unit
    assert unit["index"] == n and len(unit["rect"]) == 4 and len(unit["colors"]) == 4, unit
assert listing["units"][0]["start_ms"] == 500, listing["units"][0]
PY
# A substream without units is an empty list, not an error.
expect_status 0 "$NORVIX" units --json --substream 7 "$VOB"
/usr/bin/python3 -c 'import json,sys; assert json.load(open(sys.argv[1])) == {"stream": -1, "substream": 7, "units": []}' out.txt && pass || fail "empty substream"
# A language the title does not have: how many it has, not a substream.
expect_status 1 "$NORVIX" units --json --stream 7 "$VOB"
expect_contains err.txt "--stream 7: the title has 3 language(s) (0 to 2): 0 en English, 1 de Deutsch, 2 fr Francais"
expect_lines err.txt 1

# Refusals: one line naming the file.
mkdir -p bare && cp "$TITLE"/VTS_01_0.IFO "$TITLE"/VTS_01_1.VOB bare/
expect_status 1 "$NORVIX" units bare/VTS_01_1.VOB
expect_contains err.txt "bare/VTS_01_1.VOB: no index"
expect_lines err.txt 1
expect_status 1 "$NORVIX" units missing.vob
expect_contains err.txt "missing.vob"
expect_lines err.txt 1
"$NORVIX" units --stream 32 "$VOB" >/dev/null 2>&1 && fail "stream 32 accepted" || pass
finish
