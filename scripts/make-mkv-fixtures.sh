#!/usr/bin/env bash
# Matroska files of the sample title's subtitles, made the ways users' files are made.
#
#   scripts/make-mkv-fixtures.sh SAMPLE_DVD UNIT_FIXTURES OUTDIR
#
# SAMPLE_DVD is a title set made by make-sample-dvd.sh, UNIT_FIXTURES the folder of
# make-unit-fixtures.sh. OUTDIR receives:
#   plain.mks    ffmpeg -copyts -c copy of the title's three subtitle streams: plain frames,
#                no CodecPrivate (no size, no palette), language und, SimpleBlocks
#   zlib.mks     mkvmerge of plain.mks: zlib frames, BlockGroups with BlockDuration, its
#                made-up grey palette in CodecPrivate (mkvmerge warns and exits 1)
#   stored.mks   mkvmerge of plain.mks with --compression none: plain frames with CodecPrivate
#   video.mkv    ffmpeg -copyts of the title's video and subtitles: blocks of other tracks
#                between the subtitle blocks, and a video track's size
#   forced.mks   ffmpeg -copyts of spumux's forced units
#   patched.mks  ffmpeg -copyts of the units patched to lack their stop, carry a start delay,
#                or start forced
# Times are kept (-copyts): the title's units start where the VOB's clock says; across the
# title's clock reset ffmpeg clamps the second cell's times, so only the first cell's units
# keep the VOB's times. The build is deterministic; a finished OUTDIR whose stamp matches is
# reused.
set -euo pipefail

die() { echo "make-mkv-fixtures: $*" >&2; exit 1; }
[[ $# -eq 3 ]] || { echo "usage: $0 SAMPLE_DVD UNIT_FIXTURES OUTDIR" >&2; exit 2; }
dvd=$(cd "$1" && pwd)
units=$(cd "$2" && pwd)
for tool in ffmpeg mkvmerge flock sha256sum; do
  command -v "$tool" >/dev/null || die "$tool is not installed"
done

mkdir -p "$3"
out=$(cd "$3" && pwd)
exec 9>"$out/.lock"
flock 9

stamp=$( {
  sha256sum "${BASH_SOURCE[0]}" "$dvd"/VIDEO_TS/VTS_01_*.VOB "$units/forced.mpg" "$units/patched.VOB" | cut -d' ' -f1
  ffmpeg -version | head -1
  mkvmerge --version | head -1
} | sha256sum | cut -d' ' -f1)
if [[ -f $out/stamp && $(cat "$out/stamp") == "$stamp" ]]; then exit 0; fi
rm -f "$out"/*.mks "$out"/*.mkv "$out/stamp"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat "$dvd"/VIDEO_TS/VTS_01_[1-9].VOB >"$work/title.vob"

ffmpeg_copy() {  # INPUT OUTPUT MAP...
  local input=$1 output=$2; shift 2
  ffmpeg -nostdin -v error -y -fflags +genpts -copyts -i "$input" "$@" -c copy -f matroska "$output" || die "ffmpeg failed for $output"
}
# mkvmerge exits 1 when it only warned (here: no index in CodecPrivate).
mkvmerge_quiet() {  # OUTPUT ARGS...
  local output=$1 status=0; shift
  mkvmerge -q -o "$output" "$@" >"$work/mkvmerge.log" 2>&1 || status=$?
  [[ $status -le 1 && -s $output ]] || { cat "$work/mkvmerge.log" >&2; die "mkvmerge failed for $output"; }
}

ffmpeg_copy "$work/title.vob" "$out/plain.mks" -map 0:s
mkvmerge_quiet "$out/zlib.mks" "$out/plain.mks"
mkvmerge_quiet "$out/stored.mks" --compression 0:none --compression 1:none --compression 2:none "$out/plain.mks"
ffmpeg_copy "$work/title.vob" "$out/video.mkv" -map 0:v -map 0:s
ffmpeg_copy "$units/forced.mpg" "$out/forced.mks" -map 0:s
ffmpeg_copy "$units/patched.VOB" "$out/patched.mks" -map 0:s

echo "$stamp" >"$out/stamp"
