#!/usr/bin/env bash
# The style checks over the project's own C++ files: the layout of .clang-format and the checks
# of .clang-tidy (these read the native build's compile commands, made by configuring it).
#
#   scripts/check-style.sh                 both checks; a failure lists what to change
#   scripts/check-style.sh --fix           formats every file in place instead of checking
#   scripts/check-style.sh --format-only   the layout alone (a second or two)
#   scripts/check-style.sh --jobs N        N checks at a time (default: one per core)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fix=0 tidy=1 jobs=$(nproc)
while [ $# -gt 0 ]; do
  case $1 in
    --fix) fix=1; tidy=0 ;;
    --format-only) tidy=0 ;;
    --jobs) jobs=$2; shift ;;
    *) echo "usage: $0 [--fix] [--format-only] [--jobs N]" >&2; exit 2 ;;
  esac
  shift
done

# Every C++ file the project keeps, wherever it lives; never the build trees.
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
[ ${#files[@]} -gt 0 ] || { echo "check-style: no C++ files found" >&2; exit 1; }

if [ $fix -eq 1 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -n 16 clang-format -i
  exit $?
fi

status=0
echo "clang-format: ${#files[@]} files"
if ! printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -n 16 clang-format --dry-run -Werror; then
  echo "check-style: files above differ from .clang-format; scripts/check-style.sh --fix formats them" >&2
  status=1
fi

if [ $tidy -eq 1 ]; then
  compile_commands=build/native/compile_commands.json
  [ -f "$compile_commands" ] || cmake --preset native >/dev/null || exit 1
  echo "clang-tidy: the sources of $compile_commands"
  # Sources of the tree, not of the build folders (generated files) or of the system.
  if ! run-clang-tidy -p build/native -j "$jobs" -quiet "^$root/(?!build/)" >build/native/clang-tidy.log 2>&1; then
    grep -E '(warning|error): ' build/native/clang-tidy.log | sed 's/\x1b\[[0-9;]*m//g' | sort -u >&2
    echo "check-style: clang-tidy found the faults above (all of its output: build/native/clang-tidy.log)" >&2
    status=1
  fi
fi
exit $status
