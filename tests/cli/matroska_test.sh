# Matroska files as sources of every command: a title set and its MKV made by mkvmerge burn to
# the same frames, byte for byte, for every language, forced-only on and off; info lists the
# tracks; hostile files give one line naming the file and the byte.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/sample_title.sh"
MKV=$FIXTURES/mkv
IFO=$TITLE/VTS_01_0.IFO
for tool in mkvmerge mkvextract ffprobe; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 1; }
done

# make_mkv VOB_INPUT VOB OUT.mks [--ifo IFO]: the VOB title's subtitles as mkvmerge muxes a
# VobSub of them, one track per language in the title's language order, each with its
# language, the title's palette in CodecPrivate and zlib frames (mkvmerge's default). The units
# come from ffmpeg's -c copy of VOB_INPUT (plain frames, no CodecPrivate, tracks in the order
# the substreams first appear); their times are the VOB source's own, since ffmpeg keeps the
# raw clock (and clamps it after a reset) where the title's clock goes on. mkvmerge moves a
# unit that starts with a display delay by that delay: a second mux puts such units back.
make_mkv() {
  local input=$1 vob=$2 out=$3; shift 3
  local plain=$WORK/$(basename "$out" .mks)-plain.mks
  ffmpeg -nostdin -v error -y -copyts -i "$input" -map 0:s -c copy -f matroska "$plain" || return 1
  "$NORVIX" info --json "$@" "$vob" >info.json || return 1
  ffprobe -v error -show_entries stream=id -select_streams s -of csv=p=0 "$input" >order.txt || return 1
  local t=0 id
  while read -r id; do
    "$NORVIX" units --json --substream $((id - 0x20)) "$@" "$vob" >"vob-units-$t.json" || return 1
    mkvextract "$plain" tracks "$t:track-$t.idx" >/dev/null || return 1
    mv "track-$t.idx" "track-$t.orig.idx"
    t=$((t + 1))
  done <order.txt
  local pass
  for pass in 1 2; do
    /usr/bin/python3 - "$t" "$pass" <<'EOF' >tracks.txt || return 1
import json, sys
tracks, second = int(sys.argv[1]), sys.argv[2] == "2"
info = json.load(open("info.json"))
order = [int(line, 16) - 0x20 for line in open("order.txt")]
palette = ", ".join(c.lstrip("#") for c in info["palette"])
for t in range(tracks):
    want = [u["start_ms"] for u in json.load(open("vob-units-%d.json" % t))["units"]]
    starts = list(want)
    if second:
        got = [u["start_ms"] for u in json.load(open("mkv-units-%d.json" % t))["units"]]
        starts = [2 * w - g for w, g in zip(want, got)]
    lines, n = [], 0
    for line in open("track-%d.orig.idx" % t).read().splitlines():
        if line.startswith(("size:", "palette:")):
            continue
        if line.startswith("timestamp:"):
            ms = starts[n]
            n += 1
            line = "timestamp: %02d:%02d:%02d:%03d, filepos: %s" % (
                ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000, line.split("filepos:")[1].strip())
        lines.append(line)
    assert n == len(want), "track %d: %d units in the MKV, %d in the VOB" % (t, n, len(want))
    lines[1:1] = ["size: %dx%d" % (info["video"]["width"], info["video"]["height"]), "palette: " + palette]
    open("track-%d.idx" % t, "w").write("\n".join(lines) + "\n")
# The tracks in language order, each with its language.
for stream in info["streams"]:
    print(order.index(stream["substream"]), stream["code"] or "und")
EOF
    local args=() track code k=0
    while read -r track code; do args+=(--language "0:$code" "track-$track.idx"); done <tracks.txt
    mkvmerge -q -o "$out" "${args[@]}" >mkvmerge.log 2>&1
    [ $? -le 1 ] && [ -s "$out" ] || { cat mkvmerge.log >&2; return 1; }
    while read -r track code; do
      "$NORVIX" units --json --stream "$k" "$out" >"mkv-units-$track.json" 2>/dev/null || return 1
      k=$((k + 1))
    done <tracks.txt
  done
}

# burn_same VOB MKV FRAMES [options...]: both sources burn the same frames to the same bytes,
# and the subtitles changed some of them.
burn_same() {
  local vob=$1 mkv=$2 frames=$3; shift 3
  "$NORVIX" burn --size 360x288 --fps 25 "$@" "$vob" <"$frames" >vob.raw 2>vob.err || { fail "burn of $vob $*"; cat vob.err >&2; return; }
  "$NORVIX" burn --size 360x288 --fps 25 "$@" "$mkv" <"$frames" >mkv.raw 2>mkv.err || { fail "burn of $mkv $*"; cat mkv.err >&2; return; }
  cmp -s vob.raw mkv.raw && pass || fail "$mkv burns other frames than $vob: $*"
  [ ! -s mkv.err ] && pass || { fail "burn of $mkv printed"; cat mkv.err >&2; }
}

# 12 s of frames at 360 x 288 (the title's pictures scaled down), the same noise for every run.
head -c $((360 * 288 * 4 * 300)) /dev/urandom >frames.raw

make_mkv "concat:$TITLE/VTS_01_1.VOB|$TITLE/VTS_01_2.VOB|$TITLE/VTS_01_3.VOB" "$VOB" title.mks && pass || fail "making the title's MKV"
expect_status 0 "$NORVIX" info title.mks
expect_contains out.txt "track 1, language en"
expect_contains out.txt "Deutsch"
for k in 0 1 2; do
  burn_same "$VOB" title.mks frames.raw --stream "$k"
  cmp -s mkv.raw frames.raw && fail "language $k: nothing drawn" || pass
  burn_same "$VOB" title.mks frames.raw --stream "$k" --forced-only
done
cmp -s vob.raw frames.raw && pass || fail "forced-only drew something on a title without forced units"
burn_same "$VOB" title.mks frames.raw --stream 1 --blend --offset 10,-20 --delay 300
# Units patched to start forced, to lack their stop, to start late: forced-only keeps the forced.
mkdir -p patched && cp "$FIXTURES/units/patched.VOB" patched/
"$NORVIX" index --ifo "$IFO" patched/patched.VOB >/dev/null 2>&1 && pass || fail "norvix index patched.VOB"
make_mkv patched/patched.VOB patched/patched.VOB patched.mks --ifo "$IFO" && pass || fail "making the patched title's MKV"
# A last unit without a stop stays to the end: the title's (11 s) for the VOB, the file's
# Duration for the MKV (10.245 s, as mkvmerge reckons it). The first 10 s burn the same.
head -c $((360 * 288 * 4 * 250)) frames.raw >ten-seconds.raw
for k in 0 1 2; do
  burn_same patched/patched.VOB patched.mks ten-seconds.raw --stream "$k" --ifo "$IFO"
  burn_same patched/patched.VOB patched.mks ten-seconds.raw --stream "$k" --ifo "$IFO" --forced-only
done
cmp -s vob.raw ten-seconds.raw && pass || fail "forced-only drew something where the substream has no forced unit"
burn_same patched/patched.VOB patched.mks ten-seconds.raw --stream 1 --ifo "$IFO" --forced-only
cmp -s mkv.raw ten-seconds.raw && fail "forced-only drew nothing where a unit is forced" || pass
expect_status 0 "$NORVIX" units --stream 1 patched.mks
expect_contains out.txt "8720         1525"

# info: the tracks, their flags, the palette; JSON for scripts.
expect_status 0 "$NORVIX" info --json "$MKV/video.mkv"
/usr/bin/python3 - <<'EOF' && pass || fail "info --json of video.mkv"
import json
d = json.load(open("out.txt"))
assert d["kind"] == "Matroska file", d["kind"]
assert [s["track"]["number"] for s in d["streams"]] == [2, 3, 4], d["streams"]
assert d["streams"][0]["track"]["default"] is True and d["streams"][1]["track"]["forced"] is False
assert d["palette_known"] is False
assert d["video"]["fps"] == 25
assert [s["units"] for s in d["streams"]] == [5, 5, 5]
EOF
# Without a palette the file says so, and --ifo gives the disc's.
expect_status 0 "$NORVIX" units "$MKV/plain.mks"
expect_contains err.txt "no palette is known"
expect_lines err.txt 1
expect_status 0 "$NORVIX" render --time 1100 --ifo "$IFO" -o plain.png "$MKV/plain.mks"
[ ! -s err.txt ] && pass || fail "render with --ifo still printed: $(cat err.txt)"
expect_status 0 "$NORVIX" export -o plain.gif "$MKV/zlib.mks"

# Hostile files: one line naming the file and the byte, status 1.
printf '\x1a\x45\xdf\xa3\x84\x42\x82\x81\x78' >bad-doctype.mkv
head -c 200 "$MKV/zlib.mks" >cut.mks
printf 'RIFF\0\0\0\0WEBPVP8 ' >not-matroska.webm
for f in bad-doctype.mkv cut.mks; do
  expect_status 1 "$NORVIX" info "$f"
  expect_contains err.txt "$f: at byte"
  expect_lines err.txt 1
done
# Cut just before its first Cluster while the Segment counts more: damage, not an empty file.
first_cluster=$(/usr/bin/python3 -c 'import sys; print(open(sys.argv[1], "rb").read().index(bytes.fromhex("1f43b675")))' "$MKV/zlib.mks")
head -c "$first_cluster" "$MKV/zlib.mks" >no-clusters.mks
expect_status 1 "$NORVIX" info no-clusters.mks
expect_contains out.txt "Damaged: no-clusters.mks: at byte $first_cluster: the file ends before its Segment does"
expect_contains err.txt "no-clusters.mks: at byte $first_cluster"
# Times beyond the timeline are damage where they are read, so what is exported reads back
# whole: laces of DefaultDuration 2^64-1, a Cluster at 2^62-1 ms.
for f in laces_default_duration_2_64 cluster_time_2_62; do
  cp "$SOURCE_DIR/fuzz/corpus/matroska_source_fuzz/$f" "$f.mks"
  expect_status 1 "$NORVIX" info "$f.mks"
  expect_contains out.txt "lies beyond the timeline"
  for out in "$f-again.idx" "$f-again.mks"; do
    expect_status 0 "$NORVIX" export -o "$out" "$f.mks"
    expect_status 0 "$NORVIX" info "$out"
  done
done
expect_status 1 "$NORVIX" units not-matroska.webm
expect_contains err.txt "not-matroska.webm"
expect_lines err.txt 1

finish
