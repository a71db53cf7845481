# A unit that cannot be decoded is not drawn, and the commands that draw say which and why,
# once per unit, as units and export do: render does not claim that nothing is shown, burn
# names it once however many frames it is due on. The filter itself logs nothing; the
# command-line host learns it from the source.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/sample_title.sh"

# A pair from the whole title, then the title's unit 0 (at 500 ms) damaged: two bytes of the
# pack start code of its first pack; and the pair's unit 1 (at 2200 ms) the same way.
expect_status 0 "$NORVIX" export -o pair.idx "$VOB"
first_block=$(/usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["units"]["0x20"][0]["first_block"])' "$MANIFEST")
printf '\0\0' | dd of="$VOB" bs=1 seek=$((first_block * 2048 + 2)) conv=notrunc status=none
second=$(sed -n 's/^timestamp: 00:00:02:200, filepos: \([0-9a-f]*\)$/\1/p' pair.idx)
[ -n "$second" ] && pass || fail "pair.idx has no unit at 2200 ms: $(cat pair.idx)"
printf '\0\0' | dd of=pair.sub bs=1 seek=$((0x$second + 2)) conv=notrunc status=none
unit0="$VOB: substream 0, unit 0 (at 500 ms) cannot be decoded (at byte $((first_block * 2048))"
unit1="pair.idx: substream 0, unit 1 (at 2200 ms) cannot be decoded (pair.sub: at byte $((0x$second))"

# time | source | the line on stderr (empty: none)
while IFS='|' read -r time source text; do
  expect_status 0 "$NORVIX" render --time "$time" -o out.png "$source"
  if [ -z "$text" ]; then
    expect_lines err.txt 0
  else
    expect_lines err.txt 1
    expect_contains err.txt "norvix render: $text"
    expect_contains err.txt "no pack header where the unit starts); not drawn"
  fi
done <<EOF
700|$VOB|$unit0
2300|$VOB|
700|pair.idx|
2300|pair.idx|$unit1
EOF

# 100 frames at 25 fps: unit 0 is due on 35 of them, and is named once.
frame=$((180 * 144 * 4))
head -c $((frame * 100)) /dev/zero >frames.raw
for source in "$VOB" pair.idx; do
  "$NORVIX" burn --size 180x144 --fps 25 "$source" <frames.raw >burnt.raw 2>err.txt && pass || fail "burn $source"
  expect_lines err.txt 1
  [ "$source" = "$VOB" ] && expect_contains err.txt "norvix burn: $unit0" || expect_contains err.txt "norvix burn: $unit1"
  [ "$(wc -c <burnt.raw)" -eq $((frame * 100)) ] && pass || fail "burn $source wrote $(wc -c <burnt.raw) bytes"
done
rm -f frames.raw burnt.raw
# hardsub asks where each frame is drawn before it draws: the unit that never is, is named too.
expect_status 0 "$NORVIX" hardsub "$VOB" --codec ffv1 --audio none -o damaged.mkv
expect_contains err.txt "norvix hardsub: $unit0"
[ "$(grep -c "cannot be decoded" err.txt)" -eq 1 ] && pass || fail "hardsub named the unit $(grep -c "cannot be decoded" err.txt) times"
finish
