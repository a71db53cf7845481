# norvix hardsub of parts of a DVD title (--start/--duration, --chapters), with several audio
# streams, and deinterlaced; on the title of tests/cli/hardsub_title.sh.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/hardsub_title.sh"

# --- Parts of the title: each frame the frame of the whole title at the same place, so the
# unit shown when the part starts is drawn from its first frame on; the audio and chapters
# follow the part.
expect_status 0 "$NORVIX" hardsub -q "$TITLE" --audio none --codec ffv1 -o whole.mkv
frame_hashes whole.mkv >whole.md5
[ "$(wc -l <whole.md5)" -eq 150 ] && pass || fail "whole.mkv has $(wc -l <whole.md5) frames"
# check_part OUT FIRST COUNT: OUT's frames are the whole title's FIRST (from 0) on, COUNT of them.
check_part() {
  frame_hashes "$1" >"$1.md5"
  sed -n "$(($2 + 1)),$(($2 + $3))p" whole.md5 | cmp -s - "$1.md5" && pass ||
    fail "$1 is not frames $2 to $(($2 + $3 - 1)) of the title ($(wc -l <"$1.md5") frames)"
}
# From 1.5 s for 2.5 s: frames 38 (1.52 s) to 99 (3.96 s), the first with the unit shown from
# 1.0 s; the programs at frames 48 and 96 start chapters 2 and 3.
expect_status 0 "$NORVIX" hardsub -q --json "$TITLE" --start 00:01.5 --duration 00:02.500 --codec ffv1 -o part.mkv
$PY - out.txt <<'PY' && pass || fail "hardsub --json of a part: $(head -c 300 out.txt)"
import json, sys
result = json.load(open(sys.argv[1]))
assert (result["frames"], result["duration"], result["chapters"]) == (62, 2.48, 3), result
assert result["audio_tracks"] == [{"codec": "ac3", "language": "eng", "encoded": False}], result
PY
check_part part.mkv 38 62
# And against burn over ffmpeg's decode of those frames, drawn at their times in the title.
check_video "$TITLE" part.mkv 16:9 ac3 --vf "select='between(n,38,99)'" --delay -1520
check_chapters part.mkv "0.000000,0.400000,Chapter 01 0.400000,2.320000,Chapter 02 2.320000,2.480000,Chapter 03"
# The audio of the part alone: from its first frame to its last, on the part's timeline.
ffprobe -v error -select_streams a -show_entries packet=pts_time,duration_time -of csv=p=0 part.mkv >packets.csv
$PY - packets.csv <<'PY' && pass || fail "the part's audio: $(sed -n '1p;$p' packets.csv | tr '\n' ' ')"
import sys
rows = [tuple(float(v) for v in line.split(",")[:2]) for line in open(sys.argv[1]) if line.strip()]
assert 0 <= rows[0][0] < 0.032, rows[0]
assert 2.48 - 0.032 < rows[-1][0] + rows[-1][1] <= 2.48 + 0.032, rows[-1]
assert all(abs(b[0] - a[0] - 0.032) < 0.0011 for a, b in zip(rows, rows[1:])), "a gap"
PY
# Chapters 2 and 3: frames 48 to 149.
expect_status 0 "$NORVIX" hardsub -q "$TITLE" --chapters 2-3 --audio none --codec ffv1 -o chapters.mkv
expect_contains out.txt "chapters.mkv: 102 frames, 720x576 at 16:9, audio none, 2 chapters"
check_part chapters.mkv 48 102
check_chapters chapters.mkv "0.000000,1.920000,Chapter 01 1.920000,4.080000,Chapter 02"
expect_status 0 "$NORVIX" hardsub -q "$TITLE" --chapters 2 --audio none --codec ffv1 -o chapter2.mkv
check_part chapter2.mkv 48 48
expect_status 1 "$NORVIX" hardsub -q "$TITLE" --chapters 2-4 -o chapters.mkv
expect_contains err.txt "there is no chapter 4: the title has 3 chapters"
# Usage errors: a range backwards, chapters with times.
for options in "--chapters 3-2" "--chapters 0" "--chapters 2 --start 1000"; do
  # shellcheck disable=SC2086
  expect_status 2 "$NORVIX" hardsub -q "$TITLE" $options -o refused.mkv
done
[ ! -e refused.mkv ] && pass || fail "a refused part left a file"

# --- Two audio streams of the title, as asked; the wrong pick shows in the channels.
expect_status 0 "$NORVIX" hardsub -q "$TITLE" --audio de,en --codec ffv1 --size 180x144 -o title-two.mkv
expect_contains out.txt "audio ac3, ac3"
[ "$(audio_streams title-two.mkv | tr '\n' ' ')" = "ac3,1,ger ac3,2,eng " ] && pass ||
  fail "title-two.mkv's audio: $(audio_streams title-two.mkv | tr '\n' ' ')"

# --- Deinterlaced by bwdif: the frames, their count and their times those of ffmpeg's bwdif
# over the same decode with the subtitles drawn as burn draws them; none as without it.
expect_status 0 "$NORVIX" hardsub -q "$TITLE" --deinterlace --audio none --codec ffv1 -o deinterlaced.mkv
check_video "$TITLE" deinterlaced.mkv 16:9 none --vf bwdif=mode=send_frame:parity=auto:deint=all
frame_hashes deinterlaced.mkv >deinterlaced.md5
[ "$(paste -d' ' whole.md5 deinterlaced.md5 | awk '$1 == $2' | wc -l)" -eq 0 ] && pass ||
  fail "--deinterlace left frames as they were"
finish
