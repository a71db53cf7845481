# norvix render --blend and burn --blend: subtitles with partial alpha against ffmpeg's overlay,
# and what --blend leaves as it was.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
CHECK_BLEND=(/usr/bin/python3 "$here/check_blend.py")

# A title of its own whose units carry contrasts 0 to 15 (from PNG alpha, through spumux).
"${CHECK_BLEND[@]}" make alpha >make.log 2>&1 && pass || { fail "making the title with partial alpha"; cat make.log >&2; }
"${CHECK_BLEND[@]}" check "$NORVIX" alpha && pass || fail "blending against ffmpeg's overlay"
VOB=alpha/VIDEO_TS/VTS_01_1.VOB

# A GIF container keeps the contrasts: it blends as the VOB files do.
expect_status 0 "$NORVIX" export -o alpha.gif "$VOB"
for time in 800 2100 3200; do
  expect_status 0 "$NORVIX" render --blend --time "$time" -o from-vob.png "$VOB"
  expect_status 0 "$NORVIX" render --blend --time "$time" -o from-gif.png alpha.gif
  cmp -s from-vob.png from-gif.png && pass || fail "at $time ms the GIF container blends differently"
done

# Custom colours stay opaque: --blend changes nothing, in burn and in render.
frame=$((720 * 576 * 4))
head -c $((frame * 30)) /dev/urandom >frames.raw
custom=(--colors ff0000,00ff00,0000ff,ffffff --transparent 0)
"$NORVIX" burn --size 720x576 --fps 25 "${custom[@]}" "$VOB" <frames.raw >custom.raw 2>err.txt && pass || fail "burn --colors"
"$NORVIX" burn --size 720x576 --fps 25 --blend "${custom[@]}" "$VOB" <frames.raw >custom-blend.raw 2>err.txt && pass ||
  fail "burn --blend --colors"
cmp -s custom.raw frames.raw && fail "burn --colors drew nothing" || pass
cmp -s custom.raw custom-blend.raw && pass || fail "--blend changed the drawing with custom colours"
expect_status 0 "$NORVIX" render --time 800 "${custom[@]}" -o custom.png "$VOB"
expect_status 0 "$NORVIX" render --time 800 --blend "${custom[@]}" -o custom-blend.png "$VOB"
cmp -s custom.png custom-blend.png && pass || fail "render --blend changed the picture with custom colours"

# Units whose contrasts are all 0 or 15 (the sample title's) draw the same with and without it.
source "$here/sample_title.sh"
expect_status 0 "$NORVIX" render --time 4700 -o plain.png "$VOB"
expect_status 0 "$NORVIX" render --time 4700 --blend -o plain-blend.png "$VOB"
cmp -s plain.png plain-blend.png && pass || fail "render --blend changed a unit of full contrasts"
finish
