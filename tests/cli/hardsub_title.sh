# Sourced by the hardsub tests of parts and of other sources: a title made here by ffmpeg,
# spumux and dvdauthor in $WORK/dvd, indexed: 6 s at 25 fps, 16:9, AC-3 in English (stereo)
# and German (mono), German subtitles shown 1.0-2.5 s and 3.02-5.0 s, three programs of 1.92,
# 1.92 and 2.16 s (frames 0, 48 and 96 on). Sets TITLE and VOB, and the helpers below.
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
# check_chapters OUT "START,END,TITLE..."
check_chapters() {
  ffprobe -v error -show_chapters -of csv=p=0 "$1" | awk -F, '{printf "%s,%s,%s ", $4, $6, $7}' >chapters.txt
  [ "$(cat chapters.txt)" = "$2 " ] && pass || fail "$1's chapters: $(cat chapters.txt)"
}

