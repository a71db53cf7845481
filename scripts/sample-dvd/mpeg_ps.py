"""Small reader for the MPEG-2 program streams that the sample DVD tools write.

Used by the sample generator (to find where to split the VOB set and to record
the clock facts of each cell) and by the checker (to verify the subtitle units
against the pictures they were made from).  It is a test-data tool: it reads
well-formed streams only and fails loudly on anything else.
"""

import struct

PACK_SIZE = 2048
PACK_START_CODE = b"\x00\x00\x01\xba"
PACK_HEADER_SIZE = 14
STREAM_NAV = 0xBF            # private stream 2: navigation packets
STREAM_PRIVATE_1 = 0xBD      # carries subpicture and audio substreams
STREAM_VIDEO_0 = 0xE0
SUBPICTURE_FIRST = 0x20
SUBPICTURE_LAST = 0x3F

# Subpicture control commands.
SPU_FORCED_START = 0x00
SPU_START = 0x01
SPU_STOP = 0x02
SPU_SET_COLOR = 0x03
SPU_SET_CONTRAST = 0x04
SPU_SET_AREA = 0x05
SPU_SET_FIELD_OFFSETS = 0x06
SPU_END = 0xFF


def decode_scr(pack):
    """33-bit system clock reference base of a pack header."""
    b = pack[4:9]
    return (((b[0] >> 3) & 0x7) << 30 | (b[0] & 0x3) << 28 | b[1] << 20
            | (b[2] >> 3) << 15 | (b[2] & 0x3) << 13 | b[3] << 5 | b[4] >> 3)


def decode_pts(b):
    """33-bit time stamp from the 5 bytes of a PES PTS field."""
    return (((b[0] >> 1) & 0x7) << 30 | b[1] << 22 | (b[2] >> 1) << 15
            | b[3] << 7 | b[4] >> 1)


class Packet:
    """One PES packet inside a pack."""

    def __init__(self, block, stream_id, pts, payload):
        self.block = block          # index of the 2048-byte pack holding it
        self.stream_id = stream_id
        self.pts = pts              # None when the packet carries no PTS
        self.payload = payload      # bytes after the PES header

    @property
    def substream(self):
        if self.stream_id == STREAM_PRIVATE_1 and self.payload:
            return self.payload[0]
        return None


class Pack:
    def __init__(self, block, scr, packets):
        self.block = block
        self.scr = scr
        self.packets = packets


def parse_packs(data):
    """All packs of a program stream whose packs are PACK_SIZE bytes each."""
    if len(data) % PACK_SIZE:
        raise ValueError("stream size %d is not a whole number of packs" % len(data))
    packs = []
    for block in range(len(data) // PACK_SIZE):
        p = data[block * PACK_SIZE:(block + 1) * PACK_SIZE]
        if p[:4] != PACK_START_CODE:
            raise ValueError("block %d has no pack start code" % block)
        i = PACK_HEADER_SIZE + (p[13] & 0x7)   # pack stuffing length
        packets = []
        while i + 6 <= len(p) and p[i:i + 3] == b"\x00\x00\x01":
            stream_id = p[i + 3]
            length = struct.unpack(">H", p[i + 4:i + 6])[0]
            body = p[i + 6:i + 6 + length]
            pts = None
            payload = body
            if stream_id == 0xBB:           # system header: no PES layout
                payload = b""
            elif stream_id in (STREAM_PRIVATE_1, STREAM_VIDEO_0) or 0xC0 <= stream_id <= 0xEF:
                flags = body[1]
                header_length = body[2]
                if flags & 0x80:
                    pts = decode_pts(body[3:8])
                payload = body[3 + header_length:]
            packets.append(Packet(block, stream_id, pts, payload))
            i += 6 + length
        packs.append(Pack(block, decode_scr(p), packets))
    return packs


class SubpictureUnit:
    def __init__(self, substream, pts, first_block):
        self.substream = substream
        self.pts = pts
        self.first_block = first_block
        self.last_block = first_block
        self.data = bytearray()


def collect_units(packs):
    """Subpicture units per substream id, reassembled from their packets.

    A packet with a PTS starts a unit (the sample tools start every unit that
    way); packets without one continue the current unit of their substream.
    """
    units = {}
    current = {}
    for pack in packs:
        for pkt in pack.packets:
            sub = pkt.substream
            if sub is None or not SUBPICTURE_FIRST <= sub <= SUBPICTURE_LAST:
                continue
            if pkt.pts is not None:
                unit = SubpictureUnit(sub, pkt.pts, pack.block)
                current[sub] = unit
                units.setdefault(sub, []).append(unit)
            unit = current[sub]
            unit.data += pkt.payload[1:]
            unit.last_block = pack.block
    return units


class DecodedUnit:
    """Control data and bitmap of one subpicture unit."""

    def __init__(self):
        self.color = None        # palette index per pixel value 0..3
        self.contrast = None     # contrast per pixel value 0..3
        self.rect = None         # left, top, right, bottom (inclusive)
        self.start_delay = None  # delay of the sequence that starts display
        self.stop_delay = None   # delay of the sequence that stops it
        self.pixels = None       # rows of pixel values
        self.end_of_line_fills = {}  # pixel value -> count of "rest of line" runs


def _nibbles16(b0, b1):
    v = b0 << 8 | b1
    # Nibble i (from the low end) belongs to pixel value i.
    return [(v >> (4 * i)) & 0xF for i in range(4)]


def decode_unit(data):
    size, control = struct.unpack(">HH", data[:4])
    if size != len(data):
        raise ValueError("unit size %d but %d bytes gathered" % (size, len(data)))
    u = DecodedUnit()
    field_offsets = None
    seq = control
    seen = set()
    while seq not in seen:
        seen.add(seq)
        delay, next_seq = struct.unpack(">HH", data[seq:seq + 4])
        q = seq + 4
        while True:
            c = data[q]
            if c in (SPU_FORCED_START, SPU_START):
                u.start_delay = delay
                q += 1
            elif c == SPU_STOP:
                u.stop_delay = delay
                q += 1
            elif c == SPU_SET_COLOR:
                u.color = _nibbles16(data[q + 1], data[q + 2])
                q += 3
            elif c == SPU_SET_CONTRAST:
                u.contrast = _nibbles16(data[q + 1], data[q + 2])
                q += 3
            elif c == SPU_SET_AREA:
                b = data[q + 1:q + 7]
                u.rect = (b[0] << 4 | b[1] >> 4, (b[1] & 0xF) << 8 | b[2],
                          b[3] << 4 | b[4] >> 4, (b[4] & 0xF) << 8 | b[5])
                q += 7
            elif c == SPU_SET_FIELD_OFFSETS:
                field_offsets = struct.unpack(">HH", data[q + 1:q + 5])
                q += 5
            elif c == SPU_END:
                break
            else:
                raise ValueError("unknown subpicture command 0x%02x" % c)
        if next_seq == seq:
            break
        seq = next_seq
    if u.rect is None or field_offsets is None:
        raise ValueError("unit without display area or field offsets")
    _decode_bitmap(u, data, field_offsets)
    return u


def _decode_bitmap(u, data, field_offsets):
    left, right, top, bottom = u.rect[0], u.rect[1], u.rect[2], u.rect[3]
    width = right - left + 1
    height = bottom - top + 1
    rows = [None] * height
    for field in (0, 1):
        pos = [field_offsets[field] * 2]   # position in nibbles

        def nibble():
            byte = data[pos[0] >> 1]
            v = (byte >> 4) if pos[0] % 2 == 0 else (byte & 0xF)
            pos[0] += 1
            return v

        for y in range(field, height, 2):
            row = []
            while len(row) < width:
                v = nibble()
                if v < 0x4:
                    v = v << 4 | nibble()
                    if v < 0x10:
                        v = v << 4 | nibble()
                        if v < 0x40:
                            v = v << 4 | nibble()
                run, value = v >> 2, v & 0x3
                if run == 0:
                    # A zero run fills the rest of the line.
                    u.end_of_line_fills[value] = u.end_of_line_fills.get(value, 0) + 1
                    run = width - len(row)
                if len(row) + run > width:
                    raise ValueError("run crosses the end of row %d" % y)
                row.extend([value] * run)
            if pos[0] % 2:
                pos[0] += 1    # every row starts on a byte boundary
            rows[y] = row
    u.pixels = rows
