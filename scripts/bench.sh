#!/usr/bin/env bash
# Benchmarks: every figure is a ratio against a peer or the hardware limit measured in the
# same run. Not part of the tests. Usage: scripts/bench.sh [section...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset release >/dev/null
cmake --build build/release -j"$(nproc)" >/dev/null
work=${NORVIX_BENCH_DIR:-$root/build/bench-data}
mkdir -p "$work"

sections=("$@")
want() { [ ${#sections[@]} -eq 0 ] || printf '%s\n' "${sections[@]}" | grep -qx "$1"; }

# Sections are added below, one per subsystem.

# ---- index: norvix index against cat of the same bytes and ffprobe -show_packets
if want index; then
  echo "== index: a VOB set of at least 1 GiB, warm page cache"
  norvix=${NORVIX_BIN:-$root/build/release/norvix}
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
  printf 'ratio cat / index:     %.2f  (goal: at least 1)\n' "$(calc "$t_cat / $t_index")"
  printf 'ratio ffprobe / index: %.1f  (goal: at least 50)\n' "$(calc "$t_probe / $t_index")"
  rm -f "$set_dir/VTS_01_1.idx"
fi
