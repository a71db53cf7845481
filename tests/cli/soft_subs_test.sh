# norvix hardsub --soft-subs: subtitle languages of a DVD title kept as VobSub tracks beside the
# burnt one in a Matroska output, written as remux writes them; for a part of the title, shifted
# and cut with it. The title: two cells, AC-3, MPEG and LPCM audio, English with one forced unit
# of three and German with forced units only (scripts/make-disc-variants.sh, "tracks").
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
PY=/usr/bin/python3
src=$FIXTURES/variants/tracks
[ -f "$src/manifest.json" ] || { echo "FAIL: no tracks title in $src" >&2; exit 1; }
[ -n "$ORACLE" ] || { echo "FAIL: no dvdsub_oracle" >&2; exit 1; }
cp -r "$src" tracks
TITLE=tracks/VIDEO_TS
"$NORVIX" index "$TITLE" >/dev/null 2>&1 || fail "index"
for s in 0 1; do "$NORVIX" units --json --title 1 "$TITLE" --substream $s >units$s.json 2>/dev/null || fail "units $s"; done
"$ORACLE" "$TITLE/VTS_01_1.VOB" >vob.oracle 2>/dev/null

# The whole title, English burnt in and both languages kept (in the IFO's order, whatever the
# order asked); the audio asked for by language, each from the physical stream the title's
# chain names (both are stream 0 of their coding on this disc).
expect_status 0 "$NORVIX" hardsub "$TITLE" --title 1 --lang en --soft-subs de,en --audio en,de --codec ffv1 -q -o soft.mkv
"$ORACLE" --file soft.mkv >soft.oracle 2>/dev/null
$PY "$here/check_remux.py" soft.mkv --frames 125 --chapters 0,3000 --audio ac3,mp2 --audio-languages eng,ger \
  --vob-oracle vob.oracle --mkv-oracle soft.oracle --track eng:English:-:units0.json --track ger:Deutsch:f:units1.json &&
  pass || fail "soft.mkv against its source"

# A part: from 1 s for 3 s. A unit shown when the part starts goes at its start for what is left
# of it (its bytes unchanged), the others 1 s earlier; what lasts past the part is cut there.
expect_status 0 "$NORVIX" hardsub "$TITLE" --title 1 --lang en --soft-subs de,en --audio none --codec ffv1 -q \
  --start 00:01 --duration 00:03 -o part.mkv
"$ORACLE" --file part.mkv >part.oracle 2>/dev/null
ffprobe -v error -select_streams s -show_entries packet=stream_index,pts_time,duration_time -of csv=p=0 part.mkv >part.csv
$PY - part.csv units0.json units1.json <<'PY' && pass || fail "the part's soft subtitles: $(tr '\n' ' ' <part.csv)"
import json, sys
got = {}
for line in open(sys.argv[1]):
    stream, pts, duration = line.strip().split(",")
    got.setdefault(int(stream), []).append((round(float(pts) * 1000), round(float(duration) * 1000)))
# English (stream 1), then German (stream 2).
for stream, path in ((1, sys.argv[2]), (2, sys.argv[3])):
    want = []
    for u in json.load(open(path))["units"]:
        start, end = u["start_ms"], u["start_ms"] + u["duration_ms"]
        if end <= 1000 or start >= 4000:
            continue
        begin = max(start, 1000)
        want.append((begin - 1000, min(end, 4000) - begin))
    assert [p for p, _ in got.get(stream, [])] == [p for p, _ in want], (stream, got.get(stream), want)
    assert all(abs(a - b) <= 1 for (_, a), (_, b) in zip(got[stream], want)), (stream, got[stream], want)
PY

# Refusals: each names what is wrong and writes nothing.
expect_status 1 "$NORVIX" hardsub "$TITLE" --soft-subs de -o out.mp4
expect_contains err.txt "out.mp4: --soft-subs keeps subtitle tracks, which need a Matroska output (.mkv)"
expect_status 1 "$NORVIX" hardsub "$TITLE" --soft-subs de,es -o out.mkv
expect_contains err.txt "--soft-subs es: the title has no such subtitle language; it has 0 en English, 1 de Deutsch"
expect_status 1 "$NORVIX" hardsub soft.mkv --soft-subs de -o out.mkv
expect_contains err.txt "soft.mkv: --soft-subs takes the subtitle languages of a DVD title, not of a"
[ ! -e out.mkv ] && [ ! -e out.mp4 ] && pass || fail "a refused hardsub wrote a file"
finish
