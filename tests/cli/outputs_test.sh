# Where the writers may put what they write: no name, device nodes, pipes and sockets, and the
# staged files that runs killed before their end left beside an output.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/sample_title.sh"

# --- An empty name is refused before anything is read or written, by every command that
# writes one: it would otherwise be hidden files ".idx" and ".sub" in the working folder.
mkdir -p empty && cd empty || exit 1
while read -r command; do
  # shellcheck disable=SC2086
  "$NORVIX" $command -o "" "$VOB" >../out.txt 2>../err.txt && fail "status 0: $command -o ''" || pass
  expect_lines ../err.txt 1
  expect_contains ../err.txt "norvix: --output: the name is empty"
done <<EOF
export --format vobsub
export --format mkv
export --format gif
render --time 1000
hardsub
EOF
[ -z "$(ls -A)" ] && pass || fail "an empty output name wrote: $(ls -A)"
cd .. || exit 1

finish
