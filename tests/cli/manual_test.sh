# The manual page and the bash completion say what the program does: every command and every
# option of norvix --help-all is in the page under its command, and the completion offers each
# command's options, no more and no fewer.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
MANUAL=$SOURCE_DIR/docs/norvix.1
COMPLETION=$SOURCE_DIR/docs/norvix.bash

expect_status 0 "$NORVIX" --help-all
mv out.txt help-all.txt
# The commands and each one's option names, from the listing: "COMMAND NAME NAME...".
/usr/bin/python3 - help-all.txt >listing.txt <<'PY' || fail "the --help-all listing cannot be read"
import re, sys
lines = open(sys.argv[1]).read().split("\n")
command = None
options = {}
for line in lines[lines.index("Subcommands:") + 1:]:
    if line and not line.startswith(" "):
        command = line
        options[command] = []
    elif command and re.match(r"^    -", line):
        for name in line.split()[0].split(","):
            options[command].append(re.sub(r"\{.*\}$", "", name))
for command, names in options.items():
    print(" ".join([command] + names))
PY
[ "$(wc -l <listing.txt)" -ge 8 ] && pass || fail "the listing has fewer commands than norvix has: $(cut -d' ' -f1 listing.txt)"

# The page: a section per command holding each of its options (roff escapes undone).
sed -e 's/\\-/-/g' -e 's/\\f[BIR]//g' "$MANUAL" >manual.txt
while read -r command names; do
  awk -v c=".SS \"$command\"" '$0 == c {inside = 1; next} /^\.S[SH] / {inside = 0} inside' manual.txt >section.txt
  [ -s section.txt ] && pass || fail "the manual page has no section for $command"
  for name in $names; do
    grep -qE -- "(^|[ ,])$name([ ,]|$)" section.txt && pass || fail "the manual page lacks $command $name"
  done
done <listing.txt
for flag in --version --help-all; do
  grep -q -- "$flag" manual.txt && pass || fail "the manual page lacks $flag"
done

# The completion, run as bash runs it: COMP_WORDS and COMP_CWORD in, COMPREPLY out.
bash -n "$COMPLETION" && pass || fail "$COMPLETION is no bash"
complete_words() {  # WORD... (the last one is being completed): prints the replies, sorted
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _norvix; printf "%s\n" "${COMPREPLY[@]}" | sort' \
    _ "$COMPLETION" "$@"
}
commands=$(cut -d' ' -f1 listing.txt | sort)
[ "$(complete_words norvix '')" = "$commands" ] && pass || fail "the completion's commands: $(complete_words norvix '' | tr '\n' ' ')"
[ "$(complete_words norvix exp)" = export ] && pass || fail "norvix exp completes to $(complete_words norvix exp)"
[ "$(complete_words norvix help ha)" = hardsub ] && pass || fail "norvix help ha completes to $(complete_words norvix help ha)"
while read -r command names; do
  [ "$command" = help ] && continue
  want=$(printf '%s\n' -h --help $names | sort)
  [ "$(complete_words norvix "$command" -)" = "$want" ] && pass ||
    fail "norvix $command - completes to $(complete_words norvix "$command" - | tr '\n' ' '), not $(echo $want)"
done <listing.txt
# Options after others and after a file name still belong to the command.
[ "$(complete_words norvix export --all -o x.mks --fo)" = "$(printf '%s\n' --forced-only --format)" ] && pass ||
  fail "norvix export ... --fo completes to $(complete_words norvix export --all -o x.mks --fo | tr '\n' ' ')"
# The values of --format, --progress and --codec, as the commands accept them.
while IFS='|' read -r words want; do
  # shellcheck disable=SC2086
  [ "$(complete_words norvix $words '' | tr '\n' ' ')" = "$want" ] && pass || fail "norvix $words completes to $(complete_words norvix $words '' | tr '\n' ' ')"
done <<CASES
export --format|ass gif mkv srt vobsub vtt 
index --progress|bar json 
hardsub --codec|ffv1 h264 hevc 
CASES
for words in "export --format gif" "index --progress json" "hardsub --codec ffv1"; do
  # shellcheck disable=SC2086
  [ "$(complete_words norvix $words -q)" = "-q" ] && pass || fail "norvix $words -q is not completed as an option"
done
mkdir -p dir && touch dir/title.VOB
[ "$(complete_words norvix info dir/ti)" = dir/title.VOB ] && pass || fail "a file name is not completed"
finish
