#!/usr/bin/env python3
"""Writes a VobSub pair of COUNT units for the export benchmark.

    make_big_vobsub.py SAMPLE.idx OUT.idx COUNT

The units are those of the sample pair (a title's real subtitles of every language, exported
by Norvix), each copied with its packs, one after the other, a unit every 2 s in one stream
(substream 0x20). The
.idx gives each its time, as every reader takes it.
"""
import re
import sys

sample_idx, out_idx, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
sample_sub = sample_idx[:-4] + ".sub"
header, positions = [], []
for line in open(sample_idx):
    m = re.match(r"timestamp: \S+, filepos: ([0-9a-fA-F]+)", line)
    if m:
        positions.append(int(m.group(1), 16))
    elif not line.startswith("id:") and not line.startswith("langidx:"):
        header.append(line)
data = open(sample_sub, "rb").read()
bounds = sorted(positions) + [len(data)]
PACK, PACK_HEADER = 2048, 14


def as_first_substream(packs):
    """The packs with their private stream 1 packets moved to substream 0x20, the one stream here."""
    packs = bytearray(packs)
    for at in range(0, len(packs), PACK):
        pes = at + PACK_HEADER
        if packs[pes:pes + 4] == b"\x00\x00\x01\xbd":
            packs[pes + 9 + packs[pes + 8]] = 0x20
    return bytes(packs)


units = [as_first_substream(data[bounds[i]:bounds[i + 1]]) for i in range(len(positions))]

with open(out_idx[:-4] + ".sub", "wb") as sub, open(out_idx, "w") as idx:
    idx.writelines(header)
    idx.write("langidx: 0\n\nid: en, index: 0\n")
    position = 0
    for n in range(count):
        unit = units[n % len(units)]
        ms = 500 + 2000 * n
        idx.write("timestamp: %02d:%02d:%02d:%03d, filepos: %09x\n" %
                  (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000, position))
        sub.write(unit)
        position += len(unit)
print(position)
