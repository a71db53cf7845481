# norvix index and what norvix info then reports, on a private copy of the sample title.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
sample=$FIXTURES/dvd
[ -f "$sample/manifest.json" ] || { echo "FAIL: no sample DVD in $sample" >&2; exit 1; }
mkdir dvd && cp "$sample"/VIDEO_TS/VTS_01_* dvd/
VOB=dvd/VTS_01_1.VOB
IDX=dvd/VTS_01_1.idx

# Before indexing: the IFO and the video are known, the units are not.
expect_status 0 "$NORVIX" info --json "$VOB"
/usr/bin/python3 - out.txt "$sample/manifest.json" <<'PY' && pass || fail "info --json before indexing"
import json, re, sys
info = json.load(open(sys.argv[1]))
manifest = json.load(open(sys.argv[2]))
assert sorted(info) == ["audio", "damaged", "files", "ifo", "ifo_problem", "indexed", "kind", "main_feature",
                        "palette", "programs", "streams", "titles", "titles_problem", "total_size", "video",
                        "video_probed"], sorted(info)
# Without VIDEO_TS.IFO beside the VOB files the disc's titles are unknown.
assert info["titles"] == [] and info["main_feature"] is None and info["titles_problem"] is None, info
# The one audio stream, as the IFO describes it (the authoring names no language).
assert info["audio"] == [{"index": 0, "code": "", "name": "", "coding": "AC-3", "channels": 2}], info["audio"]
assert info["kind"] == "VOB files" and info["ifo"].endswith("VTS_01_0.IFO") and info["ifo_problem"] is None, info
assert info["video_probed"] is True
assert [f["size"] for f in info["files"]] == [374784, 299008, 454656], info["files"]
assert info["total_size"] == manifest["vob_size"]
v = manifest["video"]
assert info["video"] == {"width": v["width"], "height": v["height"], "fps": float(v["fps"]), "aspect": "4:3"}, info["video"]
assert len(info["palette"]) == 16 and all(re.fullmatch("#[0-9a-f]{6}", c) for c in info["palette"]), info["palette"]
# BT.601 as players show it: the saturated blue (Y 82, Cr 90, Cb 240) comes out blue, and
# every authored subtitle colour within 3 of what was authored
assert info["palette"][7] == "#1040ff", info["palette"]
for stream in manifest["streams"]:
    for colour in stream["colors"].values():
        shown = int(info["palette"][colour["palette_index"]][1:], 16)
        got = [(shown >> 16) & 255, (shown >> 8) & 255, shown & 255]
        assert max(abs(a - b) for a, b in zip(got, colour["rgb"])) <= 3, (colour, got)
assert [(s["index"], s["code"], s["name"], s["units"]) for s in info["streams"]] == \
    [(0, "en", "English", 0), (1, "de", "Deutsch", 0), (2, "fr", "Francais", 0)], info["streams"]
assert info["indexed"] is False
PY
expect_contains out.txt '"indexed": false'

# Indexing: plain progress lines on a pipe, the index beside the first VOB, nothing else left.
expect_status 0 "$NORVIX" index "$VOB"
expect_contains out.txt "VTS_01_1.idx: 15 unit(s) in 3 stream(s)"
expect_contains err.txt "Indexing... "
expect_contains err.txt "Indexing finished 100.00%"
grep -q $'\r' err.txt && fail "carriage returns in plain progress lines" || pass
# Three stream records, then the files section: tag, counts, and each VOB's name and size;
# then the timing section: its head, the two cells the navigation packs show, and a byte per
# unit for the ticks of its start.
[ "$(stat -c %s "$IDX")" -eq $((14 + 3 * (6 + 5 * 16) + 8 + 3 * (2 + 12 + 8) + 26 + 2 * 32 + 15)) ] && pass || fail "index size"
[ -z "$(ls dvd | grep -v -e '^VTS_01_[0-3]\.\(VOB\|IFO\|BUP\)$' -e '^VTS_01_1\.idx$')" ] && pass || fail "stray files: $(ls dvd)"

expect_status 0 "$NORVIX" info --json "$VOB"
/usr/bin/python3 - out.txt <<'PY' && pass || fail "info --json after indexing"
import json, sys
info = json.load(open(sys.argv[1]))
assert info["indexed"] is True
assert [s["units"] for s in info["streams"]] == [5, 5, 5], info["streams"]
PY
expect_status 0 "$NORVIX" info "$VOB"
expect_contains out.txt "Video:   720 x 576, 25.000 fps"
expect_contains out.txt "#1040ff"
expect_contains out.txt "Francais"
expect_contains out.txt "5 unit(s)"
expect_contains out.txt "(loaded)"
cp "$IDX" full.idx

# --no-sequence: only the first file, whose one unit per stream lies before block 183.
expect_status 0 "$NORVIX" index --no-sequence "$VOB"
expect_contains out.txt "3 unit(s) in 3 stream(s)"

# A folder without the IFO: refused unless --ifo names it.
mkdir noifo && cp dvd/VTS_01_*.VOB noifo/
expect_status 1 "$NORVIX" index noifo/VTS_01_1.VOB
expect_contains err.txt "no IFO file"
expect_lines err.txt 1
[ ! -e noifo/VTS_01_1.idx ] && pass || fail "index written without an IFO"
expect_status 0 "$NORVIX" index --ifo dvd/VTS_01_0.IFO noifo/VTS_01_1.VOB
cmp -s noifo/VTS_01_1.idx full.idx && pass || fail "--ifo gives another index"

# A damaged IFO never replaces a good index: one line naming the IFO and what is wrong.
mkdir bad && cp dvd/VTS_01_*.VOB bad/
head -c $((0xCE)) dvd/VTS_01_0.IFO >cut.ifo
head -c 4096 /dev/zero >zeroed.ifo
/usr/bin/python3 - dvd/VTS_01_0.IFO <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[0x254:0x256] = b"\0\0"  # no subpicture stream listed
open("nostreams.ifo", "wb").write(data)
PY
for ifo in "cut.ifo:at byte 596: the file ends before the subpicture stream count" \
           "zeroed.ifo:at byte 0: not a title set IFO" \
           "nostreams.ifo:no subpicture stream listed in the IFO, but the VOB files hold subpicture packs of 3 substream(s)"; do
  cp "${ifo%%:*}" bad/VTS_01_0.IFO
  cp full.idx bad/VTS_01_1.idx
  expect_status 1 "$NORVIX" index bad/VTS_01_1.VOB
  expect_contains err.txt "bad/VTS_01_0.IFO: ${ifo#*:}"
  [ "$(grep -vc '^Indexing' err.txt)" -eq 1 ] && pass || fail "${ifo%%:*}: more than one line: $(cat err.txt)"
  cmp -s bad/VTS_01_1.idx full.idx && pass || fail "${ifo%%:*}: the good index was replaced"
done

# The index knows its files: after a VOB changed, the commands refuse it and say which.
mkdir changed && cp dvd/VTS_01_*.VOB dvd/VTS_01_0.IFO changed/ && cp full.idx changed/VTS_01_1.idx
expect_status 0 "$NORVIX" units changed/VTS_01_1.VOB
truncate -s -2048 changed/VTS_01_2.VOB
expect_status 1 "$NORVIX" units changed/VTS_01_1.VOB
expect_contains err.txt "changed/VTS_01_1.idx: VTS_01_2.VOB changed since the index was made; run norvix index"
expect_lines err.txt 1
expect_status 0 "$NORVIX" info --json changed/VTS_01_1.VOB
expect_contains out.txt '"indexed": false'
expect_status 0 "$NORVIX" info changed/VTS_01_1.VOB
expect_contains out.txt "Index:   not loaded: changed/VTS_01_1.idx: VTS_01_2.VOB changed since the index was made"
rm changed/VTS_01_3.VOB && cp dvd/VTS_01_2.VOB changed/
expect_status 1 "$NORVIX" render --time 1000 -o x.png changed/VTS_01_1.VOB
expect_contains err.txt "VTS_01_3.VOB is missing, but the index was made with it; run norvix index"

# Missing and empty files.
expect_status 1 "$NORVIX" index missing.vob
expect_contains err.txt "missing.vob"
: > empty.vob
expect_status 1 "$NORVIX" index empty.vob
expect_contains err.txt "empty.vob"
[ ! -e missing.idx ] && [ ! -e empty.idx ] && pass || fail "index for a missing or empty file"

# An index path that cannot be written: status 1, no temporary left.
mkdir wr && cp dvd/VTS_01_0.IFO dvd/VTS_01_1.VOB wr/ && mkdir wr/VTS_01_1.idx
expect_status 1 "$NORVIX" index "wr/VTS_01_1.VOB"
expect_contains err.txt "wr/VTS_01_1.idx: is a folder, not a file"
[ "$(ls wr | sort | tr '\n' ' ')" = "VTS_01_0.IFO VTS_01_1.VOB VTS_01_1.idx " ] && pass || fail "left behind: $(ls wr)"

# Ctrl-C: a 2 GiB title (sparse, the sample's packs every 32 MiB) is interrupted at the first
# progress line; the run stops at the next subtitle packet and writes nothing.
if ! under_wine; then
mkdir big && cp dvd/VTS_01_0.IFO big/
truncate -s 2G big/VTS_01_1.VOB
cat dvd/VTS_01_[123].VOB > sample.vob
for i in $(seq 0 63); do
  dd if=sample.vob of=big/VTS_01_1.VOB bs=1M seek=$((i * 32)) conv=notrunc status=none
done
mkfifo progress.fifo
"$NORVIX" index --no-sequence big/VTS_01_1.VOB >out.txt 2>progress.fifo &
pid=$!
exec 3<progress.fifo
read -r first <&3
kill -INT "$pid"
cat <&3 >err.txt
exec 3<&-
wait "$pid"
status=$?
[ "$status" -eq 130 ] && pass || fail "status $status after Ctrl-C, not 130 (first line: $first)"
expect_contains err.txt "stopped; no index written"
[ -z "$(ls big | grep -v -e '^VTS_01_0.IFO$' -e '^VTS_01_1.VOB$')" ] && pass || fail "left behind after Ctrl-C: $(ls big)"
rm -rf big sample.vob
fi

# On a terminal the bar redraws one line with the rate and the time left.
if command -v script >/dev/null && ! under_wine; then
  script -qec "$NORVIX index $VOB" /dev/null >tty.txt 2>&1
  grep -q $'\r' tty.txt && grep -q "MB/s" tty.txt && grep -q "left" tty.txt && grep -q '\[#' tty.txt && pass ||
    fail "no progress bar on a terminal: $(head -c 300 tty.txt)"
fi
finish
