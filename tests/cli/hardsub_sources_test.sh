# norvix hardsub of video files that are no DVD title: a Matroska rip with its own subtitles,
# chapters and language tags, any video with --subs (a VobSub pair, a GIF container), a file
# with a gap, and a remuxed title; on the title of tests/cli/hardsub_title.sh.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/hardsub_title.sh"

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
expect_status 1 "$NORVIX" hardsub -q subs.mks -o mks.mkv
expect_contains err.txt "subs.mks: no video stream in the file (subtitles alone go with --subs, beside the video)"
expect_status 1 "$NORVIX" hardsub -q pair.idx -o pair.mkv
expect_contains err.txt "pair.idx: a VobSub pair holds no video; give the video as SOURCE and this file with --subs"
expect_status 1 "$NORVIX" hardsub -q "$TITLE" --subs pair.idx -o folder.mkv
expect_contains err.txt "with --subs, SOURCE is one video file"
cp video.mkv own.mkv
expect_status 1 "$NORVIX" hardsub -q own.mkv --subs pair.idx -o own.mkv
expect_contains err.txt "own.mkv: is the video it is made from"
cmp -s video.mkv own.mkv && pass || fail "a refused hardsub changed its video"

# --- The rip's own chapters, at 0, 2 and 4 s of its timeline: from the first frame at or after
# each (frames 0, 25 and 75), and a part by them.
printf 'CHAPTER01=00:00:00.000\nCHAPTER01NAME=A\nCHAPTER02=00:00:02.000\nCHAPTER02NAME=B\nCHAPTER03=00:00:04.000\nCHAPTER03NAME=C\n' >chapters.txt
mkvmerge -q -o rip-chapters.mkv --chapters chapters.txt rip.mkv || fail "mkvmerge rip-chapters.mkv"
expect_status 0 "$NORVIX" hardsub -q rip-chapters.mkv --lang de --audio none --codec ffv1 --size 180x144 -o rip-whole.mkv
check_chapters rip-whole.mkv "0.000000,1.000000,Chapter 01 1.000000,3.000000,Chapter 02 3.000000,6.000000,Chapter 03"
expect_status 0 "$NORVIX" hardsub -q rip-chapters.mkv --lang de --audio de --chapters 2 --codec ffv1 -o rip-chapter2.mkv
frame_hashes rip-chapter2.mkv >rip-chapter2.md5
sed -n 26,75p rip-de.md5 | cmp -s - rip-chapter2.md5 && pass || fail "rip-chapter2.mkv is not frames 25-74 of the rip"

# --- The sample title (two cells, its clock starting again) remuxed to Matroska: hardsub of
# the rip draws every frame as hardsub of the title does.
source "$here/sample_title.sh"
"$NORVIX" remux -q "$TITLE" -o sample-rip.mkv >remux.log 2>&1 || { fail "remux of the sample title"; cat remux.log >&2; }
expect_status 0 "$NORVIX" hardsub -q "$TITLE" --lang fr --audio none --codec ffv1 --size 180x144 -o sample-title.mkv
expect_status 0 "$NORVIX" hardsub -q sample-rip.mkv --lang fr --audio none --codec ffv1 --size 180x144 -o sample-from-rip.mkv
[ "$(frame_hashes sample-title.mkv | wc -l)" -eq 275 ] && [ "$(frame_hashes sample-title.mkv)" = "$(frame_hashes sample-from-rip.mkv)" ] &&
  pass || fail "hardsub of the remuxed sample title is not hardsub of the title"
finish
