#!/usr/bin/env bash
# norvix.exe under wine writes what the Linux build writes, byte for byte: every command's
# files and results from the same runs of both, in folders of their own (relative paths, so the
# runs differ in nothing else). Messages and listings compare with the Windows separators read
# as '/'.
#
# Environment: NORVIX (norvix.exe under wine), NORVIX_LINUX (the Linux build), FIXTURES, WORK,
# SOURCE_DIR.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../cli/lib.sh"
[ -x "${NORVIX_LINUX:-}" ] || { echo "no Linux build of norvix at ${NORVIX_LINUX:-(unset)}; nothing compared"; exit 0; }
sample=$FIXTURES/dvd
for side in linux windows; do
  mkdir -p "$side" && cp -r "$sample/VIDEO_TS" "$side/" && cp "$FIXTURES/mkv/plain.mks" "$side/"
done
# Frames with every byte value, 0x1A (the end of a text-mode stream on Windows) among them, 100
# of them at 25 fps: the first subtitles are due from frame 55.
/usr/bin/python3 -c '
import sys
frame = bytes(range(256)) * (180 * 144 * 4 // 256)
sys.stdout.buffer.write(b"".join(frame[i:] + frame[:i] for i in range(100)))' >frames.raw

# each RESULT ARGS...: runs `norvix ARGS` in both folders, the frames on stdin; stdout to
# RESULT, stderr to RESULT.err, the status to RESULT.status.
each() {
  local result=$1; shift
  (cd linux && "$NORVIX_LINUX" "$@" >"$result" 2>"$result.err" <../frames.raw; echo $? >"$result.status")
  (cd windows && "$NORVIX" "$@" >"$result" 2>"$result.err" <../frames.raw; echo $? >"$result.status")
}
# same FILE: byte for byte; same_text FILE: with Windows separators read as '/'.
same() {
  if cmp -s "linux/$1" "windows/$1"; then pass; else fail "$1 differs: $(cmp "linux/$1" "windows/$1" 2>&1 | head -1)"; fi
}
same_text() {
  if [ -s "linux/$1" ] || [ -s "windows/$1" ]; then
    if [ "$(cat "linux/$1")" = "$(shown "windows/$1")" ]; then pass; else
      fail "$1 differs"; diff "linux/$1" <(shown "windows/$1") | head -6 >&2
    fi
  else
    pass
  fi
}
same_json() {
  if [ "$(cat "linux/$1")" = "$(json_shown "windows/$1")" ]; then pass; else
    fail "$1 differs"; diff "linux/$1" <(json_shown "windows/$1") | head -6 >&2
  fi
}
vob=VIDEO_TS/VTS_01_1.VOB

each index.txt index -q "$vob"
same VIDEO_TS/VTS_01_1.idx
same_text index.txt
each info.txt info VIDEO_TS
same_text info.txt
each info.json info --json "$vob"
same_json info.json
each units.json units --json --lang de VIDEO_TS
same units.json
each units.txt units --stream 2 "$vob"
same units.txt
each mks-units.json units --json plain.mks
same mks-units.json
for args in "--time 7500" "--time 2500 --size 360x288 --blend" "--time 9000 --stream 2 --offset=-100,40"; do
  # shellcheck disable=SC2086
  each render.txt render $args -o "render ${args//[ =]/_}.png" "$vob"
  same "render ${args//[ =]/_}.png"
  same_text render.txt.err
done
each export.txt export -q --all -o all.idx "$vob"
same all.idx
same all.sub
each export.txt export -q --lang fr -o fr.mks VIDEO_TS
same fr.mks
each export.txt export -q --stream 1 -o de.gif "$vob"
same de.gif
each export.json export -q --json --all -o all.mks "$vob"
same all.mks
same_json export.json
each burnt.raw burn --size 180x144 --fps 25 "$vob"
same burnt.raw
cmp -s linux/burnt.raw frames.raw && fail "burn drew nothing into 100 frames" || pass
[ "$(wc -c <windows/burnt.raw)" -eq "$(wc -c <frames.raw)" ] && pass || fail "burn under wine gave $(wc -c <windows/burnt.raw) bytes"
# Refusals and failures: the same line and status.
for result in index.txt info.txt units.json render.txt export.json burnt.raw; do
  [ "$(cat "windows/$result.status")" = 0 ] && same "$result.status" || fail "$result: status $(cat "windows/$result.status")"
done
each missing.txt info nowhere.VOB
same_text missing.txt.err
same missing.txt.status
each usage.txt export --all --substream 2 -o x.gif "$vob"
same_text usage.txt.err
same usage.txt.status
finish
