#!/usr/bin/env bash
# Benchmarks: every figure is a ratio against a peer or the hardware limit measured in the
# same run. Not part of the tests. Usage: scripts/bench.sh [section...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${NORVIX_BUILD_DIR:-$root/build/release}
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j"${NORVIX_JOBS:-$(nproc)}" >/dev/null
work=${NORVIX_BENCH_DIR:-$root/build/bench-data}
mkdir -p "$work"

sections=("$@")
want() { [ ${#sections[@]} -eq 0 ] || printf '%s\n' "${sections[@]}" | grep -qx "$1"; }

# Sections are added below, one per subsystem.

# ---- index: norvix index against cat of the same bytes and ffprobe -show_packets
if want index; then
  echo "== index: a VOB set of at least 1 GiB, warm page cache"
  norvix=${NORVIX_BIN:-$build/norvix}
  dvd=$work/dvd
  bash "$root/scripts/make-sample-dvd.sh" "$dvd" >/dev/null
  set_dir=$work/index-set
  sample=$set_dir/sample.vob
  mkdir -p "$set_dir"
  cat "$dvd"/VIDEO_TS/VTS_01_[1-9].VOB >"$sample"
  # The sample's packs repeated (its two cells, clock resets and all), cut into three files
  # at pack boundaries as a ripper leaves them; reused while big enough.
  sample_size=$(stat -c %s "$sample")
  copies=$(( (1100 * 1024 * 1024 + sample_size - 1) / sample_size ))
  per_file=$(( (copies + 2) / 3 ))
  want_size=$(( per_file * sample_size ))
  for n in 1 2 3; do
    f=$set_dir/VTS_01_$n.VOB
    if [ ! -f "$f" ] || [ "$(stat -c %s "$f")" -ne "$want_size" ]; then
      for _ in $(seq "$per_file"); do cat "$sample"; done >"$f"
    fi
  done
  cp "$dvd/VIDEO_TS/VTS_01_0.IFO" "$set_dir/"
  files=("$set_dir"/VTS_01_[123].VOB)
  total=$(cat "${files[@]}" | wc -c)
  echo "set: ${#files[@]} files, $total bytes ($(( total / 1024 / 1024 )) MiB)"

  now() { date +%s.%N; }
  calc() { awk "BEGIN { printf \"%.6f\", $* }"; }
  # best of N runs of a command, in seconds
  best_of() {
    local runs=$1 best="" t0 t1 t; shift
    for _ in $(seq "$runs"); do
      t0=$(now); "$@" >/dev/null 2>&1; t1=$(now)
      t=$(calc "$t1 - $t0")
      if [ -z "$best" ] || [ "$(calc "$t < $best")" != "0.000000" ]; then best=$t; fi
    done
    echo "$best"
  }
  cat "${files[@]}" >/dev/null  # warm the cache
  t_cat=$(best_of 5 cat "${files[@]}")
  t_index=$(best_of 5 "$norvix" index "${files[0]}")
  "$norvix" index "${files[0]}" 2>/dev/null | sed 's/^/norvix: /'
  # ffprobe is run on the first file only and scaled by size.
  prefix=${files[0]}
  prefix_size=$(stat -c %s "$prefix")
  t_probe_prefix=$(best_of 1 ffprobe -v error -show_packets -of compact "$prefix")
  t_probe=$(calc "$t_probe_prefix * $total / $prefix_size")
  mbps() { awk "BEGIN { printf \"%.1f\", $total / $1 / 1000000 }"; }
  printf 'cat %s:          %.3f s  (%s MB/s)\n' "${#files[@]} files" "$t_cat" "$(mbps "$t_cat")"
  printf 'norvix index:       %.3f s  (%s MB/s)\n' "$t_index" "$(mbps "$t_index")"
  printf 'ffprobe -show_packets: %.3f s for the first file (%d bytes), %.3f s scaled to the set\n' \
    "$t_probe_prefix" "$prefix_size" "$t_probe"
  printf 'ratio index / cat:     %.2f  (goal: at most 1.05)\n' "$(calc "$t_index / $t_cat")"
  # Both on one processor, as when other programs take the rest: index then reads on its
  # scanning thread alone.
  one_cpu=$(python3 -c 'import os; print(min(os.sched_getaffinity(0)))')
  t_cat_one_cpu=$(best_of 5 taskset -c "$one_cpu" cat "${files[@]}")
  t_index_one_cpu=$(best_of 5 taskset -c "$one_cpu" "$norvix" index "${files[0]}")
  printf 'on one processor: cat %.3f s, index %.3f s, ratio index / cat %.2f\n' \
    "$t_cat_one_cpu" "$t_index_one_cpu" "$(calc "$t_index_one_cpu / $t_cat_one_cpu")"
  printf 'ratio ffprobe / index: %.1f  (goal: at least 50)\n' "$(calc "$t_probe / $t_index")"
  rm -f "$set_dir/VTS_01_1.idx"
  # What a command that does not transcode starts with: the libraries the program links (libav*
  # comes only with the module hardsub loads) and the run of `info` against `cat` of the file.
  printf 'libraries norvix links:    %d (ldd; the media module adds %d for hardsub alone)\n' \
    "$(ldd "$norvix" | wc -l)" "$(ldd "$(dirname "$norvix")/norvix_media.so" | wc -l)"
  t_info=$(best_of 20 "$norvix" info "$dvd/VIDEO_TS/VTS_01_1.VOB")
  t_cat_one=$(best_of 20 cat "$dvd/VIDEO_TS/VTS_01_1.VOB")
  printf 'norvix info of the sample: %.4f s, cat of its first VOB: %.4f s\n' "$t_info" "$t_cat_one"
fi

# ---- decode: the sample title's units, our decoder against libavcodec's DVD subtitle decoder
if want decode; then
  echo "== decode: every unit of the sample title (3 streams), the same unit bytes, in process"
  dvd=$work/dvd
  bash "$root/scripts/make-sample-dvd.sh" "$dvd" >/dev/null
  "$build/bench/unit_decode_bench" --benchmark_format=json --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true "$dvd" >"$work/decode.json" 2>/dev/null
  python3 - "$work/decode.json" <<'PY'
import json, sys
medians = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"}
ours, peer = medians["BM_NorvixDecodeUnits"], medians["BM_LibavcodecDecodeUnits"]
units_per_pass = ours["items_per_second"] * ours["real_time"] / 1e9
print("units per pass:   %d" % round(units_per_pass))
print("norvix decode:    %8.1f us a pass" % (ours["real_time"] / 1000))
print("libavcodec:       %8.1f us a pass" % (peer["real_time"] / 1000))
print("ratio libavcodec / norvix: %.2f (goal: at least 2)" % (peer["real_time"] / ours["real_time"]))
PY
fi

# ---- overlay: drawing a subtitle into a frame against copying that frame
if want overlay; then
  echo "== overlay: a two-line subtitle (540 x 72 pixels, a third painted) on a 720 x 576 frame"
  "$build/bench/overlay_bench" --benchmark_format=json --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true >"$work/overlay.json" 2>/dev/null
  python3 - "$work/overlay.json" <<'PY'
import json, sys
medians = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
           if b.get("aggregate_name") == "median"}
copy = medians["BM_FrameCopy"]
print("memcpy of the frame:  %8.2f us" % (copy / 1000))
for name, label, goal in (("BM_DrawSubpicture", "draw_subpicture:    ", "below 0.25"),
                          ("BM_RunCallback", "run callback:       ", "below 0.25"),
                          ("BM_DrawSubpictureBlended", "blended text:       ", "at most 0.35"),
                          ("BM_DrawSubpictureBlendedBox", "blended box:        ", "none, every pixel mixed")):
    print("%s %8.2f us  ratio to the copy %.2f (goal: %s)" % (label, medians[name] / 1000, medians[name] / copy, goal))
PY
fi

# ---- burn: norvix burn against cat of the same frames and ffmpeg's overlay filter
if want burn; then
  echo "== burn: the sample title's 720 x 576 BGRA frames, subtitle stream 0"
  norvix=${NORVIX_BIN:-$build/norvix}
  dvd=$work/dvd
  bash "$root/scripts/make-sample-dvd.sh" "$dvd" >/dev/null
  title=$work/burn-title
  rm -rf "$title" && mkdir -p "$title" && cp "$dvd"/VIDEO_TS/VTS_01_* "$title"/
  "$norvix" index "$title/VTS_01_1.VOB" >/dev/null 2>&1
  vobs=$(cd "$title" && ls VTS_01_[1-9].VOB | sed "s|^|$title/|" | paste -sd'|')
  frames=$work/burn-frames.raw
  ffmpeg -v error -nostdin -y -i "concat:$vobs" -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt bgra "$frames"
  frame_count=$(( $(stat -c %s "$frames") / (720 * 576 * 4) ))
  echo "frames: $frame_count ($(( $(stat -c %s "$frames") / 1024 / 1024 )) MiB)"

  # best of N runs of a shell pipeline, in seconds
  best_of() {
    python3 - "$1" "$2" <<'PY'
import subprocess, sys, time
runs, pipeline = int(sys.argv[1]), sys.argv[2]
best = None
for _ in range(runs):
    t0 = time.perf_counter()
    subprocess.run(["bash", "-o", "pipefail", "-c", pipeline], check=True)
    t = time.perf_counter() - t0
    best = t if best is None or t < best else best
print("%.4f" % best)
PY
  }
  cat "$frames" >/dev/null  # warm the cache
  burn=("'$norvix'" burn --size 720x576 --fps 25 "'$title/VTS_01_1.VOB'")
  # ffmpeg decodes the same subtitle stream from the VOB files and blends it onto every frame.
  overlay=(ffmpeg -v error -nostdin -f rawvideo -pix_fmt bgra -s 720x576 -r 25 -i -
           -i "'concat:$vobs'" -filter_complex "'[0:v][1:s:0]overlay=format=rgb'" -fps_mode passthrough
           -f rawvideo -pix_fmt bgra -)
  fps() { awk "BEGIN { printf \"%.0f\", $frame_count / $1 }"; }
  # Two settings: in the middle of a pipeline (pipes on both sides, as in the demo), and the
  # frames read from a file and dropped, which leaves each program's own cost.
  for setting in pipes file; do
    if [ "$setting" = pipes ]; then
      echo "-- in a pipeline: cat FRAMES | X | cat >/dev/null"
      t_cat=$(best_of 7 "cat '$frames' | cat | cat >/dev/null")
      t_burn=$(best_of 7 "cat '$frames' | ${burn[*]} | cat >/dev/null")
      t_ffmpeg=$(best_of 3 "cat '$frames' | ${overlay[*]} | cat >/dev/null")
    else
      echo "-- from the file to /dev/null: X <FRAMES >/dev/null"
      t_cat=$(best_of 7 "cat <'$frames' >/dev/null")
      t_burn=$(best_of 7 "${burn[*]} <'$frames' >/dev/null")
      t_ffmpeg=$(best_of 3 "${overlay[*]} <'$frames' >/dev/null")
    fi
    printf 'cat:              %.3f s  (%s frames/s)\n' "$t_cat" "$(fps "$t_cat")"
    printf 'norvix burn:      %.3f s  (%s frames/s)\n' "$t_burn" "$(fps "$t_burn")"
    printf 'ffmpeg overlay:   %.3f s  (%s frames/s)\n' "$t_ffmpeg" "$(fps "$t_ffmpeg")"
    awk "BEGIN { printf \"ratio burn / cat:            %.2f (goal: at most 1.5)\n\", $t_burn / $t_cat }"
    awk "BEGIN { printf \"ratio ffmpeg overlay / burn: %.2f (goal: at least 3)\n\", $t_ffmpeg / $t_burn }"
  done
fi

# ---- hardsub: one command against HandBrakeCLI and the two-command ffmpeg recipe, same
# title, codec, CRF and preset; and the lossless path against reading the files
if want hardsub; then
  echo "== hardsub: the sample title (11 s, two cells, 720 x 576), subtitle stream 0 burnt in, libx264 CRF 18 medium"
  norvix=${NORVIX_BIN:-$build/norvix}
  dvd=$work/dvd
  bash "$root/scripts/make-sample-dvd.sh" "$dvd" >/dev/null
  title=$work/hardsub-title
  rm -rf "$title" && mkdir -p "$title/VIDEO_TS" && cp "$dvd"/VIDEO_TS/* "$title/VIDEO_TS/"
  "$norvix" index "$title/VIDEO_TS/VTS_01_1.VOB" >/dev/null 2>&1
  vob_files=("$title"/VIDEO_TS/VTS_01_[1-9].VOB)
  vobs=$(printf '%s|' "${vob_files[@]}"); vobs=${vobs%|}
  palette=$("$norvix" info --json "${vob_files[0]}" | python3 -c 'import json,sys; print(",".join(c[1:] for c in json.load(sys.stdin)["palette"]))')
  out=$work/hardsub-out
  rm -rf "$out" && mkdir -p "$out"
  # best of N runs of a shell command line, in seconds
  best_of() {
    python3 - "$1" "$2" <<'PY'
import subprocess, sys, time
runs, line = int(sys.argv[1]), sys.argv[2]
best = None
for _ in range(runs):
    t0 = time.perf_counter()
    subprocess.run(["bash", "-o", "pipefail", "-c", line], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    t = time.perf_counter() - t0
    best = t if best is None or t < best else best
print("%.4f" % best)
PY
  }
  # least CPU time (user + system, the process and its children) of N runs, in seconds
  cpu_of() {
    python3 - "$1" "$2" <<'PY'
import resource, subprocess, sys
runs, line = int(sys.argv[1]), sys.argv[2]
best = None
for _ in range(runs):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(["bash", "-o", "pipefail", "-c", line], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    t = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    best = t if best is None or t < best else best
print("%.4f" % best)
PY
  }
  x264=(-c:v libx264 -crf 18 -preset medium)
  ours="'$norvix' hardsub '$title/VIDEO_TS' --stream 0 --crf 18 --preset medium -o '$out/norvix.mkv'"
  # HandBrake reads the title through libdvdread, burns the first subtitle track in and copies
  # the audio, as hardsub does.
  handbrake="HandBrakeCLI -i '$title' -t 1 -e x264 -q 18 --encoder-preset medium -s 1 --subtitle-burned -a 1 -E copy:ac3 -o '$out/handbrake.mkv'"
  # ffmpeg: the subtitle stream remuxed with the video and audio, then drawn with the IFO's palette.
  recipe="ffmpeg -v error -nostdin -y -fflags +genpts -i 'concat:$vobs' -map 0:v:0 -map 0:a:0 -map 0:s:0 -c copy '$out/remux.mkv' &&
    ffmpeg -v error -nostdin -y -palette $palette -i '$out/remux.mkv' -filter_complex '[0:v][0:s:0]overlay' -map 0:a:0 ${x264[*]} -c:a copy '$out/ffmpeg.mkv'"
  lossless="'$norvix' hardsub '$title/VIDEO_TS' --stream 0 --codec ffv1 -o '$out/norvix-ffv1.mkv'"
  # The floor hardsub works against: ffmpeg decoding the same title and encoding it with the
  # same x264 settings, audio copied, no subtitles.
  plain="ffmpeg -v error -nostdin -y -fflags +genpts -i 'concat:$vobs' -map 0:v:0 -map 0:a:0 ${x264[*]} -c:a copy '$out/plain.mkv'"
  cat "${vob_files[@]}" >/dev/null  # warm the cache
  # Runs take turns, so that a busy machine slows each alike.
  t_ours=999 t_hb=999 t_ff=999 t_ffv1=999 t_cat=999 c_ours=999 c_plain=999
  have_handbrake=$(command -v HandBrakeCLI >/dev/null && echo yes || echo no)
  min() { awk "BEGIN { print ($1 < $2) ? $1 : $2 }"; }
  for _ in 1 2 3; do
    t_ours=$(min "$t_ours" "$(best_of 1 "$ours")")
    [ "$have_handbrake" = yes ] && t_hb=$(min "$t_hb" "$(best_of 1 "$handbrake")")
    t_ff=$(min "$t_ff" "$(best_of 1 "$recipe")")
    t_ffv1=$(min "$t_ffv1" "$(best_of 1 "$lossless")")
    t_cat=$(min "$t_cat" "$(best_of 1 "cat ${vob_files[*]} >/dev/null")")
    c_ours=$(min "$c_ours" "$(cpu_of 1 "$ours")")
    c_plain=$(min "$c_plain" "$(cpu_of 1 "$plain")")
  done
  frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$out/norvix.mkv")
  bytes=$(cat "${vob_files[@]}" | wc -c)
  printf 'norvix hardsub:        %.3f s  (%s frames, %.0f frames/s)\n' "$t_ours" "$frames" "$(awk "BEGIN { print $frames / $t_ours }")"
  [ "$have_handbrake" = yes ] && printf 'HandBrakeCLI:          %.3f s\n' "$t_hb"
  printf 'ffmpeg remux + overlay: %.3f s\n' "$t_ff"
  [ "$have_handbrake" = yes ] && awk "BEGIN { printf \"ratio hardsub / HandBrakeCLI:   %.2f (goal: at most 1.0)\n\", $t_ours / $t_hb }"
  awk "BEGIN { printf \"ratio hardsub / ffmpeg recipe:  %.2f (goal: at most 1.0)\n\", $t_ours / $t_ff }"
  printf 'CPU: norvix hardsub %.3f s, ffmpeg decode + x264 without subtitles %.3f s\n' "$c_ours" "$c_plain"
  awk "BEGIN { printf \"ratio hardsub CPU / plain encode CPU: %.3f (goal: at most 1.02)\n\", $c_ours / $c_plain }"
  printf 'norvix hardsub --codec ffv1: %.3f s  (%.1f MB/s of VOB)\n' "$t_ffv1" "$(awk "BEGIN { print $bytes / $t_ffv1 / 1e6 }")"
  printf 'cat of the VOB files:        %.4f s  (%.1f MB/s)\n' "$t_cat" "$(awk "BEGIN { print $bytes / $t_cat / 1e6 }")"
  awk "BEGIN { printf \"ratio hardsub ffv1 / cat:      %.0f (decode + draw + lossless encode against reading the bytes)\n\", $t_ffv1 / $t_cat }"
  # The same title as a Matroska rip (norvix remux: video and audio copied, subtitles as VobSub
  # tracks) through the video-file input, and the cost of deinterlacing.
  "$norvix" remux -q "$title/VIDEO_TS" -o "$out/rip.mkv" >/dev/null 2>&1
  from_rip="'$norvix' hardsub '$out/rip.mkv' --stream 0 --codec ffv1 -o '$out/norvix-rip.mkv'"
  deinterlaced="'$norvix' hardsub '$title/VIDEO_TS' --stream 0 --codec ffv1 --deinterlace -o '$out/norvix-bwdif.mkv'"
  t_rip=999 t_bwdif=999 t_title=999
  for _ in 1 2 3; do
    t_title=$(min "$t_title" "$(best_of 1 "$lossless")")
    t_rip=$(min "$t_rip" "$(best_of 1 "$from_rip")")
    t_bwdif=$(min "$t_bwdif" "$(best_of 1 "$deinterlaced")")
  done
  printf 'norvix hardsub --codec ffv1 of the MKV rip: %.3f s, with --deinterlace (title): %.3f s\n' "$t_rip" "$t_bwdif"
  awk "BEGIN { printf \"ratio hardsub ffv1 MKV rip / title:   %.2f (goal: at most 1.1: the same pipeline behind another input)\n\", $t_rip / $t_title }"
  awk "BEGIN { printf \"ratio hardsub ffv1 --deinterlace / without: %.2f (bwdif's cost)\n\", $t_bwdif / $t_title }"
fi

# ---- gif: LZW of subtitle pictures against giflib (EGifPutLine / DGifGetLine), same pixels
if want gif; then
  echo "== gif: LZW compression and decompression against giflib, in process"
  NORVIX_BENCH_DIR=$work "$root/build/release/bench/lzw_bench" --benchmark_min_time=0.5 \
    --benchmark_format=json --benchmark_out="$work/lzw_bench.json" --benchmark_out_format=json >/dev/null
  /usr/bin/python3 - "$work/lzw_bench.json" <<'PY'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    kind, arg = b["name"].split("/")[0][3:], b["name"].split("/")[1]
    runs[(kind, arg)] = b
print("%-15s %12s %12s %9s %12s %12s %9s %11s" % ("picture", "encode ours", "giflib", "speed", "decode ours", "giflib",
                                                 "speed", "size ratio"))
worst = {"encode": 99.0, "decode": 99.0, "size": 0.0}
for arg in sorted({a for _, a in runs}, key=int):
    eo, eg = runs[("EncodeNorvix", arg)], runs[("EncodeGiflib", arg)]
    do, dg = runs[("DecodeNorvix", arg)], runs[("DecodeGiflib", arg)]
    enc, dec = eg["real_time"] / eo["real_time"], dg["real_time"] / do["real_time"]
    size = eo["image_data_bytes"] / eg["image_data_bytes"]
    worst = {"encode": min(worst["encode"], enc), "decode": min(worst["decode"], dec), "size": max(worst["size"], size)}
    print("%-15s %9.1f us %9.1f us %8.2fx %9.1f us %9.1f us %8.2fx %11.3f" % (
        eo["label"], eo["real_time"] / 1e3, eg["real_time"] / 1e3, enc, do["real_time"] / 1e3, dg["real_time"] / 1e3, dec, size))
print("speed = giflib time / our time (goal: at least 1 both ways); size = our bytes / giflib's (goal: at most 1)")
print("worst: encode %.2fx, decode %.2fx, size %.3f" % (worst["encode"], worst["decode"], worst["size"]))
PY
fi

# ---- matroska: opening a Matroska file of several GB with video (every block of every track
# passed over by its size but the subtitles') against cat of the same file, warm page cache
if want matroska; then
  norvix=${NORVIX_BIN:-$build/norvix}
  gib=${NORVIX_BENCH_MATROSKA_GIB:-3}
  mkv=$work/matroska/big.mkv
  mkdir -p "$work/matroska"
  want_bytes=$(( gib * 1024 * 1024 * 1024 ))
  # Written once (about a second per GB) and kept while it is the size asked for.
  if [ ! -f "$mkv" ] || [ "$(( $(stat -c %s "$mkv") / (want_bytes / 100) ))" -ne 100 ]; then
    python3 "$root/bench/make_big_matroska.py" "$mkv" $(( gib * 1024 )) >"$work/matroska/units.txt"
  fi
  size=$(stat -c %s "$mkv")
  units=$(cat "$work/matroska/units.txt")
  echo "== matroska: $(( size / 1024 / 1024 )) MiB, 8 Mbit/s video, audio, $units subtitle units"
  found=$("$norvix" info --json "$mkv" | python3 -c 'import json, sys; print(json.load(sys.stdin)["streams"][0]["units"])')
  [ "$found" = "$units" ] || { echo "norvix found $found units, not $units" >&2; exit 1; }
  now() { date +%s.%N; }
  calc() { awk "BEGIN { printf \"%.6f\", $* }"; }
  best_of() {
    local runs=$1 best="" t0 t1 t; shift
    for _ in $(seq "$runs"); do
      t0=$(now); "$@" >/dev/null 2>&1; t1=$(now)
      t=$(calc "$t1 - $t0")
      if [ -z "$best" ] || [ "$(calc "$t < $best")" != "0.000000" ]; then best=$t; fi
    done
    echo "$best"
  }
  cat "$mkv" >/dev/null  # warm the cache
  t_cat=$(best_of 5 cat "$mkv")
  t_info=$(best_of 5 "$norvix" info "$mkv")
  mbps() { awk "BEGIN { printf \"%.0f\", $size / $1 / 1000000 }"; }
  printf 'cat:          %.3f s  (%s MB/s)\n' "$t_cat" "$(mbps "$t_cat")"
  printf 'norvix info:  %.3f s  (%s MB/s)\n' "$t_info" "$(mbps "$t_info")"
  printf 'ratio cat / info: %.2f  (goal: at least 1)\n' "$(calc "$t_cat / $t_info")"
fi

# ---- export: copying exports of many units against the tools that copy the same formats: a
# VobSub pair to Matroska against ffmpeg -c copy, and mkvmerge's Matroska file of that pair to
# VobSub against mkvextract; warm page cache, outputs removed before every run
if want export; then
  norvix=${NORVIX_BIN:-$build/norvix}
  units=${NORVIX_BENCH_EXPORT_UNITS:-104610}
  dir=$work/export
  mkdir -p "$dir"
  dvd=$work/dvd
  bash "$root/scripts/make-sample-dvd.sh" "$dvd" >/dev/null
  # The sample title's units (every language, exported by Norvix) repeated into one stream,
  # and the same pair as mkvmerge muxes it (zlib); made again only when the count changes.
  if [ ! -f "$dir/big.idx" ] || [ "$(grep -c '^timestamp:' "$dir/big.idx")" -ne "$units" ]; then
    "$norvix" index "$dvd/VIDEO_TS/VTS_01_1.VOB" >/dev/null 2>&1
    rm -f "$dir/sample.idx" "$dir/sample.sub"
    "$norvix" export --all -o "$dir/sample.idx" "$dvd/VIDEO_TS/VTS_01_1.VOB" >/dev/null 2>&1
    python3 "$root/bench/make_big_vobsub.py" "$dir/sample.idx" "$dir/big.idx" "$units" >/dev/null
    rm -f "$dir/big.mks"
    mkvmerge -q -o "$dir/big.mks" "$dir/big.idx"
  fi
  echo "== export: $units units, a $(( $(stat -c %s "$dir/big.sub") / 1024 / 1024 )) MiB .sub and a $(( $(stat -c %s "$dir/big.mks") / 1024 / 1024 )) MiB Matroska file"
  now() { date +%s.%N; }
  calc() { awk "BEGIN { printf \"%.6f\", $* }"; }
  # best of N runs, each after removing its outputs
  best_of() {
    local runs=$1 outputs=$2 best="" t0 t1 t; shift 2
    for _ in $(seq "$runs"); do
      # shellcheck disable=SC2086
      rm -f $outputs
      t0=$(now); "$@" >/dev/null 2>&1; t1=$(now)
      t=$(calc "$t1 - $t0")
      if [ -z "$best" ] || [ "$(calc "$t < $best")" != "0.000000" ]; then best=$t; fi
    done
    echo "$best"
  }
  cat "$dir/big.sub" "$dir/big.mks" >/dev/null  # warm the cache
  o=$dir/out
  t_ff=$(best_of 5 "$o-ff.mks" ffmpeg -v error -nostdin -y -i "$dir/big.idx" -map 0 -c copy -f matroska "$o-ff.mks")
  t_to_mks=$(best_of 5 "$o.mks" "$norvix" export -o "$o.mks" "$dir/big.idx")
  t_mkvextract=$(best_of 5 "$o-mx.idx $o-mx.sub" mkvextract "$dir/big.mks" tracks -q "0:$o-mx.idx")
  t_to_vobsub=$(best_of 5 "$o.idx $o.sub" "$norvix" export -o "$o.idx" "$dir/big.mks")
  rm -f "$o"*
  printf 'pair -> Matroska:  norvix %.3f s, ffmpeg -c copy %.3f s\n' "$t_to_mks" "$t_ff"
  printf 'Matroska -> pair:  norvix %.3f s, mkvextract %.3f s\n' "$t_to_vobsub" "$t_mkvextract"
  printf 'ratio norvix / ffmpeg -c copy: %.2f  (goal: at most 1.0)\n' "$(calc "$t_to_mks / $t_ff")"
  printf 'ratio norvix / mkvextract:     %.2f  (goal: at most 1.0)\n' "$(calc "$t_to_vobsub / $t_mkvextract")"
fi

# ---- remux: norvix remux of a title against cat of its VOB files (the I/O it cannot avoid) and
# ffmpeg's remux of the same title (video, audio and subtitle streams copied into Matroska)
if want remux; then
  echo "== remux: a PAL title of 4 minutes at 8 Mbit/s (two cells, AC-3, two subtitle languages), warm page cache"
  norvix=${NORVIX_BIN:-$build/norvix}
  title=$work/remux-title
  if [ ! -f "$title/VIDEO_TS/VTS_01_1.idx" ]; then
    rm -rf "$title" && mkdir -p "$title"
    (
      cd "$title"
      export VIDEO_FORMAT=PAL
      for c in 0 1; do
        ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=size=720x576:rate=25:duration=120" \
          -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=120" -target pal-dvd -b:v 8M -maxrate 9M \
          -aspect 4:3 "video$c.mpg"
        current=video$c.mpg
        for k in 0 1; do
          /usr/bin/python3 - "subs$k" <<'PY'
import sys
from PIL import Image
name = sys.argv[1]
spus = []
for i in range(40):
    Image.new("RGBA", (200 + 2 * i, 40), (255, 255, 0, 255)).save("%s_%d.png" % (name, i))
    start = 1000 + 2900 * i
    spus.append('<spu start="00:%02d:%02d.%02d" end="00:%02d:%02d.%02d" image="%s_%d.png" xoffset="100" yoffset="480"/>'
                % (start // 60000, start // 1000 % 60, start % 1000 // 10, (start + 2000) // 60000,
                   (start + 2000) // 1000 % 60, (start + 2000) % 1000 // 10, name, i))
open(name + ".xml", "w").write("<subpictures><stream>\n%s\n</stream></subpictures>\n" % "\n".join(spus))
PY
          spumux -s "$k" "subs$k.xml" <"$current" >"cell$c.$k.mpg" 2>/dev/null
          [ "$current" = "video$c.mpg" ] || rm -f "$current"
          current=cell$c.$k.mpg
        done
        mv "$current" "cell$c.mpg"
        rm -f "video$c.mpg"
      done
      echo '<dvdauthor dest="dvd"><vmgm/><titleset><titles><subpicture lang="en"/><subpicture lang="de"/><pgc><vob file="cell0.mpg"/><vob file="cell1.mpg"/></pgc></titles></titleset></dvdauthor>' >dvd.xml
      dvdauthor -x dvd.xml >/dev/null 2>&1
      mv dvd/VIDEO_TS . && rm -rf dvd cell*.mpg subs*
    )
    "$norvix" index "$title/VIDEO_TS" >/dev/null 2>&1
  fi
  vob_files=("$title"/VIDEO_TS/VTS_01_[1-9].VOB)
  vobs=$(printf '%s|' "${vob_files[@]}"); vobs=${vobs%|}
  out=$work/remux-out
  rm -rf "$out" && mkdir -p "$out"
  best_of() {
    python3 - "$1" "$2" <<'PY'
import subprocess, sys, time
runs, line = int(sys.argv[1]), sys.argv[2]
best = None
for _ in range(runs):
    t0 = time.perf_counter()
    subprocess.run(["bash", "-o", "pipefail", "-c", line], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    t = time.perf_counter() - t0
    best = t if best is None or t < best else best
print("%.4f" % best)
PY
  }
  ours="'$norvix' remux '$title/VIDEO_TS' -q -o '$out/norvix.mkv'"
  # What users write once the navigation stream is left out: every stream mapped by type.
  theirs="ffmpeg -v error -nostdin -y -fflags +genpts -i 'concat:$vobs' -map 0:v -map 0:a -map 0:s -c copy '$out/ffmpeg.mkv'"
  cat "${vob_files[@]}" >/dev/null  # warm the cache
  t_ours=999 t_ff=999 t_cat=999
  min() { awk "BEGIN { print ($1 < $2) ? $1 : $2 }"; }
  # Runs take turns, so that a busy machine slows each alike.
  for _ in 1 2 3 4 5; do
    t_ours=$(min "$t_ours" "$(best_of 1 "$ours")")
    t_ff=$(min "$t_ff" "$(best_of 1 "$theirs")")
    t_cat=$(min "$t_cat" "$(best_of 1 "cat ${vob_files[*]} >'$out/cat.vob'")")
  done
  bytes=$(cat "${vob_files[@]}" | wc -c)
  printf 'VOB files: %d MB\n' "$(( bytes / 1000000 ))"
  printf 'norvix remux:       %.3f s  (%.0f MB/s)\n' "$t_ours" "$(awk "BEGIN { print $bytes / $t_ours / 1e6 }")"
  printf 'ffmpeg -c copy:     %.3f s\n' "$t_ff"
  printf 'cat > file:         %.3f s  (%.0f MB/s)\n' "$t_cat" "$(awk "BEGIN { print $bytes / $t_cat / 1e6 }")"
  awk "BEGIN { printf \"ratio remux / cat:    %.2f (goal: at most 1.5)\n\", $t_ours / $t_cat }"
  awk "BEGIN { printf \"ratio remux / ffmpeg: %.2f\n\", $t_ours / $t_ff }"
  rm -rf "$out"
fi

# ---- ocr: norvix export to SRT against the tesseract command run once per picture
if want ocr; then
  cores=$(nproc)
  echo "== ocr: norvix export --all to SRT against tesseract once per picture, both on $cores cores"
  command -v tesseract >/dev/null || { echo "the tesseract command is missing (tesseract-ocr)" >&2; exit 1; }
  norvix=${NORVIX_BIN:-$build/norvix}
  fixtures=$work/ocr
  # A reel's worth of different pictures: 200 a language.
  bash "$root/scripts/make-ocr-fixtures.sh" "$norvix" "$fixtures" 200
  vob=$fixtures/VIDEO_TS/VTS_01_1.VOB
  # Each unit's picture as the decode gives it, with no preparation: drawn over a black video
  # by render, cut to the unit's rectangle, a PNG a picture; with its stream's language.
  pictures=$work/ocr-pictures
  rm -rf "$pictures" && mkdir -p "$pictures"
  list=$pictures/list.txt
  : >"$list"
  for pair in 0:eng 1:deu 2:fra; do
    stream=${pair%%:*} lang=${pair#*:}
    "$norvix" units --json --stream "$stream" "$vob" >"$pictures/units$stream.json"
    while read -r n time left top right bottom; do
      "$norvix" render --stream "$stream" --time "$time" -o "$pictures/frame.png" "$vob" >/dev/null
      /usr/bin/python3 -c '
import sys
from PIL import Image
frame = Image.open(sys.argv[1]).convert("RGBA")
black = Image.new("RGBA", frame.size, (0, 0, 0, 255))
black.alpha_composite(frame)
black.crop(tuple(int(v) for v in sys.argv[3:7])).convert("RGB").save(sys.argv[2])' \
        "$pictures/frame.png" "$pictures/$lang-$n.png" "$left" "$top" "$right" "$bottom"
      echo "$lang $pictures/$lang-$n.png" >>"$list"
    done < <(/usr/bin/python3 -c '
import json, sys
for u in json.load(open(sys.argv[1]))["units"]:
    print(u["index"], u["start_ms"] + 1, *u["rect"])' "$pictures/units$stream.json")
  done
  rm -f "$pictures/frame.png"
  count=$(wc -l <"$list")
  now() { date +%s.%N; }
  calc() { awk "BEGIN { printf \"%.6f\", $* }"; }
  best_of() {  # RUNS COMMAND...: the fastest run in seconds
    local runs=$1 best="" t0 t1 t; shift
    for _ in $(seq "$runs"); do
      t0=$(now); "$@" >/dev/null 2>&1; t1=$(now)
      t=$(calc "$t1 - $t0")
      if [ -z "$best" ] || [ "$(calc "$t < $best")" != "0.000000" ]; then best=$t; fi
    done
    echo "$best"
  }
  run_tesseract() {  # one process a picture, one thread each, as many at a time as there are cores
    xargs -P "$cores" -L 1 sh -c 'OMP_THREAD_LIMIT=1 tesseract "$1" - -l "$0" >/dev/null 2>&1' <"$list"
  }
  # Runs take turns, so that a busy machine slows each alike.
  t_norvix=999 t_tesseract=999
  for _ in 1 2 3; do
    t=$(best_of 1 "$norvix" export -q --all -o "$pictures/bench.srt" "$vob")
    [ "$(calc "$t < $t_norvix")" != "0.000000" ] && t_norvix=$t
    t=$(best_of 1 run_tesseract)
    [ "$(calc "$t < $t_tesseract")" != "0.000000" ] && t_tesseract=$t
  done
  printf 'pictures: %d (3 languages)\n' "$count"
  printf 'norvix export --all -o x.srt:      %.3f s  (%.1f pictures/s)\n' "$t_norvix" "$(calc "$count / $t_norvix")"
  printf 'tesseract once per picture:        %.3f s  (%.1f pictures/s)\n' "$t_tesseract" "$(calc "$count / $t_tesseract")"
  printf 'ratio norvix / tesseract:          %.2f  (goal: at most 0.25)\n' "$(calc "$t_norvix / $t_tesseract")"
  # What each reads, against the rendered text: the character error rate per language.
  xargs -P "$cores" -L 1 sh -c 'OMP_THREAD_LIMIT=1 tesseract "$1" "${1%.png}" -l "$0" >/dev/null 2>&1' <"$list"
  for s in 0 1 2; do "$norvix" units --json --stream $s "$vob" >"$pictures/units$s.json"; done
  /usr/bin/python3 "$root/tests/cli/check_ocr_text.py" "$fixtures/expected.json" --languages en,de,fr \
    --units "$pictures"/units{0,1,2}.json --srt "$pictures"/bench.{en,de,fr}.srt | grep -v '^FAIL' | sed 's/^/norvix: /' || true
  ROOT=$root /usr/bin/python3 - "$fixtures/expected.json" "$pictures" <<'PY'
import json, os, sys
sys.path.insert(0, os.path.join(os.environ.get("ROOT", "."), "tests", "cli"))
from check_ocr_text import distance, plain
expected = json.load(open(sys.argv[1]))["events"]
for lang, data in (("en", "eng"), ("de", "deu"), ("fr", "fra")):
    errors = length = 0
    for n, event in enumerate(expected[lang]):
        text = plain(event["text"])
        if not text:
            continue
        path = os.path.join(sys.argv[2], "%s-%d.txt" % (data, n))
        got = open(path).read().strip() if os.path.exists(path) else ""
        got = "\n".join(line for line in got.split("\n") if line.strip())
        errors += distance(got, text)
        length += len(text)
    print("tesseract as decoded: %s: CER %.2f %%" % (lang, 100.0 * errors / length))
PY
fi
