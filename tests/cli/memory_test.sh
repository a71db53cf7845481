# Memory that follows what a file holds, not what it claims: a Matroska file of a million units
# is listed, printed as JSON and exported in well under 256 MB at the peak (the peak resident
# size of each run, as the kernel counts it), and two million empty blocks are no units at all.
# Under a sanitizer the runtime's own memory would be measured: smaller files, no bound.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
PY=/usr/bin/python3

units=1000000 empty=2000000 bound_kb=$((256 * 1024))
if [ -n "${NORVIX_SANITIZED:-}" ]; then units=20000 empty=40000 bound_kb=; fi

# make_mks COUNT FRAME OUT: COUNT SimpleBlocks of FRAME (a unit in hex, or nothing), 10 ms apart.
make_mks() {
  $PY - "$@" <<'PY'
import struct, sys
count, frame, out = int(sys.argv[1]), bytes.fromhex(sys.argv[2]), sys.argv[3]
def size(n):
    length = 1
    while n >= (1 << (7 * length)) - 1:
        length += 1
    return ((1 << (7 * length)) | n).to_bytes(length, "big")
def element(id_, data):
    return id_.to_bytes((id_.bit_length() + 7) // 8, "big") + size(len(data)) + data
def uint(id_, v):
    return element(id_, v.to_bytes(max(1, (v.bit_length() + 7) // 8), "big"))
header = element(0x1A45DFA3, uint(0x4286, 1) + uint(0x42F7, 1) + uint(0x42F2, 4) + uint(0x42F3, 8) +
                 element(0x4282, b"matroska") + uint(0x4287, 2) + uint(0x4285, 2))
tracks = element(0x1654AE6B, element(0xAE, uint(0xD7, 1) + uint(0x83, 0x11) + element(0x86, b"S_VOBSUB")))
step, per = 10, 3000
blocks = b"".join(element(0xA3, b"\x81" + struct.pack(">h", i * step) + b"\x80" + frame) for i in range(per))
parts, t = [element(0x1549A966, uint(0x2AD7B1, 1000000)), tracks], 0
for first in range(0, count, per):
    n = min(per, count - first)
    body = blocks if n == per else b"".join(element(0xA3, b"\x81" + struct.pack(">h", i * step) + b"\x80" + frame) for i in range(n))
    parts.append(element(0x1F43B675, uint(0xE7, t) + body))
    t += per * step
segment = b"".join(parts)
with open(out, "wb") as f:
    f.write(header + b"\x18\x53\x80\x67\x01" + len(segment).to_bytes(7, "big") + segment)
PY
}
# A 2 x 4 unit shown for 1 s.
unit=0026000811b00000000000200103123404ffff050000030000010600040005ff005a002002ff
make_mks "$units" "$unit" units.mks || fail "making units.mks"
make_mks "$empty" "" empty.mks || fail "making empty.mks"

# peak NAME STATUS COMMAND...: runs it and checks its status and its peak resident size. Its output's
# lines are counted into NAME.lines, its last 4 KB kept in NAME.out, its stderr in err.txt.
peak() {
  local name=$1 want=$2; shift 2
  local kb status
  kb=$($PY -c '
import resource, subprocess, sys
name = sys.argv[1]
lines, last = 0, b""
with open("err.txt", "wb") as err:
    run = subprocess.Popen(sys.argv[2:], stdout=subprocess.PIPE, stderr=err)
    for chunk in iter(lambda: run.stdout.read(1 << 20), b""):
        lines += chunk.count(b"\n")
        last = (last + chunk)[-4096:]
    status = run.wait()
open(name + ".out", "wb").write(last)
open(name + ".lines", "w").write("%d\n" % lines)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, status)' "$name" "$@")
  read -r kb status <<<"$kb"
  if [ "$status" -ne "$want" ]; then fail "status $status, not $want: $*"; sed 's/^/  stderr: /' err.txt | head -3 >&2; fi
  echo "$name: peak $((kb / 1024)) MB"
  if [ -z "$bound_kb" ] || [ "$kb" -lt "$bound_kb" ]; then pass; else fail "$name: a peak of $((kb / 1024)) MB"; fi
}

peak info 0 "$NORVIX" info units.mks
expect_contains info.out "$units unit(s)"
peak units 0 "$NORVIX" units units.mks
[ "$(cat units.lines)" -eq $((units + 2)) ] && pass || fail "units listed $(cat units.lines) lines"
expect_contains units.out "$(printf '%6d %12d %12d' $((units - 1)) $(((units - 1) * 10)) 1024)"
# Each unit of the JSON listing takes 19 lines (its two arrays one value a line), the frame 6.
peak json 0 "$NORVIX" units --json units.mks
[ "$(cat json.lines)" -eq $((units * 19 + 6)) ] && pass || fail "units --json printed $(cat json.lines) lines"
expect_contains json.out "\"index\": $((units - 1)),"
peak export 0 "$NORVIX" export -o again.mks units.mks
peak again 0 "$NORVIX" info again.mks
expect_contains again.out "$units unit(s)"
rm -f again.mks

# Empty blocks: nothing to show, nothing kept, nothing to report.
peak empty 0 "$NORVIX" units empty.mks
expect_contains empty.out ": 0 unit(s)"
[ ! -s err.txt ] || expect_contains err.txt "no palette is known"
peak empty-export 1 "$NORVIX" export -o none.mks empty.mks
expect_contains err.txt "substream 0 has no subtitle units"
finish
