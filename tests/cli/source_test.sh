# SOURCE as a newcomer gives it: the VIDEO_TS folder, a language by code or name, VOB files
# whose IFO is missing or cut, and files that are no source at all.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/sample_title.sh"

# The VIDEO_TS folder (and the disc folder above it) is the title's first VOB with its sequence.
"$NORVIX" units --json --stream 2 "$VOB" >by_vob.json 2>/dev/null || fail "units of the VOB"
for given in "$TITLE" "$TITLE/" "$WORK/dvd"; do
  expect_status 0 "$NORVIX" units --json --stream 2 "$given"
  cmp -s out.txt by_vob.json && pass || fail "$given: other units than the VOB's"
done
# Either IFO file of the disc stands for the title as well.
for given in "$TITLE/VIDEO_TS.IFO" "$TITLE/VTS_01_0.IFO"; do
  expect_status 0 "$NORVIX" units --json --stream 2 "$given"
  cmp -s out.txt by_vob.json && pass || fail "$given: other units than the VOB's"
done
expect_status 0 "$NORVIX" info "$TITLE"
expect_contains out.txt "3 file(s)"
expect_contains out.txt "IFO:     $TITLE/VTS_01_0.IFO"
expect_contains out.txt "Index:   $TITLE/VTS_01_1.idx (loaded)"
expect_status 0 "$NORVIX" info --json "$TITLE"
/usr/bin/python3 -c 'import json,sys; i=json.load(open(sys.argv[1])); assert i["kind"] == "VIDEO_TS folder" and len(i["files"]) == 3, i' out.txt \
  && pass || fail "info --json of the folder"
mkdir -p nodisc
expect_status 1 "$NORVIX" info nodisc
expect_contains err.txt "nodisc: is a folder without a disc"
expect_lines err.txt 1

# --lang: the IFO's code or the language's name, in any case; the same units as --stream.
"$NORVIX" units --json --stream 1 "$VOB" >german.json 2>/dev/null
for lang in de DE Deutsch deutsch DEUTSCH; do
  expect_status 0 "$NORVIX" units --json --lang "$lang" "$TITLE"
  cmp -s out.txt german.json && pass || fail "--lang $lang is not language 1"
done
expect_status 0 "$NORVIX" units --lang Francais "$VOB"
expect_contains out.txt "stream 2 (fr, Francais)"
# A language the title lacks lists the ones it has.
expect_status 1 "$NORVIX" units --lang es "$VOB"
expect_contains err.txt "--lang es: the title has no such language; its languages: 0 en English, 1 de Deutsch, 2 fr Francais"
expect_lines err.txt 1
expect_status 1 "$NORVIX" burn --lang Espanol "$VOB" </dev/null
expect_contains err.txt "its languages: 0 en English, 1 de Deutsch, 2 fr Francais"
# --lang and --stream name the same thing: only one of them.
"$NORVIX" units --lang de --stream 1 "$VOB" >out.txt 2>err.txt && fail "--lang with --stream accepted" || pass
expect_contains err.txt "--lang excludes --stream"
# Out of range: the count of languages, not a substream.
expect_status 1 "$NORVIX" render --time 1000 --stream 3 -o x.png "$TITLE"
expect_contains err.txt "--stream 3: the title has 3 language(s) (0 to 2)"
[ ! -e x.png ] && pass || fail "render wrote a picture for a language the title lacks"
"$NORVIX" burn --help >help.txt
expect_contains help.txt "burn draws the title's first language"

# A title whose middle VOB file is missing: refused naming it, not read as one shorter title;
# the files listed with --no-sequence are the user's choice.
mkdir -p gap && cp "$TITLE/VTS_01_0.IFO" "$TITLE/VTS_01_1.VOB" "$TITLE/VTS_01_3.VOB" gap/
for command in "info" "units" "index"; do
  expect_status 1 "$NORVIX" $command gap/VTS_01_1.VOB
  expect_contains err.txt "gap/VTS_01_2.VOB: no such file, or it is empty, while VTS_01_3.VOB follows it"
  expect_lines err.txt 1
done
[ ! -e gap/VTS_01_1.idx ] && pass || fail "an index was written for a title with a gap"
expect_status 0 "$NORVIX" info --no-sequence gap/VTS_01_1.VOB gap/VTS_01_3.VOB
expect_contains out.txt "2 file(s)"

# VOB files without their IFO: one line naming the missing IFO; info prints what the VOBs say.
mkdir -p noifo && cp "$TITLE"/VTS_01_*.VOB "$TITLE/VTS_01_1.idx" noifo/
for command in "units" "render --time 1000 -o noifo.png" "export -o noifo.gif"; do
  expect_status 1 "$NORVIX" $command noifo/VTS_01_1.VOB
  expect_contains err.txt "noifo/VTS_01_1.VOB: no IFO file beside it (looked for VTS_01_1.ifo and VTS_01_0.ifo to VTS_01_9.ifo); give one with --ifo PATH"
  expect_lines err.txt 1
done
expect_status 1 "$NORVIX" burn noifo/VTS_01_1.VOB </dev/null
expect_contains err.txt "no IFO file beside it"
expect_status 1 "$NORVIX" info noifo/VTS_01_1.VOB
expect_contains out.txt "IFO:     none found"
expect_contains out.txt "Video:   720 x 576, 25.000 fps"
expect_contains out.txt "Palette: unknown without the IFO"
expect_contains err.txt "noifo/VTS_01_1.VOB: no IFO file beside it"
expect_lines err.txt 1
# --ifo names it, and the title is whole again.
expect_status 0 "$NORVIX" units --ifo "$TITLE/VTS_01_0.IFO" --stream 1 noifo/VTS_01_1.VOB
expect_contains out.txt "stream 1 (de, Deutsch): 5 unit(s)"

# A cut IFO: what is wrong with it, where; the video still comes from the VOB.
mkdir -p cut && cp "$TITLE"/VTS_01_*.VOB "$TITLE/VTS_01_1.idx" cut/
head -c 600 "$TITLE/VTS_01_0.IFO" >cut/VTS_01_0.IFO
expect_status 1 "$NORVIX" info cut/VTS_01_1.VOB
expect_contains out.txt "IFO:     cut/VTS_01_0.IFO (damaged: see below)"
expect_contains out.txt "Video:   720 x 576, 25.000 fps"
expect_contains err.txt "cut/VTS_01_0.IFO: at byte 598: the file ends before the subpicture stream attributes"
expect_lines err.txt 1
expect_status 1 "$NORVIX" info --json cut/VTS_01_1.VOB
/usr/bin/python3 -c '
import json, sys
i = json.load(open(sys.argv[1]))
assert i["ifo_problem"] == "cut/VTS_01_0.IFO: at byte 598: the file ends before the subpicture stream attributes", i["ifo_problem"]
assert i["video"]["width"] == 720 and i["video_probed"] is True, i
' <(json_shown out.txt) && pass || fail "info --json of a cut IFO"
expect_status 1 "$NORVIX" units cut/VTS_01_1.VOB
expect_contains err.txt "cut/VTS_01_0.IFO: at byte 598: the file ends before the subpicture stream attributes"

# What is no source: a title's own index, a text file.
expect_status 1 "$NORVIX" info "$TITLE/VTS_01_1.idx"
expect_contains err.txt "VTS_01_1.idx: not a VobSub index"
expect_contains err.txt "give the VOB files it belongs to"
expect_lines err.txt 1
finish
