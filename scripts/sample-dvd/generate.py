"""Assets and bookkeeping for the sample DVD title set.

  generate.py assets OUTDIR   subtitle pictures, spumux scripts, the palette
                              file, the dvdauthor script and a draft manifest
  generate.py finish OUTDIR   splits the authored VOB set, records the clock
                              facts of each cell, writes OUTDIR/manifest.json

Everything is derived from the tables below, and the pictures come from a
seeded generator and Pillow's built-in bitmap font, so every run writes the
same bytes whatever fonts the machine has.

How subtitle colours reach the palette:
  spumux reduces each picture to at most four colours (the transparent
  background and three opaque ones), gives every colour a local index and
  hands the colours to dvdauthor inside the muxed stream.  dvdauthor, given an
  explicit palette for the program chain, looks each colour up in that palette
  by its exact Y, Cr, Cb value and rewrites the unit's colour command with the
  index it finds; a colour that is not in a full palette makes it fail with
  "color map full".  So the palette written below IS the palette of the first
  program chain, entry for entry, and a subtitle colour (R, G, B) ends up at the
  index of rgb_to_yuv(R, G, B).  The transparent background takes the index of
  one of the picture's opaque colours with contrast 0.
"""

import json
import os
import random
import re
import shutil
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mpeg_ps  # noqa: E402

VIDEO = {"width": 720, "height": 576, "fps": 25}

# The two cells of the title, each muxed on its own so that the system clock
# of the second one starts again near 0.
CELLS = [
    {"duration_s": 6, "video": "testsrc2", "tone_hz": 440},
    {"duration_s": 5, "video": "smptebars", "tone_hz": 660},
]

# Opaque colours per language (RGB), all distinct so that every stream owns
# its palette entries.
LANGUAGES = [
    {"lang": "en", "name": "English",
     "fill": (255, 255, 0), "outline": (0, 0, 0), "emphasis": (0, 0, 255)},
    {"lang": "de", "name": "Deutsch",
     "fill": (255, 255, 255), "outline": (128, 0, 0), "emphasis": (0, 240, 0)},
    {"lang": "fr", "name": "Francais",
     "fill": (0, 224, 224), "outline": (16, 16, 128), "emphasis": (240, 0, 240)},
]

# The program chain palette: (language, role) for subtitle colours, or a fixed
# Y, Cr, Cb triple for the entries no subtitle uses.  The fixed entries include
# values whose conversion to RGB leaves the 0..255 range, and the subtitle
# colours are spread so that index and language are not simply related.
PALETTE_LAYOUT = [
    (128, 128, 128),
    ("en", "fill"), ("en", "outline"), ("en", "emphasis"),
    (16, 16, 16),
    ("de", "outline"), ("de", "emphasis"),
    (82, 90, 240),
    ("de", "fill"),
    (0, 0, 0),
    ("fr", "emphasis"), ("fr", "fill"), ("fr", "outline"),
    (60, 200, 30),
    (250, 10, 250),
    (100, 60, 180),
]

# Subtitles per cell: kind, start and end in seconds within the cell, offset
# of the picture in the frame.  Each language is shifted a little in time and
# place so that streams cannot be confused with one another.
PLAN = [
    # cell 0
    {"cell": 0, "kind": "text", "start": 0.50, "end": 1.90, "x": 120, "y": 470,
     "text": "{name} subtitle one"},
    {"cell": 0, "kind": "solid", "start": 2.20, "end": 3.60, "x": 40, "y": 40},
    {"cell": 0, "kind": "noise", "start": 3.90, "end": 5.60, "x": 60, "y": 400},
    # cell 1: after the clock restarts
    {"cell": 1, "kind": "text", "start": 0.60, "end": 2.20, "x": 200, "y": 60,
     "text": "{name} after the restart"},
    {"cell": 1, "kind": "text", "start": 2.60, "end": 4.40, "x": 331, "y": 271,
     "text": "{lang}: last one"},
]
LANGUAGE_TIME_SHIFT_S = 0.12
LANGUAGE_PLACE_SHIFT = (16, 24)

TEXT_SCALE = 3          # the bitmap font is 6x11; scaled it reads on video
NOISE_SIZE = (600, 120)
SOLID_SIZE = (360, 110)
TRANSPARENT = (0, 0, 0, 0)


def rgb_to_yuv(rgb):
    """Studio-range BT.601 conversion with the three-digit coefficients,
    rounded; this is what dvdauthor computes for the colours spumux hands it
    (checked against its own palette for the colours of this table)."""
    r, g, b = rgb
    y = 16 + 0.257 * r + 0.504 * g + 0.098 * b
    cr = 128 + 0.439 * r - 0.368 * g - 0.071 * b
    cb = 128 - 0.148 * r - 0.291 * g + 0.439 * b
    for v in (y, cr, cb):
        # A value near a rounding edge could come out either way in another
        # implementation of the conversion; keep the table clear of them.
        if abs(v - int(v) - 0.5) < 0.15:
            raise ValueError("colour %r converts too close to a rounding edge" % (rgb,))
    return [int(v + 0.5) for v in (y, cr, cb)]


def palette():
    by_role = {(l["lang"], role): l[role] for l in LANGUAGES
               for role in ("fill", "outline", "emphasis")}
    entries = []
    index_of = {}
    for item in PALETTE_LAYOUT:
        if isinstance(item[0], str):
            index_of[item] = len(entries)
            entries.append(rgb_to_yuv(by_role[item]))
        else:
            entries.append(list(item))
    if len(entries) != 16 or len({tuple(e) for e in entries}) != 16:
        raise ValueError("the palette needs 16 distinct entries")
    if set(index_of) != set(by_role):
        raise ValueError("every subtitle colour needs a palette entry")
    return entries, index_of


# ---------------------------------------------------------------- pictures

def _text_mask(text):
    font = ImageFont.load_default()
    left, top, right, bottom = font.getbbox(text)
    mask = Image.new("L", (right + 2, bottom + 2), 0)
    ImageDraw.Draw(mask).text((1, 1), text, fill=255, font=font)
    mask = mask.point(lambda v: 255 if v >= 128 else 0)
    return mask.resize((mask.width * TEXT_SCALE, mask.height * TEXT_SCALE), Image.NEAREST)


def _compose(size, layers):
    """RGBA picture from (mask, colour) layers, later layers on top."""
    im = Image.new("RGBA", size, TRANSPARENT)
    for mask, colour in layers:
        im.paste(colour + (255,), (0, 0), mask)
    return im


def _pad(mask, margin):
    out = Image.new("L", (mask.width + 2 * margin, mask.height + 2 * margin), 0)
    out.paste(mask, (margin, margin))
    return out


def _shift(mask, dx, dy):
    out = Image.new("L", mask.size, 0)
    out.paste(mask, (dx, dy))
    return out


def text_picture(text, lang):
    """Text in the fill colour, an outline around it and a drop shadow in the
    emphasis colour: transparent + three colours."""
    glyphs = _pad(_text_mask(text), 6)
    outline = glyphs.filter(ImageFilter.MaxFilter(5))
    shadow = _shift(outline, 3, 3)
    return _compose(glyphs.size, [(shadow, lang["emphasis"]),
                                  (outline, lang["outline"]),
                                  (glyphs, lang["fill"])])


def solid_picture(lang):
    """A large filled block that runs to the right edge of the picture, so that
    its rows end in an opaque colour, with a frame on the other three sides
    and a word in the emphasis colour inside it."""
    w, h = SOLID_SIZE
    im = Image.new("RGBA", (w, h), TRANSPARENT)
    d = ImageDraw.Draw(im)
    d.rectangle([0, 0, w - 1, h - 1], fill=lang["outline"] + (255,))
    d.rectangle([5, 5, w - 1, h - 6], fill=lang["fill"] + (255,))
    word = _text_mask("SOLID " + lang["lang"].upper())
    im.paste(lang["emphasis"] + (255,), (16, (h - word.height) // 2), word)
    return im


def noise_picture(lang, seed):
    """Dense, irregular content (random text, speckles and dashes in all three
    colours) so that compressing the picture exhausts an LZW string table."""
    rng = random.Random(seed)
    w, h = NOISE_SIZE
    im = Image.new("RGBA", (w, h), TRANSPARENT)
    px = im.load()
    colours = [lang["fill"], lang["outline"], lang["emphasis"]]
    for _ in range(w * h // 7):
        px[rng.randrange(w), rng.randrange(h)] = rng.choice(colours) + (255,)
    d = ImageDraw.Draw(im)
    for _ in range(40):
        x, y = rng.randrange(w - 40), rng.randrange(h)
        d.line([x, y, x + rng.randrange(8, 40), y], fill=rng.choice(colours) + (255,))
    chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789#%&*+=?"
    font = ImageFont.load_default()
    for row in range(4):
        text = "".join(rng.choice(chars) for _ in range(48))
        d.text((4 + rng.randrange(8), 4 + row * 29), text, font=font,
               fill=rng.choice(colours) + (255,))
    # Whole-picture content: mark the corners so the picture is never cropped.
    for x, y in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
        px[x, y] = lang["outline"] + (255,)
    return im


def display_area(im, x, y):
    """Frame area (left, top, right, bottom; exclusive) that the multiplexer
    gives a picture placed at x, y: the box of its opaque pixels, widened to
    even coordinates of the picture."""
    box = im.getchannel("A").getbbox()
    if box is None:
        raise ValueError("empty subtitle picture")
    left, top, right, bottom = box[0] & ~1, box[1] & ~1, (box[2] + 1) & ~1, (box[3] + 1) & ~1
    return [x + left, y + top, x + right, y + bottom]


def check_colours(im, lang):
    allowed = {TRANSPARENT} | {lang[r] + (255,) for r in ("fill", "outline", "emphasis")}
    used = {c for _, c in im.getcolors(im.width * im.height)}
    if not used <= allowed:
        raise ValueError("picture uses colours outside its four: %r" % (used - allowed,))
    if any(c[3] not in (0, 255) for c in used):
        raise ValueError("picture has partly transparent pixels")


# ---------------------------------------------------------------- scripts

def timestamp(ms):
    return "%02d:%02d:%02d.%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


def assets(out):
    subs = os.path.join(out, "subs")
    os.makedirs(subs, exist_ok=True)
    entries, index_of = palette()
    with open(os.path.join(out, "palette.yuv"), "w") as f:
        for y, cr, cb in entries:
            f.write("%02x%02x%02x\n" % (y, cr, cb))

    streams = []
    for li, lang in enumerate(LANGUAGES):
        subtitles = []
        xml_lines = {c: [] for c in range(len(CELLS))}
        for si, item in enumerate(PLAN):
            if item["kind"] == "text":
                text = item["text"].format(name=lang["name"], lang=lang["lang"])
                im = text_picture(text, lang)
            elif item["kind"] == "solid":
                im = solid_picture(lang)
            else:
                im = noise_picture(lang, 1000 + li)
            check_colours(im, lang)
            image = "subs/%s_%d.png" % (lang["lang"], si)
            im.save(os.path.join(out, image), optimize=False)
            x = item["x"] + li * LANGUAGE_PLACE_SHIFT[0]
            y = item["y"] + li * LANGUAGE_PLACE_SHIFT[1]
            rect = display_area(im, x, y)
            if rect[2] > VIDEO["width"] or rect[3] > VIDEO["height"]:
                raise ValueError("%s does not fit in the frame" % image)
            start_ms = int(round((item["start"] + li * LANGUAGE_TIME_SHIFT_S) * 1000))
            end_ms = int(round((item["end"] + li * LANGUAGE_TIME_SHIFT_S) * 1000))
            if end_ms >= CELLS[item["cell"]]["duration_s"] * 1000:
                raise ValueError("%s ends after its cell" % image)
            subtitles.append({
                "start_ms": start_ms, "end_ms": end_ms, "image": image,
                "cell": item["cell"], "kind": item["kind"],
                "xoffset": x, "yoffset": y,
                "rect": rect,
            })
            xml_lines[item["cell"]].append(
                '    <spu start="%s" end="%s" image="%s" xoffset="%d" yoffset="%d"/>'
                % (timestamp(start_ms), timestamp(end_ms), image, x, y))
        xml_files = []
        for cell, lines in xml_lines.items():
            name = "subs/%s_cell%d.xml" % (lang["lang"], cell)
            with open(os.path.join(out, name), "w") as f:
                f.write('<subpictures format="PAL">\n  <stream>\n%s\n  </stream>\n</subpictures>\n'
                        % "\n".join(lines))
            xml_files.append(name)
        for s in subtitles:
            s["xml"] = xml_files[s["cell"]]
        colors = {role: {"rgb": list(lang[role]), "yuv": entries[index_of[(lang["lang"], role)]],
                         "palette_index": index_of[(lang["lang"], role)]}
                  for role in ("fill", "outline", "emphasis")}
        streams.append({"index": li, "lang": lang["lang"], "substream_id": 0x20 + li,
                        "xml": xml_files, "colors": colors, "subtitles": subtitles})

    cells = [{"file": "mpeg/cell%d.mpg" % i, "duration_s": c["duration_s"],
              "video_source": c["video"], "tone_hz": c["tone_hz"]} for i, c in enumerate(CELLS)]
    with open(os.path.join(out, "dvdauthor.xml"), "w") as f:
        f.write("<dvdauthor dest=\"dvd\">\n  <vmgm/>\n  <titleset>\n    <titles>\n"
                "      <video format=\"pal\" aspect=\"4:3\"/>\n")
        for lang in LANGUAGES:
            f.write("      <subpicture lang=\"%s\"/>\n" % lang["lang"])
        f.write("      <pgc palette=\"palette.yuv\">\n")
        for c in cells:
            f.write("        <vob file=\"%s\"/>\n" % c["file"])
        f.write("      </pgc>\n    </titles>\n  </titleset>\n</dvdauthor>\n")

    draft = {"video": VIDEO, "ifo": "VIDEO_TS/VTS_01_0.IFO", "palette_yuv": entries,
             "cells": cells, "streams": streams}
    with open(os.path.join(out, "manifest.draft.json"), "w") as f:
        json.dump(draft, f, indent=1)
    # Parameters the shell script needs: one cell per line, then the language
    # codes in subpicture stream order.
    with open(os.path.join(out, "cells.txt"), "w") as f:
        for c in CELLS:
            f.write("%d %s %d\n" % (c["duration_s"], c["video"], c["tone_hz"]))
    with open(os.path.join(out, "languages.txt"), "w") as f:
        f.write(" ".join(l["lang"] for l in LANGUAGES) + "\n")


# ---------------------------------------------------------------- splitting

def write_parts(data, cuts, folder):
    os.makedirs(folder, exist_ok=True)
    bounds = [0] + cuts + [len(data)]
    names = []
    for i in range(len(bounds) - 1):
        name = "VTS_01_%d.VOB" % (i + 1)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data[bounds[i]:bounds[i + 1]])
        names.append(name)
    return names


def cell_facts(packs, units, nav_blocks):
    """Where each cell starts and the clock values a reader meets in it."""
    facts = []
    starts = nav_blocks + [len(packs)]
    for i in range(len(nav_blocks)):
        first, end = starts[i], starts[i + 1]
        stamped = [pkt.pts for p in packs[first:end] for pkt in p.packets
                   if pkt.pts is not None
                   and pkt.stream_id in (mpeg_ps.STREAM_VIDEO_0, mpeg_ps.STREAM_PRIVATE_1)]
        video = [pkt.pts for p in packs[first:end] for pkt in p.packets
                 if pkt.pts is not None and pkt.stream_id == mpeg_ps.STREAM_VIDEO_0]
        facts.append({"first_block": first, "end_block": end,
                      "first_scr": packs[first].scr,
                      "first_video_pts": video[0],
                      "first_pts": stamped[0], "last_pts": stamped[-1]})
    return facts


def finish(out):
    with open(os.path.join(out, "manifest.draft.json")) as f:
        manifest = json.load(f)
    video_ts = os.path.join(out, "VIDEO_TS")
    # The authoring tool writes the whole title as one file; it is read once
    # and then replaced by its parts.
    with open(os.path.join(video_ts, "VTS_01_1.VOB"), "rb") as f:
        data = f.read()
    packs = mpeg_ps.parse_packs(data)
    units = mpeg_ps.collect_units(packs)
    blocks = len(packs)

    # A cell starts where the clock starts again.
    resets = [p.block for p in packs if p.block == 0 or p.scr < packs[p.block - 1].scr]
    if len(resets) != len(manifest["cells"]):
        raise ValueError("expected %d clock starts, found %d" % (len(manifest["cells"]), len(resets)))
    for cell, fact in zip(manifest["cells"], cell_facts(packs, units, resets)):
        cell.update(fact)

    # Split into three files at pack boundaries as a ripper leaves them, at
    # about a third and two thirds.  The cut nearer to the largest subtitle
    # unit is moved into the middle of it, so that gathering that unit crosses
    # from one file into the next.
    spanning = sorted((u for us in units.values() for u in us if u.last_block > u.first_block),
                      key=lambda u: (u.first_block - u.last_block, u.first_block))
    if len(spanning) < 2:
        raise ValueError("fewer than two subtitle units span more than one pack")
    inside = (spanning[0].first_block + spanning[0].last_block + 1) // 2
    cuts = [blocks // 3, 2 * blocks // 3]
    nearer = min((0, 1), key=lambda i: abs(cuts[i] - inside))
    cuts[nearer] = inside
    if not 0 < cuts[0] < cuts[1] < blocks:
        raise ValueError("cannot split %d packs at %r" % (blocks, cuts))
    names = write_parts(data, [c * mpeg_ps.PACK_SIZE for c in cuts], video_ts)
    manifest["vob_files"] = ["VIDEO_TS/" + n for n in names]
    manifest["vob_split_blocks"] = cuts

    # The same stream cut inside packs: once inside the 48-byte head of a pack
    # (its clock and time stamp fields), once inside the payload of a pack in
    # the middle of another subtitle unit that spans several packs.
    other = next(u for u in spanning[1:] if u.first_block > blocks // 3 + 1)
    mid = [blocks // 3 * mpeg_ps.PACK_SIZE + 21,
           (other.first_block + other.last_block + 1) // 2 * mpeg_ps.PACK_SIZE + 1037]
    midpack = os.path.join(out, "split-midpack")
    mid_names = write_parts(data, mid, midpack)
    shutil.copyfile(os.path.join(video_ts, "VTS_01_0.IFO"), os.path.join(midpack, "VTS_01_0.IFO"))
    manifest["midpack_vob_files"] = ["split-midpack/" + n for n in mid_names]
    manifest["midpack_ifo"] = "split-midpack/VTS_01_0.IFO"
    manifest["midpack_split_bytes"] = mid
    manifest["vob_size"] = len(data)

    # Where the first time-stamped video packet puts its sequence header: a
    # reader that looks for the frame size at a fixed place in that pack
    # depends on the length of the PES header before it.
    for p in packs:
        video = [pkt for pkt in p.packets
                 if pkt.stream_id == mpeg_ps.STREAM_VIDEO_0 and pkt.pts is not None]
        if video:
            head = data[p.block * mpeg_ps.PACK_SIZE:p.block * mpeg_ps.PACK_SIZE + 48]
            manifest["first_video_packet"] = {
                "block": p.block, "pts": video[0].pts, "scr": p.scr,
                "pes_header_data_length": head[22],
                "sequence_header_offset": 23 + head[22],
                "head_hex": head.hex()}
            break

    unit_facts = {}
    for sid, us in sorted(units.items()):
        facts = []
        for u in us:
            d = mpeg_ps.decode_unit(bytes(u.data))
            facts.append({"pts": u.pts, "first_block": u.first_block,
                          "last_block": u.last_block, "size": len(u.data),
                          # per pixel value 0..3, as the unit's commands set them
                          "palette_index": d.color, "contrast": d.contrast,
                          "rect": [d.rect[0], d.rect[2], d.rect[1] + 1, d.rect[3] + 1],
                          "duration_ms": int(d.stop_delay * 1024 / 90),
                          "end_of_line_fill_values": sorted(d.end_of_line_fills)})
        unit_facts["0x%02x" % sid] = facts
    manifest["units"] = unit_facts

    ordered = {k: manifest[k] for k in ("video", "vob_files", "ifo", "palette_yuv", "cells",
                                         "streams")}
    ordered.update({k: v for k, v in manifest.items() if k not in ordered})
    tmp = os.path.join(out, "manifest.json.tmp")
    text = json.dumps(ordered, indent=1)
    # Lists of numbers on one line each keep the file readable.
    text = re.sub(r"\[\s+(-?\d+(?:,\s+-?\d+)*)\s+\]",
                  lambda m: "[" + ", ".join(m.group(1).replace(",", " ").split()) + "]", text)
    with open(tmp, "w") as f:
        f.write(text + "\n")
    os.replace(tmp, os.path.join(out, "manifest.json"))


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("assets", "finish"):
        sys.exit("usage: generate.py assets|finish OUTDIR")
    {"assets": assets, "finish": finish}[sys.argv[1]](sys.argv[2])
