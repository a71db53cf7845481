# cmake --install puts the norvix command, and nothing else, in PREFIX/bin.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
expect_status 0 cmake --install "$(dirname "$NORVIX")" --prefix "$WORK/prefix"
[ -x "$WORK/prefix/bin/norvix" ] && pass || fail "no PREFIX/bin/norvix"
[ "$(find "$WORK/prefix" -type f | wc -l)" -eq 1 ] && pass || fail "installed more than norvix: $(find "$WORK/prefix" -type f)"
expect_status 0 "$WORK/prefix/bin/norvix" hardsub --help
expect_contains out.txt "OUT.mkv or OUT.mp4"
finish
