# A title set of three titles, each its own program chain with its own palette, the third
# playing its two cells in the reverse of their VOB order (scripts/make-disc-variants.sh,
# "episodes"): every unit drawn in its own chain's colours, --title N on the title's own
# timeline as a player plays it, judged by the cells' playback times, the IFO's palettes
# converted by BT.601, and, where mpv can play DVDs, by what mpv shows.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
PY=/usr/bin/python3
set_dir=$FIXTURES/variants/episodes
[ -f "$set_dir/manifest.json" ] || { echo "FAIL: no episodes title set in $set_dir" >&2; exit 1; }
cp -r "$set_dir" episodes
MANIFEST=episodes/manifest.json
DISC=episodes/VIDEO_TS
expect_status 0 "$NORVIX" index "$DISC"

# The chains as the IFO holds them: cells, times, and palettes as BT.601 makes them from the
# IFO's Y, Cr, Cb, within 3 of the authored colours.
expect_status 0 "$NORVIX" info --json "$DISC"
$PY - out.txt "$MANIFEST" <<'PY' && pass || fail "info --json: the program chains"
import json, sys
info, manifest = (json.load(open(p)) for p in sys.argv[1:])
def bt601(y, cr, cb):
    c = lambda v: max(0, min(255, int(v + 0.5) if v >= 0 else 0))
    l = 1.164 * (y - 16)
    return [c(l + 1.596 * (cr - 128)), c(l - 0.813 * (cr - 128) - 0.392 * (cb - 128)), c(l + 2.017 * (cb - 128))]
programs = info["programs"]
assert len(programs) == len(manifest["titles"]), programs
for chain, title in zip(programs, manifest["titles"]):
    assert [c["time_ms"] for c in chain["cells"]] == [c["seconds"] * 1000 for c in title["cells"]], chain["cells"]
    shown = [[int(h[i:i + 2], 16) for i in (1, 3, 5)] for h in chain["palette"]]
    assert shown == [bt601(*e) for e in title["palette_yuv"]], (shown, title["palette_yuv"])
    for i, authored in enumerate(title["colours"]):
        assert max(abs(a - b) for a, b in zip(shown[1 + i], authored)) <= 3, (shown[1 + i], authored)
# the third chain plays its second VOB cell first
third = programs[2]["cells"]
assert third[0]["first_sector"] > third[1]["first_sector"], third
PY

# Each title on its own timeline: the units of its cells in the chain's order, from 0, each
# on the first frame at or after its authored time (25 fps).
for t in 1 2 3; do
  expect_status 0 "$NORVIX" units --json --title $t "$DISC"
  cp out.txt title$t.json
  $PY - title$t.json "$MANIFEST" $t <<'PY' && pass || fail "--title $t: the title's timeline"
import json, sys
units = json.load(open(sys.argv[1]))["units"]
title = json.load(open(sys.argv[2]))["titles"][int(sys.argv[3]) - 1]
frame = lambda ticks: -(-ticks // 3600)  # the first frame at or after
got = [frame(u["start_ticks"]) for u in units]
want = [frame(a["start_ms"] * 90) for a in title["units"]]
assert got == want, (got, want)
for u, a in zip(units, title["units"]):
    assert abs(u["start_ms"] + u["duration_ms"] - a["end_ms"]) <= 12, (u, a)
PY
done
# Without --title the VOB files' own order, every unit once.
expect_status 0 "$NORVIX" units --json "$DISC"
$PY -c 'import json,sys; u = json.load(open(sys.argv[1]))["units"]; assert len(u) == 5 and [x["start_ms"] for x in u] == sorted(x["start_ms"] for x in u), u' out.txt &&
  pass || fail "the VOB order lists every unit"
expect_status 1 "$NORVIX" units --title 4 "$DISC"
expect_contains err.txt "no title 4 (the disc has 3 title(s))"

# Every unit in its own chain's colours, in the VOB order and in each title.
colours_of() { $PY -c 'import sys; from PIL import Image; print(sorted({p[:3] for p in Image.open(sys.argv[1]).convert("RGBA").getdata() if p[3]}))' "$1"; }
for t in 1 2 3; do
  n=0
  for mid in $($PY -c 'import json,sys; print(" ".join(str(u["start_ms"] + u["duration_ms"] // 2) for u in json.load(open(sys.argv[1]))["units"]))' title$t.json); do
    expect_status 0 "$NORVIX" render --title $t --time $mid -o t${t}u$n.png "$DISC"
    $PY - "$(colours_of t${t}u$n.png)" "$MANIFEST" $t <<'PY' && pass || fail "--title $t at $mid ms: not in the chain's colours"
import ast, json, sys
shown = ast.literal_eval(sys.argv[1])
authored = json.load(open(sys.argv[2]))["titles"][int(sys.argv[3]) - 1]["colours"]
assert shown, "nothing drawn"
for c in shown:
    assert min(max(abs(a - b) for a, b in zip(c, want)) for want in authored) <= 3, (c, authored)
PY
    n=$((n + 1))
  done
done
# The VOB order: the unit of title 2's chain (the third unit) in title 2's colours.
mid=$($PY -c 'import json,sys; u = json.load(open(sys.argv[1]))["units"][2]; print(u["start_ms"] + u["duration_ms"] // 2)' out.txt 2>/dev/null)
expect_status 0 "$NORVIX" units --json "$DISC"
mid=$($PY -c 'import json,sys; u = json.load(open(sys.argv[1]))["units"][2]; print(u["start_ms"] + u["duration_ms"] // 2)' out.txt)
expect_status 0 "$NORVIX" render --time "$mid" -o vob2.png "$DISC"
$PY - "$(colours_of vob2.png)" "$MANIFEST" <<'PY' && pass || fail "the VOB order draws title 2's unit in title 2's colours"
import ast, json, sys
shown = ast.literal_eval(sys.argv[1])
authored = json.load(open(sys.argv[2]))["titles"][1]["colours"]
assert shown and all(min(max(abs(a - b) for a, b in zip(c, w)) for w in authored) <= 3 for c in shown), (shown, authored)
PY

# burn --title 3: exactly the frames of the title's units change.
frame=$((720 * 576 * 4))
head -c $((frame * 125)) /dev/zero >black.raw
"$NORVIX" burn --size 720x576 --fps 25 --title 3 "$DISC" <black.raw >burned.raw 2>burn.err || fail "burn --title 3: $(cat burn.err)"
$PY - burned.raw $frame title3.json <<'PY' && pass || fail "burn --title 3 drew the wrong frames"
import json, sys
data, size = open(sys.argv[1], "rb").read(), int(sys.argv[2])
units = json.load(open(sys.argv[3]))["units"]
drawn = [any(data[i * size:(i + 1) * size]) for i in range(len(data) // size)]
expect = [any(u["start_ticks"] <= i * 3600 < u["start_ticks"] + u["duration_ms"] * 90 for u in units) for i in range(125)]
assert drawn == expect, [i for i in range(125) if drawn[i] != expect[i]]
PY

# What a player shows: mpv through libdvdnav, headless, when it can play DVDs. Each unit of the
# reordered title first appears on the frame where norvix first draws it.
# (grep reads the whole list: an early exit would kill mpv by SIGPIPE and, with pipefail, skip the check.)
if mpv --no-config --list-protocols 2>/dev/null | grep '^ *dvd://' >/dev/null; then
  for sid in no 1; do
    mkdir -p mpv-$sid
    timeout 120 mpv --no-config --really-quiet --dvd-device="$WORK/episodes" dvd://2 --vo=image --vo-image-format=png \
      --vo-image-outdir="mpv-$sid" --ao=null --no-audio --sid=$sid --untimed --frames=125 >/dev/null 2>&1
  done
  $PY - mpv-no mpv-1 title3.json <<'PY' && pass || fail "mpv shows the title's units on other frames"
import json, os, sys
from PIL import Image, ImageChops
plain, subbed, listing = sys.argv[1:]
units = json.load(open(listing))["units"]
names = sorted(os.listdir(plain))
assert len(names) >= 100, len(names)
first = {}
for i, name in enumerate(names):
    a = Image.open(os.path.join(plain, name)).convert("RGB")
    b = Image.open(os.path.join(subbed, name)).convert("RGB")
    box = ImageChops.difference(a, b).getbbox()
    if not box:
        continue
    sx = a.size[0] / 720.0
    for n, u in enumerate(units):
        l, t, r, bt = u["rect"]
        inside = box[0] >= l * sx - 4 and box[2] <= r * sx + 4 and box[1] >= t - 4 and box[3] <= bt + 4
        if inside and n not in first:
            first[n] = i
want = {n: -(-u["start_ticks"] // 3600) for n, u in enumerate(units)}
assert first == want, (first, want)
PY
else
  echo "mpv cannot play DVDs here: the player comparison is skipped"
fi
finish
