# norvix hardsub: finished videos of the sample title and the disc variants (16:9, four cells
# each starting its clock again), each frame against burn over ffmpeg's decode of the same
# VOB files; the audio chosen, the aspect, and what failures and Ctrl-C leave.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/sample_title.sh"
PY=/usr/bin/python3
variants=$FIXTURES/variants
[ -f "$variants/manifest.json" ] || { echo "FAIL: no disc variants in $variants" >&2; exit 1; }

# check_video FOLDER OUT ASPECT AUDIO [burn options...]: OUT against burn with those options.
check_video() {
  local folder=$1 out=$2 aspect=$3 audio=$4; shift 4
  $PY "$here/check_hardsub.py" "$NORVIX" "$folder" "$out" --aspect "$aspect" --audio "$audio" "$@" && pass ||
    fail "$out against burn $*"
}

# The sample title as its VIDEO_TS folder: three VOB files, two cells whose clock starts again;
# 11 s at 25 fps.
expect_status 0 "$NORVIX" hardsub "$TITLE" --lang fr --codec ffv1 -o sample.mkv
expect_contains out.txt "sample.mkv: 275 frames, 720x576 at 4:3, audio ac3"
check_video "$TITLE" sample.mkv 4:3 ac3 --lang fr

# The variants, with an index that hardsub builds itself (with its progress) and keeps.
for t in wide cells; do rm -rf "$t" && cp -r "$variants/$t" "$t"; done
expect_status 0 "$NORVIX" hardsub wide/VIDEO_TS/VTS_01_1.VOB --stream 1 --codec ffv1 -o wide.mkv
expect_contains err.txt "Indexing"
[ -s wide/VIDEO_TS/VTS_01_1.idx ] && pass || fail "the index hardsub built was not kept"
# 16:9: language 1 is the widescreen substream 2, not the letterbox one.
check_video wide/VIDEO_TS wide.mkv 16:9 ac3 --substream 2
# Four cells of 2, 3, 2 and 3 s: one run of 250 frames, each at burn's time.
expect_status 0 "$NORVIX" hardsub cells/VIDEO_TS/VTS_01_1.VOB --codec ffv1 --audio none -o cells.mkv
expect_contains out.txt "cells.mkv: 250 frames"
check_video cells/VIDEO_TS cells.mkv 4:3 none
# The audio of every cell follows its pictures: each cell's audio starts where the cell's
# pictures start (0, 2, 5 and 7 s; the authoring tool starts it 5 ms before the first picture)
# and runs on in AC-3 frames of 32 ms without a gap; where a cell's last frame outlasts its
# pictures, the next cell's audio still starts with the next cell's pictures.
expect_status 0 "$NORVIX" hardsub cells/VIDEO_TS/VTS_01_1.VOB --codec ffv1 -o cells-audio.mkv
ffprobe -v error -select_streams a:0 -show_entries packet=pts_time,duration_time -of csv=p=0 cells-audio.mkv >packets.csv
$PY - packets.csv <<'PY' && pass || fail "audio packets across the cells"
import sys
rows = [tuple(float(v) for v in line.split(",")[:2]) for line in open(sys.argv[1]) if line.strip()]
starts = [rows[0][0]] + [b[0] for a, b in zip(rows, rows[1:]) if abs(b[0] - (a[0] + a[1])) > 0.0015]
assert [round(s, 2) for s in starts] == [0.03, 2.0, 5.0, 7.0] or [round(s + 0.005, 2) for s in starts[1:]] == [2.0, 5.0, 7.0], starts
assert all(abs(s - c) < 0.03 for s, c in zip(starts, [0, 2, 5, 7])), starts
assert abs(rows[-1][0] + rows[-1][1] - 10.0) < 0.05, rows[-1]
PY

# NTSC at 29.97 and 23.976 fps, units starting between a frame's exact time and its whole
# millisecond (before it or after it): each shown on the frame burn and a player show it on.
for rate in 30000/1001 24000/1001; do
  name=ntsc-${rate%%/*}
  $PY "$here/ntsc_edge_title.py" "$name" "$rate" >"$name.log" 2>&1 || { fail "NTSC title at $rate"; cat "$name.log" >&2; continue; }
  "$NORVIX" index "$name/VIDEO_TS" >index.log 2>&1 || fail "index $name"
  expect_status 0 "$NORVIX" hardsub "$name/VIDEO_TS" --codec ffv1 --audio none -o "$name.mkv"
  check_video "$name/VIDEO_TS" "$name.mkv" 4:3 none
done

# Forced units only: the title with forced and unforced units, as burn draws it.
cp "$FIXTURES/units/forced.mpg" forced.VOB
IFO=$FIXTURES/dvd/VIDEO_TS/VTS_01_0.IFO
"$NORVIX" index --ifo "$IFO" --no-sequence forced.VOB >index.log 2>&1 || fail "index forced.VOB"
# Its IFO lists an audio stream the file does not carry: without --audio the video has none,
# and stderr says so; asked for by number, that stream is an error.
expect_status 1 "$NORVIX" hardsub --ifo "$IFO" --no-sequence forced.VOB --audio 0 --codec ffv1 -o forced.mkv
expect_contains err.txt "forced.VOB: the title carries no audio stream 0x80"
expect_status 0 "$NORVIX" hardsub --ifo "$IFO" --no-sequence forced.VOB --forced-only --codec ffv1 -o forced.mkv
expect_contains err.txt "forced.VOB: the IFO lists an audio stream the VOB files do not carry; forced.mkv has no audio"
$PY "$here/check_hardsub.py" "$NORVIX" forced.VOB forced.mkv --aspect 4:3 --audio none --ifo "$IFO" --no-sequence --forced-only &&
  pass || fail "forced-only against burn"

# The audio stream by number, code or name (an IFO that names the language); unknown ones
# list what the title has.
cp "$TITLE/VTS_01_0.IFO" named.IFO
# Audio stream 0's attributes at 0x204: language type 1 in bits 3..2, code "de" at +2.
$PY - named.IFO <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[0x204] = (data[0x204] & ~0x0C) | 0x04
data[0x206:0x208] = b"de"
open(sys.argv[1], "wb").write(data)
PY
for choice in 0 de Deutsch; do
  expect_status 0 "$NORVIX" hardsub --ifo named.IFO "$VOB" --audio "$choice" --codec ffv1 -o "audio-$choice.mkv"
  ffprobe -v error -select_streams a -show_entries stream=codec_name,channels:stream_tags=language,title -of csv=p=0 "audio-$choice.mkv" >audio.txt
  expect_contains audio.txt "ac3,2,ger,Deutsch"
done
expect_status 1 "$NORVIX" hardsub --ifo named.IFO "$VOB" --audio fr -o audio-fr.mkv
expect_contains err.txt 'no audio stream "fr"; the title has 1: 0 de Deutsch (AC-3, 2 ch)'
expect_lines err.txt 1
[ ! -e audio-fr.mkv ] && pass || fail "a refused audio choice left a file"

# MP4 with H.264 (the default codec), a frame size of its own: the aspect stays the disc's.
expect_status 0 "$NORVIX" hardsub "$VOB" --preset ultrafast --size 360x288 -o small.mp4
ffprobe -v error -show_entries stream=codec_name,width,height,display_aspect_ratio -of csv=p=0 small.mp4 >streams.txt
expect_contains streams.txt "h264,360,288,4:3"
expect_contains streams.txt "ac3"

# LPCM audio, which neither container carries as the disc has it: encoded to AAC, and still
# timed from the first picture. The first VOB remultiplexed with its audio as LPCM (0xA0), the
# IFO saying so; hardsub builds the index of the new file first.
mkdir -p lpcm
ffmpeg -v error -nostdin -i "$VOB" -map 0:v -map 0:a -map 0:s:0 -c:v copy -c:s copy -c:a pcm_dvd -f vob lpcm/VTS_01_1.VOB
$PY - "$TITLE/VTS_01_0.IFO" lpcm/VTS_01_0.IFO <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[0x204] = (data[0x204] & 0x1F) | 0x80  # coding mode 4 (LPCM) in bits 7..5
open(sys.argv[2], "wb").write(data)
PY
expect_status 0 "$NORVIX" hardsub lpcm/VTS_01_1.VOB --codec ffv1 -o lpcm.mkv
expect_contains out.txt "audio aac (encoded: the container cannot carry the disc's)"
# (ffmpeg's multiplexer leaves no sequence header at a packet's start, so burn is told the rate.)
check_video lpcm/VTS_01_1.VOB lpcm.mkv 4:3 aac --fps 25
# The audio's first samples (after the encoder's priming) start with the first picture.
ffprobe -v error -show_entries stream=codec_type,start_time -of csv=p=0 lpcm.mkv >starts.txt
$PY - starts.txt <<'PY' && pass || fail "LPCM audio and video start apart: $(tr '\n' ' ' <starts.txt)"
import sys
starts = dict(line.strip().split(",") for line in open(sys.argv[1]) if line.strip())
# The priming is 1024 samples at 48 kHz: 21.3 ms before the first picture.
assert abs(float(starts["video"]) - float(starts["audio"]) - 1024 / 48000) < 0.002, starts
PY

# Failures: one line, no file.
expect_status 1 "$NORVIX" hardsub "$VOB" --codec ffv1 -o lossless.mp4
expect_contains err.txt "lossless.mp4: this container cannot carry ffv1 video (Matroska, .mkv, can)"
expect_lines err.txt 1
[ ! -e lossless.mp4 ] && pass || fail "a refused container left a file"
expect_status 1 "$NORVIX" hardsub "$VOB" -o out.avi
expect_contains err.txt "out.avi: the output must be a .mkv or an .mp4 file"
expect_lines err.txt 1
# An output no one can write: under a folder that does not exist, under a file, and (when not
# root, who may write anywhere) in a folder without write permission.
mkdir -p locked && chmod 555 locked
echo plain >plain
unwritable=(missing/out.mkv plain/out.mkv)
[ "$(id -u)" -ne 0 ] && unwritable+=(locked/out.mkv)
for out in "${unwritable[@]}"; do
  expect_status 1 "$NORVIX" hardsub "$VOB" --codec ffv1 -o "$out"
  expect_contains err.txt "$out"
  expect_lines err.txt 1
done
[ -z "$(ls -A locked)" ] && [ ! -e missing ] && [ "$(cat plain)" = plain ] && pass || fail "a failed hardsub left files"
# A program stream whose video is MJPEG: what it holds and what hardsub takes, not libav's
# "none".
ffmpeg -v error -nostdin -i "$VOB" -t 2 -map 0:v -map 0:a -map 0:s:0 -c:v mjpeg -c:a copy -c:s copy -f vob mjpeg.VOB
"$NORVIX" index --ifo "$IFO" --no-sequence mjpeg.VOB >index.log 2>&1 || fail "index mjpeg.VOB"
expect_status 1 "$NORVIX" hardsub --ifo "$IFO" --no-sequence mjpeg.VOB --codec ffv1 -o mjpeg.mkv
expect_contains err.txt "mjpeg.VOB: the video stream (0x1E0) holds MJPEG (JPEG pictures); hardsub takes the MPEG-1 or MPEG-2 video a DVD holds"
expect_lines err.txt 1
expect_status 1 "$NORVIX" hardsub "$VOB" -o "$TITLE/VTS_01_2.VOB.mkv" --audio 3
expect_contains err.txt "no audio stream \"3\""

# Ctrl-C mid-run (seen blocked on its first progress line): status 130, no output, no staged
# file; the old output stays as it was.
echo old >"$TITLE/out.mkv"
result=$($PY "$here/signal_mid_run.py" SIGINT "$TITLE" "$NORVIX" hardsub "$VOB" --codec ffv1 -o "$TITLE/out.mkv" 2>sig.err </dev/null)
case $? in
  2) echo "skipped: Ctrl-C during hardsub: $(cat sig.err)" ;;
  0) [ "$result" = "status=130 staged=0 staged_during=1" ] && pass || fail "Ctrl-C during hardsub: $result"
     [ "$(cat "$TITLE/out.mkv")" = old ] && pass || fail "Ctrl-C during hardsub changed the output" ;;
  *) fail "Ctrl-C during hardsub: $(cat sig.err)" ;;
esac
finish
