#!/usr/bin/python3
"""Pixel values the filter must draw for the German subtitles of the sample title set.

  expected_subtitles.py SAMPLE_DVD OUTDIR

For each of the first two German units (both in the title's first cell, so their times are the
subtitle script's times) it writes OUTDIR/de_<k>.values: one byte per pixel of the 720 x 576
video, 255 outside the unit's rectangle, else the unit's pixel value 0..3. The values come from
the picture handed to the subtitle multiplexer (a PNG) and the palette indices and contrasts the
title set's manifest records for the unit, not from anything the filter computes. OUTDIR/de.txt
lists "k start_ms duration_ms" per unit.
"""
import json
import os
import sys

from PIL import Image

STREAM = 1          # German
SUBSTREAM = "0x21"
UNITS = (0, 1)      # first cell: times as scripted


def main(dvd, out):
    with open(os.path.join(dvd, "manifest.json")) as f:
        manifest = json.load(f)
    width, height = manifest["video"]["width"], manifest["video"]["height"]
    stream = manifest["streams"][STREAM]
    roles = {tuple(c["rgb"]): c["palette_index"] for c in stream["colors"].values()}
    os.makedirs(out, exist_ok=True)
    listing = []
    for k in UNITS:
        sub = stream["subtitles"][k]
        unit = manifest["units"][SUBSTREAM][k]
        assert sub["cell"] == 0, "only first-cell units keep their scripted times"
        index, contrast = unit["palette_index"], unit["contrast"]
        background = [v for v in range(4) if contrast[v] == 0]
        assert len(background) == 1, "one transparent value expected"

        def value_of(pixel):
            if pixel[3] == 0:
                return background[0]
            role = roles[tuple(pixel[:3])]
            found = [v for v in range(4) if index[v] == role and contrast[v] != 0]
            assert len(found) == 1, "each colour needs one visible value"
            return found[0]

        im = Image.open(os.path.join(dvd, sub["image"])).convert("RGBA")
        left, top, right, bottom = unit["rect"]
        values = bytearray([255]) * (width * height)
        for y in range(top, bottom):
            for x in range(left, right):
                px, py = x - sub["xoffset"], y - sub["yoffset"]
                inside = 0 <= px < im.width and 0 <= py < im.height
                values[y * width + x] = value_of(im.getpixel((px, py))) if inside else background[0]
        with open(os.path.join(out, "de_%d.values" % k), "wb") as f:
            f.write(values)
        listing.append("%d %d %d" % (k, sub["start_ms"], unit["duration_ms"]))
    with open(os.path.join(out, "de.txt"), "w") as f:
        f.write("\n".join(listing) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: expected_subtitles.py SAMPLE_DVD OUTDIR")
    main(sys.argv[1], sys.argv[2])
