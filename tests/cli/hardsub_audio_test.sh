# norvix hardsub's audio and chapters on a title made here by ffmpeg, spumux and dvdauthor: two
# AC-3 streams (English stereo at 448 kb/s, German mono at 96 kb/s), two VOB parts of 12 s and
# 8 s whose clock starts again, three programs: cells 0-4 s and 4-9 s, 9-12 s, and the second
# part.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
PY=/usr/bin/python3
png=$FIXTURES/dvd/subs/en_1.png
[ -f "$png" ] || { echo "FAIL: no sample subtitles in $FIXTURES/dvd/subs" >&2; exit 1; }
cp "$png" sub.png

# make_part NAME SECONDS: NAME.mpg with one subtitle from 1 s to 2 s; one GOP a second, so
# that the cells can start on whole seconds.
make_part() {
  ffmpeg -v error -nostdin -y -f lavfi -i "testsrc=size=720x576:rate=25:duration=$2" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$2" \
    -f lavfi -i "sine=frequency=880:sample_rate=48000:duration=$2" \
    -map 0:v -map 1:a -map 2:a -target pal-dvd -aspect 4:3 -g 25 -b:v 800k -maxrate 800k -threads 1 \
    -c:a ac3 -b:a:0 448k -ac:a:0 2 -b:a:1 96k -ac:a:1 1 "$1-plain.mpg" || return 1
  cat >"$1.xml" <<EOF
<subpictures format="PAL"><stream>
  <spu start="00:00:01.000" end="00:00:02.000" image="sub.png" xoffset="40" yoffset="40"/>
</stream></subpictures>
EOF
  spumux -s 0 "$1.xml" <"$1-plain.mpg" >"$1.mpg" 2>"$1-spumux.log"
}
make_part a 12 && make_part b 8 || { echo "FAIL: the title's parts could not be made" >&2; exit 1; }
cat >dvdauthor.xml <<'EOF'
<dvdauthor dest="dvd"><vmgm/><titleset><titles>
  <audio lang="en"/><audio lang="de"/><subpicture lang="en"/>
  <pgc>
    <vob file="a.mpg"><cell start="0" end="4" chapter="1"/><cell start="4" end="9" chapter="0"/><cell start="9" chapter="1"/></vob>
    <vob file="b.mpg" chapters="0"/>
  </pgc>
</titles></titleset></dvdauthor>
EOF
VIDEO_FORMAT=PAL dvdauthor -x dvdauthor.xml >dvdauthor.log 2>&1 && ! grep -q '^ERR' dvdauthor.log ||
  { echo "FAIL: dvdauthor" >&2; cat dvdauthor.log >&2; exit 1; }
TITLE=$WORK/dvd/VIDEO_TS

# The title's frames of each audio stream as libavformat reads them. The fixture must show
# what it is for: stream 0x80 has frames that carry the stamp of the frame after them (a frame
# that begins in the last bytes of a PES packet gets the next packet's stamp).
for id in 0x80 0x81; do
  ffprobe -v error -select_streams "i:$id" -show_entries packet=pts -of csv=p=0 "$TITLE/VTS_01_1.VOB" >"title-$id.csv"
done
$PY - title-0x80.csv <<'PY' && pass || fail "the title does not repeat stamps of stream 0x80"
import sys
stamps = [int(line) for line in open(sys.argv[1]) if line.strip()]
assert len(stamps) == 625, len(stamps)
assert sum(1 for a, b in zip(stamps, stamps[1:]) if a == b) >= 1, "no repeated stamp"
PY

# check_audio OUT.mkv|mp4 TITLE_CSV CHANNELS LANGUAGE: every frame of the stream is in OUT but
# the first, which starts 5 ms before the first picture; each starts one AC-3 frame (32 ms)
# after the one before, across the parts too.
check_audio() {
  ffprobe -v error -select_streams a -show_entries stream=codec_name,channels:stream_tags=language -of csv=p=0 "$1" >stream.txt
  expect_contains stream.txt "ac3,$3,$4"
  ffprobe -v error -select_streams a:0 -show_entries packet=pts_time -of csv=p=0 "$1" >packets.csv
  $PY - "$2" packets.csv <<'PY' && pass || fail "$1: audio frames"
import sys
title = sum(1 for line in open(sys.argv[1]) if line.strip())
times = [float(line) for line in open(sys.argv[2]) if line.strip()]
assert len(times) == title - 1, "%d frames of the title's %d" % (len(times), title)
steps = [(i, round(b - a, 4)) for i, (a, b) in enumerate(zip(times, times[1:])) if abs(b - a - 0.032) > 0.0011]
assert not steps, "frames not 32 ms apart (index, step): %s" % steps[:8]
PY
}

# check_chapters OUT: one chapter per program, from its first cell's start on the output's
# timeline (the second part's clock starts again at 0) to the next one's; not one per cell.
check_chapters() {
  ffprobe -v error -show_chapters -of json "$1" >chapters.json
  $PY - chapters.json <<'PY' && pass || fail "$1: chapters"
import json, sys
chapters = json.load(open(sys.argv[1]))["chapters"]
got = [(round(float(c["start_time"]), 3), round(float(c["end_time"]), 3), c["tags"]["title"]) for c in chapters]
want = [(0.0, 9.0, "Chapter 01"), (9.0, 12.0, "Chapter 02"), (12.0, 20.0, "Chapter 03")]
assert got == want, got
PY
}

expect_status 0 "$NORVIX" hardsub "$TITLE" --codec ffv1 --size 180x144 -o title.mkv
expect_contains out.txt "title.mkv: 500 frames, 180x144 at 4:3, audio ac3, 3 chapters"
check_audio title.mkv title-0x80.csv 2 eng
check_chapters title.mkv
mkvmerge -J title.mkv >title.json
$PY - title.json <<'PY' && pass || fail "mkvmerge reads no 3 chapters from title.mkv"
import json, sys
assert json.load(open(sys.argv[1]))["chapters"] == [{"num_entries": 3}]
PY

# The second stream by language name and by number, into both containers: the German mono one,
# never the first.
expect_status 0 "$NORVIX" hardsub "$TITLE" --audio Deutsch --codec ffv1 --size 180x144 -o german.mkv
check_audio german.mkv title-0x81.csv 1 ger
expect_status 0 "$NORVIX" hardsub "$TITLE" --audio 1 --preset ultrafast --size 180x144 -o german.mp4
check_audio german.mp4 title-0x81.csv 1 ger
check_chapters german.mp4
finish
