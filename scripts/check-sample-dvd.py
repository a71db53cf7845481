#!/usr/bin/python3
"""Checks a sample DVD title set against its manifest.

  check-sample-dvd.py OUTDIR

Exits 0 when OUTDIR/manifest.json describes the built files: the IFO's
subpicture stream count, language codes and first program chain palette; the
VOB files (pack-aligned and mid-pack splits of the same stream); the clock
restart of the second cell; and every subtitle unit of every stream, decoded
and compared pixel by pixel with the picture it was made from (position, time,
palette index and contrast of each pixel).  Prints each problem and exits 1
otherwise.
"""

import json
import os
import struct
import sys

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample-dvd"))
import mpeg_ps  # noqa: E402

# Title set IFO layout.
IFO_SUBPICTURE_COUNT = 0x254
IFO_SUBPICTURE_ATTRIBUTES = 0x256
IFO_SUBPICTURE_ATTRIBUTE_SIZE = 6
IFO_LANGUAGE_IN_ATTRIBUTE = 2
IFO_PGCIT_SECTOR = 0xCC
IFO_SECTOR_SIZE = 2048
PGCIT_FIRST_PGC_OFFSET = 8 + 4        # table header, then category of entry 0
PGC_PALETTE = 0xA4
PALETTE_ENTRIES = 16
# Readers that assume the common layout take the table at this place and only
# the low byte of the first chain's offset.
COMMON_PGCIT_START = 0x1000

CLOCK_HZ = 90000
SPU_DELAY_MS = 1024 / 90.0
OPAQUE = 0xF
TRANSPARENT = 0x0

problems = []


def problem(text):
    problems.append(text)


def check_ifo(path, manifest):
    with open(path, "rb") as f:
        ifo = f.read()
    streams = manifest["streams"]
    count = struct.unpack(">H", ifo[IFO_SUBPICTURE_COUNT:IFO_SUBPICTURE_COUNT + 2])[0]
    if count != len(streams):
        problem("%s: %d subpicture streams, manifest has %d" % (path, count, len(streams)))
    for k, s in enumerate(streams):
        at = IFO_SUBPICTURE_ATTRIBUTES + IFO_SUBPICTURE_ATTRIBUTE_SIZE * k + IFO_LANGUAGE_IN_ATTRIBUTE
        code = ifo[at:at + 2].decode("latin-1")
        if code != s["lang"]:
            problem("%s: stream %d has language %r, manifest %r" % (path, k, code, s["lang"]))

    pgcit = struct.unpack(">I", ifo[IFO_PGCIT_SECTOR:IFO_PGCIT_SECTOR + 4])[0] * IFO_SECTOR_SIZE
    first = struct.unpack(">I", ifo[pgcit + PGCIT_FIRST_PGC_OFFSET:pgcit + PGCIT_FIRST_PGC_OFFSET + 4])[0]
    pgc = pgcit + first
    palette = [list(ifo[pgc + PGC_PALETTE + 4 * i + 1:pgc + PGC_PALETTE + 4 * i + 4])
               for i in range(PALETTE_ENTRIES)]
    if palette != manifest["palette_yuv"]:
        problem("%s: palette %r, manifest %r" % (path, palette, manifest["palette_yuv"]))
    # The tests read the palette the short way too; it must agree.
    if pgcit != COMMON_PGCIT_START or first > 0xFF:
        problem("%s: program chain table at 0x%x, first chain at +0x%x: not the common layout"
                % (path, pgcit, first))
    return ifo


def read_set(root, names):
    parts = []
    for n in names:
        with open(os.path.join(root, n), "rb") as f:
            parts.append(f.read())
    return parts


def check_vob_files(root, manifest):
    parts = read_set(root, manifest["vob_files"])
    if len(parts) < 3:
        problem("the VOB set has %d files, expected at least 3" % len(parts))
    for n, p in zip(manifest["vob_files"], parts):
        if len(p) == 0 or len(p) % mpeg_ps.PACK_SIZE:
            problem("%s: size %d is not a positive multiple of %d" % (n, len(p), mpeg_ps.PACK_SIZE))
    mid = read_set(root, manifest["midpack_vob_files"])
    for n, p in zip(manifest["midpack_vob_files"][:-1], mid[:-1]):
        if len(p) % mpeg_ps.PACK_SIZE == 0:
            problem("%s: size %d is a multiple of the pack size" % (n, len(p)))
    data = b"".join(parts)
    if b"".join(mid) != data:
        problem("the mid-pack split does not hold the same stream as VIDEO_TS")
    if len(data) != manifest["vob_size"]:
        problem("the VOB set holds %d bytes, manifest %d" % (len(data), manifest["vob_size"]))
    return data


def check_clock(packs, manifest):
    cells = manifest["cells"]
    for i, cell in enumerate(cells):
        first = packs[cell["first_block"]]
        if first.scr != cell["first_scr"]:
            problem("cell %d: first SCR %d, manifest %d" % (i, first.scr, cell["first_scr"]))
        if i > 0:
            before = packs[cell["first_block"] - 1].scr
            if not first.scr < before:
                problem("cell %d: SCR %d does not fall below the previous %d" % (i, first.scr, before))
    # Each file was muxed on its own, so its clock starts near 0 (within a
    # second) and the second cell is the clock restart the tests rely on.
    if len(cells) < 2 or cells[1]["first_scr"] >= CLOCK_HZ:
        problem("no clock restart at the second cell")


def check_probe_facts(packs, data, manifest):
    """The first time-stamped video packet opens with the sequence header."""
    for p in packs:
        for pkt in p.packets:
            if pkt.stream_id == mpeg_ps.STREAM_VIDEO_0 and pkt.pts is not None:
                seq = pkt.payload
                if seq[:4] != b"\x00\x00\x01\xb3":
                    problem("first time-stamped video packet does not start a sequence header")
                    return
                width = seq[4] << 4 | seq[5] >> 4
                height = (seq[5] & 0xF) << 8 | seq[6]
                rate_code = seq[7] & 0xF
                v = manifest["video"]
                if (width, height) != (v["width"], v["height"]) or rate_code != 3 or v["fps"] != 25:
                    problem("sequence header says %dx%d rate code %d" % (width, height, rate_code))
                facts = manifest.get("first_video_packet", {})
                block = data[p.block * mpeg_ps.PACK_SIZE:(p.block + 1) * mpeg_ps.PACK_SIZE]
                if facts.get("block") != p.block or facts.get("pes_header_data_length") != block[22]:
                    problem("first video packet facts %r do not match block %d (header length %d)"
                            % (facts, p.block, block[22]))
                return
    problem("no time-stamped video packet")


def expected_pixel_classes(image_path, sub, stream):
    """Palette index of each pixel of the display area (None: transparent),
    from the picture placed at its offset."""
    im = Image.open(image_path).convert("RGBA")
    index = {tuple(c["rgb"]): c["palette_index"] for c in stream["colors"].values()}
    px = im.load()
    left, top, right, bottom = sub["rect"]
    rows = []
    for y in range(top, bottom):
        row = []
        for x in range(left, right):
            ix, iy = x - sub["xoffset"], y - sub["yoffset"]
            if 0 <= ix < im.width and 0 <= iy < im.height and px[ix, iy][3]:
                r, g, b, a = px[ix, iy]
                row.append(index.get((r, g, b), -1))
            else:
                row.append(None)
        rows.append(row)
    return rows


def check_units(root, packs, manifest):
    units = mpeg_ps.collect_units(packs)
    streams = manifest["streams"]
    wanted_ids = {0x20 + s["index"] for s in streams}
    if set(units) != wanted_ids:
        problem("subpicture substreams %s, expected %s"
                % (sorted(hex(i) for i in units), sorted(hex(i) for i in wanted_ids)))
    cells = manifest["cells"]
    for s in streams:
        sid = 0x20 + s["index"]
        got = units.get(sid, [])
        if len(got) != len(s["subtitles"]):
            problem("stream %s: %d units, manifest has %d subtitles"
                    % (s["lang"], len(got), len(s["subtitles"])))
            continue
        end_of_line_opaque = False
        for k, (unit, sub) in enumerate(zip(got, s["subtitles"])):
            where = "stream %s unit %d (%s)" % (s["lang"], k, sub["image"])
            cell = cells[sub["cell"]]
            if not cell["first_block"] <= unit.first_block < cell["end_block"]:
                problem("%s: starts in block %d, outside cell %d" % (where, unit.first_block, sub["cell"]))
            # The multiplexer counts script times from the first video time
            # stamp of the file it reads.
            want_pts = cell["first_video_pts"] + sub["start_ms"] * CLOCK_HZ // 1000
            if unit.pts != want_pts:
                problem("%s: PTS %d, expected %d" % (where, unit.pts, want_pts))
            try:
                d = mpeg_ps.decode_unit(bytes(unit.data))
            except (ValueError, IndexError, struct.error) as e:
                problem("%s: cannot decode: %s" % (where, e))
                continue
            left, right, top, bottom = d.rect
            rect = [left, top, right + 1, bottom + 1]
            recorded = manifest["units"]["0x%02x" % sid][k]
            seen = {"pts": unit.pts, "first_block": unit.first_block, "palette_index": d.color,
                    "contrast": d.contrast, "rect": rect}
            if any(recorded.get(key) != value for key, value in seen.items()):
                problem("%s: manifest records %r, the unit has %r" % (where, recorded, seen))
            if rect != sub["rect"]:
                problem("%s: display area %r, manifest %r" % (where, rect, sub["rect"]))
                continue
            if d.start_delay != 0 or d.stop_delay is None:
                problem("%s: start delay %r, stop delay %r" % (where, d.start_delay, d.stop_delay))
            else:
                shown_ms = d.stop_delay * SPU_DELAY_MS
                if abs(shown_ms - (sub["end_ms"] - sub["start_ms"])) > SPU_DELAY_MS:
                    problem("%s: shown for %.1f ms, manifest %d ms"
                            % (where, shown_ms, sub["end_ms"] - sub["start_ms"]))
            expected = expected_pixel_classes(os.path.join(root, sub["image"]), sub, s)
            bad = 0
            for y, (want_row, got_row) in enumerate(zip(expected, d.pixels)):
                for want, value in zip(want_row, got_row):
                    if want is None:
                        ok = d.contrast[value] == TRANSPARENT
                    else:
                        ok = d.contrast[value] == OPAQUE and d.color[value] == want
                    bad += not ok
            if bad:
                problem("%s: %d pixels differ from the picture (colours %r, contrasts %r)"
                        % (where, bad, d.color, d.contrast))
            if any(d.contrast[v] == OPAQUE for v in d.end_of_line_fills):
                end_of_line_opaque = True
            if sub["kind"] == "noise" and (right - left + 1) * (bottom - top + 1) < 600 * 120:
                problem("%s: the noisy picture is smaller than 600x120" % where)
        if not end_of_line_opaque:
            problem("stream %s: no row ends in an opaque end-of-line fill" % s["lang"])
        if not any(sub["cell"] > 0 for sub in s["subtitles"]):
            problem("stream %s: no subtitle after the clock restart" % s["lang"])


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check-sample-dvd.py OUTDIR")
    root = sys.argv[1]
    try:
        with open(os.path.join(root, "manifest.json")) as f:
            manifest = json.load(f)
        ifo = check_ifo(os.path.join(root, manifest["ifo"]), manifest)
        with open(os.path.join(root, manifest["midpack_ifo"]), "rb") as f:
            if f.read() != ifo:
                problem("the mid-pack folder's IFO differs from VIDEO_TS")
        data = check_vob_files(root, manifest)
        packs = mpeg_ps.parse_packs(data)
        check_clock(packs, manifest)
        check_probe_facts(packs, data, manifest)
        check_units(root, packs, manifest)
    except (OSError, KeyError, ValueError, IndexError, struct.error) as e:
        problem("%s: %s" % (type(e).__name__, e))
    for p in problems:
        print("check-sample-dvd: " + p, file=sys.stderr)
    if problems:
        sys.exit(1)
    print("check-sample-dvd: %s matches its manifest" % root)


if __name__ == "__main__":
    main()
