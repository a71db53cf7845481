# The disc's titles as a player's title menu lists them, and --main-feature, on a disc of four
# titles over two title sets made by dvdauthor (scripts/make-disc-variants.sh, "disc"): set 1
# PAL with a title of three cells each starting its clock again and four chapters; set 2 NTSC
# whose longest title (3, not 1) has playback times with BCD seconds and frames of 10 and
# above. Durations are judged by the frames encoded (the manifest), by the IFO's cell times
# read here on their own, by ffprobe's count of the VOBs' pictures and, where mpv plays DVDs,
# by what mpv lists; then a tie, and title tables that lie.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
PY=/usr/bin/python3
src=$FIXTURES/variants/disc
[ -f "$src/manifest.json" ] || { echo "FAIL: no disc in $src" >&2; exit 1; }
cp -r "$src" disc
MANIFEST=disc/manifest.json
DISC=disc/VIDEO_TS

# The listing: each title's set, chapters, languages and duration as authored, and its
# duration as the sum of its chain's cells (BCD, at the rate each cell's frame byte flags),
# not the chain's own playback time (dvdauthor writes 7 s and one frame for title 2's 7 s).
expect_status 0 "$NORVIX" info --json "$DISC"
cp out.txt info.json
$PY - info.json "$MANIFEST" "$DISC" <<'PY' && pass || fail "info --json: the disc's titles"
import json, os, sys
info, manifest = (json.load(open(p)) for p in sys.argv[1:3])
disc = sys.argv[3]
def be(b, at, n): return int.from_bytes(b[at:at + n], "big")
def bcd(v): return (v >> 4) * 10 + (v & 15)
def ticks(t):
    s = (bcd(t[0]) * 60 + bcd(t[1])) * 60 + bcd(t[2])
    rate, frames = t[3] >> 6, bcd(t[3] & 0x3F)
    return (s * 30 + frames) * 3003 if rate == 3 else (s * 25 + frames) * 3600
# The IFO's cells read on their own: title -> chain -> cells from its program's entry cell.
vmg = open(os.path.join(disc, "VIDEO_TS.IFO"), "rb").read()
table = be(vmg, 0xC4, 4) * 2048
ifo_ticks, chain_ticks = [], []
for t in range(be(vmg, table, 2)):
    entry = table + 8 + 12 * t
    vts = open(os.path.join(disc, "VTS_%02d_0.IFO" % vmg[entry + 6]), "rb").read()
    ptt = be(vts, 0xC8, 4) * 2048
    parts = ptt + be(vts, ptt + 8 + 4 * (vmg[entry + 7] - 1), 4)
    chain_no, program = be(vts, parts, 2), be(vts, parts + 2, 2)
    pgcs = be(vts, 0xCC, 4) * 2048
    chain = pgcs + be(vts, pgcs + 8 * chain_no + 4, 4)
    playback = chain + be(vts, chain + 0xE8, 2)
    first = vts[chain + be(vts, chain + 0xE6, 2) + program - 1] - 1
    ifo_ticks.append(sum(ticks(vts[playback + 24 * c + 4:playback + 24 * c + 8]) for c in range(first, vts[chain + 3])))
    chain_ticks.append(ticks(vts[chain + 4:chain + 8]))
titles = info["titles"]
assert len(titles) == len(manifest["titles"]) == 4, titles
for got, want, from_ifo in zip(titles, manifest["titles"], ifo_ticks):
    assert got["problem"] is None, got
    for key in ("title", "title_set", "set_title", "chapters", "audio", "subtitles"):
        assert got[key] == want[key], (key, got, want)
    assert got["duration_ticks"] == want["duration_ticks"] == from_ifo, (got, want, from_ifo)
    assert got["duration_ms"] == want["duration_ticks"] // 90, got
assert chain_ticks[1] != ifo_ticks[1], "the fixture no longer tells the chain's time from its cells'"
# Title 3: 342 + 315 NTSC frames, cells of 11 s 12 f and 10 s 15 f, the chain 21 s 27 f.
assert titles[2]["duration_ticks"] == 657 * 3003 and titles[2]["cells"] == 2, titles[2]
assert titles[1]["cells"] == 4 and titles[1]["chapters"] == 4, titles[1]
assert info["main_feature"] == manifest["main_feature"] == 3 and info["titles_problem"] is None, info
PY
# ffprobe's pictures of each title set's VOB: the durations of its titles add up to them.
for set in 1 2; do
  frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 \
    "$DISC/VTS_0${set}_1.VOB" | tr -dc 0-9)
  $PY - info.json "$set" "$frames" <<'PY' && pass || fail "title set $set: the titles' durations are not ffprobe's pictures"
import json, sys
titles, s, frames = json.load(open(sys.argv[1]))["titles"], int(sys.argv[2]), int(sys.argv[3])
frame = 3600 if s == 1 else 3003
assert sum(t["duration_ticks"] for t in titles if t["title_set"] == s) == frames * frame, (titles, frames)
PY
done
expect_status 0 "$NORVIX" info "$DISC"
expect_contains out.txt "Titles:  4 (main feature: title 3)"
expect_contains out.txt "   1* 0:00:02.000    1 chapter(s)  title set 1  audio en  subtitles en, de"
expect_contains out.txt "   2  0:00:07.000    4 chapter(s)  title set 1  audio en  subtitles en, de"
expect_contains out.txt "   3  0:00:21.921    2 chapter(s)  title set 2  audio fr  subtitles fr"
expect_contains out.txt "   4  0:00:04.004    1 chapter(s)  title set 2  audio fr  subtitles fr"
# VOB files beside VIDEO_TS.IFO list the same titles.
expect_status 0 "$NORVIX" info --json "$DISC/VTS_02_1.VOB"
$PY -c 'import json,sys; a, b = (json.load(open(p))["titles"] for p in sys.argv[1:]); assert a == b, (a, b)' out.txt info.json &&
  pass || fail "VOB files beside VIDEO_TS.IFO: another listing"

# What a player lists: mpv through libdvdnav, in whole seconds, and the title it starts with.
if mpv --no-config --list-protocols 2>/dev/null | grep '^ *dvd://' >/dev/null; then
  timeout 60 mpv --no-config -v --dvd-device="$WORK/disc" dvd:// --frames=0 --ao=null --vo=null >mpv.txt 2>&1
  $PY - info.json mpv.txt <<'PY' && pass || fail "mpv lists other durations or starts another title"
import json, re, sys
titles = json.load(open(sys.argv[1]))["titles"]
text = open(sys.argv[2], errors="replace").read()
listed = [(int(n), int(h) * 3600 + int(m) * 60 + int(s))
          for n, h, m, s in re.findall(r"title:\s+(\d+) duration: (\d+):(\d+):(\d+)", text)]
assert listed == [(t["title"] - 1, t["duration_ms"] // 1000) for t in titles], listed
assert re.search(r"Selecting title 2\.", text), "mpv did not start title 3"
PY
else
  echo "mpv cannot play DVDs here: the player comparison is skipped"
fi

# --main-feature is title 3 for every command: its title set indexed, its units on its own
# timeline, its picture drawn, its subtitles exported.
expect_status 0 "$NORVIX" index --main-feature "$DISC"
expect_contains out.txt "VTS_02_1.idx"
expect_status 0 "$NORVIX" units --json --title 3 "$DISC"
cp out.txt title3.json
expect_status 0 "$NORVIX" units --json --main-feature "$DISC"
$PY - out.txt title3.json "$MANIFEST" <<'PY' && pass || fail "units --main-feature is not title 3"
import json, sys
got, want = (json.load(open(p))["units"] for p in sys.argv[1:3])
authored = json.load(open(sys.argv[3]))["titles"][2]["units"]
assert got == want and len(got) == len(authored) == 2, (got, want)
for u, a in zip(got, authored):
    assert abs(u["start_ticks"] / 90 - a["start_ms"]) < 40, (u, a)  # the second after 11 s 12 f of the first cell
PY
expect_status 0 "$NORVIX" info --json --main-feature "$DISC"
$PY -c 'import json,sys; d = json.load(open(sys.argv[1])); assert d["ifo"].endswith("VTS_02_0.IFO"), d["ifo"]' out.txt &&
  pass || fail "info --main-feature: not title 3's title set"
mid=$($PY -c 'import json,sys; u = json.load(open(sys.argv[1]))["units"][1]; print(u["start_ms"] + u["duration_ms"] // 2)' title3.json)
expect_status 0 "$NORVIX" render --main-feature --time "$mid" -o feature.png "$DISC"
expect_status 0 "$NORVIX" render --title 3 --time "$mid" -o title3.png "$DISC"
cmp -s feature.png title3.png && pass || fail "render --main-feature draws another picture than --title 3"
expect_status 0 "$NORVIX" export --main-feature -o feature.idx "$DISC"
expect_contains out.txt "2 subtitle(s)"
# Every command that takes --title refuses both at once as a usage error.
# (command and the options it needs besides the source)
commands="info|index|units|render --time 0 -o x.png|burn|export -o x.idx|hardsub -o x.mkv"
"$NORVIX" remux --help >/dev/null 2>&1 && commands="$commands|remux -o x.mkv"
while read -r -d '|' cmd; do
  # shellcheck disable=SC2086 # the command and its options are words
  expect_status 2 "$NORVIX" $cmd --main-feature --title 1 "$DISC"
  expect_contains err.txt "--title excludes --main-feature"
done <<<"$commands|"
# A source that is no disc has no main feature.
"$NORVIX" export --title 3 -o plain.idx "$DISC" >/dev/null 2>&1
expect_status 1 "$NORVIX" units --main-feature plain.idx
expect_contains err.txt "the main feature is a title of a disc"

# Title tables that lie, each in a copy of the disc: what info lists, which title
# --main-feature picks, and the error where none can be.
patch_disc() {  # NAME PYTHON: a copy of the disc named NAME, its IFOs patched by PYTHON
  rm -rf "$1" && cp -r disc "$1"
  (cd "$1/VIDEO_TS" && $PY -c "
def be(b, at, n): return int.from_bytes(b[at:at + n], 'big')
def put(b, at, n, v): b[at:at + n] = v.to_bytes(n, 'big')
def load(name): return bytearray(open(name, 'rb').read())
def save(name, b): open(name, 'wb').write(bytes(b))
vmg = load('VIDEO_TS.IFO'); table = be(vmg, 0xC4, 4) * 2048
def record(t): return table + 8 + 12 * (t - 1)
$2
")
}
# A fifth title the same as title 3: of equal durations the lowest-numbered is the main feature.
patch_disc tie "put(vmg, table, 2, 5); vmg[record(5):record(5) + 12] = vmg[record(3):record(3) + 12]; save('VIDEO_TS.IFO', vmg)"
expect_status 0 "$NORVIX" info --json tie/VIDEO_TS
$PY -c 'import json,sys; d = json.load(open(sys.argv[1])); t = d["titles"]; assert len(t) == 5 and t[4]["duration_ticks"] == t[2]["duration_ticks"] and d["main_feature"] == 3, d["main_feature"]' out.txt &&
  pass || fail "a tie: not the lowest-numbered title"
# A title's languages are those its chain makes available: title 2's chain without English
# subtitles and without audio; title 1, of the same title set, keeps them.
patch_disc streams "v = load('VTS_01_0.IFO'); pgcs = be(v, 0xCC, 4) * 2048; chain = pgcs + be(v, pgcs + 8 * 2 + 4, 4)
v[chain + 0x1C] &= 0x7F; v[chain + 0x0C] &= 0x7F; save('VTS_01_0.IFO', v)"
expect_status 0 "$NORVIX" info streams/VIDEO_TS
expect_contains out.txt "   1* 0:00:02.000    1 chapter(s)  title set 1  audio en  subtitles en, de"
expect_contains out.txt "   2  0:00:07.000    4 chapter(s)  title set 1  audio none  subtitles de"
# A title that starts at the second program of another title's chain plays from that program's
# entry cell to the chain's end: title 4 made to start at chapter 2 of title 3's chain is its
# second cell, 10 s 15 f of NTSC timecode.
patch_disc midchain "v = load('VTS_02_0.IFO'); ptt = be(v, 0xC8, 4) * 2048; parts = ptt + be(v, ptt + 12, 4)
put(v, parts, 2, 1); put(v, parts + 2, 2, 2); save('VTS_02_0.IFO', v)"
expect_status 0 "$NORVIX" info midchain/VIDEO_TS
expect_contains out.txt "   4  0:00:10.510    1 chapter(s)  title set 2"
# NAME | PATCH | what info says of the titles | the main feature ('-': none, exit 1, the error)
while IFS='|' read -r name patch says feature; do
  patch_disc "$name" "$patch"
  expect_status 0 "$NORVIX" info "$name/VIDEO_TS"
  expect_contains out.txt "$says"
  expect_status 0 "$NORVIX" info --json "$name/VIDEO_TS"
  $PY - out.txt "$feature" <<'PY' && pass || fail "$name: --json says another main feature, or a title without its problem"
import json, sys
d = json.load(open(sys.argv[1]))
assert d["main_feature"] == int(sys.argv[2]), d["main_feature"]
assert any(t["problem"] for t in d["titles"]) and all(t["duration_ticks"] == 0 for t in d["titles"] if t["problem"]), d
PY
  expect_status 0 "$NORVIX" info --json --main-feature "$name/VIDEO_TS"
done <<'CASES'
noset|vmg[record(3) + 6] = 3; save('VIDEO_TS.IFO', vmg)|   3  cannot be played: noset/VIDEO_TS/VTS_03_0.IFO: no such file: title set 3 is missing|2
badset|vmg[record(3) + 6] = 0; save('VIDEO_TS.IFO', vmg)|   3  cannot be played: it names title set 0, which no disc has (1 to 99)|2
nosettitle|vmg[record(3) + 7] = 7; save('VIDEO_TS.IFO', vmg)|   3  cannot be played: title set 2 has no title 7 (it has 2)|2
nochain|v = load('VTS_02_0.IFO'); ptt = be(v, 0xC8, 4) * 2048; put(v, ptt + be(v, ptt + 8, 4), 2, 9); save('VTS_02_0.IFO', v)|   3  cannot be played: VTS_02_0.IFO: at byte|2
cutset|save('VTS_02_0.IFO', load('VTS_02_0.IFO')[:0x300])|   4  cannot be played: VTS_02_0.IFO: at byte 204: the program chain table at sector 2 lies outside the file|2
CASES
# The title set 2 of "nochain": only its first title starts in no chain; title 4 still plays.
expect_status 0 "$NORVIX" info nochain/VIDEO_TS
expect_contains out.txt "title 1 of the title set starts in no program chain"
expect_contains out.txt "   4  0:00:04.004    1 chapter(s)  title set 2"
# No title can be played: --main-feature refuses, info still lists every title.
patch_disc none "[vmg.__setitem__(record(t) + 6, 5) for t in range(1, 5)]; save('VIDEO_TS.IFO', vmg)"
expect_status 0 "$NORVIX" info none/VIDEO_TS/VTS_01_1.VOB
expect_contains out.txt "   4  cannot be played: none/VIDEO_TS/VTS_05_0.IFO: no such file: title set 5 is missing"
expect_status 1 "$NORVIX" units --main-feature none/VIDEO_TS
expect_contains err.txt "no title of the disc can be played (norvix info lists what is wrong)"
# A title table whose count the file cannot hold, and a VIDEO_TS.IFO cut inside it: refused
# before anything is allocated from the count; info shows the title set and exits 1.
while IFS='|' read -r name patch message; do
  patch_disc "$name" "$patch"
  expect_status 1 "$NORVIX" info "$name/VIDEO_TS"
  expect_contains out.txt "Titles:  unknown ($name/VIDEO_TS/VIDEO_TS.IFO: $message)"
  expect_contains out.txt "Streams: 2"
  expect_status 1 "$NORVIX" units --main-feature "$name/VIDEO_TS"
  expect_contains err.txt "$message"
  expect_status 1 "$NORVIX" info --json "$name/VIDEO_TS"
  $PY -c 'import json,sys; d = json.load(open(sys.argv[1])); assert d["titles"] == [] and sys.argv[2] in d["titles_problem"], d' out.txt "$message" &&
    pass || fail "$name: --json"
done <<'CASES'
count|put(vmg, table, 2, 0xFFFF); save('VIDEO_TS.IFO', vmg)|at byte 2048: title count 65535 does not fit the file
cut|save('VIDEO_TS.IFO', vmg[:table + 8 + 12 * 2 + 5])|at byte 2048: title count 4 does not fit the file
far|put(vmg, 0xC4, 4, 0xFFFFFFFF); save('VIDEO_TS.IFO', vmg)|at byte 196: the title table at 0x7FFFFFFF800 lies outside the file
CASES
finish
