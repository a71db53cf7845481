#!/usr/bin/env bash
# Builds every preset and runs every test: native, ASan+UBSan, ThreadSanitizer, the 32-bit DLL
# and norvix.exe and their tests under wine, the 64-bit ones and the same tests under 64-bit
# wine (norvix.exe's outputs compared with the native build's), the dialog under Xvfb, the
# core's tests built for 32-bit Linux (the DLL's 32-bit arithmetic, natively), a short run of
# every fuzz target in 64 and in 32 bits, and the style checks (clang-format, clang-tidy).
# Installs what is missing first (Debian packages, as root or through sudo).
#
#   scripts/test.sh                  everything
#   scripts/test.sh native           just that preset (any of: native asan tsan win32 win64 linux32 fuzz
#                                    fuzz32 style)
#   scripts/test.sh native win32     those, in that order
#   NORVIX_FUZZ_SECONDS=5 scripts/test.sh      per fuzz target (default 20; the 32-bit run a quarter)
#   NORVIX_JOBS=8 scripts/test.sh     at most 8 compile and test jobs (default: one per core)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
all_presets=(native asan tsan win32 win64 linux32 fuzz fuzz32 style)
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=("${all_presets[@]}")
for preset in "${presets[@]}"; do
  case " ${all_presets[*]} " in
    *" $preset "*) ;;
    *) echo "norvix: unknown preset '$preset'; the presets are: ${all_presets[*]}" >&2; exit 2 ;;
  esac
done
jobs=${NORVIX_JOBS:-$(nproc)}
fuzz_seconds=${NORVIX_FUZZ_SECONDS:-20}
# The 32-bit run looks for what only 32-bit arithmetic gets wrong; the 64-bit run has the time.
fuzz32_seconds=$(((fuzz_seconds + 3) / 4))

packages=(
  cmake ninja-build g++ pkg-config googletest libgtest-dev libbenchmark-dev
  g++-mingw-w64-i686 mingw-w64-i686-dev wine wine32:i386 xvfb xauth x11-utils imagemagick
  g++-mingw-w64-x86-64 mingw-w64-x86-64-dev wine64
  clang libclang-rt-14-dev clang-format clang-tidy
  ffmpeg dvdauthor mkvtoolnix python3 python3-pil python3-numpy giflib-tools libgif-dev
  libavcodec-dev libavformat-dev libavfilter-dev libavutil-dev libswscale-dev libswresample-dev handbrake-cli
  libcli11-dev nlohmann-json3-dev libpng-dev
  libtesseract-dev tesseract-ocr-eng tesseract-ocr-deu tesseract-ocr-fra fonts-dejavu-core fonts-dejavu-extra
  fonts-liberation2
  zlib1g-dev libz-mingw-w64-dev mpv mjpegtools
  gcc-multilib g++-multilib zlib1g-dev:i386
)

install_missing() {
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
    need_update=1
  fi
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "== installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

passed=0
failed=0
failures=()
count() {  # name status
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); failures+=("$1"); fi
}

step() { echo; echo "== $*"; }

run_ctest() {  # preset [ctest arguments...]
  local preset=$1 dir=build/$1 log
  shift
  log=$(mktemp)
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 1200 "$@") 2>&1 | tee "$log"
  # Each ctest entry counts once; the summary line says how many failed.
  local total fails
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -1)
  fails=$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -1)
  if [ -z "$total" ]; then
    failed=$((failed + 1)); failures+=("ctest $preset: no summary")
  else
    passed=$((passed + total - fails)); failed=$((failed + fails))
    [ "$fails" -eq 0 ] || failures+=("ctest $preset: $fails failed")
  fi
  rm -f "$log"
}

build_preset() {  # preset
  step "configure and build: $1"
  if cmake --preset "$1" >"build-$1.log" 2>&1 && cmake --build --preset "$1" -j"$jobs" >>"build-$1.log" 2>&1; then
    count "build $1" 0
    rm -f "build-$1.log"
    return 0
  fi
  tail -40 "build-$1.log"
  count "build $1" 1
  return 1
}

install_missing || { echo "norvix: package installation failed"; exit 1; }
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

fuzz_smoke() {  # preset seconds
  local preset=$1 seconds=$2
  step "fuzz smoke ($preset): ${seconds}s per target"
  for target in "build/$preset"/fuzz/*_fuzz; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus=$(mktemp -d)
    [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
    if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
         -artifact_prefix="build/$preset/$name-" "$corpus" >"build/$preset/$name.log" 2>&1; then
      echo "$name: no crash in ${seconds}s, corpus of $(ls "$corpus" | wc -l)"
      count "$preset $name" 0
    else
      tail -30 "build/$preset/$name.log"
      count "$preset $name" 1
    fi
    rm -rf "$corpus"
  done
}

# The style checks read the native build's compile commands.
style_checks() {
  [ -f build/native/compile_commands.json ] || cmake --preset native >/dev/null
  step "style: clang-format and clang-tidy"
  scripts/check-style.sh --jobs "$jobs"
  count "style" $?
}

for preset in "${presets[@]}"; do
  case $preset in
    fuzz) build_preset fuzz && fuzz_smoke fuzz "$fuzz_seconds" ;;
    fuzz32) build_preset fuzz32 && fuzz_smoke fuzz32 "$fuzz32_seconds" ;;
    style) style_checks ;;
    tsan)
      # The threads live in the test programs; the command-line tests limit the process's
      # memory, which ThreadSanitizer's shadow memory cannot run under.
      if build_preset tsan; then
        step "tests: tsan"
        TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest tsan -E '^cli_'
      fi
      ;;
    *)
      if build_preset "$preset"; then
        step "tests: $preset"
        run_ctest "$preset"
      fi
      ;;
  esac
done

echo
[ ${#failures[@]} -eq 0 ] || printf 'failed: %s\n' "${failures[@]}"
echo "norvix: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
