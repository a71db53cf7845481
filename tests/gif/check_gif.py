#!/usr/bin/python3
"""Checks an exported subtitle container against what the test says it holds.

    check_gif.py FILE.gif EXPECTED.json

Two independent readers: a walk over the GIF blocks that checks the private comment
extensions byte by byte, and Pillow, which must see one frame per subtitle with its
position, size, duration, local colours and pixels. Prints what differs; exit status 1 then.
"""
import json
import struct
import sys

from PIL import Image

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def walk(data):
    """The blocks after the header: ('ext', label, [sub-blocks]) or ('img', descriptor, lct, min, lzw)."""
    check(data[:6] == b"GIF89a", "signature %r" % data[:6])
    packed = data[10]
    check(packed & 0x80 and packed & 7 == 3, "global table flags %#x" % packed)
    at = 13 + 3 * (2 << (packed & 7))
    blocks = []

    def chain():
        nonlocal at
        parts = []
        while True:
            n = data[at]
            at += 1
            if n == 0:
                return parts
            parts.append(data[at:at + n])
            check(len(parts[-1]) == n, "sub-block cut")
            at += n

    while at < len(data):
        c = data[at]
        at += 1
        if c == 0x3B:
            check(at == len(data), "%d bytes after the trailer" % (len(data) - at))
            return blocks
        if c == 0x21:
            label = data[at]
            at += 1
            blocks.append(("ext", label, chain()))
        elif c == 0x2C:
            descriptor = data[at:at + 9]
            at += 9
            lct = b""
            if descriptor[8] & 0x80:
                size = 3 * (2 << (descriptor[8] & 7))
                lct = data[at:at + size]
                at += size
            minimum = data[at]
            at += 1
            blocks.append(("img", descriptor, lct, minimum, b"".join(chain())))
        else:
            check(False, "byte %#x at %d begins no block" % (c, at - 1))
            return blocks
    check(False, "no trailer")
    return blocks


def check_layout(data, want):
    blocks = walk(data)
    width, height = struct.unpack_from("<HH", data, 6)
    check((width, height) == (want["width"], want["height"]), "screen %dx%d" % (width, height))
    comments = [b for b in blocks if b[0] == "ext" and b[1] == 0xFE]
    check(len(comments[0][2][0]) == 4, "first comment is not the frame rate")
    fps = struct.unpack("<f", comments[0][2][0])[0]
    check(abs(fps - want["fps"]) < 1e-4, "frame rate %r" % fps)
    languages = []
    frames = []
    current = None
    for block in blocks:
        if block[0] == "ext" and block[1] == 0xFE:
            body = block[2][0]
            check(len(block[2]) == 1, "comment of %d sub-blocks" % len(block[2]))
            if len(body) == 2:
                languages.append(body[1:2].decode() + body[0:1].decode())  # second letter first
            elif len(body) == 8:
                current = {"start": int(body.decode())}
            elif len(body) == 5:
                check(body[0] == 0, "colour comment starts with %d" % body[0])
                current["colors"] = list(body[1:])
        elif block[0] == "ext" and block[1] == 0xF9:
            body = block[2][0]
            check(len(body) == 4, "graphic control of %d bytes" % len(body))
            current["control"] = body
        elif block[0] == "img":
            _, descriptor, lct, minimum, _lzw = block
            left, top, w, h, packed = struct.unpack("<HHHHB", descriptor)
            current.update(box=[left, top, left + w, top + h], packed=packed, lct=lct, minimum=minimum)
            frames.append(current)
            current = None
    check(languages == want["languages"], "languages %r" % languages)
    check(len(frames) == len(want["frames"]), "%d pictures, expected %d" % (len(frames), len(want["frames"])))
    for i, (got, exp) in enumerate(zip(frames, want["frames"])):
        check(got["start"] == exp["start"], "picture %d: start %r" % (i, got["start"]))
        check(got["colors"] == exp["colors"], "picture %d: colours %r" % (i, got["colors"]))
        check(got["box"] == exp["box"], "picture %d: box %r" % (i, got["box"]))
        check(got["packed"] == 0x81 and got["minimum"] == 2, "picture %d: descriptor flags" % i)
        lct = [list(got["lct"][j:j + 3]) for j in range(0, 12, 3)]
        check(lct == exp["local"], "picture %d: local colours %r" % (i, lct))
        flags, delay, index = got["control"][0], struct.unpack_from("<H", got["control"], 1)[0], got["control"][3]
        transparent = index if flags & 1 else None
        check(flags & 0x1C == 0x08, "picture %d: disposal %d" % (i, (flags >> 2) & 7))
        check(delay * 10 == exp["duration"], "picture %d: delay %d" % (i, delay))
        check(transparent == exp["transparency"], "picture %d: transparency %r" % (i, transparent))


def check_pillow(path, want):
    im = Image.open(path)
    check(im.format == "GIF", "Pillow format %r" % im.format)
    check(im.size == (want["width"], want["height"]), "Pillow size %r" % (im.size,))
    check(im.n_frames == len(want["frames"]), "Pillow frames %d, expected %d" % (im.n_frames, len(want["frames"])))
    for i, exp in enumerate(want["frames"]):
        if i >= im.n_frames:
            break
        im.seek(i)
        im.load()
        check(list(im.dispose_extent) == exp["box"], "Pillow frame %d: box %r" % (i, im.dispose_extent))
        check(im.info.get("duration") == exp["duration"], "Pillow frame %d: duration %r" % (i, im.info.get("duration")))
        if i == 0:  # later frames come composed in RGB(A), without the index
            check(im.info.get("transparency") == exp["transparency"],
                  "Pillow frame %d: transparency %r" % (i, im.info.get("transparency")))
        rgba = im.convert("RGBA")
        px = rgba.load()
        left, top, right, bottom = exp["box"]
        pixels = bytes.fromhex(exp["pixels"])
        w = right - left
        bad = 0
        for y in range(top, bottom):
            for x in range(left, right):
                value = pixels[(y - top) * w + (x - left)]
                if value == exp["transparency"]:
                    continue  # shows whatever the viewer takes for the background
                if tuple(px[x, y][:3]) != tuple(exp["local"][value]):
                    bad += 1
        check(bad == 0, "Pillow frame %d: %d pixels differ" % (i, bad))


def main():
    path, expected = sys.argv[1], sys.argv[2]
    want = json.load(open(expected))
    data = open(path, "rb").read()
    check_layout(data, want)
    check_pillow(path, want)
    for f in failures[:20]:
        print("check_gif: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
