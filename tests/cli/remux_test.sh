# norvix remux: titles made at test time (four cells each starting its clock again; 16:9 with
# widescreen and letterbox substreams; three titles of one title set, one playing its cells in
# the reverse of their VOB order; three audio codings and forced units) copied into Matroska
# and read back by mkvmerge, ffprobe, mpv and libavcodec: every unit where units --json shows
# it with the VOB's picture, every picture, the audio to the video's end, the chapters.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
PY=/usr/bin/python3
variants=$FIXTURES/variants
[ -f "$variants/manifest.json" ] || { echo "FAIL: no disc variants in $variants" >&2; exit 1; }
[ -n "$ORACLE" ] || { echo "FAIL: no dvdsub_oracle" >&2; exit 1; }
for t in wide cells episodes tracks disc film-cells; do rm -rf "$t" && cp -r "$variants/$t" "$t"; done

# remux_check NAME FOLDER TITLE CHECK_OPTIONS... -- REMUX_OPTIONS...: remuxes the title that
# TITLE names (--title=N or --main-feature) of FOLDER into NAME.mkv and checks it; each --track
# of the check names its units as SUBSTREAM[+forced] (units --json of that substream), which
# is made here.
remux_check() {
  local name=$1 folder=$2 title=$3; shift 3
  local check=() remux=() spec
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    if [ "$1" = --track ]; then
      spec=$2
      local units=${spec##*:} extra=()
      [ "${units%+forced}" != "$units" ] && extra=(--forced-only)
      "$NORVIX" units --json "$title" "$folder" --substream "${units%+forced}" "${extra[@]}" \
        >"$name.${units}.json" 2>/dev/null || fail "units of $folder substream $units"
      check+=(--track "${spec%:*}:$name.${units}.json")
      shift 2
    else
      check+=("$1"); shift
    fi
  done
  [ "${1:-}" = -- ] && shift
  remux=("$@")
  expect_status 0 "$NORVIX" remux "$folder" "$title" -q -o "$name.mkv" "${remux[@]}"
  # The VOB files of the title's set, as the remux read them.
  "$NORVIX" info --json "$folder" "$title" | $PY -c 'import json,sys; print("\n".join(f["path"] for f in json.load(sys.stdin)["files"]))' >"$name.vobs"
  "$ORACLE" $(cat "$name.vobs") >"$name.vob.oracle" 2>/dev/null
  "$ORACLE" --file "$name.mkv" >"$name.mkv.oracle" 2>/dev/null
  $PY "$here/check_remux.py" "$name.mkv" --vob-oracle "$name.vob.oracle" --mkv-oracle "$name.mkv.oracle" "${check[@]}" &&
    pass || fail "$name.mkv against its source"
  # mpv plays it through without an error (its warnings are about the timing of this machine).
  mpv --no-config --vo=null --ao=null --ao-null-untimed --untimed --msg-level=all=error "$name.mkv" >"$name.mpv" 2>&1 && [ ! -s "$name.mpv" ] &&
    pass || { fail "mpv on $name.mkv"; head -5 "$name.mpv" >&2; }
}

for t in wide cells episodes tracks film-cells; do "$NORVIX" index "$t/VIDEO_TS" >/dev/null 2>&1 || fail "index $t"; done

# Four cells of 2, 3, 2 and 3 s, each starting its clock again: one run of 250 pictures, a
# chapter at each program (cell), the audio to the end, each unit where units --json has it.
remux_check cells cells/VIDEO_TS --title=1 --frames 250 --chapters 0,2000,5000,7000 --audio ac3 \
  --track eng:English:-:0
"$NORVIX" remux cells/VIDEO_TS -o cells-json.mkv -q --json >cells.json 2>err.txt || fail "remux --json"
$PY - cells.json <<'PY' && pass || fail "remux --json: $(cat cells.json)"
import json, sys
r = json.load(open(sys.argv[1]))
assert r["file"] == "cells-json.mkv" and r["frames"] == 250 and r["chapters"] == 4 and r["audio"] == ["ac3"], r
assert abs(r["duration_s"] - 10.0) < 0.001 and r["aspect"] == "4:3" and r["subtitle_units"] == 8, r
assert r["subtitles"] == [{"language": "eng", "name": "English", "units": 8, "default": False, "forced": False}], r
PY

# The title set's IFO or its first VOB as SOURCE: the same title; --progress json ends on the
# frames written.
for source in cells/VIDEO_TS/VTS_01_0.IFO cells/VIDEO_TS/VTS_01_1.VOB; do
  expect_status 0 "$NORVIX" remux "$source" --progress json -o other.mkv
  cmp -s <(ffprobe -v error -show_packets other.mkv) <(ffprobe -v error -show_packets cells.mkv) && pass ||
    fail "remux of $source differs from that of its folder"
  tail -1 err.txt | $PY -c 'import json,sys; p=json.load(sys.stdin); assert p["done"] == p["total"] == 250 and p["fraction"] == 1, p' &&
    pass || fail "remux --progress json ends on $(tail -1 err.txt)"
done

# 16:9: each language's widescreen substream (0, 2, 4), not its letterbox one; with
# --all-substreams the letterbox pictures as further tracks, named so; --default-sub.
remux_check wide wide/VIDEO_TS --title=1 --frames 125 --chapters 0 --audio ac3 \
  --track eng:English:-:0 --track ger:Deutsch:-:2 --track fre:Francais:-:4
mkvmerge -J wide.mkv | $PY -c 'import json,sys; t=json.load(sys.stdin)["tracks"][0]["properties"]; assert t["display_dimensions"] in ("1024x576", "16x9"), t' &&
  pass || fail "wide.mkv is not shown at 16:9"
remux_check wide-all wide/VIDEO_TS --title=1 --frames 125 --chapters 0 --audio ac3 \
  --track "eng:English:-:0" --track "eng:English (letterbox):-:1" --track "fre:Francais:d:4" \
  --track "fre:Francais (letterbox):-:5" -- --all-substreams --lang en,fr --default-sub fr

# Film at 23.976 fps with soft 3:2 pulldown, whose multiplexer stamps one picture of each group
# of 15: the others are shown for the two or three fields each repeats (3, 2, 3, ...), so that
# the last picture, of two fields, starts 2 fields before the cells' 780 frames of 29.97 fps
# end, at 26.026 - 0.0334 s (the audio authored as in the disc title below).
remux_check film film-cells/VIDEO_TS --title=1 --frames 624 --last-picture 25992.6 --chapters 0,10677,22022 --audio ac3 \
  --audio-short 66 --track eng:English:-:0

# A title set of three titles, each its own chain with its own palette (the same pixel values in
# other colours): each track in its title's palette. The third plays its two cells in the
# reverse of their VOB order.
"$NORVIX" info --json episodes/VIDEO_TS >episodes.info.json
remux_check episode2 episodes/VIDEO_TS --title=2 --frames 50 --chapters 0 --audio ac3 --palette episodes.info.json:2 \
  --track eng:English:-:0
remux_check episode3 episodes/VIDEO_TS --title=3 --frames 125 --chapters 0,3000 --audio ac3 --palette episodes.info.json:3 \
  --track eng:English:-:0
# The reversed cells' pictures in their playing order: the first second of title 3 is the
# second cell's picture, as ffmpeg decodes it from the VOB.
ffmpeg -v error -i episode3.mkv -frames:v 1 -f rawvideo -pix_fmt gray first.gray &&
  ffmpeg -v error -i episodes/VIDEO_TS/VTS_01_1.VOB -vf "select=eq(n\,175)" -frames:v 1 -f rawvideo -pix_fmt gray cell.gray &&
  cmp -s first.gray cell.gray && pass || fail "episode3.mkv does not start with its first playing cell"

# A disc of four titles over two title sets: its main feature is title 3, in the NTSC set 2,
# three cells each starting its clock again whose playback times have seconds and frames of 10
# and above (each cell's audio authored to end 50 ms before its pictures, in whole AC-3 frames
# of 32 ms: 50 to 82 ms short); title 2 of set 1 has four chapters.
for set in 1 2; do "$NORVIX" index disc/VIDEO_TS/VTS_0${set}_1.VOB >/dev/null 2>&1 || fail "index disc set $set"; done
remux_check feature disc/VIDEO_TS --main-feature --frames 657 --chapters 0,11411 --audio ac3 --audio-short 66 --track fre:Francais:-:0
remux_check disc2 disc/VIDEO_TS --title=2 --frames 175 --chapters 0,2000,3200,5000 --audio ac3 \
  --track eng:English:-:0 --track ger:Deutsch:-:1

# Three audio codings, each with its IFO language, LPCM as PCM; forced units: German has only
# forced units (its track flagged forced), English one of three (--forced-only adds a forced
# track of that one beside the full track).
remux_check tracks tracks/VIDEO_TS --title=1 --frames 125 --chapters 0,3000 --audio ac3,mp2,pcm_s16le \
  --audio-languages eng,ger,fre --track eng:English:-:0 --track "eng:English (forced):f:0+forced" \
  --track ger:Deutsch:f:1 -- --forced-only
# --audio and --lang narrow the tracks.
remux_check tracks-de tracks/VIDEO_TS --title=1 --frames 125 --chapters 0,3000 --audio mp2 --audio-languages ger \
  --track ger:Deutsch:f:1 -- --audio de --lang Deutsch
# The LPCM samples are the disc's, unchanged.
ffmpeg -v error -i tracks.mkv -map 0:a:2 -f s16le tracks.pcm && ffmpeg -v error -i tracks/VIDEO_TS/VTS_01_1.VOB -map 0:a:2 -f s16le vob.pcm &&
  $PY - tracks.pcm vob.pcm <<'PY' && pass || fail "the LPCM samples differ from the disc's"
import sys
a, b = (open(p, "rb").read() for p in sys.argv[1:])
# Where a cell's audio starts before its first picture, that frame is left out; all else is
# the disc's, in runs as long as the cells (3 and 2 s of 48 kHz).
assert len(a) > 0.99 * len(b) and a[:len(a) // 2] in b and a[-len(a) // 3:] in b, (len(a), len(b))
PY

# Refusals: each names what is wrong and writes nothing.
expect_status 1 "$NORVIX" remux tracks/VIDEO_TS -o out.mp4
expect_contains err.txt "out.mp4: the output must be a .mkv file"
expect_status 1 "$NORVIX" remux tracks/VIDEO_TS -o out.mkv --lang en,xx
expect_contains err.txt "--lang xx: the title has no such subtitle language; it has 0 en English, 1 de Deutsch"
expect_status 1 "$NORVIX" remux tracks/VIDEO_TS -o out.mkv --audio es
expect_contains err.txt "--audio es: the title has no such audio stream; it has 0 en (AC-3), 1 de (MPEG-1), 2 fr (LPCM)"
expect_status 1 "$NORVIX" remux tracks/VIDEO_TS -o out.mkv --lang en --default-sub de
expect_contains err.txt "--default-sub de: no subtitle track of that language is written"
[ ! -e out.mkv ] && [ ! -e out.mp4 ] && pass || fail "a refused remux wrote a file"

# Without an index it is built first, and kept; a second run uses it.
rm -f cells/VIDEO_TS/VTS_01_1.idx
expect_status 0 "$NORVIX" remux cells/VIDEO_TS -o again.mkv
expect_contains err.txt "Indexing"
[ -s cells/VIDEO_TS/VTS_01_1.idx ] && cmp -s <(ffprobe -v error -show_packets again.mkv) <(ffprobe -v error -show_packets cells.mkv) &&
  pass || fail "the remux with a fresh index differs"

# Ctrl-C mid-run: status 130, no output, no staged file; the old output stays as it was.
echo old >cells/out.mkv
result=$($PY "$here/signal_mid_run.py" SIGINT cells "$NORVIX" remux cells/VIDEO_TS -o cells/out.mkv 2>sig.err </dev/null)
case $? in
  2) echo "skipped: Ctrl-C during remux: $(cat sig.err)" ;;
  0) [ "$result" = "status=130 staged=0 staged_during=1" ] && pass || fail "Ctrl-C during remux: $result"
     [ "$(cat cells/out.mkv)" = old ] && pass || fail "Ctrl-C during remux changed the output" ;;
  *) fail "Ctrl-C during remux: $(cat sig.err)" ;;
esac
finish
