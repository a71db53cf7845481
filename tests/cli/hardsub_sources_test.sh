# norvix hardsub beyond the whole DVD title: a Matroska rip, a video with --subs, a part of the
# title (--start/--duration, --chapters), several audio streams, --deinterlace. The title is
# made here by ffmpeg, spumux and dvdauthor: 6 s at 25 fps, 16:9, AC-3 in English (stereo) and
# German (mono), German subtitles shown 1.0-2.5 s and 3.02-5.0 s, three programs of 1.92,
# 1.92 and 2.16 s (frames 0, 48 and 96 on).
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
PY=/usr/bin/python3
png=$FIXTURES/dvd/subs/en_1.png
[ -f "$png" ] || { echo "FAIL: no sample subtitles in $FIXTURES/dvd/subs" >&2; exit 1; }
cp "$png" sub.png

ffmpeg -v error -nostdin -y -f lavfi -i "testsrc=size=720x576:rate=25:duration=6" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=6" \
  -f lavfi -i "sine=frequency=880:sample_rate=48000:duration=6" \
  -map 0:v -map 1:a -map 2:a -target pal-dvd -aspect 16:9 -g 12 -b:v 800k -maxrate 800k -threads 1 \
  -c:a ac3 -b:a:0 192k -ac:a:0 2 -b:a:1 96k -ac:a:1 1 plain.mpg || { echo "FAIL: ffmpeg" >&2; exit 1; }
cat >subs.xml <<'EOF'
<subpictures format="PAL"><stream>
  <spu start="00:00:01.000" end="00:00:02.500" image="sub.png" xoffset="40" yoffset="40"/>
  <spu start="00:00:03.020" end="00:00:05.000" image="sub.png" xoffset="100" yoffset="300"/>
</stream></subpictures>
EOF
spumux -s 0 subs.xml <plain.mpg >title.mpg 2>spumux.log || { echo "FAIL: spumux" >&2; cat spumux.log >&2; exit 1; }
cat >dvdauthor.xml <<'EOF'
<dvdauthor dest="dvd"><vmgm/><titleset><titles>
  <video aspect="16:9" widescreen="nopanscan"/>
  <audio lang="en"/><audio lang="de"/><subpicture lang="de"/>
  <pgc>
    <vob file="title.mpg"><cell start="0" end="2" chapter="1"/><cell start="2" end="4" chapter="1"/><cell start="4" chapter="1"/></vob>
  </pgc>
</titles></titleset></dvdauthor>
EOF
VIDEO_FORMAT=PAL dvdauthor -x dvdauthor.xml >dvdauthor.log 2>&1 && ! grep -q '^ERR' dvdauthor.log ||
  { echo "FAIL: dvdauthor" >&2; cat dvdauthor.log >&2; exit 1; }
TITLE=$WORK/dvd/VIDEO_TS
VOB=$TITLE/VTS_01_1.VOB
"$NORVIX" index -q "$TITLE" >index.log 2>&1 || { echo "FAIL: norvix index" >&2; cat index.log >&2; exit 1; }

# check_video INPUT OUT ASPECT AUDIO [check_hardsub options and burn options...]: OUT against burn.
check_video() {
  local input=$1 out=$2 aspect=$3 audio=$4; shift 4
  $PY "$here/check_hardsub.py" "$NORVIX" "$input" "$out" --aspect "$aspect" --audio "$audio" "$@" >check.log 2>&1 &&
    pass || { fail "$out against burn $*"; cat check.log >&2; }
}
# frame_hashes VIDEO: one line per frame, the MD5 of its decoded pixels.
frame_hashes() { ffmpeg -v error -nostdin -i "$1" -map 0:v:0 -f framemd5 - | grep -v '^#' | awk -F, '{print $NF}'; }
# audio_streams VIDEO: "codec,channels,language" per audio stream, in order.
audio_streams() {
  ffprobe -v error -select_streams a -show_entries stream=codec_name,channels:stream_tags=language -of csv=p=0 "$1"
}

# --- A Matroska rip: the title's video and audio copied by ffmpeg with their languages tagged,
# and norvix's own Matroska export of the subtitles, merged by mkvmerge with the video and
# audio one second later than the subtitles: frame 0 (at 1.005 s) shows the first unit, which
# a drawing by frame number would put 25 frames later.
"$NORVIX" export -q "$TITLE" --lang de -o subs.mks >export.log 2>&1 || fail "export subs.mks"
ffmpeg -v error -nostdin -y -i "$VOB" -map 0:v -map 0:a:0 -map 0:a:1 -c copy \
  -metadata:s:a:0 language=eng -metadata:s:a:1 language=ger video.mkv || fail "ffmpeg video.mkv"
mkvmerge -q -o rip.mkv --sync 0:1000 --sync 1:1000 --sync 2:1000 video.mkv subs.mks || fail "mkvmerge rip.mkv"
expect_status 0 "$NORVIX" hardsub -q rip.mkv --lang de --audio de --codec ffv1 -o rip-de.mkv
expect_contains out.txt "rip-de.mkv: 150 frames, 720x576 at 16:9, audio ac3, 0 chapters"
# The display aspect is the file's; the German stream is the mono one.
check_video rip.mkv rip-de.mkv 16:9 ac3 --lang de --fps 25 --delay -1000
[ "$(audio_streams rip-de.mkv)" = "ac3,1,ger" ] && pass || fail "rip-de.mkv's audio: $(audio_streams rip-de.mkv)"
# Two audio streams, in the order asked for, by code and by name; by number.
expect_status 0 "$NORVIX" hardsub -q rip.mkv --audio de,English --codec ffv1 --size 180x144 -o rip-two.mkv
[ "$(audio_streams rip-two.mkv | tr '\n' ' ')" = "ac3,1,ger ac3,2,eng " ] && pass ||
  fail "rip-two.mkv's audio: $(audio_streams rip-two.mkv | tr '\n' ' ')"
# The German stream by number, by the tag itself and by ISO 639-2's other code for it.
for choice in 1 ger deu; do
  expect_status 0 "$NORVIX" hardsub -q rip.mkv --audio "$choice" --codec ffv1 --size 180x144 -o "rip-$choice.mkv"
  [ "$(audio_streams "rip-$choice.mkv")" = "ac3,1,ger" ] && pass || fail "--audio $choice: $(audio_streams "rip-$choice.mkv")"
done
expect_status 1 "$NORVIX" hardsub -q rip.mkv --audio fr -o rip-fr.mkv
expect_contains err.txt 'rip.mkv: no audio stream "fr"; the file has 2: 0 eng English (ac3, 2 ch), 1 ger Deutsch (ac3, 1 ch)'
expect_lines err.txt 1
# A part of the rip, found by seeking: its frames those of the whole from 2 s (frame 25, at
# 2.005 s) for 1 s.
frame_hashes rip-de.mkv >rip-de.md5
expect_status 0 "$NORVIX" hardsub -q rip.mkv --lang de --audio de --codec ffv1 --start 00:02 --duration 1000 -o rip-part.mkv
frame_hashes rip-part.mkv >rip-part.md5
sed -n 26,50p rip-de.md5 | cmp -s - rip-part.md5 && pass || fail "rip-part.mkv is not frames 25-49 of the rip"
expect_status 1 "$NORVIX" hardsub -q rip.mkv --chapters 1 -o rip-chapter.mkv
expect_contains err.txt "rip.mkv: there is no chapter 1: the file has 0 chapters"

# --- Any video with --subs: an MPEG transport stream (whose clock starts at 1.44 s) and the
# subtitles as a VobSub pair, which count from the video's first picture.
"$NORVIX" export -q "$TITLE" --lang de -o pair.idx >export.log 2>&1 || fail "export pair.idx"
ffmpeg -v error -nostdin -y -i "$VOB" -map 0:v -map 0:a:1 -c copy video.ts || fail "ffmpeg video.ts"
expect_status 0 "$NORVIX" hardsub -q video.ts --subs pair.idx --codec ffv1 -o ts.mkv
check_video video.ts ts.mkv 16:9 ac3 --subs pair.idx --fps 25
# The same subtitles as a GIF container draw the same frames.
"$NORVIX" export -q "$TITLE" --lang de -o subs.gif >export.log 2>&1 || fail "export subs.gif"
expect_status 0 "$NORVIX" hardsub -q video.ts --subs subs.gif --audio none --codec ffv1 -o ts-gif.mkv
[ "$(frame_hashes ts-gif.mkv)" = "$(frame_hashes ts.mkv)" ] && pass || fail "ts-gif.mkv is not ts.mkv"
# A file that lacks frames 50 to 59 (a gap from 2.0 to 2.4 s): each frame stays at its own
# time, the gap stays a gap beside the audio, and frame 63 (2.52 s) is drawn after the first
# unit ended, as in the file without the gap; both made lossless from the same decode.
ffmpeg -v error -nostdin -y -i "$VOB" -map 0:v -map 0:a:0 -fps_mode passthrough -c:v ffv1 -c:a copy whole-ffv1.mkv &&
  ffmpeg -v error -nostdin -y -i "$VOB" -map 0:v -map 0:a:0 -vf "select='not(between(n,50,59))'" \
    -fps_mode passthrough -c:v ffv1 -c:a copy gap.mkv || fail "ffmpeg gap.mkv"
expect_status 0 "$NORVIX" hardsub -q whole-ffv1.mkv --subs pair.idx --codec ffv1 -o whole-ffv1-out.mkv
expect_status 0 "$NORVIX" hardsub -q --json gap.mkv --subs pair.idx --codec ffv1 -o gap-out.mkv
$PY - out.txt <<'PY' && pass || fail "hardsub --json of gap.mkv: $(head -c 300 out.txt)"
import json, sys
result = json.load(open(sys.argv[1]))
assert (result["frames"], result["duration"]) == (140, 6.0), result
PY
[ "$(frame_hashes whole-ffv1-out.mkv | sed '51,60d')" = "$(frame_hashes gap-out.mkv)" ] && pass ||
  fail "gap-out.mkv is not whole-ffv1-out.mkv without frames 50 to 59"
ffprobe -v error -select_streams v -show_entries frame=pts_time -of csv=p=0 gap-out.mkv | sed -n '50p;51p;$p' >gap-times.txt
[ "$(tr '\n' ' ' <gap-times.txt)" = "1.960000 2.400000 5.960000 " ] && pass || fail "gap-out.mkv's frame times: $(tr '\n' ' ' <gap-times.txt)"
# What is no video, or holds no subtitles, says what to give.
expect_status 1 "$NORVIX" hardsub -q video.ts -o ts-alone.mkv
expect_contains err.txt "video.ts: not a subtitle source"
expect_contains err.txt "give that file with --subs FILE"
expect_status 1 "$NORVIX" hardsub -q pair.idx -o pair.mkv
expect_contains err.txt "pair.idx: a VobSub pair holds no video; give the video as SOURCE and this file with --subs"
expect_status 1 "$NORVIX" hardsub -q "$TITLE" --subs pair.idx -o folder.mkv
expect_contains err.txt "with --subs, SOURCE is one video file"
cp video.mkv own.mkv
expect_status 1 "$NORVIX" hardsub -q own.mkv --subs pair.idx -o own.mkv
expect_contains err.txt "own.mkv: is the video it is made from"
cmp -s video.mkv own.mkv && pass || fail "a refused hardsub changed its video"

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
# check_chapters OUT "START,END,TITLE..."
check_chapters() {
  ffprobe -v error -show_chapters -of csv=p=0 "$1" | awk -F, '{printf "%s,%s,%s ", $4, $6, $7}' >chapters.txt
  [ "$(cat chapters.txt)" = "$2 " ] && pass || fail "$1's chapters: $(cat chapters.txt)"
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

# --- The rip's own chapters, at 0, 2 and 4 s of its timeline: from the first frame at or after
# each (frames 0, 25 and 75), and a part by them.
printf 'CHAPTER01=00:00:00.000\nCHAPTER01NAME=A\nCHAPTER02=00:00:02.000\nCHAPTER02NAME=B\nCHAPTER03=00:00:04.000\nCHAPTER03NAME=C\n' >chapters.txt
mkvmerge -q -o rip-chapters.mkv --chapters chapters.txt rip.mkv || fail "mkvmerge rip-chapters.mkv"
expect_status 0 "$NORVIX" hardsub -q rip-chapters.mkv --lang de --audio none --codec ffv1 --size 180x144 -o rip-whole.mkv
check_chapters rip-whole.mkv "0.000000,1.000000,Chapter 01 1.000000,3.000000,Chapter 02 3.000000,6.000000,Chapter 03"
expect_status 0 "$NORVIX" hardsub -q rip-chapters.mkv --lang de --audio de --chapters 2 --codec ffv1 -o rip-chapter2.mkv
frame_hashes rip-chapter2.mkv >rip-chapter2.md5
sed -n 26,75p rip-de.md5 | cmp -s - rip-chapter2.md5 && pass || fail "rip-chapter2.mkv is not frames 25-74 of the rip"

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
# --- The sample title (two cells, its clock starting again) remuxed to Matroska: hardsub of
# the rip draws every frame as hardsub of the title does.
source "$here/sample_title.sh"
"$NORVIX" remux -q "$TITLE" -o sample-rip.mkv >remux.log 2>&1 || { fail "remux of the sample title"; cat remux.log >&2; }
expect_status 0 "$NORVIX" hardsub -q "$TITLE" --lang fr --audio none --codec ffv1 --size 180x144 -o sample-title.mkv
expect_status 0 "$NORVIX" hardsub -q sample-rip.mkv --lang fr --audio none --codec ffv1 --size 180x144 -o sample-from-rip.mkv
[ "$(frame_hashes sample-title.mkv | wc -l)" -eq 275 ] && [ "$(frame_hashes sample-title.mkv)" = "$(frame_hashes sample-from-rip.mkv)" ] &&
  pass || fail "hardsub of the remuxed sample title is not hardsub of the title"
finish
