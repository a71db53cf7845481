# The command line's conventions: usage errors exit 2 with a "did you mean", --version and
# help, -q, and times as milliseconds or clock times.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/sample_title.sh"

# --- Usage errors: status 2 and one line that says what is wrong (and what was meant).
while IFS='|' read -r text args; do
  # shellcheck disable=SC2086
  expect_status 2 "$NORVIX" $args
  expect_contains err.txt "$text"
  expect_lines err.txt 1
  [ -s out.txt ] && fail "$args: printed on stdout" || pass
done <<CASES
norvix: unknown command exprot; did you mean export? (see norvix --help)|exprot -o x.gif $VOB
norvix: unknown command frobnicate (see norvix --help)|frobnicate
norvix: unknown option --verison; did you mean --version?|--verison
norvix export: unknown option --formt; did you mean --format? (see norvix export --help)|export --formt gif -o x.gif $VOB
norvix export: unknown option --formt; did you mean --format?|export --formt=gif -o x.gif $VOB
norvix export: unknown option -format; did you mean --format?|export -format gif -o x.gif $VOB
norvix render: unknown option --tmie; did you mean --time?|render --tmie 1000 -o x.png $VOB
norvix burn: unknown option --no-forced-onyl; did you mean --no-forced-only?|burn --no-forced-onyl $VOB
norvix units: unknown option -x (see norvix units --help)|units -x $VOB
norvix: unknown command exprt; did you mean export?|help exprt
A subcommand is required|
SOURCE is required|info
--output is required|export --all
--time: 00:60: not a time: give milliseconds (1500) or [HH:]MM:SS[.mmm]|render --time 00:60 -o x.png $VOB
--delay: 1:5: not a time|render --time 1000 --delay 1:5 -o x.png $VOB
--stream: 1 required INT:NONNEGATIVE missing|units --stream
CASES
# A value that starts with a dash and a digit is a value, not an unknown option.
expect_status 0 "$NORVIX" render --time 7500 --delay -1500 -o minus.png "$VOB"
# A language of the title mistyped: the nearest is suggested beside the list.
expect_status 1 "$NORVIX" units --lang Deutsh "$VOB"
expect_contains err.txt "--lang Deutsh: the title has no such language (did you mean Deutsch?); its languages: 0 en English, 1 de Deutsch, 2 fr Francais"

# --- --version: the project's version, as the DLL's version resource states it.
version=$(sed -n 's/^project(norvix VERSION \([0-9.]*\) .*/\1/p' "$SOURCE_DIR/CMakeLists.txt")
expect_status 0 "$NORVIX" --version
[ -n "$version" ] && [ "$(cat out.txt)" = "norvix $version" ] && pass ||
  fail "--version printed '$(cat out.txt)', not 'norvix $version'"

# --- help [COMMAND]: the very text of COMMAND --help.
# The Windows build has no hardsub (no libav*): absent from the help, a call answers in one line
# naming what does the same job, whatever its arguments.
commands="info index units render burn export"
under_wine || commands="$commands hardsub"
for command in "" $commands; do
  # shellcheck disable=SC2086
  expect_status 0 "$NORVIX" help $command
  mv out.txt help.txt
  # shellcheck disable=SC2086
  expect_status 0 "$NORVIX" $command --help
  [ -s help.txt ] && cmp -s help.txt out.txt && pass || fail "help $command differs from $command --help"
done
"$NORVIX" --help >top-help.txt
grep -q "^  help " top-help.txt && pass || fail "--help does not list help"
if under_wine; then
  while IFS='|' read -r command instead; do
    grep -q "$command" top-help.txt && fail "--help lists $command, which this build lacks" || pass
    for args in "$command --lang fr $TITLE -o film.mkv" "$command --help" "help $command" "$command"; do
      # shellcheck disable=SC2086
      expect_status 1 "$NORVIX" $args
      expect_contains err.txt "norvix $command: not in this build of norvix, which has no libav*"
      expect_contains err.txt "use the Linux build, or"
      expect_contains err.txt "$instead"
      expect_lines err.txt 1
    done
    [ ! -e film.mkv ] && pass || fail "$command of a build without it wrote a file"
  done <<'CASES'
hardsub|| norvix burn --size WxH --fps F VIDEO_TS | ffmpeg
remux|norvix export --all -o subs.mks VIDEO_TS and ffmpeg.exe
CASES
  # The text export needs libtesseract: not in the help, the same one line, and nothing written.
  "$NORVIX" export --help >export-help.txt
  grep -q -e "--ocr-" -e "srt" export-help.txt && fail "export --help offers the text export" || pass
  for name in subs.srt subs.vtt subs.ass; do
    expect_status 1 "$NORVIX" export -o "$name" "$VOB"
    expect_contains err.txt "norvix export: $name: text export is not in this build of norvix, which has no libtesseract"
    expect_contains err.txt "use the Linux build"
    expect_lines err.txt 1
    [ ! -e "$name" ] && pass || fail "export to $name of a build without text export wrote it"
  done
else
  expect_contains help.txt "Usage: norvix hardsub"
fi

# --- -q: no progress, only errors; without it the same run shows progress.
for args in "index" "export --all -o quiet.idx"; do
  # shellcheck disable=SC2086
  expect_status 0 "$NORVIX" $args "$VOB"
  [ -s err.txt ] && pass || fail "$args showed no progress"
  # shellcheck disable=SC2086
  expect_status 0 "$NORVIX" $args -q "$VOB"
  [ -s err.txt ] && fail "$args -q wrote on stderr: $(head -1 err.txt)" || pass
done
expect_status 1 "$NORVIX" index --quiet nowhere.VOB
expect_contains err.txt "nowhere.VOB"
for command in burn $(under_wine || echo hardsub); do
  "$NORVIX" $command --help >command-help.txt
  grep -q -- "-q,--quiet" command-help.txt && pass || fail "$command has no -q"
done

# --- --progress json: one object a line, the work growing to its end, for a wrapping program.
check_json_lines() {  # FILE TOTAL (or "null" for a count)
  /usr/bin/python3 - "$1" "$2" <<'PY'
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
assert lines, "no lines"
keys = {"stage", "done", "total", "fraction", "rate", "rate_unit", "left_s"}
for line in lines:
    assert set(line) == keys, line
dones = [line["done"] for line in lines]
assert dones == sorted(dones), dones
last = lines[-1]
if sys.argv[2] == "null":
    assert last["total"] is None and last["fraction"] is None, last
else:
    total = int(sys.argv[2])
    assert last["total"] == total and last["done"] == total and last["fraction"] == 1 and last["left_s"] == 0, last
PY
}
expect_status 0 "$NORVIX" index --progress json "$VOB"
vob_bytes=0
for vob in "$TITLE"/VTS_01_?.VOB; do vob_bytes=$((vob_bytes + $(stat -c %s "$vob"))); done
check_json_lines err.txt "$vob_bytes" && pass || fail "index --progress json"
expect_status 0 "$NORVIX" export --all --progress json -o progress.mks "$VOB"
check_json_lines err.txt 15 && pass || fail "export --progress json"
frame_bytes=$((720 * 576 * 4))
head -c $((frame_bytes * 250)) /dev/zero | "$NORVIX" burn --progress json "$VOB" 2>err.txt >/dev/null || fail "burn --progress json"
check_json_lines err.txt null && pass || fail "burn --progress json"
[ "$(tail -1 err.txt | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["done"])')" = 250 ] && pass ||
  fail "burn --progress json does not end at frame 250: $(tail -1 err.txt)"
expect_status 2 "$NORVIX" index -q --progress json "$VOB"
expect_status 2 "$NORVIX" index --progress xml "$VOB"

# --- --json results: what index and export wrote, for a script.
expect_status 0 "$NORVIX" index -q --json "$VOB"
/usr/bin/python3 - <(json_shown out.txt) "$TITLE/VTS_01_1.idx" <<'PY' && pass || fail "index --json: $(head -c 300 out.txt)"
import json, sys
result = json.load(open(sys.argv[1]))
assert result["index"] == sys.argv[2], result
assert [(s["stream"], s["code"], s["name"], s["substream"], s["units"]) for s in result["streams"]] == [
    (0, "en", "English", 0, 5), (1, "de", "Deutsch", 1, 5), (2, "fr", "Francais", 2, 5)], result
assert result["units"] == 15 and result["seconds"] >= 0, result
PY
# Each language with the units written of it, for every format; --forced-only counts what it kept.
while IFS='|' read -r args files format units languages; do
  # shellcheck disable=SC2086
  expect_status 0 "$NORVIX" export -q --json $args "$VOB"
  /usr/bin/python3 - out.txt "$files" "$format" "$units" "$languages" <<'PY' && pass || fail "export --json $args: $(head -c 400 out.txt)"
import json, sys
result = json.load(open(sys.argv[1]))
names = {"en": "English", "de": "Deutsch", "fr": "Francais"}
languages = [entry.split(":") for entry in sys.argv[5].split()]
want = [{"stream": int(k), "code": code, "name": names[code], "substream": int(k), "units": int(n)}
        for k, code, n in languages]
assert result == {"files": sys.argv[2].split(), "format": sys.argv[3], "units": int(sys.argv[4]),
                  "streams": len(want), "languages": want, "left_out": 0}, result
PY
done <<CASES
--all -o json.idx|json.idx json.sub|VobSub|15|0:en:5 1:de:5 2:fr:5
--lang de -o json.mks|json.mks|Matroska|5|1:de:5
--all -o json.mks|json.mks|Matroska|15|0:en:5 1:de:5 2:fr:5
--all -o json.gif|json.gif|GIF container|15|0:en:5 1:de:5 2:fr:5
--stream 2 -o json.gif|json.gif|GIF container|5|2:fr:5
CASES

# hardsub --json: the same facts as its line of text, and the time the frames fill (275 at 25 fps).
if ! under_wine; then
expect_status 0 "$NORVIX" hardsub -q "$TITLE" --codec ffv1 --size 96x72 -o text.mkv
expect_contains out.txt "text.mkv: 275 frames, 96x72 at 4:3, audio ac3, 2 chapters"
expect_status 0 "$NORVIX" hardsub -q --json "$TITLE" --codec ffv1 --size 96x72 -o json.mkv
/usr/bin/python3 - out.txt <<'PY' && pass || fail "hardsub --json: $(head -c 300 out.txt)"
import json, sys
result = json.load(open(sys.argv[1]))
assert result == {"file": "json.mkv", "frames": 275, "duration": 11.0, "width": 96, "height": 72, "aspect": "4:3",
                  "audio": "ac3", "audio_encoded": False,
                  "audio_tracks": [{"codec": "ac3", "language": None, "encoded": False}], "chapters": 2}, result
PY
fi

# --- Times: a clock time is the same frame time as its milliseconds, a minus delays earlier.
# Units are shown at 2200-3599, 6600-8204 and 8600-10397 ms: a misread time draws another one
# or none.
render_pair() {  # NAME "ARGS IN MS" "ARGS AS CLOCK TIMES"
  # shellcheck disable=SC2086
  "$NORVIX" render $2 -o "$1-ms.png" "$VOB" 2>/dev/null || fail "render $2"
  # shellcheck disable=SC2086
  "$NORVIX" render $3 -o "$1-clock.png" "$VOB" 2>/dev/null || fail "render $3"
  cmp -s "$1-ms.png" "$1-clock.png" && pass || fail "render $3 is not render $2"
}
render_pair mmss "--time 7500" "--time 00:07.5"
render_pair hhmmss "--time 7500" "--time 0:00:07.500"
render_pair tenths "--time 2500" "--time 0:02.5"
render_pair earlier "--time 7500 --delay -1500" "--time 7500 --delay -00:01.5"
render_pair later "--time 9000 --delay 1500" "--time 9000 --delay 00:01.50"
cmp -s mmss-ms.png tenths-ms.png && fail "the fixture draws the same at 7500 and 2500 ms" || pass
cmp -s earlier-ms.png later-ms.png && fail "the fixture draws the same for a delay of -1500 and 1500 ms" || pass

finish
