# norvix burn: the sample title's frames through the filter, frame by frame against ffmpeg's
# decoder; and how burn treats its streams and bad input.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/sample_title.sh"

# check_burn FPS [norvix options...]: every frame of the title decoded by ffmpeg, once
# straight and once through norvix burn; each output frame is its input frame with exactly
# the subtitle due at its time drawn in, at ffmpeg's place, in the expected colours.
check_burn() {
  local fps=$1; shift
  "${CHECK[@]}" burn "$NORVIX" "$TITLE" --fps "$fps" "$@" && pass || fail "burn at $fps fps: $*"
}
check_burn 25
# NTSC timing (frame i at floor(i * 1001 / 30) ms), a delay, and pictures cut at the top and
# left edges or moved out of the frame.
check_burn 30000/1001 --stream 1 --delay 300 --offset=-100,-320
check_burn 29.97 --stream 2 --delay=-300 --colors ff0000,00ff00,0000ff,ffffff --transparent 1

frame=$((720 * 576 * 4))
# Frames pass in order and whole; with no subtitle due they come out unchanged.
head -c $((frame * 3)) /dev/urandom >three.raw
expect_status 0 "$NORVIX" burn --size 720x576 --fps 25 "$VOB" <three.raw
cmp -s out.txt three.raw && pass || fail "frames before the first subtitle changed"
[ ! -s err.txt ] && pass || fail "burn printed something"
# No frames at all: nothing out, status 0.
expect_status 0 "$NORVIX" burn --size 720x576 --fps 25 "$VOB" </dev/null
[ ! -s out.txt ] && pass || fail "output without input"

# Without --size and --fps the frames are taken to be the video's own: 720x576 at 25 fps,
# drawn exactly as with the options given (60 frames reach the first subtitle at 1 s).
head -c $((frame * 60)) /dev/zero >sixty.raw
expect_status 0 "$NORVIX" burn --size 720x576 --fps 25 "$VOB" <sixty.raw
mv out.txt explicit.raw
expect_status 0 "$NORVIX" burn "$VOB" <sixty.raw
cmp -s out.txt explicit.raw && pass || fail "burn without --size and --fps differs from 720x576 at 25 fps"
cmp -s out.txt sixty.raw && fail "no subtitle drawn in 60 frames" || pass
rm -f sixty.raw explicit.raw

# A short last frame is an error that says how many bytes came; the whole frames before it
# are written.
head -c $((64 * 48 * 4 * 2 + 100)) /dev/zero >short.raw
expect_status 1 "$NORVIX" burn --size 64x48 --fps 25 "$VOB" <short.raw
expect_contains err.txt "100 of 12288 bytes"
expect_lines err.txt 1
[ "$(wc -c <out.txt)" -eq $((64 * 48 * 4 * 2)) ] && pass || fail "the whole frames before a short one were not written"

# A reader that stops early ends burn quietly with status 0.
head -c $((frame * 40)) /dev/zero | "$NORVIX" burn --size 720x576 --fps 25 "$VOB" 2>err.txt | head -c 1000 >/dev/null
status=${PIPESTATUS[1]}
[ "$status" -eq 0 ] && pass || fail "broken pipe: status $status"
[ ! -s err.txt ] && pass || { fail "broken pipe: burn printed"; cat err.txt >&2; }

# Refusals: one line each, nothing written.
expect_status 1 "$NORVIX" burn --size 720x576 --fps 25 missing.vob </dev/null
expect_contains err.txt "missing.vob"
expect_lines err.txt 1
mkdir -p bare && cp "$TITLE"/VTS_01_0.IFO "$TITLE"/VTS_01_1.VOB bare/
expect_status 1 "$NORVIX" burn --size 720x576 --fps 25 bare/VTS_01_1.VOB </dev/null
expect_contains err.txt "no index"
expect_status 1 "$NORVIX" burn --size 720x576 --fps 25 --stream 4 "$VOB" </dev/null
expect_contains err.txt "--stream 4: the title has 3 language(s)"
for bad in "--size 720x576x2 --fps 25" "--size -720x576 --fps 25" \
           "--size 720x576 --fps 0" "--size 720x576 --fps -25" "--size 720x576 --fps 25/0" \
           "--size 720x576 --fps 1001" "--size 720x576 --fps abc" "--size 720x576 --fps 25.1234567" \
           "--size 720x576 --fps 25 --delay 1.5" "--size 720x576 --fps 25 --delay 3000000000" \
           "--size 720x576 --fps 25 --offset 1,99999999999" \
           "--size 720x576 --fps 25 --colors ff0000,00ff00,0000ff,ffffff" \
           "--size 720x576 --fps 25 --transparent 0"; do
  # shellcheck disable=SC2086
  "$NORVIX" burn $bad "$VOB" </dev/null >out.txt 2>err.txt && fail "accepted: $bad" || pass
  expect_lines err.txt 1
  [ ! -s out.txt ] && pass || fail "output for: $bad"
done
finish
