# norvix hardsub of one title of a title set holding several (scripts/make-disc-variants.sh,
# "disc"): set 1 PAL holds title 1 (50 frames) then title 2 (175 frames, three cells each
# starting its clock again, four chapters); set 2 NTSC holds title 3 (657 frames, the main
# feature) then title 4 (120 frames). The output must be exactly the title's pictures, in
# order, each equal to ffmpeg's decode of the same picture of the VOB where no subtitle is
# drawn, and drawn on exactly the frames that units --json --title N shows a unit on.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
PY=/usr/bin/python3
src=$FIXTURES/variants/disc
[ -f "$src/manifest.json" ] || { echo "FAIL: no disc in $src" >&2; exit 1; }
cp -r "$src" disc
DISC=disc/VIDEO_TS

# The VOBs' pictures as ffmpeg decodes them, one MD5 a line.
frame_hashes() { ffmpeg -v error -i "$1" -map 0:v:0 -fps_mode passthrough -pix_fmt yuv420p -f framemd5 - | grep -v '^#'; }
frame_hashes "$DISC/VTS_01_1.VOB" >set1.md5
frame_hashes "$DISC/VTS_02_1.VOB" >set2.md5

# check_title NAME SELECTION SET_MD5 FIRST FRAMES CHAPTERS TICKS_PER_FRAME: NAME.mkv made with
# SELECTION is frames FIRST.. of the set's VOB, FRAMES of them.
check_title() {
  local name=$1 selection=$2 set=$3 first=$4 frames=$5 chapters=$6 frame_ticks=$7
  # The title of a set whose index this run builds (the first) and of one already indexed.
  expect_status 0 "$NORVIX" hardsub --json --codec ffv1 $selection "$DISC" -o "$name.mkv"
  cp out.txt "$name.json"
  expect_status 0 "$NORVIX" units --json $selection "$DISC"
  cp out.txt "$name.units.json"
  frame_hashes "$name.mkv" >"$name.md5"
  $PY - "$name" "$set" "$first" "$frames" "$chapters" "$frame_ticks" <<'PY' && pass || fail "hardsub $selection: $name"
import json, sys
name, set_md5, first, frames, chapters, frame_ticks = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:])
made = json.load(open(name + ".json"))
assert made["frames"] == frames and made["chapters"] == chapters, made
md5 = lambda path: [line.split(",")[-1].strip() for line in open(path) if line.strip()]
out, vob = md5(name + ".md5"), md5(set_md5)[first:first + frames]
assert len(out) == len(vob) == frames, (len(out), len(vob), frames)
units = json.load(open(name + ".units.json"))["units"]
assert units, "the title shows no subtitle"
# A frame within 2 ms of a unit's end may go either way (the end is in milliseconds here).
drawn, doubtful = set(), set()
for unit in units:
    start, end = unit["start_ticks"], unit["start_ticks"] + unit["duration_ms"] * 90
    for i in range(frames):
        t = i * frame_ticks
        if abs(t - end) <= 180:
            doubtful.add(i)
        elif start <= t < end:
            drawn.add(i)
differ = {i for i in range(frames) if out[i] != vob[i]}
assert drawn - differ == set() and differ - drawn - doubtful == set(), (sorted(drawn - differ), sorted(differ - drawn - doubtful))
PY
}
check_title t2 "--title 2" set1.md5 50 175 4 3600
check_title t4 "--title 4" set2.md5 657 120 1 3003
check_title main "--main-feature" set2.md5 0 657 2 3003
# Without --title: the disc's first title, not its whole title set.
expect_status 0 "$NORVIX" hardsub --json --codec ffv1 "$DISC" -o t1.mkv
$PY -c 'import json, sys; assert json.load(open(sys.argv[1]))["frames"] == 50' out.txt && pass ||
  fail "hardsub without --title: $(grep frames out.txt)"
finish
