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
