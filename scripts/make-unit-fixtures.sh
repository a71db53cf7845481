#!/usr/bin/env bash
# Subpicture units as other tools write them, for the timing and forced tests.
#
#   scripts/make-unit-fixtures.sh SAMPLE_DVD OUTDIR
#
# SAMPLE_DVD is a title set made by make-sample-dvd.sh (its pictures and VOBs
# are reused). OUTDIR receives:
#   forced.mpg    one subtitle stream muxed by spumux, force="yes" on the
#                 first and the last of its three units
#   ffmpeg.mpg    the same subtitles decoded and encoded again by ffmpeg's
#                 DVD subtitle encoder and program-stream muxer
#   patched.VOB   the sample title's VOBs joined, with copies of real units
#                 patched to lack their stop command, to carry a start delay,
#                 or to start forced (patched.json says which)
# The build is deterministic; a finished OUTDIR whose stamp matches is reused.
set -euo pipefail

die() { echo "make-unit-fixtures: $*" >&2; exit 1; }
[[ $# -eq 2 ]] || { echo "usage: $0 SAMPLE_DVD OUTDIR" >&2; exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
dvd=$(cd "$1" && pwd)
py=/usr/bin/python3
for tool in ffmpeg spumux flock sha256sum; do
  command -v "$tool" >/dev/null || die "$tool is not installed"
done

mkdir -p "$2"
out=$(cd "$2" && pwd)
exec 9>"$out/.lock"
flock 9

stamp=$( {
  sha256sum "$here/$(basename "${BASH_SOURCE[0]}")" "$here/unit-fixtures/patch_units.py" "$dvd/.stamp" | cut -d' ' -f1
  ffmpeg -hide_banner -version | head -n1
} | sha256sum | cut -d' ' -f1 )
if [[ -f $out/.stamp && $(cat "$out/.stamp") == "$stamp" ]]; then
  echo "make-unit-fixtures: reusing $out"
  exit 0
fi

stage=$out/.staging
rm -rf "$stage" "$out/.stamp"
mkdir -p "$stage"
log=$stage/log.txt
run() { "$@" >>"$log" 2>&1 || { cat "$log" >&2; die "step failed: $*"; }; }

export VIDEO_FORMAT=PAL
# Six seconds of video without subtitles.
run ffmpeg -nostdin -hide_banner -y -threads 1 -f lavfi -i "testsrc2=size=720x576:rate=25:duration=6" \
  -target pal-dvd -aspect 4:3 -an -b:v 700k -fflags +bitexact -flags:v +bitexact "$stage/video.mpg"

# Three small pictures (each unit fits one pack), the first and the last forced.
cp "$dvd/subs/en_0.png" "$stage/one.png"
cp "$dvd/subs/en_3.png" "$stage/two.png"
cp "$dvd/subs/en_4.png" "$stage/three.png"
cat >"$stage/forced.xml" <<'XML'
<subpictures format="PAL">
  <stream>
    <spu start="00:00:00.500" end="00:00:01.900" image="one.png" xoffset="120" yoffset="470" force="yes"/>
    <spu start="00:00:02.200" end="00:00:03.604" image="two.png" xoffset="200" yoffset="60"/>
    <spu start="00:00:03.900" end="00:00:05.500" image="three.png" xoffset="331" yoffset="271" force="yes"/>
  </stream>
</subpictures>
XML
( cd "$stage" && spumux -s 0 forced.xml <video.mpg >forced.mpg ) 2>>"$log" ||
  { cat "$log" >&2; die "spumux failed"; }

# The same subtitles through ffmpeg's encoder and muxer.
run ffmpeg -nostdin -hide_banner -y -threads 1 -canvas_size 720x576 -i "$stage/forced.mpg" -map 0:v -map 0:s -c:v copy \
  -c:s dvdsub -fflags +bitexact -f dvd "$stage/ffmpeg.mpg"

# Real units with their control sequences patched.
mapfile -t vobs < <("$py" -c 'import json,sys; [print(sys.argv[1] + "/" + f) for f in json.load(open(sys.argv[1] + "/manifest.json"))["vob_files"]]' "$dvd")
run "$py" "$here/unit-fixtures/patch_units.py" "${vobs[@]}" "$stage/patched.VOB" "$stage/patched.json"

for item in forced.mpg ffmpeg.mpg patched.VOB patched.json; do mv "$stage/$item" "$out/$item"; done
rm -rf "$stage"
echo "$stamp" >"$out/.stamp"
echo "make-unit-fixtures: built $out"
