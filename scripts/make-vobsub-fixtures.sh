#!/usr/bin/env bash
# VobSub pairs as users get them, made by the tools from the project's own title sets.
#
#   scripts/make-vobsub-fixtures.sh VARIANTS UNITS OUTDIR
#
# VARIANTS is the folder of make-disc-variants.sh ("-": none, then pal/, edited/ and their
# lines are left out), UNITS that of make-unit-fixtures.sh.
# Each title's subtitles go through `ffmpeg -copyts -map 0:s -c copy -f matroska` (the raw
# time stamps; plain frames, no palette), `mkvmerge` (zlib, languages set) and
# `mkvextract tracks` (one pair per track, every pack substream 0x20). OUTDIR receives:
#   pal/en.idx+sub, pal/de.idx+sub   the two languages of the variant ffmpeg-pal
#   forced/en.idx+sub                the spumux stream of forced.mpg (units 1 and 3 forced)
#   start_ms.txt                     "pal 540" / "forced 540": each title's first time stamp
#                                    (ffprobe), where a player's timeline of the title starts
#   edited/                          copies of pal/en edited as users edit them:
#     delay.idx      LF, `delay:` lines (+1000 after the first unit, -500 after the second)
#     delay_ms.txt   the start of each of its units as mkvmerge reads the pair (delays add
#                    up; ffmpeg's vobsub demuxer instead lets each delay replace the last)
#     settings.idx   CRLF, `time offset: 300`, `forced subs: ON`, `custom colors: ON`,
#                    `org: 10, -20`, keys in other letter cases
#   each with its .sub beside it.
# The build is deterministic; a finished OUTDIR whose stamp matches is reused.
set -euo pipefail

die() { echo "make-vobsub-fixtures: $*" >&2; exit 1; }
[[ $# -eq 3 ]] || { echo "usage: $0 VARIANTS UNITS OUTDIR" >&2; exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
variants=-
[[ $1 == - ]] || variants=$(cd "$1" && pwd)
units=$(cd "$2" && pwd)
for tool in ffmpeg ffprobe mkvmerge mkvextract flock sha256sum; do
  command -v "$tool" >/dev/null || die "$tool is not installed"
done

mkdir -p "$3"
out=$(cd "$3" && pwd)
exec 9>"$out/.lock"
flock 9

pal_vob=$variants/ffmpeg-pal/VIDEO_TS/VTS_01_1.VOB
forced_mpg=$units/forced.mpg
[[ $variants == - ]] && pal_vob=
[[ -f $forced_mpg && ( -z $pal_vob || -f $pal_vob ) ]] || die "missing $pal_vob or $forced_mpg"
stamp=$( {
  sha256sum "$here/$(basename "${BASH_SOURCE[0]}")" $pal_vob "$forced_mpg" | cut -d' ' -f1
  ffmpeg -hide_banner -version | head -n1
  mkvmerge --version | head -n1
} | sha256sum | cut -d' ' -f1 )
if [[ -f $out/.stamp && $(cat "$out/.stamp") == "$stamp" ]]; then
  echo "make-vobsub-fixtures: reusing $out"
  exit 0
fi

stage=$out/.staging
rm -rf "$stage" "$out/.stamp"
mkdir -p "$stage"/{pal,forced,edited}
log=$stage/log.txt
run() { "$@" >>"$log" 2>&1 || { cat "$log" >&2; die "step failed: $*"; }; }
# mkvmerge exits 1 when it only warned (ffmpeg's tracks carry no index in CodecPrivate).
mkvmerge_ok() { local s=0; "$@" >>"$log" 2>&1 || s=$?; [[ $s -le 1 ]] || { cat "$log" >&2; die "step failed: $*"; }; }

# pair NAME INPUT LANG...: NAME/LANG.idx + .sub for each subtitle track of INPUT, in order.
pair() {
  local name=$1 input=$2; shift 2
  run ffmpeg -nostdin -hide_banner -y -copyts -i "$input" -map 0:s -c copy -f matroska "$stage/$name/plain.mks"
  local args=() tracks=() track=0
  for lang in "$@"; do
    args+=(--language "$track:$lang")
    tracks+=("$track:$stage/$name/$lang.idx")
    track=$((track + 1))
  done
  mkvmerge_ok mkvmerge -o "$stage/$name/zlib.mks" "${args[@]}" "$stage/$name/plain.mks"
  run mkvextract tracks "$stage/$name/zlib.mks" "${tracks[@]}"
  rm -f "$stage/$name/plain.mks" "$stage/$name/zlib.mks"
  local start
  start=$(ffprobe -v error -show_entries format=start_time -of csv=p=0 "$input")
  echo "$name $(awk -v s="$start" 'BEGIN { printf "%d", s * 1000 + 0.5 }')" >>"$stage/start_ms.txt"
}
pair forced "$forced_mpg" en
if [[ -z $pal_vob ]]; then
  rm -rf "$out/forced" && mv "$stage/forced" "$stage/start_ms.txt" "$out/" && rm -rf "$stage"
  echo "$stamp" >"$out/.stamp"
  echo "make-vobsub-fixtures: built $out (without the disc variants)"
  exit 0
fi
pair pal "$pal_vob" en de

# Edited copies of pal/en.
cp "$stage/pal/en.sub" "$stage/edited/delay.sub"
awk '/^timestamp:/ { n++; print; if (n == 1) print "delay: 00:00:01:000"; if (n == 2) print "delay: -00:00:00:500"; next } { print }' \
  "$stage/pal/en.idx" >"$stage/edited/delay.idx"
mkvmerge_ok mkvmerge -o "$stage/edited/delay.mks" "$stage/edited/delay.idx"
ffprobe -v error -show_entries packet=pts_time -of csv=p=0 "$stage/edited/delay.mks" |
  awk '{ printf "%d\n", $1 * 1000 + 0.5 }' >"$stage/edited/delay_ms.txt"
rm -f "$stage/edited/delay.mks"
cp "$stage/pal/en.sub" "$stage/edited/settings.sub"
sed -e 's/^time offset: .*/Time Offset: 300/' -e 's/^forced subs: .*/FORCED SUBS: ON/' -e 's/^org: .*/org: 10, -20/' \
  -e 's/^custom colors: .*/Custom Colors: ON, tridx: 1000, colors: 000000, ff0000, 00ff00, 0000ff/' \
  -e 's/$/\r/' "$stage/pal/en.idx" >"$stage/edited/settings.idx"
[[ $(wc -l <"$stage/edited/delay_ms.txt") -eq 3 && $(grep -c '^delay:' "$stage/edited/delay.idx") -eq 2 && $(grep -c 'FORCED SUBS: ON' "$stage/edited/settings.idx") -eq 1 ]] ||
  die "the edits did not apply"

rm -rf "$out/pal" "$out/forced" "$out/edited"
for item in pal forced edited start_ms.txt; do mv "$stage/$item" "$out/$item"; done
rm -rf "$stage"
echo "$stamp" >"$out/.stamp"
echo "make-vobsub-fixtures: built $out"
