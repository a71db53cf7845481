#!/usr/bin/env bash
# Builds a small PAL DVD title set for the tests and the demo.
#
#   scripts/make-sample-dvd.sh [--force] OUTDIR
#
# OUTDIR receives:
#   VIDEO_TS/            the authored title set; the title's VOB data split at
#                        pack boundaries into VTS_01_1.VOB .. VTS_01_3.VOB
#   split-midpack/       the same stream cut inside packs, with VTS_01_0.IFO
#   subs/                the subtitle pictures and multiplexer scripts used
#   mpeg/                the two muxed cells handed to the authoring tool
#   manifest.json        what was built, for the tests to compare against
#
# One title, one program chain, two cells muxed separately (so the second
# cell's system clock starts again near 0), three subtitle streams (en, de,
# fr) with their own colours, and an explicit palette for the chain.
#
# The build is deterministic and takes a few seconds.  A finished OUTDIR whose
# stamp matches these scripts and the installed tools is reused after it has
# been checked again; --force rebuilds anyway.  Concurrent runs on the same
# OUTDIR (test programs run in parallel) serialise on a lock in OUTDIR.
set -euo pipefail

die() { echo "make-sample-dvd: $*" >&2; exit 1; }
usage() { echo "usage: $0 [--force] OUTDIR" >&2; exit 2; }

force=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --force) force=1; shift ;;
    -h|--help) usage ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[[ $# -eq 1 ]] || usage

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
assets_py=$here/sample-dvd/generate.py
checker=$here/check-sample-dvd.py
# Pillow comes from the distribution's python, not whatever python3 is first
# on PATH.
py=/usr/bin/python3

for tool in ffmpeg ffprobe spumux dvdauthor flock sha256sum; do
  command -v "$tool" >/dev/null || die "$tool is not installed"
done
[[ -x $py ]] || die "$py is not installed"
"$py" -c 'import PIL' 2>/dev/null || die "Pillow is missing for $py (python3-pil)"

mkdir -p "$1"
out=$(cd "$1" && pwd)

exec 9>"$out/.lock"
flock 9

# Anything that changes the bytes built goes into the stamp.
stamp=$( {
  sha256sum "$here/$(basename "${BASH_SOURCE[0]}")" "$assets_py" "$here/sample-dvd/mpeg_ps.py" "$checker" | cut -d' ' -f1
  ffmpeg -hide_banner -version | head -n1
  dvdauthor 2>&1 | head -n1
  "$py" -c 'import PIL; print("Pillow", PIL.__version__)'
} | sha256sum | cut -d' ' -f1 )

if [[ $force -eq 0 && -f $out/.stamp && $(cat "$out/.stamp") == "$stamp" ]] &&
   "$py" "$checker" "$out" >/dev/null 2>&1; then
  echo "make-sample-dvd: reusing $out"
  exit 0
fi

started=$SECONDS
stage=$out/.staging
rm -rf "$stage" "$out/.stamp"
mkdir -p "$stage/mpeg" "$stage/logs"
logs=$stage/logs

# Runs a step with its chatter in a log file, shown only when the step fails.
run_logged() {
  local log=$logs/$1; shift
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    die "step failed: $* (log above)"
  fi
}

# The tools ask for the TV system unless told.
export VIDEO_FORMAT=PAL

run_logged assets.log "$py" "$assets_py" assets "$stage"
read -r -a languages <"$stage/languages.txt"

# Each cell: test video with a tone, encoded as a DVD program stream, then the
# three subtitle streams muxed in one after the other.  spumux offsets the
# times of its script by the first video time stamp of the file it reads, so
# the times in the scripts count from the start of the cell.
cell=0
while read -r duration video tone; do
  raw=$stage/mpeg/cell$cell-nosubs.mpg
  # bitexact keeps encoder version strings out of the stream, so reruns and
  # other machines with the same tools give the same bytes; one thread for the
  # encoder too (the first -threads is the input's) keeps its decisions, and so
  # the bytes, the same on every number of cores.
  run_logged "ffmpeg-cell$cell.log" ffmpeg -nostdin -hide_banner -y -threads 1 \
    -f lavfi -i "$video=size=720x576:rate=25:duration=$duration" \
    -f lavfi -i "sine=frequency=$tone:sample_rate=48000:duration=$duration" \
    -target pal-dvd -aspect 4:3 -b:v 700k -ac 2 -b:a 128k \
    -fflags +bitexact -flags:v +bitexact -flags:a +bitexact -threads 1 \
    "$raw"
  input=$raw
  stream=0
  for lang in "${languages[@]}"; do
    muxed=$stage/mpeg/cell$cell-s$stream.mpg
    # spumux resolves the picture paths of its script against the current
    # folder, so it runs in the staging folder.
    ( cd "$stage" && spumux -s "$stream" "subs/${lang}_cell$cell.xml" <"$input" >"$muxed" ) \
      2>"$logs/spumux-cell$cell-$lang.log" ||
      { cat "$logs/spumux-cell$cell-$lang.log" >&2; die "spumux failed for $lang, cell $cell"; }
    # A picture the multiplexer cannot place is skipped with only a notice.
    grep -q ' 0 subtitles skipped' "$logs/spumux-cell$cell-$lang.log" ||
      { cat "$logs/spumux-cell$cell-$lang.log" >&2; die "spumux skipped subtitles ($lang, cell $cell)"; }
    [[ $input == "$raw" ]] || rm -f "$input"
    input=$muxed
    stream=$((stream + 1))
  done
  mv "$input" "$stage/mpeg/cell$cell.mpg"
  rm -f "$raw"
  cell=$((cell + 1))
done <"$stage/cells.txt"

# One titleset, one title, one program chain with both cells and the palette
# (generate.py explains how the subtitle colours find their palette entries).
( cd "$stage" && dvdauthor -x dvdauthor.xml ) >"$logs/dvdauthor.log" 2>&1 ||
  { cat "$logs/dvdauthor.log" >&2; die "dvdauthor failed"; }
# dvdauthor reports some problems (such as a colour missing from the palette)
# without failing.
if grep -q '^ERR:' "$logs/dvdauthor.log"; then
  grep '^ERR:' "$logs/dvdauthor.log" >&2
  die "dvdauthor reported errors"
fi
mv "$stage/dvd/VIDEO_TS" "$stage/VIDEO_TS"
rm -rf "$stage/dvd"

# Split the VOB set, record cell facts, write manifest.json.
run_logged finish.log "$py" "$assets_py" finish "$stage"
rm -f "$stage/manifest.draft.json" "$stage/cells.txt" "$stage/languages.txt"

# Independent look at the result: ffmpeg must see the video as 720x576 at 25
# frames a second and the three subtitle streams with their ids.
vobs=$(cd "$stage" && "$py" -c 'import json; print("|".join(json.load(open("manifest.json"))["vob_files"]))')
( cd "$stage" && ffprobe -v error -probesize 100M -analyzeduration 100M \
    -show_entries stream=id,codec_type,codec_name,width,height,r_frame_rate \
    -of json "concat:$vobs" ) >"$logs/ffprobe.json"
"$py" - "$logs/ffprobe.json" <<'PY' || die "ffprobe disagrees (see $logs/ffprobe.json)"
import json, sys
streams = json.load(open(sys.argv[1]))["streams"]
video = [s for s in streams if s["codec_type"] == "video"]
subs = sorted(s["id"] for s in streams if s["codec_type"] == "subtitle"
              and s["codec_name"] == "dvd_subtitle")
ok = True
if [(s["id"], s["codec_name"], s["width"], s["height"], s["r_frame_rate"]) for s in video] \
        != [("0x1e0", "mpeg2video", 720, 576, "25/1")]:
    print("ffprobe video streams:", video, file=sys.stderr); ok = False
if subs != ["0x20", "0x21", "0x22"] or len(subs) != sum(s["codec_type"] == "subtitle" for s in streams):
    print("ffprobe subtitle streams:", subs, file=sys.stderr); ok = False
sys.exit(0 if ok else 1)
PY

"$py" "$checker" "$stage" >"$logs/check.log" 2>&1 ||
  { cat "$logs/check.log" >&2; die "the built title set does not match its manifest"; }

# Swap the new build in; the stamp is written last, so an interrupted run is
# never taken for a finished one.
for item in VIDEO_TS split-midpack subs mpeg logs manifest.json palette.yuv dvdauthor.xml; do
  rm -rf "${out:?}/$item"
  mv "$stage/$item" "$out/$item"
done
rmdir "$stage"
echo "$stamp" >"$out/.stamp"
echo "make-sample-dvd: built $out in $((SECONDS - started)) s"
