# norvix render: the filter's own drawing of one subtitle, against ffmpeg's decoder.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/sample_title.sh"

# check_render OUT.png MS [norvix options...]: the PNG holds exactly the pixels ffmpeg puts
# there, in the filter's colours, everything else fully transparent.
check_render() {
  local out=$1 time=$2; shift 2
  "${CHECK[@]}" render "$NORVIX" "$TITLE" "$out" --time "$time" "$@" && pass || fail "render $out at $time ms: $*"
}
check_render plain.png 4700                                   # the noise picture, palette colours
check_render double.png 1000 --size 1440x1152                 # every picture pixel becomes 2 x 2
check_render clipped.png 1000 --stream 1 --offset=-200,-100   # cut at the left edge
check_render delayed.png 7500 --delay 500 --offset 100,50     # second cell, shifted in time and place
check_render custom.png 3000 --stream 1 --colors ff0000,00ff00,0000ff,ffffff --transparent 2
check_render none.png 2000                                    # between two units: nothing

# A GIF container exported from the title draws the same picture.
"$NORVIX" export -o subs.gif "$VOB" >/dev/null 2>&1 && pass || fail "norvix export"
expect_status 0 "$NORVIX" render --time 2800 -o from-gif.png subs.gif
expect_status 0 "$NORVIX" render --time 2800 -o from-vob.png "$VOB"
cmp -s from-gif.png from-vob.png && pass || fail "the GIF container and the VOB files render differently"

# Nothing shown: a fully transparent picture of the video size and a note, status 0.
expect_status 0 "$NORVIX" render --time 100 -o empty.png "$VOB"
expect_contains err.txt "no subtitle is shown at 100 ms"
/usr/bin/python3 -c '
import sys
from PIL import Image
p = Image.open(sys.argv[1])
assert p.size == (720, 576) and p.mode == "RGBA" and p.getextrema()[3] == (0, 0), (p.size, p.mode, p.getextrema())
' empty.png && pass || fail "empty render"

# Refusals leave no file behind: not the output, not a partial one.
expect_status 1 "$NORVIX" render --time 1000 -o nowhere/out.png "$VOB"
expect_contains err.txt "nowhere/out.png"
expect_lines err.txt 1
[ ! -e nowhere ] && pass || fail "a folder or file was created"
mkdir -p taken
expect_status 1 "$NORVIX" render --time 1000 -o taken "$VOB"
expect_contains err.txt "taken"
[ -d taken ] && ! ls taken.part* >/dev/null 2>&1 && pass || fail "the partial file of a failed render was left"
cp "$VOB" before.vob
expect_status 1 "$NORVIX" render --time 1000 -o "$VOB" "$VOB"
expect_contains err.txt "is one of the files the subtitles are read from"
cmp -s before.vob "$VOB" && pass || fail "render overwrote its own source"
echo keep > kept.png
expect_status 1 "$NORVIX" render --time 1000 --stream 9 -o kept.png "$VOB"
expect_contains err.txt "--stream 9: the title has 3 language(s)"
[ "$(cat kept.png)" = keep ] && pass || fail "a failed render replaced its output"
expect_status 1 "$NORVIX" render --time 1000 -o out.png missing.vob
expect_contains err.txt "missing.vob"
expect_lines err.txt 1

# Option errors are refused while parsing, one line each, and write nothing.
for bad in "--size 0x576" "--size 720" "--size 720x" "--size 16385x16" "--size axb" "--offset 1" "--offset 1,2,3" \
           "--colors ff0000,00ff00,0000ff,ffffff" "--transparent 1" "--colors ff0000,00ff00,0000ff --transparent 1" \
           "--colors ff0000,00ff00,0000ff,fffffg --transparent 1" "--colors ff0000,00ff00,0000ff,ffffff --transparent 4" \
           "--time x"; do
  # shellcheck disable=SC2086
  "$NORVIX" render --time 1000 -o bad.png $bad "$VOB" >out.txt 2>err.txt && fail "accepted: $bad" || pass
  expect_lines err.txt 1
  [ ! -e bad.png ] && pass || fail "wrote a file for: $bad"
done
"$NORVIX" render --time 1000 "$VOB" >out.txt 2>err.txt && fail "render without -o accepted" || pass
expect_contains err.txt "--output"
finish
