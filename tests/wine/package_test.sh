#!/usr/bin/env bash
# What a Windows user gets: cmake --install of a win32 or win64 build tree puts norvix.vdf,
# norvix.exe and README.md in PREFIX and nothing else, and the installed program runs there;
# cpack makes norvix-VERSION-ARCH.zip holding the same three files in one folder.
#
#   package_test.sh BUILD_DIR WORK ZIP_NAME EMULATOR...
set -uo pipefail
build=$1 work=$2 zip_name=$3
shift 3
emulator=("$@")
rm -rf "$work" && mkdir -p "$work"
fails=0
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || { fail "cmake --install"; cat "$work/install.log" >&2; }
installed=$(cd "$work/prefix" && find . -type f | sort | tr '\n' ' ')
[ "$installed" = "./README.md ./norvix.exe ./norvix.vdf " ] || fail "installed: $installed"
cmp -s "$work/prefix/norvix.vdf" "$build/norvix.vdf" || fail "the installed DLL is not the built one"
version=$(sed -n 's/^project(norvix VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
out=$("${emulator[@]}" "$work/prefix/norvix.exe" --version 2>"$work/version.err" | tr -d '\r')
[ "$out" = "norvix $version" ] || { fail "the installed norvix.exe printed '$out'"; cat "$work/version.err" >&2; }

(cd "$work" && cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$work/package" >cpack.log 2>&1) ||
  { fail "cpack -G ZIP"; cat "$work/cpack.log" >&2; }
zip=$work/package/$zip_name
if [ -f "$zip" ]; then
  listing=$(/usr/bin/python3 -c 'import sys, zipfile; print(" ".join(sorted(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/"))))' "$zip")
  folder=${zip_name%.zip}
  [ "$listing" = "$folder/README.md $folder/norvix.exe $folder/norvix.vdf" ] || fail "$zip_name holds: $listing"
  /usr/bin/python3 - "$zip" "$folder/norvix.exe" "$work/prefix/norvix.exe" <<'PY' || fail "$zip_name's norvix.exe is not the installed one"
import sys, zipfile
assert zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]) == open(sys.argv[3], "rb").read()
PY
else
  fail "no $zip_name: $(ls "$work/package" 2>/dev/null | tr '\n' ' ')"
fi
echo "package: $fails failed"
[ "$fails" -eq 0 ]
