# Units as a player shows them, through units, render, burn and export: forced units (spumux
# force="yes", ffmpeg's encoder), units without a stop command or with a start delay (real
# units patched), and an export that meets damaged units.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
PY=/usr/bin/python3
units_dir=$FIXTURES/units
[ -f "$units_dir/patched.json" ] || { echo "FAIL: no unit fixtures in $units_dir" >&2; exit 1; }
IFO=$FIXTURES/dvd/VIDEO_TS/VTS_01_0.IFO
cp "$units_dir/forced.mpg" forced.VOB
cp "$units_dir/ffmpeg.mpg" ffmpeg.VOB
cp "$units_dir/patched.VOB" patched.VOB
src() { echo --ifo "$IFO" --no-sequence "$1"; }
for f in forced.VOB ffmpeg.VOB patched.VOB; do
  "$NORVIX" index $(src $f) >index.log 2>&1 || { fail "index $f"; cat index.log >&2; }
done

# Forced flags as the muxer wrote them, in JSON and text; --forced-only keeps those.
for f in forced.VOB ffmpeg.VOB; do
  expect_status 0 "$NORVIX" units --json $(src $f)
  $PY - out.txt <<'PY' && pass || fail "forced flags of $f"
import json, sys
units = json.load(open(sys.argv[1]))["units"]
assert [u["forced"] for u in units] == [True, False, True], units
assert [u["start_ms"] for u in units] == [500, 2200, 3900], units
PY
  expect_status 0 "$NORVIX" units --json --forced-only $(src $f)
  $PY -c 'import json,sys; u = json.load(open(sys.argv[1]))["units"]; assert [x["index"] for x in u] == [0, 2], u' out.txt &&
    pass || fail "--forced-only on $f"
done
expect_status 0 "$NORVIX" units $(src forced.VOB)
[ "$(grep -c ' forced$' out.txt)" -eq 2 ] && pass || fail "text output marks the forced units"

# Patched units (patched.json): stream 0 unit 1 lost its stop and lasts until unit 2 starts;
# unit 3 starts 500 ms after its time stamp; stream 1 unit 1 likewise, unit 4 lost its stop
# and, the last of its stream, stays to the end.
"$NORVIX" units --json --stream 0 $(src patched.VOB) >p0.json && "$NORVIX" units --json --stream 1 $(src patched.VOB) >p1.json ||
  fail "units of patched.VOB"
$PY - p0.json p1.json <<'PY' && pass || fail "patched units are not timed as a player times them"
import json, sys
s0, s1 = (json.load(open(p))["units"] for p in sys.argv[1:])
assert s0[1]["start_ms"] + s0[1]["duration_ms"] == s0[2]["start_ms"], s0
# (unit 3 is in the second cell, which starts when the first has played: at 6000 ms)
assert (s0[3]["start_ms"], s0[3]["duration_ms"]) == (6600 + 500, 1604 - 500), s0[3]
assert (s1[1]["start_ms"], s1[1]["duration_ms"]) == (2320 + 500, 1399 - 500), s1[1]
assert s1[4].get("to_the_end") is True and "to_the_end" not in s1[3], s1
# ... to the end of the title: its two cells play 6 and 5 seconds
assert s1[4]["start_ms"] + s1[4]["duration_ms"] == 11000, s1[4]
assert s1[0]["forced"] and not any(u["forced"] for u in s0), (s0, s1)
PY

# render agrees with units: nothing before the delayed start, the picture from it on; with
# --forced-only, only forced units are drawn.
painted() { $PY -c 'from PIL import Image; import sys; sys.exit(0 if Image.open(sys.argv[1]).getextrema()[3][1] > 0 else 1)' "$1"; }
# The delay is 44 units of 1024 ticks, 500.6 ms: at 7100 ms the unit is not due yet, to the tick.
"$NORVIX" render --time 7100 -o early.png $(src patched.VOB) 2>/dev/null && ! painted early.png && pass || fail "drawn before its start delay"
"$NORVIX" render --time 7101 -o late.png $(src patched.VOB) && painted late.png && pass || fail "not drawn after its start delay"
"$NORVIX" render --time 5000 -o nostop.png $(src patched.VOB) && painted nostop.png && pass || fail "a unit without a stop is not drawn until the next"
"$NORVIX" render --time 2500 --forced-only -o normal.png $(src forced.VOB) 2>/dev/null && ! painted normal.png && pass ||
  fail "--forced-only drew a unit that is not forced"
"$NORVIX" render --time 1000 --forced-only -o forced.png $(src forced.VOB) && painted forced.png && pass || fail "--forced-only left out a forced unit"

# burn --forced-only: frames of the forced units change, those of the other unit do not.
frame=$((720 * 576 * 4))
head -c $((frame * 150)) /dev/zero >black.raw
"$NORVIX" burn --size 720x576 --fps 25 --forced-only $(src forced.VOB) <black.raw >burned.raw 2>burn.err || fail "burn: $(cat burn.err)"
$PY - burned.raw $frame <<'PY' && pass || fail "burn --forced-only drew the wrong frames"
import sys
data, size = open(sys.argv[1], "rb").read(), int(sys.argv[2])
drawn = [any(data[i * size:(i + 1) * size]) for i in range(len(data) // size)]
assert len(drawn) == 150
# units at 500-1899 (forced), 2200-3599, 3900-5503 (forced); frame i at i * 40 ms
expect = [500 <= i * 40 < 1899 or 3900 <= i * 40 < 5504 for i in range(150)]
assert drawn == expect, [i for i in range(150) if drawn[i] != expect[i]]
PY

# export --forced-only and the round trip: what the container gives back is what the VOB gave.
expect_status 0 "$NORVIX" export -o forced.gif --forced-only $(src forced.VOB)
expect_contains out.txt "forced.gif: 2 subtitle(s) in 1 stream(s)"
expect_status 1 "$NORVIX" export -o none.gif --forced-only --stream 0 $(src patched.VOB)
expect_contains err.txt "no forced subtitles in substream 0"
[ ! -e none.gif ] && pass || fail "an empty container was written"
# --json counts per language what each format wrote: only German has a forced unit.
for f in forced-all.idx forced-all.mks forced-all.gif; do
  expect_status 0 "$NORVIX" export -q --json --all --forced-only -o $f $(src patched.VOB)
  $PY -c 'import json,sys; r = json.load(open(sys.argv[1])); assert r["units"] == 1 and [(l["code"], l["units"]) for l in r["languages"]] == [("en", 0), ("de", 1), ("fr", 0)], r' out.txt &&
    pass || fail "export --json --forced-only $f: $(head -c 400 out.txt)"
done
for stream in 0 1; do
  "$NORVIX" export -o p$stream.gif --stream $stream $(src patched.VOB) >/dev/null 2>&1 || fail "export stream $stream"
  "$NORVIX" units --json --stream $stream $(src patched.VOB) >vob.json
  "$NORVIX" units --json p$stream.gif >gif.json
  # (a container keeps whole milliseconds: the ticks of the VOB's starts are left out)
  $PY -c 'import json; a, b = ([{k: v for k, v in u.items() if k != "start_ticks"} for u in json.load(open(p))["units"]]
                               for p in ("vob.json", "gif.json")); assert a == b, (a, b)' &&
    pass || fail "stream $stream of patched.VOB differs after the round trip"
done

# Burned from the container, every frame is the one burned from the VOB, also at a frame rate
# whose frame times fall between the container's old 10 ms steps.
frames=330
small=$((180 * 144 * 4))
head -c $((small * frames)) /dev/zero >small.raw
for stream in 0 1; do
  "$NORVIX" burn --size 180x144 --fps 30000/1001 --stream $stream $(src patched.VOB) <small.raw >vob.raw 2>burn.err &&
    "$NORVIX" burn --size 180x144 --fps 30000/1001 p$stream.gif <small.raw >gif.raw 2>>burn.err || fail "burn stream $stream: $(cat burn.err)"
  cmp -s vob.raw gif.raw && pass || fail "stream $stream burned from the container differs from the VOB: $(cmp vob.raw gif.raw | head -1)"
done

# Damaged units: the export skips them, says which, and keeps the rest; with none left it
# fails and keeps the old file.
mkdir -p dvd && cp -r "$FIXTURES/dvd/VIDEO_TS" dvd/
"$NORVIX" index dvd/VIDEO_TS/VTS_01_1.VOB >/dev/null 2>&1 || fail "index the sample"
blocks=$($PY -c 'import json,sys; print(" ".join(str(u["first_block"]) for u in json.load(open(sys.argv[1]))["units"]["0x20"]))' "$FIXTURES/dvd/manifest.json")
first=${blocks%% *}
# Two bytes of the pack start code of unit 0's first pack (in the first file).
printf '\0\0' | dd of=dvd/VIDEO_TS/VTS_01_1.VOB bs=1 seek=$((first * 2048 + 2)) conv=notrunc status=none
expect_status 0 "$NORVIX" export -o damaged.gif --stream 0 dvd/VIDEO_TS/VTS_01_1.VOB
expect_contains out.txt "damaged.gif: 4 subtitle(s) in 1 stream(s)"
expect_contains err.txt "substream 0, unit 0 (at 500 ms) cannot be decoded; left out"
expect_contains err.txt "1 of 5 subtitle unit(s) could not be exported and were left out of damaged.gif"
sum=$(sha256sum damaged.gif | cut -d' ' -f1)
$PY - dvd/VIDEO_TS "$FIXTURES/dvd/manifest.json" <<'PY' || fail "damaging the other units"
import json, os, sys
folder, manifest = sys.argv[1], json.load(open(sys.argv[2]))
cuts = [0] + manifest["vob_split_blocks"]
for unit in manifest["units"]["0x20"]:
    block = unit["first_block"]
    part = max(i for i, c in enumerate(cuts) if c <= block)
    with open(os.path.join(folder, "VTS_01_%d.VOB" % (part + 1)), "r+b") as f:
        f.seek((block - cuts[part]) * 2048 + 2)
        f.write(b"\0\0")
PY
expect_status 1 "$NORVIX" export -o damaged.gif --stream 0 dvd/VIDEO_TS/VTS_01_1.VOB
expect_contains err.txt "none of the 5 subtitle unit(s) could be exported; damaged.gif was not written"
[ "$(sha256sum damaged.gif | cut -d' ' -f1)" = "$sum" ] && pass || fail "the old container was replaced"
ls | grep -qE '\.(export|partial)' && fail "a temporary file was left: $(ls)" || pass
finish
