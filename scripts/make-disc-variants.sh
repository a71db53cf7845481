#!/usr/bin/env bash
# Builds the title sets that are made the ways other discs are made (ffmpeg's subtitle encoder
# and multiplexer for PAL and NTSC, a 16:9 title with widescreen and letterbox streams, a title
# of several cells each starting its clock again): see scripts/disc-variants/generate.py.
#
#   scripts/make-disc-variants.sh [--force] OUTDIR
#
# A finished OUTDIR whose stamp matches these scripts and the installed tools is reused;
# concurrent runs on one OUTDIR serialise on a lock in it.
set -euo pipefail

die() { echo "make-disc-variants: $*" >&2; exit 1; }
force=0
[[ ${1:-} == --force ]] && { force=1; shift; }
[[ $# -eq 1 ]] || { echo "usage: $0 [--force] OUTDIR" >&2; exit 2; }

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
generator=$here/disc-variants/generate.py
py=/usr/bin/python3
for tool in ffmpeg spumux dvdauthor flock sha256sum; do
  command -v "$tool" >/dev/null || die "$tool is not installed"
done
"$py" -c 'import PIL' 2>/dev/null || die "Pillow is missing for $py (python3-pil)"

mkdir -p "$1"
out=$(cd "$1" && pwd)
exec 9>"$out/.lock"
flock 9

stamp=$( {
  sha256sum "$here/$(basename "${BASH_SOURCE[0]}")" "$generator" | cut -d' ' -f1
  ffmpeg -hide_banner -version | head -n1 || true
  dvdauthor 2>&1 | head -n1 || true
} | sha256sum | cut -d' ' -f1 )
if [[ $force -eq 0 && -f $out/.stamp && $(cat "$out/.stamp") == "$stamp" && -f $out/manifest.json ]]; then
  echo "make-disc-variants: reusing $out"
  exit 0
fi

started=$SECONDS
stage=$out/.staging
rm -rf "$stage" "$out/.stamp"
mkdir -p "$stage"
"$py" "$generator" "$stage" || die "building the title sets failed"
for item in "$stage"/*; do
  rm -rf "${out:?}/$(basename "$item")"
  mv "$item" "$out/"
done
rmdir "$stage"
echo "$stamp" >"$out/.stamp"
echo "make-disc-variants: built $out in $((SECONDS - started)) s"
