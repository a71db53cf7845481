#!/usr/bin/env bash
# A small DVD title of known text in the styles discs use, for the text export's tests and
# benchmark.
#
#   scripts/make-ocr-fixtures.sh NORVIX OUTDIR [EVENTS]
#
# NORVIX is the norvix command (it makes the index and the exports). OUTDIR receives:
#   VIDEO_TS/      one title of 14 s, black video, three subtitle streams (en, de, fr) of ten
#                  units each (the English one then a speck: a unit without text) and a fourth
#                  stream (en again) of that speck only, rendered by ocr-fixtures/render.py (the
#                  DejaVu fonts: Sans, Oblique words and lines, Bold, Serif in yellow, Condensed
#                  Bold, 22 and 32 px cap heights, top and bottom places; umlauts, accents,
#                  dashes, music notes), multiplexed by spumux and authored by dvdauthor, and its
#                  index
#   ocr.idx/.sub   norvix export --all of the title: a VobSub pair
#   ocr.mks        norvix export --all of the title: a Matroska file
#   expected.json  each language's events as rendered: text (lines by "\n", <i>...</i>
#                  around italics), top or not, style
#   subs/          the pictures and the multiplexer's scripts
# With EVENTS, each language has that many units, generated sentences after the fixed ones (for
# the benchmark: a title the size of a film's reel). Takes a few seconds; a finished OUTDIR
# whose stamp matches the scripts, the tools and the norvix command is reused.
set -euo pipefail

die() { echo "make-ocr-fixtures: $*" >&2; exit 1; }
[[ $# -eq 2 || $# -eq 3 ]] || { echo "usage: $0 NORVIX OUTDIR [EVENTS]" >&2; exit 2; }
norvix=$1
events=${3:-0}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
render=$here/ocr-fixtures/render.py
py=/usr/bin/python3
for tool in ffmpeg spumux dvdauthor flock sha256sum; do
  command -v "$tool" >/dev/null || die "$tool is not installed"
done
[[ -x $norvix ]] || die "$norvix is not the norvix command"
"$py" -c 'import PIL' 2>/dev/null || die "Pillow is missing for $py (python3-pil)"
[[ -f /usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf ]] ||
  die "the DejaVu fonts are missing (fonts-dejavu-core, fonts-dejavu-extra)"

mkdir -p "$2"
out=$(cd "$2" && pwd)
exec 9>"$out/.lock"
flock 9

stamp=$( {
  sha256sum "${BASH_SOURCE[0]}" "$render" "$norvix" | cut -d' ' -f1
  echo "$events"
  ffmpeg -hide_banner -version | head -n1
  dvdauthor 2>&1 | head -n1
  "$py" -c 'import PIL; print("Pillow", PIL.__version__)'
} | sha256sum | cut -d' ' -f1)
if [[ -f $out/.stamp && $(cat "$out/.stamp") == "$stamp" ]]; then exit 0; fi

stage=$out/.staging
rm -rf "$stage" "$out/.stamp"
mkdir -p "$stage/logs"
logs=$stage/logs
run_logged() {  # LOG COMMAND...: the command's chatter shown only when it fails
  local log=$logs/$1; shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; die "step failed: $* (log above)"; }
}
export VIDEO_FORMAT=PAL

run_logged render.log "$py" "$render" "$stage" "$events"
duration=$(cat "$stage/duration.txt")
# bitexact and one thread: the same bytes on every machine with the same tools.
run_logged ffmpeg.log ffmpeg -nostdin -hide_banner -y -threads 1 \
  -f lavfi -i "color=c=black:size=720x576:rate=25:duration=$duration" \
  -f lavfi -i "anullsrc=sample_rate=48000:channel_layout=stereo" -t "$duration" \
  -target pal-dvd -aspect 4:3 -b:v 300k -b:a 64k \
  -fflags +bitexact -flags:v +bitexact -flags:a +bitexact -threads 1 "$stage/video.mpg"
input=$stage/video.mpg
stream=0
for lang in $("$py" -c 'import json, sys; print(" ".join(json.load(open(sys.argv[1]))["languages"]))' "$stage/expected.json"); do
  # spumux finds the pictures from the current folder.
  ( cd "$stage" && spumux -s "$stream" "subs/$lang.xml" <"$input" >"$stage/s$stream.mpg" ) 2>"$logs/spumux-$lang.log" ||
    { cat "$logs/spumux-$lang.log" >&2; die "spumux failed for $lang"; }
  grep -q ' 0 subtitles skipped' "$logs/spumux-$lang.log" ||
    { cat "$logs/spumux-$lang.log" >&2; die "spumux skipped subtitles of $lang"; }
  rm -f "$input"
  input=$stage/s$stream.mpg
  stream=$((stream + 1))
done
mv "$input" "$stage/title.mpg"
( cd "$stage" && dvdauthor -x dvdauthor.xml ) >"$logs/dvdauthor.log" 2>&1 ||
  { cat "$logs/dvdauthor.log" >&2; die "dvdauthor failed"; }
if grep -q '^ERR:' "$logs/dvdauthor.log"; then grep '^ERR:' "$logs/dvdauthor.log" >&2; die "dvdauthor reported errors"; fi
mv "$stage/dvd/VIDEO_TS" "$stage/VIDEO_TS"
rm -rf "$stage/dvd" "$stage/title.mpg"

run_logged index.log "$norvix" index -q "$stage/VIDEO_TS/VTS_01_1.VOB"
run_logged vobsub.log "$norvix" export -q --all -o "$stage/ocr.idx" "$stage/VIDEO_TS/VTS_01_1.VOB"
run_logged matroska.log "$norvix" export -q --all -o "$stage/ocr.mks" "$stage/VIDEO_TS/VTS_01_1.VOB"

for item in VIDEO_TS ocr.idx ocr.sub ocr.mks expected.json subs logs dvdauthor.xml duration.txt; do
  rm -rf "${out:?}/$item"
  mv "$stage/$item" "$out/$item"
done
rmdir "$stage"
echo "$stamp" >"$out/.stamp"
