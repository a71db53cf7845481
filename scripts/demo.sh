#!/usr/bin/env bash
# The main job: build norvix, make a sample DVD title, index it, show what it holds, and burn
# its English subtitles into the video through the very code of the filter, in one command:
#
#   norvix hardsub VIDEO_TS --lang en -o demo.mp4
#
# It ends by printing that one line.
# Leaves out/demo.mp4, a few frames of it as out/frame-*.png and one subtitle drawn on its
# own as out/subtitle-*.png, and the subtitles of all languages as out/subtitles.gif.
# Installs what is missing first (Debian packages, as root or through sudo).
#
#   scripts/demo.sh              into out/ of the repository
#   NORVIX_DEMO_OUT=DIR scripts/demo.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=${NORVIX_DEMO_OUT:-$root/out}
build=${NORVIX_BUILD_DIR:-$root/build/release}

packages=(cmake ninja-build g++ pkg-config libcli11-dev nlohmann-json3-dev zlib1g-dev
          libavformat-dev libavcodec-dev libswscale-dev libswresample-dev
          ffmpeg dvdauthor python3 python3-pil util-linux coreutils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "== installing: ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

echo "== building norvix ($build)"
cmake --preset release -B "$build" -DNORVIX_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target norvix >/dev/null
norvix=$build/norvix

echo "== making the sample DVD title ($out/dvd)"
mkdir -p "$out"
bash "$root/scripts/make-sample-dvd.sh" "$out/dvd"
title=$out/dvd/VIDEO_TS
vob=$title/VTS_01_1.VOB

echo "== norvix index $vob"
"$norvix" index "$vob"

echo "== norvix info $vob"
"$norvix" info "$vob"

echo "== norvix units --stream 0 $vob"
"$norvix" units --stream 0 "$vob"

echo "== norvix export --all: $out/subtitles.gif"
# Every language's subtitles in one GIF container: a GIF viewer shows them one after the
# other, and the filter takes the file as a source instead of the VOB files.
"$norvix" export -o "$out/subtitles.gif" --all "$vob"
"$norvix" info "$out/subtitles.gif"

echo "== burning the English subtitles into the video: $out/demo.mp4"
# The VOB files read once as the disc plays them, every picture drawn by the filter, encoded
# (libx264 CRF 18, preset medium) with the title's audio at the disc's display aspect.
rm -f "$out/demo.mp4"
hardsub=("$norvix" hardsub "$title" --lang en -o "$out/demo.mp4")
"${hardsub[@]}"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$out/demo.mp4")
echo "$out/demo.mp4: $frames frames"

echo "== frames with subtitles: $out/frame-*.png"
rm -f "$out"/frame-*.png "$out"/subtitle-*.png
# One time inside each English subtitle of the title.
for ms in 1000 2800 4600 7200 9400; do
  frame=$(printf '%s/frame-%05d.png' "$out" "$ms")
  ffmpeg -v error -nostdin -y -ss "$(awk "BEGIN { print $ms / 1000 }")" -i "$out/demo.mp4" -frames:v 1 "$frame"
  echo "$frame"
done
"$norvix" render --time 2800 -o "$out/subtitle-02800.png" "$vob"
echo "$out/subtitle-02800.png (the subtitle alone, transparent around it)"

echo "== done: $out/demo.mp4, made by this one line:"
printf '%q ' "${hardsub[@]}" | sed 's/ $//'
echo
