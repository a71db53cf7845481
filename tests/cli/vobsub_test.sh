# VobSub pairs as a source of every command: pairs made by ffmpeg, mkvmerge and mkvextract
# from two titles (make-vobsub-fixtures.sh) burn to the very frames their titles burn to, for
# every language, forced-only on and off; the index's settings are the starting settings; a
# VobSub index is never indexed over; faults of either file take one line naming it.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
PY=/usr/bin/python3
vobsub=$FIXTURES/vobsub
[ -f "$vobsub/.stamp" ] || { echo "FAIL: no VobSub fixtures in $vobsub" >&2; exit 1; }
cp -r "$vobsub/pal" "$vobsub/forced" "$vobsub/edited" .
start_of() { awk -v t="$1" '$1 == t { print $2 }' "$vobsub/start_ms.txt"; }

# The titles the pairs were made from, indexed.
cp -r "$FIXTURES/variants/ffmpeg-pal/VIDEO_TS" pal_title
PAL_VOB=pal_title/VTS_01_1.VOB
cp "$FIXTURES/units/forced.mpg" forced.VOB
FORCED_VOB=(--ifo "$FIXTURES/dvd/VIDEO_TS/VTS_01_0.IFO" --no-sequence forced.VOB)
"$NORVIX" index "$PAL_VOB" >index.log 2>&1 && "$NORVIX" index "${FORCED_VOB[@]}" >>index.log 2>&1 ||
  { fail "indexing the titles"; cat index.log >&2; }

# info: the pair given by either file, in text and JSON.
expect_status 0 "$NORVIX" info pal/de.idx
expect_contains out.txt "VobSub pair"
expect_contains out.txt "Deutsch"
for given in pal/de.idx pal/de.sub PAL/DE.SUB; do
  [ "$given" = PAL/DE.SUB ] && { mkdir -p PAL && cp pal/de.sub PAL/DE.SUB && cp pal/de.idx PAL/de.IDX; }
  expect_status 0 "$NORVIX" info --json "$given"
  $PY - out.txt "$given" <<'PY' && pass || fail "info --json $given"
import json, sys
info = json.load(open(sys.argv[1]))
assert [f["path"].lower() for f in info["files"]] == [sys.argv[2].lower().replace(".idx", ".sub")], info["files"]
assert info["video"]["width"] == 720 and info["video"]["height"] == 576, info["video"]
assert [(s["code"], s["name"], s["units"]) for s in info["streams"]] == [("de", "Deutsch", 3)], info["streams"]
assert info["indexed"] is True and info["kind"] == "VobSub pair", info
assert len(info["palette"]) == 16
PY
done

# The pairs as a user makes them fit for his title: the title's palette (ffmpeg -c copy
# drops it, mkvmerge makes up a grey one) and the title's start taken off the raw times.
# fix_pair PAIR.idx START_MS OUT.idx TITLE...
fix_pair() {
  local idx=$1 start=$2 out=$3; shift 3
  "$NORVIX" info --json "$@" >title.json || { fail "info of $*"; return; }
  local palette
  palette=$($PY -c 'import json,sys; print(", ".join(c[1:] for c in json.load(open(sys.argv[1]))["palette"]))' title.json)
  sed -e "s/^palette: .*/palette: $palette/" -e "s/^time offset: .*/time offset: -$start/" "$idx" >"$out"
  cp "${idx%.idx}.sub" "${out%.idx}.sub"
}
fix_pair pal/en.idx "$(start_of pal)" en_fixed.idx "$PAL_VOB"
fix_pair pal/de.idx "$(start_of pal)" de_fixed.idx "$PAL_VOB"
fix_pair forced/en.idx "$(start_of forced)" forced_fixed.idx "${FORCED_VOB[@]}"

# units: the same units at the same times as the title's.
for pair in "en_fixed.idx 0" "de_fixed.idx 1"; do
  set -- $pair
  "$NORVIX" units --json --stream "$2" "$PAL_VOB" >title_units.json && "$NORVIX" units --json "$1" >pair_units.json ||
    fail "units of $1"
  $PY - title_units.json pair_units.json <<'PY' && pass || fail "units of $1 differ from the title's"
import json, sys
a, b = (json.load(open(p))["units"] for p in sys.argv[1:])
strip = lambda units: [{k: v for k, v in u.items() if k != "index"} for u in units]
assert strip(a) == strip(b), (a, b)
PY
done

# burn: byte-identical frames, every language, forced-only off and on. Grey frames at the
# video's size through the 5.8 s in which the titles show subtitles (the pal title's palette is black).
frames=145
grey() { head -c $((720 * 576 * 4 * frames)) /dev/zero | tr '\0' '\200'; }
burned() {  # burned OPTIONS... SOURCE...: the sha256 of the burned frames
  grey | "$NORVIX" burn --size 720x576 --fps 25 "$@" | sha256sum | cut -d' ' -f1
}
blank=$(grey | sha256sum | cut -d' ' -f1)
check_burn() {  # check_burn WHAT "TITLE OPTIONS" "PAIR OPTIONS": the title's hash in $burn
  local pair
  burn=$(burned $2)
  pair=$(burned $3)
  [ "$burn" = "$pair" ] && pass || fail "burn of $1: the pair's frames differ from the title's"
}
# Four colours of our own show every pixel value of every picture apart.
colors="--colors 000000,ff0000,00ff00,0000ff --transparent 0"
check_burn "en in four colours" "$colors --stream 0 $PAL_VOB" "$colors en_fixed.idx"
check_burn "de in four colours" "$colors --stream 1 $PAL_VOB" "$colors de_fixed.idx"
[ "$burn" != "$blank" ] && pass || fail "nothing drawn in four colours"
for forced in "" --forced-only; do
  check_burn "en $forced" "$forced --stream 0 $PAL_VOB" "$forced en_fixed.idx"
  en=$burn
  check_burn "de $forced" "$forced --stream 1 $PAL_VOB" "$forced de_fixed.idx"
  de=$burn
  check_burn "forced $forced" "$forced ${FORCED_VOB[*]}" "$forced forced_fixed.idx"
  fo=$burn
  if [ -z "$forced" ]; then
    [ "$en" != "$blank" ] && [ "$de" != "$blank" ] && [ "$en" != "$de" ] && pass || fail "nothing (or the same) drawn for en and de"
    all_forced=$fo
  else
    # The pal title has no forced unit; the forced one has two of three.
    [ "$en" = "$blank" ] && [ "$de" = "$blank" ] && pass || fail "forced-only drew units that are not forced"
    [ "$fo" != "$blank" ] && [ "$fo" != "$all_forced" ] && pass || fail "forced-only on the forced title"
  fi
done

# Two pairs made by mkvextract joined into one of two streams (its .sub the two .sub files one
# after the other, every pack substream 0x20): langidx: selects the language when --stream
# does not, and each stream draws as its own pair did.
cat en_fixed.sub de_fixed.sub >both.sub
en_size=$(stat -c %s en_fixed.sub)
{
  grep -v '^\(id\|timestamp\|langidx\):' en_fixed.idx
  echo "langidx: 1"
  echo "id: en, index: 0"
  grep '^timestamp:' en_fixed.idx
  echo "id: de, index: 1"
  grep '^timestamp:' de_fixed.idx | while IFS= read -r line; do
    printf '%s%09x\n' "${line%filepos: *}filepos: " $((16#${line##*filepos: } + en_size))
  done
} >both.idx
expect_status 0 "$NORVIX" units --json both.idx
$PY - out.txt pair_units.json <<'PY' && pass || fail "langidx: 1 does not select the second language"
import json, sys
both, de = (json.load(open(p)) for p in sys.argv[1:])
assert both["stream"] == 1, both["stream"]
assert [u["start_ms"] for u in both["units"]] == [u["start_ms"] for u in de["units"]], (both, de)
PY
[ "$(burned --stream 0 both.idx)" = "$(burned en_fixed.idx)" ] && pass || fail "stream 0 of the joined pair"
[ "$(burned both.idx)" = "$(burned de_fixed.idx)" ] && pass || fail "stream 1 of the joined pair"

# The index's settings start the drawing: forced subs: ON is --forced-only until
# --no-forced-only; custom colors: ON and org: are the colours and offset until the options say
# otherwise.
sed -e 's/^forced subs: .*/forced subs: ON/' forced_fixed.idx >forced_on.idx && cp forced_fixed.sub forced_on.sub
[ "$(burned forced_on.idx)" = "$(burned --forced-only forced_fixed.idx)" ] && pass || fail "forced subs: ON is not forced-only"
[ "$(burned --no-forced-only forced_on.idx)" = "$all_forced" ] && pass || fail "--no-forced-only does not override forced subs: ON"
sed -e 's/^custom colors: .*/custom colors: ON, tridx: 1000, colors: 000000, ff0000, 00ff00, 0000ff/' \
  -e 's/^org: .*/org: 10, -20/' en_fixed.idx >styled.idx && cp en_fixed.sub styled.sub
[ "$(burned styled.idx)" = "$(burned --offset 10,-20 --colors 000000,ff0000,00ff00,0000ff --transparent 0 en_fixed.idx)" ] &&
  pass || fail "custom colors: and org: are not the starting colours and offset"
[ "$(burned --offset 0,0 --palette-colors styled.idx)" = "$(burned en_fixed.idx)" ] && pass ||
  fail "--offset and --palette-colors do not override the index's settings"

# render and export take the pair.
expect_status 0 "$NORVIX" render --time 2500 -o pair.png en_fixed.idx
expect_status 0 "$NORVIX" render --time 2500 -o title.png "$PAL_VOB"
cmp -s pair.png title.png && pass || fail "render of the pair differs from the title's"
# Without palette: line (a stream copy's) the pair says so and draws in greys chosen per unit;
# --ifo gives the disc's palette, and the very picture the title draws.
grep -v '^palette:' en_fixed.idx >nopal.idx && cp en_fixed.sub nopal.sub
expect_status 0 "$NORVIX" render --time 2500 -o grey.png nopal.idx
expect_contains err.txt "no palette is known (the index gives none): drawn in greys chosen per unit"
expect_lines err.txt 1
cmp -s grey.png title.png && fail "a pair without palette drew in the title's colours" || pass
expect_status 0 "$NORVIX" render --time 2500 --ifo pal_title/VTS_01_0.IFO -o given.png nopal.idx
[ ! -s err.txt ] && pass || fail "render with --ifo still printed: $(cat err.txt)"
cmp -s given.png title.png && pass || fail "the pair with the IFO's palette differs from the title's render"
expect_status 0 "$NORVIX" export --all -o pair.gif en_fixed.idx
expect_status 0 "$NORVIX" units --json pair.gif
$PY -c 'import json,sys; assert len(json.load(open(sys.argv[1]))["units"]) == 3' out.txt && pass || fail "export of the pair"

# A VobSub index is never indexed over: neither as a source nor as the title's index name.
cp pal/en.idx keep.idx
expect_status 1 "$NORVIX" index pal/en.idx
expect_lines err.txt 1
expect_contains err.txt "pal/en.idx"
cmp -s pal/en.idx keep.idx && pass || fail "norvix index changed a VobSub index"
mkdir -p named && cp "$PAL_VOB" pal_title/VTS_01_0.IFO named/ && cp pal/en.idx named/VTS_01_1.idx
expect_status 1 "$NORVIX" index named/VTS_01_1.VOB
expect_contains err.txt "VobSub"
cmp -s named/VTS_01_1.idx pal/en.idx && pass || fail "norvix index wrote over a VobSub index named as the title's"

# Faults: one line naming the file and the line (or the byte).
sed 's/^timestamp: 00:00:02:440/timestamp: 00:00:0x:440/' pal/en.idx >bad_time.idx && cp pal/en.sub bad_time.sub
expect_status 1 "$NORVIX" info bad_time.idx
expect_lines err.txt 1
expect_contains err.txt "bad_time.idx: line"
expect_contains err.txt "time stamp '00:00:0x:440' cannot be read"
# Damage: an index line beyond its .sub, or a .sub cut short, loses only what lies beyond;
# every command says so in one line naming the file and the line (or byte), info exits 1.
sed 's/filepos: 000004800/filepos: 000104800/' pal/en.idx >beyond.idx && cp pal/en.sub beyond.sub
expect_status 0 "$NORVIX" units beyond.idx
expect_lines err.txt 1
expect_contains err.txt "norvix units: beyond.idx: line "
expect_contains err.txt ": file position 0x104800 lies beyond the end of beyond.sub"
expect_contains err.txt "1 language(s) and 2 unit(s) before it are kept"
expect_status 1 "$NORVIX" info beyond.idx
expect_contains out.txt "Damaged: beyond.idx: line "
# Cut 500 bytes before the pack of the third unit: inside the second one.
cp pal/en.idx cut.idx && head -c $(( 0x4800 - 500 )) pal/en.sub >cut.sub
expect_status 1 "$NORVIX" info --json cut.idx
$PY - out.txt <<'PY' && pass || fail "info --json of a cut .sub: damaged entry"
import json, sys
info = json.load(open(sys.argv[1]))
damaged = info["damaged"]
assert damaged["file"] == "cut.idx" and damaged["what"].startswith("line "), damaged
assert "file position 0x4800 lies beyond the end of cut.sub (17932 bytes)" in damaged["what"], damaged
assert "lost" in damaged["message"], damaged
assert info["streams"][0]["units"] == 2, info["streams"]
PY
"$NORVIX" units --json cut.idx >cut_units.json 2>err.txt && pass || fail "units of a cut pair"
expect_lines err.txt 1
cp pal/en.idx lonely.idx
expect_status 1 "$NORVIX" info lonely.idx
expect_lines err.txt 1
expect_contains err.txt "lonely.sub"
# A .sub of three packs of noise: the lines beyond it are damage, the unit in it no unit.
head -c $((3 * 2048)) /dev/urandom >junk.sub && cp pal/en.idx junk.idx
"$NORVIX" render --time 600 -o junk.png junk.idx >out.txt 2>err.txt
expect_contains err.txt "norvix render: junk.idx: line "
expect_contains err.txt "lies beyond the end of junk.sub (6144 bytes)"
# A .sub whose packs hold no units: the reason names the .sub and the byte.
head -c $((14 * 2048)) /dev/urandom >noise.sub && cp pal/en.idx noise.idx
expect_status 0 "$NORVIX" units noise.idx
expect_contains err.txt "noise.sub: at byte 0: no pack header where the unit starts"
expect_lines err.txt 1
finish
