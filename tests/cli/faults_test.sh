# What the command does when things go wrong around it: files left by killed runs, signals in
# the middle of a write, two runs at once, a full disk, a missing or wrong output folder, odd
# file names, closed standard streams and sizes no DVD holds. Every failure is one line on
# stderr naming the file and the reason, with a status other than 0, and leaves the old output
# as it was with no staged file beside it.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/sample_title.sh"
IDX=$TITLE/VTS_01_1.idx
cp "$IDX" good.idx
"$NORVIX" export --all -o good.gif "$VOB" >/dev/null 2>&1 || fail "export of the sample"
"$NORVIX" render --time 1000 -o good.png "$VOB" >/dev/null 2>&1 || fail "render of the sample"

staged_files() { find "$@" -name '*.partial*' | sort; }

# expect_failure TEXT COMMAND...: status other than 0 and, besides progress lines, exactly one
# line on stderr, which holds TEXT (the file and the reason).
expect_failure() {
  local text=$1; shift
  "$@" >out.txt 2>err.txt
  local got=$?
  if [ "$got" -eq 0 ]; then fail "status 0: $*"; else pass; fi
  grep -v -e '^Indexing' -e '^Sav' err.txt >message.txt
  expect_lines message.txt 1
  expect_contains message.txt "$text"
}

# --- Files beside the outputs never block a later run, whatever their names: those of earlier
# versions' patterns, and staged names of a process that still runs (this shell), which are
# not removed (outputs_test.sh has those of processes that are gone).
mkdir -p left
for i in $(seq 0 99); do
  for target in "$IDX" left/out.gif left/out.png; do
    : >"$target.partial$([ "$i" -gt 0 ] && echo "$i")"
    : >"$target.export$([ "$i" -gt 0 ] && echo "$i")"
    : >"$target.$$-$(printf '%08x' "$i").partial"
  done
done
leftovers=$(staged_files "$TITLE" left | wc -l)
while read -r what; do
  # shellcheck disable=SC2086
  expect_status 0 "$NORVIX" $what
done <<EOF
index $VOB
export --all -o left/out.gif $VOB
render --time 1000 -o left/out.png $VOB
EOF
cmp -s "$IDX" good.idx && cmp -s left/out.gif good.gif && cmp -s left/out.png good.png && pass ||
  fail "with leftovers beside them the outputs differ from a clean run's"
[ "$(staged_files "$TITLE" left | wc -l)" -eq "$leftovers" ] && pass || fail "the runs left staged files or took others'"
rm -rf left "$TITLE"/*.partial* "$TITLE"/*.export*

# --- A signal in the middle of a run: the old outputs stay, and no staged file is left except
# after SIGKILL, which nothing can catch (and whose leftover blocks nothing, above). An export
# is stopped with its one staged file there (the container, the .sub of a pair whose .idx is
# staged only at the end, or the Matroska file being written), an index while it scans.
# signals | command | status | staged files when signalled | staged files left
outputs=(out.gif out.idx out.sub out.mks)
while IFS='|' read -r signal command status during left; do
  for f in "${outputs[@]}"; do echo old >"$TITLE/$f"; done
  cp good.idx "$IDX"
  # shellcheck disable=SC2086
  result=$(/usr/bin/python3 "$here/signal_mid_run.py" "$signal" "$TITLE" "$NORVIX" $command 2>sig.err </dev/null)
  case $? in
    2) echo "skipped: $signal $command: $(cat sig.err)"; continue ;;
    0) ;;
    *) fail "$signal $command: $(cat sig.err)"; continue ;;
  esac
  [ "$result" = "status=$status staged=$left staged_during=$during" ] && pass ||
    fail "$signal during $command: $result, not status=$status staged=$left staged_during=$during"
  kept=1
  for f in "${outputs[@]}"; do [ "$(cat "$TITLE/$f")" = old ] || kept=0; done
  [ $kept = 1 ] && cmp -s "$IDX" good.idx && pass || fail "$signal during $command changed an output"
  rm -f "$TITLE"/*.partial*
done <<EOF
SIGTERM|export --all -o $TITLE/out.gif $VOB|-15|1|0
SIGHUP|export --all -o $TITLE/out.gif $VOB|-1|1|0
SIGINT|export --all -o $TITLE/out.gif $VOB|130|1|0
SIGINT,SIGINT|export --all -o $TITLE/out.gif $VOB|-2|1|0
SIGQUIT|export --all -o $TITLE/out.gif $VOB|-3|1|0
SIGPIPE|export --all -o $TITLE/out.gif $VOB|-13|1|0
SIGKILL|export --all -o $TITLE/out.gif $VOB|-9|1|1
SIGTERM|export --all -o $TITLE/out.idx $VOB|-15|1|0
SIGINT|export --all -o $TITLE/out.idx $VOB|130|1|0
SIGKILL|export --all -o $TITLE/out.idx $VOB|-9|1|1
SIGTERM|export --all -o $TITLE/out.mks $VOB|-15|1|0
SIGINT|export --all -o $TITLE/out.mks $VOB|130|1|0
SIGKILL|export --all -o $TITLE/out.mks $VOB|-9|1|1
SIGTERM|index $VOB|-15|0|0
SIGINT|index $VOB|130|0|0
SIGKILL|index $VOB|-9|0|0
EOF
rm -f sig.err "${outputs[@]/#/$TITLE/}"

# --- Two runs at once, 40 times: each ends with a complete index equal to a single run's.
mixed=0
for i in $(seq 40); do
  "$NORVIX" index "$VOB" >/dev/null 2>race1.txt &
  first=$!
  "$NORVIX" index "$VOB" >/dev/null 2>race2.txt &
  second=$!
  wait "$first" || mixed=$((mixed + 1))
  wait "$second" || mixed=$((mixed + 1))
  cmp -s "$IDX" good.idx || mixed=$((mixed + 1))
done
[ "$mixed" -eq 0 ] && pass || fail "$mixed of 40 double runs failed or left another index"
[ -z "$(staged_files "$TITLE")" ] && pass || fail "double runs left: $(staged_files "$TITLE")"

# --- A full disk: every write that fails is reported with the system's reason, the old output
# stays and nothing is left. On a 200 KiB file system where one can be mounted, else under a
# file-size limit (which also stands for a full disk, as "File too large").
mkdir -p limited && for f in out.gif out.png out.idx out.sub out.mks; do echo old >limited/$f; done
# 4 KiB: the sample's GIF (14 KiB) and its noise picture do not fit.
limited() { bash -c 'ulimit -f 4 && exec "$@"' _ "$@"; }
while IFS='|' read -r text command; do
  # shellcheck disable=SC2086
  expect_failure "$text" limited "$NORVIX" $command </dev/null
done <<EOF
limited/out.gif: write failed: File too large|export --all -o limited/out.gif $VOB
limited/out.png: write failed: File too large|render --time 4700 -o limited/out.png $VOB
limited/out.sub: write failed: File too large|export --all -o limited/out.idx $VOB
limited/out.mks: write failed: File too large|export --all -o limited/out.mks $VOB
EOF
kept=1
for f in out.gif out.png out.idx out.sub out.mks; do [ "$(cat limited/$f)" = old ] || kept=0; done
[ $kept = 1 ] && pass || fail "a failed write replaced an output"
[ -z "$(staged_files limited)" ] && pass || fail "the size limit left: $(staged_files limited)"
rm -rf limited
if command -v unshare >/dev/null && unshare -m --propagation private true 2>/dev/null; then
  mkdir -p small
  # The index is written beside the VOB files: they are linked into the small file system.
  unshare -m --propagation private bash -c '
    set -u
    small=$1 title=$2 norvix=$3
    mount -t tmpfs -o size=200k tmpfs "$small" || exit 3
    for f in "$title"/VTS_01_*.VOB "$title"/VTS_01_0.IFO; do ln -s "$f" "$small/"; done
    echo old >"$small/out.gif"; echo old >"$small/out.png"; cp "$title/VTS_01_1.idx" "$small/VTS_01_1.idx"
    cat /dev/zero >"$small/fill" 2>/dev/null
    for command in "index $small/VTS_01_1.VOB" "export --all -o $small/out.gif $small/VTS_01_1.VOB" \
                   "render --time 4700 -o $small/out.png $small/VTS_01_1.VOB"; do
      $norvix $command >/dev/null 2>"$small.err"
      echo "status=$? $(grep -c ^norvix "$small.err") $(grep ^norvix "$small.err")"
    done
    cmp -s "$small/VTS_01_1.idx" "$title/VTS_01_1.idx" && echo "index kept"
    [ "$(cat "$small/out.gif")" = old ] && [ "$(cat "$small/out.png")" = old ] && echo "outputs kept"
    echo "staged: $(find "$small" -name "*.partial*" | wc -l)"
    umount "$small"
  ' _ "$WORK/small" "$TITLE" "$NORVIX" >small.txt 2>&1
  if [ $? -eq 3 ]; then
    echo "skipped: no tmpfs can be mounted here"
  else
    expect_contains small.txt "index kept"
    expect_contains small.txt "outputs kept"
    expect_contains small.txt "staged: 0"
    expect_contains small.txt "out.gif: write failed: No space left on device"
    expect_contains small.txt "out.png: write failed: No space left on device"
    expect_contains small.txt "VTS_01_1.idx: write failed: No space left on device"
    [ "$(grep -c '^status=[1-9][0-9]* 1 norvix' small.txt)" -eq 3 ] && pass || fail "full tmpfs: $(cat small.txt)"
  fi
  rm -rf small small.err
fi

# --- Outputs that cannot be written, odd names, closed streams, sizes no DVD holds.
mkdir -p folder
cp "$VOB" "$TITLE/Fran$(printf '\xe7')ais_1.VOB"
latin1="$TITLE/Fran$(printf '\xe7')ais_1.VOB"
python3 - "$IDX" huge.idx <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(data[:4] + struct.pack("<ii", 16384, 16384) + data[12:])
PY
while IFS='|' read -r text command; do
  # shellcheck disable=SC2086
  expect_failure "$text" "$NORVIX" $command </dev/null
done <<EOF
nowhere/out.png: cannot create a file in nowhere: No such file or directory|render --time 1000 -o nowhere/out.png $VOB
nowhere/out.gif: cannot create a file in nowhere: No such file or directory|export -o nowhere/out.gif $VOB
folder: is a folder, not a file|render --time 1000 -o folder $VOB
folder: is a folder, not a file|export --format gif -o folder $VOB
is not a frame size WxH (each side 1 to 8192)|render --time 1000 --size 8193x100 -o x.png $VOB
is not a frame size WxH (each side 1 to 8192)|burn --size 100x8193 $VOB
EOF
[ ! -e nowhere ] && [ -d folder ] && [ -z "$(ls folder)" ] && [ -z "$(staged_files .)" ] && pass ||
  fail "refused outputs left something: $(ls; staged_files .)"

# A full disk behind stdout.
"$NORVIX" info --json "$VOB" >/dev/full 2>err.txt && fail "info into /dev/full: status 0" || pass
expect_lines err.txt 1
expect_contains err.txt "stdout: write failed: No space left on device"

# A file name that is not UTF-8: the JSON holds U+FFFD for the byte, nothing aborts.
expect_status 0 "$NORVIX" info --json --ifo "$TITLE/VTS_01_0.IFO" "$latin1"
python3 -c '
import json, sys
info = json.load(open(sys.argv[1]))
assert info["files"][0]["path"].endswith("Fran\ufffdais_1.VOB"), info["files"][0]
' out.txt && pass || fail "info --json on a Latin-1 name: $(head -c 300 out.txt)"
rm -f "$latin1"

# Closed standard input: burn does not take the VOB file for its frames.
"$NORVIX" burn "$VOB" <&- >out.txt 2>err.txt && fail "burn with stdin closed: status 0" || pass
expect_lines err.txt 1
expect_contains err.txt "stdin: not open"
[ ! -s out.txt ] && pass || fail "burn with stdin closed wrote $(wc -c <out.txt) bytes"
"$NORVIX" burn "$VOB" </dev/null >&- 2>err.txt && fail "burn with stdout closed: status 0" || pass
expect_contains err.txt "stdout: not open"
# Streams that fail: each with the system's reason.
head -c $((720 * 576 * 4 * 3)) /dev/zero >frames.raw
"$NORVIX" burn "$VOB" <frames.raw >/dev/full 2>err.txt && fail "burn into /dev/full: status 0" || pass
expect_lines err.txt 1
expect_contains err.txt "stdout: write failed: No space left on device"
"$NORVIX" burn "$VOB" <folder >/dev/null 2>err.txt && fail "burn reading a folder: status 0" || pass
expect_lines err.txt 1
expect_contains err.txt "stdin: read failed after 0 frame(s): Is a directory"
rm -f frames.raw

# An index that states a video of 16384 x 16384 does not load, and a container whose canvas
# is beyond what a DVD states is refused: before any frame is made.
cp huge.idx "$IDX"
python3 - good.gif huge.gif <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
data[6:10] = struct.pack("<HH", 5000, 5000)  # the logical screen: the video size
open(sys.argv[2], "wb").write(data)
PY
while IFS='|' read -r text command; do
  # shellcheck disable=SC2086
  expect_failure "$text" "$NORVIX" $command </dev/null
done <<EOF
VTS_01_1.idx: at byte 4: video size 16384 x 16384 is beyond 4095 x 4095|render --time 1000 -o x.png $VOB
VTS_01_1.idx: at byte 4: video size 16384 x 16384 is beyond 4095 x 4095|burn $VOB
huge.gif: video size 5000 x 5000 is beyond 4095 x 4095|render --time 1000 -o x.png huge.gif
huge.gif: video size 5000 x 5000 is beyond 4095 x 4095|burn huge.gif
EOF
[ ! -e x.png ] && pass || fail "render wrote a picture from a huge size"
expect_status 0 "$NORVIX" info "$VOB"
expect_contains out.txt "not loaded: $IDX: at byte 4: video size 16384 x 16384 is beyond 4095 x 4095"

# Memory that runs out is one line, not an abort (the sanitizers reserve more address space
# than any limit leaves, so not under them).
cp good.idx "$IDX"
# grep -q stops reading early: ldd would then die of SIGPIPE and, with pipefail, fail the probe.
if ! ldd "$NORVIX" | grep libasan >/dev/null; then
  expect_failure "norvix render: out of memory" \
    bash -c 'ulimit -v 300000 && exec "$@"' _ "$NORVIX" render --time 1000 --size 8192x8192 -o x.png "$VOB"
  [ ! -e x.png ] && pass || fail "a picture was written without the memory for it"
fi

# A cut index is said to be unusable, not missing.
head -c 40 good.idx >"$IDX"
expect_failure "VTS_01_1.idx: at byte 16: entry count 5 of stream record 0 does not fit the file" \
  "$NORVIX" render --time 1000 -o x.png "$VOB"
: >"$IDX"
expect_failure "VTS_01_1.idx: the index file is empty" "$NORVIX" render --time 1000 -o x.png "$VOB"
rm "$IDX" && mkdir "$IDX"
expect_failure "VTS_01_1.idx: is a folder, not an index file" "$NORVIX" export -o x.gif "$VOB"
rmdir "$IDX"
expect_failure "no index ($IDX)" "$NORVIX" render --time 1000 -o x.png "$VOB"
cp good.idx "$IDX"
finish
