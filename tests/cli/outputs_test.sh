# Where the writers may put what they write: no name, device nodes, pipes and sockets, and the
# staged files that runs killed before their end left beside an output.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/sample_title.sh"

# --- An empty name is refused before anything is read or written, by every command that
# writes one: it would otherwise be hidden files ".idx" and ".sub" in the working folder.
mkdir -p empty && cd empty || exit 1
while read -r command; do
  # shellcheck disable=SC2086
  "$NORVIX" $command -o "" "$VOB" >../out.txt 2>../err.txt && fail "status 0: $command -o ''" || pass
  expect_lines ../err.txt 1
  expect_contains ../err.txt "norvix: --output: the name is empty"
done <<EOF
export --format vobsub
export --format mkv
export --format gif
render --time 1000
hardsub
EOF
[ -z "$(ls -A)" ] && pass || fail "an empty output name wrote: $(ls -A)"
cd .. || exit 1

# --- A device or a pipe is never replaced by a file. A writer that goes front to back (render)
# writes straight into it; one that goes back to fill in what it wrote (GIF, Matroska,
# hardsub's container) takes a device that can seek and refuses a pipe; a VobSub pair, two
# files that point into each other, takes files only. /dev/full fails as a full disk does.
"$NORVIX" render --time 1000 -o good.png "$VOB" >/dev/null 2>&1 || fail "render of the sample"
mkdir -p nodes
ln -s /dev/null nodes/null.png && ln -s /dev/full nodes/full.png
ln -s /dev/null nodes/null.gif && ln -s /dev/full nodes/full.gif
ln -s /dev/null nodes/null.mks && ln -s /dev/full nodes/full.mks
ln -s /dev/null nodes/null.idx && ln -s /dev/full nodes/full.mkv
mkfifo nodes/pipe.png nodes/pipe.gif nodes/pipe.mks nodes/pipe.idx nodes/data.sub nodes/pipe.mkv
/usr/bin/python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' nodes/socket.png
# status | the line on stderr, or nothing | command
while IFS='|' read -r status text command; do
  # A reader on each pipe, so that a writer that opens one never waits; ended by its id when
  # nothing was written to it.
  reader=
  case $command in *pipe.*)
    target=${command##*-o }
    cat "$target" >"$target.got" &
    reader=$!
    ;;
  esac
  # shellcheck disable=SC2086
  "$NORVIX" $command "$VOB" >out.txt 2>err.txt
  got=$?
  if [ -n "$reader" ]; then
    [ "$got" -eq 0 ] || kill "$reader" 2>/dev/null
    wait "$reader" 2>/dev/null
  fi
  [ "$got" -eq "$status" ] && pass || fail "status $got, not $status: $command: $(cat err.txt)"
  grep -v -e '^Sav' -e '^frame' err.txt >message.txt
  if [ -z "$text" ]; then
    expect_lines message.txt 0
  else
    expect_lines message.txt 1
    expect_contains message.txt "$text"
  fi
done <<EOF
0||render --time 1000 -o nodes/null.png
1|nodes/full.png: write failed: No space left on device|render --time 1000 -o nodes/full.png
0||render --time 1000 -o nodes/pipe.png
1|nodes/socket.png: is a socket, not a file|render --time 1000 -o nodes/socket.png
0||export -o nodes/null.gif
1|nodes/full.gif: write failed: No space left on device|export -o nodes/full.gif
1|nodes/pipe.gif: is a pipe, not a file; this output is written with seeks|export -o nodes/pipe.gif
0||export -o nodes/null.mks
1|nodes/full.mks: write failed: No space left on device|export -o nodes/full.mks
1|nodes/pipe.mks: is a pipe, not a file; this output is written with seeks|export -o nodes/pipe.mks
1|nodes/null.idx: is a device, not a file; this output is written to files only|export -o nodes/null.idx
1|nodes/pipe.idx: is a pipe, not a file; this output is written to files only|export -o nodes/pipe.idx
1|nodes/data.sub: is a pipe, not a file; this output is written to files only|export -o nodes/data.idx
1|nodes/full.mkv: write failed: No space left on device|hardsub -o nodes/full.mkv
1|nodes/pipe.mkv: is a pipe, not a file; this output is written with seeks|hardsub -o nodes/pipe.mkv
EOF
cmp -s nodes/pipe.png.got good.png && pass || fail "the PNG read from a pipe differs from the one written to a file"
for f in null.png full.png null.gif full.gif null.mks full.mks null.idx full.mkv; do
  [ -L "nodes/$f" ] && pass || fail "nodes/$f is no longer a link: $(ls -l "nodes/$f")"
done
for f in pipe.png pipe.gif pipe.mks pipe.idx data.sub pipe.mkv; do
  [ -p "nodes/$f" ] && pass || fail "nodes/$f is no longer a pipe: $(ls -l "nodes/$f")"
done
[ -S nodes/socket.png ] && pass || fail "nodes/socket.png is no longer a socket"
[ "$(find nodes -type f ! -name '*.got' | wc -l)" -eq 0 ] && pass || fail "writes left files: $(find nodes -type f)"
[ -c /dev/null ] && [ -c /dev/full ] && pass || fail "the system's devices were replaced"
# Copies of the devices themselves, where this user may make device nodes (root): what a root
# run with -o /dev/null would meet.
if mknod nodes/copy-full.gif c 1 7 2>/dev/null && mknod nodes/copy-null.mks c 1 3 2>/dev/null; then
  expect_status 1 "$NORVIX" export -o nodes/copy-full.gif "$VOB"
  expect_contains err.txt "nodes/copy-full.gif: write failed: No space left on device"
  expect_status 0 "$NORVIX" export -o nodes/copy-null.mks "$VOB"
  [ -c nodes/copy-full.gif ] && [ -c nodes/copy-null.mks ] && pass || fail "a device node became a file: $(ls -l nodes)"
else
  echo "skipped: no device nodes can be made here"
fi

# --- What a killed run left beside an output is removed by the next run to that output, which
# says so; what a run that is still going has staged there stays.
true &
gone=$!
wait "$gone"
mkdir -p left
IDX=$TITLE/VTS_01_1.idx
for target in left/out.png left/out.gif left/out.mks left/pair.idx left/pair.sub left/out.mkv "$IDX"; do
  head -c 1000 /dev/zero >"$target.$gone-0badf00d.partial"
  : >"$target.$$-0badf00d.partial"
done
while IFS='|' read -r command targets; do
  # shellcheck disable=SC2086
  expect_status 0 "$NORVIX" $command "$VOB"
  for target in $targets; do
    expect_contains err.txt "removed $target.$gone-0badf00d.partial, left by a run that ended before its finish (process $gone is gone)"
    [ ! -e "$target.$gone-0badf00d.partial" ] && pass || fail "$command left $target.$gone-0badf00d.partial"
    [ -e "$target.$$-0badf00d.partial" ] && pass || fail "$command removed the file of a live process beside $target"
  done
  [ "$(grep -c '^norvix .*: removed ' err.txt)" -eq "$(echo $targets | wc -w)" ] && pass ||
    fail "$command: $(cat err.txt)"
done <<EOF
render --time 1000 -o left/out.png|left/out.png
export -o left/out.gif|left/out.gif
export -o left/out.mks|left/out.mks
export -o left/pair.idx|left/pair.idx left/pair.sub
index|$IDX
hardsub -o left/out.mkv|left/out.mkv
EOF
[ "$(find left "$TITLE" -name "*.$$-0badf00d.partial" | wc -l)" -eq 7 ] && pass || fail "live processes' files went"
rm -f left/*.partial "$TITLE"/*.partial

finish

finish
