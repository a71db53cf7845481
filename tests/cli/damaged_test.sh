# A container that loads only in part: every command says where it is damaged and what was
# lost, and goes on with what came before the damage; info also exits 1 and its JSON has a
# "damaged" entry. A whole container says nothing of the kind.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/sample_title.sh"
PY=/usr/bin/python3

expect_status 0 "$NORVIX" export -o whole.gif --all "$VOB"
expect_status 0 "$NORVIX" info whole.gif
[ -s err.txt ] && fail "a whole container is reported: $(cat err.txt)" || pass
expect_status 0 "$NORVIX" info --json whole.gif
$PY -c 'import json, sys; assert json.load(open(sys.argv[1]))["damaged"] is None' out.txt && pass || fail "whole: damaged not null"

# Cut at 60 %: inside the records of the third language.
size=$(wc -c <whole.gif)
head -c $((size * 6 / 10)) whole.gif >cut.gif
expect_status 1 "$NORVIX" info cut.gif
expect_contains out.txt "Damaged: cut.gif: at byte "
expect_contains err.txt "norvix info: cut.gif: at byte "
expect_contains err.txt "what follows is lost, 2 language(s) and "
expect_lines err.txt 1
expect_contains out.txt "Streams: 2"

expect_status 1 "$NORVIX" info --json cut.gif
$PY - out.txt "$size" <<'PY' && pass || fail "info --json: damaged entry"
import json, sys
info = json.load(open(sys.argv[1]))
damaged = info["damaged"]
assert damaged["file"] == "cut.gif", damaged
assert 0 < damaged["offset"] <= int(sys.argv[2]) * 6 // 10, damaged
assert damaged["what"] and damaged["message"].startswith("cut.gif: at byte %d: " % damaged["offset"]), damaged
assert len(info["streams"]) == 2, info["streams"]
PY

# Every other command reads what was kept, and says what was not.
for command in "units" "units --stream 1" "render --time 2000 -o cut.png" "export -o again.gif --all"; do
  # shellcheck disable=SC2086
  expect_status 0 "$NORVIX" $command cut.gif
  expect_contains err.txt "norvix ${command%% *}: cut.gif: at byte "
done
expect_status 0 "$NORVIX" info again.gif
expect_contains out.txt "Streams: 2"
frame=$((720 * 576 * 4))
head -c $((frame * 3)) /dev/zero | "$NORVIX" burn --size 720x576 --fps 25 cut.gif >/dev/null 2>err.txt && pass || fail "burn refused the cut container"
expect_contains err.txt "norvix burn: cut.gif: at byte "
finish
