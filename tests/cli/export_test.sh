# norvix export: the sample title to a GIF container and back; the container as a SOURCE of
# info, units, render, burn and export; refusals.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/sample_title.sh"
PY=/usr/bin/python3

expect_status 0 "$NORVIX" export -o subs.gif --all "$VOB"
expect_contains out.txt "subs.gif: 15 subtitle(s) in 3 stream(s)"
# Without a terminal the progress comes as plain lines, and ends with the finished report.
expect_contains err.txt "Saving gif... 0.00%"
expect_contains err.txt "Saved gif 100.00%"
ls | grep -qE '\.(export|partial)' && fail "a temporary file was left: $(ls)" || pass

# Valid for others: giflib decodes every picture, Pillow sees one frame per subtitle.
giftext -p subs.gif >giftext.txt 2>&1 && ! grep -q "GIF-LIB error" giftext.txt && pass || fail "giftext refuses subs.gif"
[ "$(grep -c 'Image #' giftext.txt)" -eq 15 ] && pass || fail "giftext does not see 15 pictures"
$PY -c 'from PIL import Image; im = Image.open("subs.gif"); assert im.n_frames == 15, im.n_frames' && pass || fail "Pillow frames"

# The container as a source: the same units as the VOB files, to the millisecond.
for stream in 0 1 2; do
  "$NORVIX" units --json --stream $stream "$VOB" >vob.json && "$NORVIX" units --json --stream $stream subs.gif >gif.json || fail "units $stream"
  $PY - vob.json gif.json <<'PY' && pass || fail "units of stream $stream differ between the VOB files and the container"
import json, sys
vob, gif = (json.load(open(p))["units"] for p in sys.argv[1:])
assert len(vob) == len(gif) == 5, (len(vob), len(gif))
for a, b in zip(vob, gif):
    assert a == b, (a, b)
PY
done
expect_status 0 "$NORVIX" info subs.gif
expect_contains out.txt "720 x 576"
expect_contains out.txt "de  Deutsch"

# The filter draws the same picture from either source.
"$NORVIX" units --json --stream 2 "$VOB" >fr.json
t=$($PY -c 'import json; u = json.load(open("fr.json"))["units"][1]; print(u["start_ms"] + 100)')
expect_status 0 "$NORVIX" render --time "$t" --stream 2 -o vob.png "$VOB"
expect_status 0 "$NORVIX" render --time "$t" --stream 2 -o gif.png subs.gif
$PY -c 'from PIL import Image, ImageChops; import sys
a, b = Image.open("vob.png").convert("RGB"), Image.open("gif.png").convert("RGB")
assert a.size == b.size and ImageChops.difference(a, b).getbbox() is None
assert Image.open("gif.png").convert("L").getextrema()[1] > 0' && pass || fail "render from the container differs"
frame=$((720 * 576 * 4))
head -c $((frame * 30)) /dev/zero >black.raw
"$NORVIX" burn --size 720x576 --fps 25 --stream 1 subs.gif <black.raw >gif.raw 2>burn.err && pass || fail "burn from the container: $(cat burn.err)"
[ "$(wc -c <gif.raw)" -eq $((frame * 30)) ] && pass || fail "burn from the container lost frames"
cmp -s gif.raw black.raw && fail "burn from the container drew nothing" || pass

# One stream only, and exporting a container again gives the same file.
expect_status 0 "$NORVIX" export -o de.gif --stream 1 subs.gif
expect_contains out.txt "de.gif: 5 subtitle(s) in 1 stream(s)"
"$NORVIX" units --json --stream 0 de.gif >de0.json
"$NORVIX" units --json --stream 1 subs.gif >subs1.json
$PY -c 'import json; a, b = (json.load(open(p))["units"] for p in ("de0.json", "subs1.json")); assert a == b' && pass || fail "the one-stream export differs"
expect_status 0 "$NORVIX" export -o again.gif --all subs.gif
cmp -s again.gif subs.gif && pass || fail "re-exporting the container changed it"

# Refusals. Never over the file that is read, by whatever name it goes.
sum=$(sha256sum subs.gif | cut -d' ' -f1)
ln subs.gif linked.gif
for target in subs.gif ./subs.gif "$WORK/subs.gif" linked.gif; do
  expect_status 1 "$NORVIX" export -o "$target" --all subs.gif
  expect_contains err.txt "is the file the subtitles are read from"
  expect_lines err.txt 1
done
[ "$(sha256sum subs.gif | cut -d' ' -f1)" = "$sum" ] && pass || fail "the source container changed"
expect_status 1 "$NORVIX" export --format gif -o "$TITLE/VTS_01_2.VOB" "$VOB"
expect_contains err.txt "VTS_01_2.VOB: this is the file the subtitles are read from"
expect_status 1 "$NORVIX" export -o missing/out.gif --all "$VOB"
# The reason is the system's own words.
expect_contains err.txt "missing/out.gif: cannot create a file in missing: "
under_wine || expect_contains err.txt "No such file or directory"
[ ! -e missing ] && pass || fail "a folder was made"
expect_status 1 "$NORVIX" export -o x.gif --stream 7 "$VOB"
expect_contains err.txt "--stream 7: the title has 3 language(s)"
mkdir -p bare && cp "$TITLE"/VTS_01_0.IFO "$TITLE"/VTS_01_1.VOB bare/
expect_status 1 "$NORVIX" export -o x.gif bare/VTS_01_1.VOB
expect_contains err.txt "no index"
$PY -c 'from PIL import Image; Image.new("P", (4, 4)).save("plain.gif")'
expect_status 1 "$NORVIX" units plain.gif
expect_contains err.txt "plain.gif: at byte 0: not a GIF89a subtitle container with 16 global colours"
expect_status 1 "$NORVIX" export -o x.gif --all subs.gif de.gif
expect_contains err.txt "a GIF container is a source by itself"
[ ! -e x.gif ] && pass || fail "a refused export left x.gif"
finish
