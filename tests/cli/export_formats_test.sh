# norvix export to the files other tools read: a VobSub pair and a Matroska file, from a title
# set, from forced and patched units and from a GIF container. Read back by libavcodec (every
# unit's picture, times, forced flag and colours against the source), mkvmerge, mkvextract,
# ffprobe and mpv; refusals, and a pair that commits together.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/sample_title.sh"
PY=/usr/bin/python3
[ -x "${ORACLE:-}" ] || { echo "FAIL: no dvdsub_oracle (ORACLE=${ORACLE:-})" >&2; exit 1; }
vobs=("$TITLE"/VTS_01_*.VOB)
"$ORACLE" "${vobs[@]}" >vob.oracle
"$NORVIX" info --json "$VOB" >info.json
for s in 0 1 2; do "$NORVIX" units --json --stream $s "$VOB" >units$s.json; done
# check ORACLE_OF_THE_SOURCE LANGUAGES EXPORT... against the units of streams 0..2
check() {
  local source_oracle=$1 languages=$2; shift 2
  local oracles=()
  for f in "$@"; do "$ORACLE" --file "$f" >"$f.oracle" && oracles+=("$f.oracle") || fail "libavcodec cannot read $f"; done
  $PY "$here/check_export.py" --vob "$source_oracle" --palette info.json --languages "$languages" \
    --units units0.json units1.json units2.json --exports "${oracles[@]}" >check.txt 2>&1 && pass ||
    fail "$(cat check.txt)"
}

# --- Every language of the title, by the output's extension and by --format.
expect_status 0 "$NORVIX" export --all -o all.idx "$VOB"
expect_contains out.txt "all.idx, all.sub: 15 subtitle(s) in 3 stream(s)"
expect_contains err.txt "Saved VobSub 100.00%"
expect_status 0 "$NORVIX" export --all -o all.mks "$VOB"
expect_contains out.txt "all.mks: 15 subtitle(s) in 3 stream(s)"
expect_contains err.txt "Saved Matroska 100.00%"
expect_status 0 "$NORVIX" export --all --format vobsub -o pair "$VOB"
expect_contains out.txt "pair.idx, pair.sub: 15 subtitle(s)"
expect_status 0 "$NORVIX" export --all --format mkv -o video.mkv "$VOB"
expect_status 0 "$NORVIX" export --all -o BYSUB.SUB "$VOB"
[ -f BYSUB.IDX ] && [ -f BYSUB.SUB ] && pass || fail "an export named by its .sub did not write the pair: $(ls)"
cmp -s all.sub pair.sub && cmp -s all.idx pair.idx && cmp -s all.mks video.mkv && pass || fail "the same export differs by name"
ls | grep -q partial && fail "staged files were left: $(ls)" || pass
grep -q '^# VobSub index file, v7 (do not modify this line!)' all.idx && head -1 all.idx | grep -q v7 && pass || fail "first line"
grep -q "^palette: $($PY -c 'import json; print(", ".join(c[1:] for c in json.load(open("info.json"))["palette"]))')\$" all.idx &&
  pass || fail "the .idx palette is not the source's"
[ "$(grep -c '^id: ' all.idx)" -eq 3 ] && grep -q '^id: de, index: 1$' all.idx && pass || fail "languages of the .idx"
[ $(( $(stat -c %s all.sub) % 2048 )) -eq 0 ] && pass || fail "the .sub is not made of 2048-byte packs"
check vob.oracle en,de,fr all.idx
check vob.oracle eng,ger,fre all.mks

# The tools users have: mkvmerge and ffprobe see three VobSub tracks of five units each,
# mkvextract gives back a pair that decodes to the same units, mkvmerge muxes the pair.
mkvmerge -J all.mks >mkv.json && pass || fail "mkvmerge --identify refuses all.mks"
$PY - mkv.json <<'PY' && pass || fail "mkvmerge sees other tracks: $(cat mkv.json | head -c 400)"
import json, sys
tracks = json.load(open(sys.argv[1]))["tracks"]
assert [(t["type"], t["codec"], t["properties"]["language"], t["properties"]["default_track"], t["properties"]["forced_track"])
        for t in tracks] == [("subtitles", "VobSub", l, d, False) for l, d in (("eng", True), ("ger", False), ("fre", False))], tracks
PY
mkvinfo all.mks >mkvinfo.txt 2>&1 && grep -q "Codec ID: S_VOBSUB" mkvinfo.txt && grep -q "Timestamp scale: 1000000" mkvinfo.txt &&
  ! grep -qi "error" mkvinfo.txt && pass || fail "mkvinfo: $(grep -i error mkvinfo.txt | head -3)"
for f in all.idx all.mks; do
  ffprobe -v error -count_packets -show_entries stream=codec_name,nb_read_packets -of csv=p=0 "$f" >probe.txt 2>&1
  [ "$(tr '\n' ' ' <probe.txt)" = "dvd_subtitle,5 dvd_subtitle,5 dvd_subtitle,5 " ] && pass || fail "ffprobe $f: $(cat probe.txt)"
done
mkvextract tracks all.mks 0:en.idx 1:de.idx 2:fr.idx >extract.log 2>&1 && pass || fail "mkvextract: $(cat extract.log)"
for k in 0 1 2; do "$ORACLE" --file "$(echo en de fr | cut -d' ' -f$((k + 1))).idx" | sed "s/^sub 0 /sub $k /"; done >extracted.oracle
$PY "$here/check_export.py" --vob vob.oracle --palette info.json --languages en,de,fr \
  --units units0.json units1.json units2.json --exports extracted.oracle >check.txt 2>&1 && pass ||
  fail "the pair mkvextract made: $(cat check.txt)"
# Without a warning (mkvmerge exits 1 on warnings).
for f in all.idx all.mks; do
  mkvmerge -q -o remuxed.mks "$f" >remux.log 2>&1 && mkvmerge -J remuxed.mks | grep -c '"codec": "VobSub"' | grep -qx 3 &&
    pass || fail "mkvmerge of $f: $(cat remux.log)"
done

# mpv shows the German subtitle over a black video from the time the source shows it, at its
# place, and nothing before.
read -r de_start de_end next left top right bottom < <($PY -c '
import json; u = json.load(open("units1.json"))["units"]
print(u[0]["start_ms"], u[0]["start_ms"] + u[0]["duration_ms"], u[1]["start_ms"], *u[0]["rect"])')
for f in all.idx all.mks; do
  rm -rf frames && mkdir frames
  mpv --no-config --really-quiet --ao=null --vo=image --vo-image-format=png --vo-image-outdir=frames --frames=60 \
    --sub-file="$f" --sid=2 'av://lavfi:color=c=black:s=720x576:r=25:d=3' >mpv.log 2>&1 || fail "mpv $f: $(cat mpv.log)"
  $PY - frames "$de_start" "$de_end" "$next" "$left" "$top" "$right" "$bottom" <<'PY' && pass || fail "mpv draws $f otherwise"
import os, sys
from PIL import Image
folder, start, end, next_start, left, top, right, bottom = sys.argv[1], *map(int, sys.argv[2:])
names = sorted(os.listdir(folder))
assert len(names) == 60, len(names)
for n, name in enumerate(names):
    t = n * 40
    box = Image.open(os.path.join(folder, name)).convert("L").getbbox()
    if start + 40 <= t < end - 40:
        assert box is not None, f"nothing at {t} ms"
        # scaled and filtered by the player: within a few pixels of the unit's rectangle
        assert box[0] >= left - 4 and box[1] >= top - 4 and box[2] <= right + 4 and box[3] <= bottom + 4, (t, box)
    elif t < start - 40 or end + 40 <= t < next_start - 40:
        assert box is None, f"{box} at {t} ms"
PY
done

# --- One language, forced units, units with a start delay or without a stop.
expect_status 0 "$NORVIX" export --stream 1 -o de.mks "$VOB"
mkvmerge -J de.mks | $PY -c 'import json,sys; t = json.load(sys.stdin)["tracks"]; assert len(t) == 1 and t[0]["properties"]["language"] == "ger", t' &&
  pass || fail "a one-language export"
units_dir=$FIXTURES/units
IFO=$TITLE/VTS_01_0.IFO
cp "$units_dir/forced.mpg" forced.VOB && cp "$units_dir/patched.VOB" patched.VOB
for f in forced patched; do
  "$NORVIX" index --ifo "$IFO" --no-sequence $f.VOB >index.log 2>&1 || fail "index $f.VOB: $(cat index.log)"
  "$ORACLE" $f.VOB >$f.vob.oracle
  for s in 0 1 2; do "$NORVIX" units --json --stream $s --ifo "$IFO" --no-sequence $f.VOB >$f.units$s.json; done
  streams=$($PY -c 'import json,sys; print(sum(1 for p in sys.argv[1:] if json.load(open(p))["units"]))' $f.units*.json)
  # (f.idx is the VOB's own index)
  for ext in idx mks; do
    expect_status 0 "$NORVIX" export --all -o $f-export.$ext --ifo "$IFO" --no-sequence $f.VOB
    "$ORACLE" --file $f-export.$ext >$f.$ext.oracle
  done
  languages=$(grep '^id: ' $f-export.idx | head -$streams | sed 's/id: \(..\),.*/\1/' | paste -sd,)
  $PY "$here/check_export.py" --vob $f.vob.oracle --palette info.json --languages "$languages" \
    --units $(ls $f.units*.json | head -$streams) --exports $f.idx.oracle >check.txt 2>&1 && pass || fail "$f.idx: $(cat check.txt)"
  mkv_languages=$(ffprobe -v error -show_entries stream_tags=language -of csv=p=0 $f-export.mks | paste -sd,)
  $PY "$here/check_export.py" --vob $f.vob.oracle --palette info.json --languages "$mkv_languages" \
    --units $(ls $f.units*.json | head -$streams) --exports $f.mks.oracle >check.txt 2>&1 && pass || fail "$f.mks: $(cat check.txt)"
done
# A stream of forced units only is a forced track.
expect_status 0 "$NORVIX" export --forced-only -o forced-only.mks --ifo "$IFO" --no-sequence forced.VOB
mkvmerge -J forced-only.mks | $PY -c '
import json, sys
t = json.load(sys.stdin)["tracks"]
assert t[0]["properties"]["forced_track"] is True, t' && pass || fail "a stream of forced units is not a forced track"
ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 forced-only.mks | head -1 | grep -qx 2 &&
  pass || fail "--forced-only kept other units"
grep -q "Forced display\" flag: 0" <(mkvinfo forced-export.mks) && pass || fail "a stream with ordinary units is marked forced"

# --- A GIF container carries its pictures, times, colours and forced flags over: the units
# made from them decode to the pictures the VOB files hold, shown at the same times.
expect_status 0 "$NORVIX" export --all -o subs.gif "$VOB"
for s in 0 1 2; do "$NORVIX" units --json --stream $s subs.gif >gif$s.json; done
for s in 0 1 2; do cmp -s <($PY -c 'import json,sys; print(json.load(open(sys.argv[1]))["units"])' gif$s.json) \
  <($PY -c 'import json,sys; print(json.load(open(sys.argv[1]))["units"])' units$s.json) || fail "the GIF's units differ"; done
expect_status 0 "$NORVIX" export --all -o fromgif.idx subs.gif
expect_status 0 "$NORVIX" export --all -o fromgif.mks subs.gif
check vob.oracle en,de,fr fromgif.idx
check vob.oracle eng,ger,fre fromgif.mks
# And from a VobSub pair or a Matroska file to a GIF container.
expect_status 0 "$NORVIX" export --all -o fromidx.gif all.idx
expect_status 0 "$NORVIX" export --all -o frommks.gif all.mks
# And back: the GIF of the VobSub made from the GIF holds the same units.
expect_status 0 "$NORVIX" export --all -o again.gif subs.gif
cmp -s again.gif subs.gif && pass || fail "re-exporting the container changed it"

# --- Round trips: burned from an export, every frame is the frame burned from its source, for
# every language, forced-only off and on (frames of 10 ms, small, hashed as they stream).
frames=$((11 * 100))
burned() {  # burned SOURCE... : the hash of the frames burn draws
  head -c $((180 * 144 * 4 * frames)) /dev/zero | "$NORVIX" burn --size 180x144 --fps 100 "$@" 2>burn.err | sha256sum | cut -d' ' -f1
}
# source | export | streams | options of both
while IFS='|' read -r source export streams options; do
  for s in $streams; do
    for forced in "" --forced-only; do
      # shellcheck disable=SC2086
      [ "$(burned --stream $s $forced $options "$source")" = "$(burned --stream $s $forced $options "$export")" ] && pass ||
        fail "burn --stream $s $forced: the frames from $export differ from $source's ($(cat burn.err))"
    done
  done
done <<EOF
$VOB|all.idx|0 1 2|
$VOB|all.mks|0 1 2|
subs.gif|fromgif.idx|0 1 2|
subs.gif|fromgif.mks|0 1 2|
all.idx|fromidx.gif|0 1 2|
all.mks|frommks.gif|0 1 2|
forced.VOB|forced-export.idx|0|--ifo $IFO --no-sequence
forced.VOB|forced-export.mks|0|--ifo $IFO --no-sequence
patched.VOB|patched-export.idx|0 1|--ifo $IFO --no-sequence
patched.VOB|patched-export.mks|0 1|--ifo $IFO --no-sequence
EOF

# --- Refusals, and the pair that commits together.
# A name of no known kind is refused (a GIF named .bin would be silently wrong) with the
# formats there are, and nothing is written; --format still writes any name. The text formats
# are there where the build reads pictures by OCR; elsewhere a text name says which build does.
if "$NORVIX" export --help | grep -q 'OUT.srt'; then
  formats="OUT.idx (with OUT.sub), OUT.mks or OUT.mkv, OUT.gif, or OUT.srt, OUT.vtt or OUT.ass, or give --format vobsub, mkv, gif, srt, vtt or ass"
  words="vobsub, mkv, gif, srt, vtt, ass"
else
  formats="OUT.idx (with OUT.sub), OUT.mks or OUT.mkv, or OUT.gif, or give --format vobsub, mkv or gif"
  words="vobsub, mkv, gif"
  expect_status 1 "$NORVIX" export --all -o subs.srt "$VOB"
  expect_contains err.txt "norvix export: subs.srt: text export (SRT, WebVTT, ASS) reads the pictures by OCR, which only the Linux build of norvix with libtesseract does"
  expect_lines err.txt 1
fi
for name in subs.bin subs; do
  expect_status 2 "$NORVIX" export --all -o "$name" "$VOB"
  expect_contains err.txt "norvix export: $name: no format of that extension; name the output $formats"
  expect_lines err.txt 1
  [ ! -e "$name" ] && pass || fail "export -o $name wrote a file"
done
expect_status 0 "$NORVIX" export --all --format gif -o subs.bin "$VOB"
cmp -s subs.bin subs.gif && pass || fail "an export to subs.bin with --format gif is not the GIF container"
expect_status 2 "$NORVIX" export --format txt -o subs.txt "$VOB"
expect_contains err.txt "--format txt: not one of $words"
# The recogniser's options belong to a text export only.
for option in "--ocr-lang eng" "--ocr-words names.txt" "--jobs 2"; do
  # shellcheck disable=SC2086
  expect_status 2 "$NORVIX" export --all $option -o pictures.mks "$VOB"
  expect_contains err.txt "${option% *} is for a text export (.srt, .vtt, .ass), which reads the pictures"
  [ ! -e pictures.mks ] && pass || fail "export $option -o pictures.mks wrote a file"
done
expect_status 2 "$NORVIX" export --all --ocr-lang eng+ -o bad.srt "$VOB"
expect_contains err.txt "--ocr-lang: eng+: not CODE[+CODE] of the recogniser's languages"
# --substream names one stream, --all every one: not both.
expect_status 2 "$NORVIX" export --all --substream 1 -o both.gif "$VOB"
expect_contains err.txt "--all excludes --substream"
[ ! -e both.gif ] && pass || fail "export --all --substream wrote a file"
# The title's own index shares the .idx extension: never written over.
sum=$(sha256sum "$TITLE/VTS_01_1.idx")
expect_status 1 "$NORVIX" export -o "$TITLE/VTS_01_1.idx" "$VOB"
expect_contains err.txt "VTS_01_1.idx: this is the file the subtitles are read from"
[ "$(sha256sum "$TITLE/VTS_01_1.idx")" = "$sum" ] && [ ! -e "$TITLE/VTS_01_1.sub" ] && pass || fail "the index was touched"
# A .idx that cannot be written: the new .sub does not take the old one's place.
echo old >p.sub && mkdir p.idx
expect_status 1 "$NORVIX" export --all -o p.sub "$VOB"
expect_contains err.txt "p.idx: is a folder, not a file"
[ "$(cat p.sub)" = old ] && [ -z "$(ls | grep partial)" ] && pass || fail "a failed pair changed p.sub or left: $(ls)"
finish
