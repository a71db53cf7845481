# cmake --install puts the norvix command in PREFIX/bin and its libav* side, the module
# norvix_media.so that hardsub loads at its first use, in PREFIX's library folder (and, in a
# build with text export, norvix_text.so beside it, which the export to a text format loads), the
# manual page in PREFIX/share/man/man1 and the bash completion in
# PREFIX/share/bash-completion/completions; nothing else.
# The installed program links neither libav* nor libtesseract itself and finds the modules from
# where it is installed.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/sample_title.sh"
expect_status 0 cmake --install "$(dirname "$NORVIX")" --prefix "$WORK/prefix"
[ -x "$WORK/prefix/bin/norvix" ] && pass || fail "no PREFIX/bin/norvix"
module=$(find "$WORK/prefix" -type f -name norvix_media.so)
[ -n "$module" ] && pass || fail "no norvix_media.so under PREFIX"
modules=1
if "$NORVIX" export --help | grep -q 'OUT.srt'; then
  text_module=$(find "$WORK/prefix" -type f -name norvix_text.so)
  [ -n "$text_module" ] && pass || fail "no norvix_text.so under PREFIX"
  modules=2
fi
cmp -s "$WORK/prefix/share/man/man1/norvix.1" "$SOURCE_DIR/docs/norvix.1" && pass || fail "no PREFIX/share/man/man1/norvix.1"
cmp -s "$WORK/prefix/share/bash-completion/completions/norvix" "$SOURCE_DIR/docs/norvix.bash" && pass ||
  fail "no PREFIX/share/bash-completion/completions/norvix"
[ "$(find "$WORK/prefix" -type f | wc -l)" -eq $((3 + modules)) ] && pass ||
  fail "installed more than norvix, its modules, its manual page and completion: $(find "$WORK/prefix" -type f)"
expect_status 0 "$WORK/prefix/bin/norvix" hardsub --help
expect_contains out.txt "OUT.mkv or OUT.mp4"
# The commands that do not transcode start without libav*.
ldd "$WORK/prefix/bin/norvix" >linked.txt
grep -q 'libav\|libsw' linked.txt && fail "norvix links libav itself: $(grep 'libav\|libsw' linked.txt | tr '\n' ' ')" || pass
grep -q 'libtesseract\|liblept' linked.txt && fail "norvix links libtesseract itself: $(grep 'libtess\|liblept' linked.txt)" || pass
# The installed program, moved with its prefix, still finds its module.
mv "$WORK/prefix" "$WORK/moved"
expect_status 0 "$WORK/moved/bin/norvix" hardsub "$TITLE" --codec ffv1 --size 96x72 -o small.mkv
expect_contains out.txt "small.mkv: 275 frames, 96x72 at 4:3, audio ac3"
if [ $modules -eq 2 ]; then
  expect_status 0 "$WORK/moved/bin/norvix" export -q -o moved.srt "$VOB"
  expect_contains moved.srt "English subtitle one"
fi
# Without it, hardsub says which file is missing; the other commands go on as before.
rm "$WORK/moved/${module#"$WORK/prefix/"}"
expect_status 1 "$WORK/moved/bin/norvix" hardsub "$TITLE" --codec ffv1 -o none.mkv
expect_contains err.txt "norvix_media.so: not found"
expect_lines err.txt 1
[ ! -e none.mkv ] && pass || fail "hardsub without its module left a file"
expect_status 0 "$WORK/moved/bin/norvix" info "$VOB"
finish
