# norvix export to SRT, WebVTT and ASS of pictures of known text (make-ocr-fixtures.sh: three
# languages in DVD styles, a unit without text, a second English stream of only that): the text as rendered from every source kind,
# italics, top placement, music notes, times as units --json gives them; the three formats read
# back by ffmpeg, mkvmerge and mpv; --json, the warnings, a missing language pack, staging and
# Ctrl-C, --progress json, the same text on one thread as on many.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
PY=/usr/bin/python3

# A build without the recogniser refuses text in one line: conventions_test checks it.
if ! "$NORVIX" export --help | grep -q 'OUT.srt'; then
  echo "skipped: this build has no text export"
  finish
  exit
fi
OCR=$FIXTURES/ocr
VOB=$OCR/VIDEO_TS/VTS_01_1.VOB
[ -f "$OCR/expected.json" ] || { echo "FAIL: no OCR fixtures in $OCR" >&2; exit 1; }

# The goals: at most 0.5 % of the characters of a language wrong, 5 % of an event's, and at least
# 95 % of the italic words in italics.
limits=(--max-language-cer 0.5 --max-event-cer 5 --min-italic-words 95)

# --- Every source kind, every language, as rendered: the title, its VobSub pair, its Matroska file.
for source in "$VOB" "$OCR/ocr.idx" "$OCR/ocr.mks"; do
  kind=${source##*.}
  units=()
  for s in 0 1 2; do
    "$NORVIX" units --json --stream $s "$source" >"units-$kind-$s.json" || fail "units --stream $s $source"
    units+=("units-$kind-$s.json")
  done
  expect_status 0 "$NORVIX" export -q --all -o "$kind.srt" "$source"
  expect_contains out.txt "$kind.en.srt, $kind.de.srt, $kind.fr.srt: 30 subtitle(s) in 3 stream(s)"
  # The units without text: one warning each naming it and its time, and the count; the second
  # English stream, named apart by its substream, has no text and no file.
  expect_contains err.txt "substream 0, unit 10 (at 12500 ms) no text recognised; left out"
  expect_contains err.txt "substream 3, unit 0 (at 500 ms) no text recognised; left out"
  expect_contains err.txt "$kind.en.3.srt: no text in substream 3 (en); not written"
  expect_contains err.txt "2 of 32 subtitle unit(s) yielded no text and were left out of $kind.en.srt, $kind.de.srt, $kind.fr.srt"
  expect_lines err.txt 4
  [ ! -e "$kind.en.3.srt" ] && pass || fail "$kind.en.3.srt was written"
  $PY "$here/check_ocr_text.py" "$OCR/expected.json" --languages en,de,fr --units "${units[@]}" \
    --srt "$kind.en.srt" "$kind.de.srt" "$kind.fr.srt" "${limits[@]}" --figures "figures-$kind.json" >"check-$kind.txt" 2>&1 &&
    pass || fail "the text read from $source: $(cat "check-$kind.txt")"
done
cat check-VOB.txt
# The VobSub pair and the Matroska file hold the title's units: the same text.
for lang in en de fr; do
  for kind in idx mks; do
    diff <(sed -n '/-->/!p' VOB.$lang.srt) <(sed -n '/-->/!p' $kind.$lang.srt) >/dev/null && pass ||
      fail "$kind.$lang.srt reads otherwise than the title's"
  done
done

# --- The three formats, read back by the tools users have, as the SRT reads: times, lines,
# italics and (SRT, ASS) placement; the English has every mark (top, italics, notes, quotes).
expect_status 0 "$NORVIX" export -q --lang en -o VOB.en.vtt "$VOB"
expect_status 0 "$NORVIX" export -q --lang en -o VOB.en.ass "$VOB"
grep -q '^00:00:02.900 --> 00:00:03.902 line:0$' VOB.en.vtt && pass || fail "the top cue of VOB.en.vtt: $(sed -n 8,12p VOB.en.vtt)"
grep -q '^Dialogue: 0,0:00:02.90,0:00:03.91,Default,,0,0,0,,{\\an8}' VOB.en.ass && pass ||
  fail "the top event of VOB.en.ass: $(grep -m3 Dialogue VOB.en.ass)"
grep -q '^PlayResX: 720$' VOB.en.ass && grep -q '^PlayResY: 576$' VOB.en.ass && pass || fail "VOB.en.ass is not sized to the video"
for pair in 0:en 1:de 2:fr; do
  formats=(VOB.${pair#*:}.srt)
  [ "${pair#*:}" = en ] && formats+=(VOB.en.vtt VOB.en.ass)
  lang=${pair#*:}
  $PY - VOB.$lang.srt "units-VOB-${pair%%:*}.json" >expected-$lang.json <<'PY' || fail "expected-$lang.json"
import json, re, sys
blocks = re.split(r"\n\n+", open(sys.argv[1], encoding="utf-8").read().strip("\n"))
units = json.load(open(sys.argv[2]))["units"]
starts = {-(-u["start_ticks"] // 90): u for u in units}
events = []
for block in blocks:
    lines = block.split("\n")
    h, m, s, f, h2, m2, s2, f2 = map(int, re.findall(r"\d+", lines[1]))
    start, end = ((h * 60 + m) * 60 + s) * 1000 + f, ((h2 * 60 + m2) * 60 + s2) * 1000 + f2
    text = "\n".join(lines[2:])
    top = text.startswith("{\\an8}")
    # The unit's own start to the tick: each format rounds it up to its unit.
    events.append({"start_ticks": starts[start]["start_ticks"], "end_ticks": end * 90,
                   "text": text[6:] if top else text, "top": top})
json.dump({"events": events}, sys.stdout, ensure_ascii=False)
PY
  $PY "$SOURCE_DIR/tests/text/check_text_files.py" expected-$lang.json "${formats[@]}" \
    >readback-$lang.txt 2>&1 && pass || fail "read back: $(cat readback-$lang.txt)"
done

# --- --json: each language with the events written of it, its file and recognition language;
# --progress json beside it: JSON lines up to every unit of the streams.
expect_status 0 "$NORVIX" export --json --progress json --all -o json.srt "$VOB"
grep -v '^norvix export:' err.txt >progress.txt
$PY - progress.txt <<'PY' && pass || fail "export --progress json to text: $(tail -2 progress.txt)"
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
assert {l["stage"] for l in lines} == {"Recognising text...", "Saved SRT"}, lines
dones = [l["done"] for l in lines]
assert dones == sorted(dones) and lines[-1]["done"] == lines[-1]["total"] == 32 and lines[-1]["fraction"] == 1, lines[-1]
PY
$PY - out.txt <<'PY' && pass || fail "export --json to text: $(head -c 600 out.txt)"
import json, sys
r = json.load(open(sys.argv[1]))
assert r["files"] == ["json.en.srt", "json.de.srt", "json.fr.srt"] and r["format"] == "SRT", r
assert r["units"] == 30 and r["streams"] == 3 and r["left_out"] == 2, r
assert [(l["stream"], l["code"], l["name"], l["substream"], l["units"], l["file"], l["ocr_lang"]) for l in r["languages"]] == [
    (0, "en", "English", 0, 10, "json.en.srt", "eng"), (1, "de", "Deutsch", 1, 10, "json.de.srt", "deu"),
    (2, "fr", "Francais", 2, 10, "json.fr.srt", "fra"), (3, "en", "English", 3, 0, None, "eng")], r["languages"]
PY
# One stream by --lang, by --format without an extension, and read with another language's data.
expect_status 0 "$NORVIX" export -q --lang fr --format srt -o french "$VOB"
cmp -s french VOB.fr.srt && pass || fail "export --lang fr --format srt -o french differs from the --all export's French"
expect_status 0 "$NORVIX" export -q --json --lang de --ocr-lang eng -o english-data.srt "$VOB"
$PY -c 'import json, sys; r = json.load(open(sys.argv[1])); assert [(l["code"], l["ocr_lang"]) for l in r["languages"]] == [("de", "eng")], r' out.txt &&
  pass || fail "--ocr-lang eng: $(head -c 400 out.txt)"

# --- Recognition on one thread gives what many threads give.
expect_status 0 "$NORVIX" export -q --lang en --jobs 1 -o one.srt "$VOB"
cmp -s one.srt VOB.en.srt && pass || fail "one thread reads otherwise than many"

# --- What stops the export before it reads a picture: a language without its data (one line
# naming the package), a words file that is not there. Nothing is written.
expect_status 1 "$NORVIX" export --lang de --ocr-lang deu+kor -o nodata.srt "$VOB"
expect_contains err.txt "tesseract-ocr-kor"
expect_lines err.txt 1
expect_status 1 "$NORVIX" export --lang de --ocr-words nowhere.txt -o nowords.srt "$VOB"
expect_contains err.txt "nowhere.txt"
expect_lines err.txt 1
[ ! -e nodata.srt ] && [ ! -e nowords.srt ] && pass || fail "a refused export wrote a file"
# No forced units in the title: nothing to write, and the old file stays.
echo old >forced.srt
expect_status 1 "$NORVIX" export -q --forced-only --lang en -o forced.srt "$VOB"
expect_contains err.txt "no forced subtitle unit yielded text; forced.srt was not written"
[ "$(cat forced.srt)" = old ] && pass || fail "forced.srt was replaced"

# --- Ctrl-C while recognising: nothing is written and the old files stay; a signal that ends
# the process leaves no staged file either.
folder=$PWD/stop
mkdir -p "$folder"
while IFS='|' read -r signal status; do
  for lang in en de fr; do echo old >"$folder/out.$lang.srt"; done
  result=$($PY "$here/signal_mid_run.py" "$signal" "$folder" "$NORVIX" export --all -o "$folder/out.srt" "$VOB" 2>sig.err </dev/null)
  case $? in
    2) echo "skipped: $signal: $(cat sig.err)"; continue ;;
    0) ;;
    *) fail "$signal: $(cat sig.err)"; continue ;;
  esac
  [ "$result" = "status=$status staged=0 staged_during=0" ] && pass || fail "$signal while recognising: $result"
  for lang in en de fr; do [ "$(cat "$folder/out.$lang.srt")" = old ] || fail "$signal replaced out.$lang.srt"; done
done <<EOF
SIGINT|130
SIGTERM|-15
EOF
ls | grep -q partial && fail "staged files were left: $(ls)" || pass
finish
