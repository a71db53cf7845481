"""Copies of real subpicture units with their control sequences changed, as
other authoring tools and commercial discs write them.

  patch_units.py IN.VOB... OUT.VOB MANIFEST.json

Joins the VOB files into OUT.VOB and patches, in place, units that fit one
pack (so that every byte of the unit is at a known place in that pack):
  no-stop      the stop command of the last sequence becomes an
               end-of-sequence command: nothing stops the unit
  start-delay  the first sequence (the one with the start command) gets a
               delay of 44 ticks (500 ms)
  forced       the start command becomes the forced-start command
MANIFEST.json lists every patch: substream id, unit number, block, kind.
"""

import json
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sample-dvd"))
import mpeg_ps  # noqa: E402

START_DELAY_TICKS = 44

# (substream id, unit number in that substream, patch)
PATCHES = [
    (0x20, 1, "no-stop"),
    (0x20, 3, "start-delay"),
    (0x21, 0, "forced"),
    (0x21, 1, "start-delay"),
    (0x21, 4, "no-stop"),   # the substream's last unit: shown to the end
]


def unit_offset_in_pack(data, block):
    """Byte offset in the stream of the unit's first byte in its first pack."""
    base = block * mpeg_ps.PACK_SIZE
    p = data[base:base + mpeg_ps.PACK_SIZE]
    i = mpeg_ps.PACK_HEADER_SIZE + (p[13] & 0x7)
    while p[i:i + 3] == b"\x00\x00\x01":
        stream_id = p[i + 3]
        length = struct.unpack(">H", p[i + 4:i + 6])[0]
        if stream_id == mpeg_ps.STREAM_PRIVATE_1:
            header_length = p[i + 8]
            payload = i + 9 + header_length
            if mpeg_ps.SUBPICTURE_FIRST <= p[payload] <= mpeg_ps.SUBPICTURE_LAST:
                return base + payload + 1
        i += 6 + length
    raise ValueError("no subpicture packet in block %d" % block)


def patch(data, at, kind):
    size, control = struct.unpack(">HH", data[at:at + 4])
    first = control
    second = struct.unpack(">H", data[at + first + 2:at + first + 4])[0]
    commands = data[at + first + 4:at + second]
    if kind == "no-stop":
        stop = at + second + 4
        if data[stop] != mpeg_ps.SPU_STOP:
            raise ValueError("no stop command where expected")
        data[stop] = mpeg_ps.SPU_END
    elif kind == "start-delay":
        struct.pack_into(">H", data, at + first, START_DELAY_TICKS)
    elif kind == "forced":
        start = commands.index(bytes([mpeg_ps.SPU_START]))
        data[at + first + 4 + start] = mpeg_ps.SPU_FORCED_START
    else:
        raise ValueError(kind)


def main(argv):
    *inputs, out, manifest_path = argv
    data = bytearray()
    for name in inputs:
        with open(name, "rb") as f:
            data += f.read()
    units = mpeg_ps.collect_units(mpeg_ps.parse_packs(bytes(data)))
    done = []
    for sid, number, kind in PATCHES:
        unit = units[sid][number]
        if unit.first_block != unit.last_block:
            raise ValueError("unit %d of 0x%02x spans packs" % (number, sid))
        patch(data, unit_offset_in_pack(data, unit.first_block), kind)
        done.append({"substream": sid, "unit": number, "block": unit.first_block, "patch": kind})
    with open(out, "wb") as f:
        f.write(data)
    with open(manifest_path, "w") as f:
        json.dump({"patches": done}, f, indent=1)


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit("usage: patch_units.py IN.VOB... OUT.VOB MANIFEST.json")
    main(sys.argv[1:])
