# The commands on title sets made as other discs are made (scripts/make-disc-variants.sh):
# units spread over packs by ffmpeg's multiplexer, a 16:9 title whose languages show their
# widescreen substreams, and a title of four cells each starting its clock again.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
variants=$FIXTURES/variants
[ -f "$variants/manifest.json" ] || { echo "FAIL: no title sets in $variants" >&2; exit 1; }
for title in ffmpeg-pal ffmpeg-ntsc wide cells; do
  mkdir "$title" && cp "$variants/$title"/VIDEO_TS/VTS_01_* "$title/"
  expect_status 0 "$NORVIX" index "$title/VTS_01_1.VOB"
done

# painted PNG: the number of opaque pixels
painted() { /usr/bin/python3 -c 'import sys; from PIL import Image; print(sum(1 for p in Image.open(sys.argv[1]).convert("RGBA").getdata() if p[3]))' "$1"; }

# ffmpeg's units fill five packs each; every one decodes to the authored size and is drawn.
for title in ffmpeg-pal ffmpeg-ntsc; do
  expect_status 0 "$NORVIX" units --json --stream 1 "$title/VTS_01_1.VOB"
  /usr/bin/python3 - out.txt <<'PY' && pass || fail "$title: units of the second language"
import json, sys
units = json.load(open(sys.argv[1]))["units"]
assert [(u["rect"][2] - u["rect"][0], u["rect"][3] - u["rect"][1]) for u in units] == [(300, 56), (360, 64), (200, 90)], units
PY
  start=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["units"][0]["start_ms"] + 100)' out.txt)
  expect_status 0 "$NORVIX" render --stream 1 --time "$start" -o "$title.png" "$title/VTS_01_1.VOB"
  [ "$(painted "$title.png")" -gt 5000 ] && pass || fail "$title: the first unit is not drawn"
done

# 16:9: each language shows its widescreen substream; --substream reaches the letterbox ones.
expect_status 0 "$NORVIX" info --json wide/VTS_01_1.VOB
/usr/bin/python3 - out.txt <<'PY' && pass || fail "info --json: substreams of the languages"
import json, sys
streams = json.load(open(sys.argv[1]))["streams"]
assert [(s["code"], s["substream"], s["units"]) for s in streams] == [("en", 0, 2), ("de", 2, 2), ("fr", 4, 2)], streams
PY
expect_status 0 "$NORVIX" info wide/VTS_01_1.VOB
expect_contains out.txt "Deutsch              substream  2 (0x22)"
expect_status 0 "$NORVIX" units --json --stream 1 wide/VTS_01_1.VOB
expect_contains out.txt '"substream": 2'
/usr/bin/python3 - out.txt <<'PY' && pass || fail "Deutsch shows the German widescreen pictures"
import json, sys
u = json.load(open(sys.argv[1]))["units"][0]
assert u["start_ms"] == 600 and u["rect"][:2] == [100, 420], u
PY
expect_status 0 "$NORVIX" units --json --substream 3 wide/VTS_01_1.VOB
/usr/bin/python3 - out.txt <<'PY' && pass || fail "--substream 3: the German letterbox pictures"
import json, sys
listing = json.load(open(sys.argv[1]))
u = listing["units"][0]
assert listing["stream"] == -1 and listing["substream"] == 3, listing
assert u["start_ms"] == 700 and u["rect"][:2] == [130, 400], u
PY
expect_status 0 "$NORVIX" render --substream 5 --time 1000 -o letterbox.png wide/VTS_01_1.VOB
[ "$(painted letterbox.png)" -gt 1000 ] && pass || fail "--substream 5 draws nothing"
expect_status 0 "$NORVIX" export --substream 5 -o fr-letterbox.gif wide/VTS_01_1.VOB
expect_status 0 "$NORVIX" units --json fr-letterbox.gif
expect_contains out.txt '"start_ms": 900'
# Every language exported goes through the map too.
expect_status 0 "$NORVIX" export --all -o wide.gif wide/VTS_01_1.VOB
expect_status 0 "$NORVIX" units --json --stream 1 wide.gif
/usr/bin/python3 - out.txt <<'PY' && pass || fail "the container's Deutsch holds the German widescreen pictures"
import json, sys
u = json.load(open(sys.argv[1]))["units"][0]
assert u["start_ms"] == 600 and u["rect"][:2] == [100, 420], u
PY
"$NORVIX" units --stream 1 --substream 1 wide/VTS_01_1.VOB >out.txt 2>err.txt
[ $? -ne 0 ] && grep -q "excludes" err.txt && pass || fail "--stream and --substream together: $(cat err.txt)"

# Four cells: each one starts where the one before it ended, to the frame (25 fps: 40 ms).
for start in 400 2400 5400 7400; do
  expect_status 0 "$NORVIX" render --time $((start - 40)) -o before.png cells/VTS_01_1.VOB
  expect_status 0 "$NORVIX" render --time "$start" -o on.png cells/VTS_01_1.VOB
  [ "$(painted before.png)" -eq 0 ] && [ "$(painted on.png)" -gt 1000 ] && pass ||
    fail "cells: the unit authored at $start ms is not first drawn on its frame"
done

# Soft pulldown: film frames in a 29.97 stream, every other one repeating a field. The decoder
# gives out the film's frames, so they are 23.976 a second: the hardsub lasts as long as the
# title (its three cells' playback times), not 4/5 of it.
mkdir film && cp "$variants/film-cells"/VIDEO_TS/VTS_01_* film/
expect_status 0 "$NORVIX" info --json film/VTS_01_1.VOB
/usr/bin/python3 - out.txt <<'PY' && pass || fail "film: the rate pictures are decoded at"
import json, sys
assert abs(json.load(open(sys.argv[1]))["video"]["fps"] - 24000 / 1001) < 1e-3
PY
expect_status 0 "$NORVIX" hardsub --codec ffv1 -o film.mkv film/VTS_01_1.VOB
ffprobe -v error -select_streams v -count_packets -show_entries stream=avg_frame_rate,nb_read_packets \
  -show_entries format=duration -of json film.mkv >film.json
/usr/bin/python3 - film.json "$variants/film-cells/manifest.json" <<'PY' && pass || fail "film: the hardsub's frames and length"
import json, sys
probe, manifest = (json.load(open(p)) for p in sys.argv[1:3])
stream = probe["streams"][0]
title_s = sum(manifest["cell_frames"]) * 3003 / 90000  # cells' lengths in 29.97 display frames
assert stream["avg_frame_rate"] == "24000/1001", stream
assert abs(int(stream["nb_read_packets"]) * 1001 / 24000 - title_s) < 0.05, (stream, title_s)
assert abs(float(probe["format"]["duration"]) - title_s) < 0.1, (probe["format"], title_s)
PY

finish
