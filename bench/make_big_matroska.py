#!/usr/bin/env python3
"""Writes a Matroska file of about SIZE MiB for the Matroska scan benchmark.

    make_big_matroska.py OUT.mkv SIZE_MIB

One-second Clusters, each with 25 video SimpleBlocks of 40 000 bytes (8 Mbit/s, the rate of
a DVD's MPEG-2 video) and 8 audio SimpleBlocks of 768 bytes; an S_VOBSUB track (zlib, with
CodecPrivate) has a unit every 4 seconds. Prints the number of subtitle units written.
"""
import os
import sys
import zlib

UNIT = bytes.fromhex("002c000811b00000000000260500000300000103321004fff006000400050512c12f1f41f5ff00b4002602ff")
VIDEO_BLOCK = 40000
AUDIO_BLOCK = 768


def vint(value, length=0):
    if length == 0:
        length = 1
        while length < 8 and value >= (1 << (7 * length)) - 1:
            length += 1
    data = bytearray(value.to_bytes(length, "big"))
    data[0] |= 0x80 >> (length - 1)
    return bytes(data)


def element(eid, data):
    ident = eid.to_bytes((eid.bit_length() + 7) // 8, "big")
    return ident + vint(len(data)) + data


def uint(eid, value, length=0):
    return element(eid, value.to_bytes(length or max(1, (value.bit_length() + 7) // 8), "big"))


def text(eid, value):
    return element(eid, value.encode())


def block(track, relative, payload):
    return element(0xA3, vint(track) + relative.to_bytes(2, "big", signed=True) + b"\x80" + payload)


def main():
    out, size_mib = sys.argv[1], int(sys.argv[2])
    header = element(0x1A45DFA3, text(0x4282, "matroska") + uint(0x4287, 4) + uint(0x4285, 2))
    palette = ", ".join(["ffffff", "000000", "808080", "c0c0c0"] * 4)
    private = "size: 720x576\npalette: %s\n" % palette
    tracks = element(0x1654AE6B,
                     element(0xAE, uint(0xD7, 1) + uint(0x83, 1) + text(0x86, "V_MPEG2") + uint(0x23E383, 40000000) +
                             element(0xE0, uint(0xB0, 720) + uint(0xBA, 576))) +
                     element(0xAE, uint(0xD7, 2) + uint(0x83, 2) + text(0x86, "A_AC3")) +
                     element(0xAE, uint(0xD7, 3) + uint(0x83, 0x11) + text(0x86, "S_VOBSUB") + text(0x22B59C, "eng") +
                             text(0x63A2, private) +
                             element(0x6D80, element(0x6240, element(0x5034, uint(0x4254, 0))))))
    info = element(0x1549A966, uint(0x2AD7B1, 1000000))
    noise = os.urandom(VIDEO_BLOCK)
    audio = os.urandom(AUDIO_BLOCK)
    body = b"".join(block(1, 40 * i, noise) + (block(2, 125 * (i // 3), audio) if i % 3 == 0 else b"") for i in range(25))
    subtitle = block(3, 500, zlib.compress(UNIT))
    clusters = max(1, size_mib * 1024 * 1024 // (len(body) + 16))
    units = 0
    with open(out, "wb") as f:
        # The Segment's size is unknown: the file is written front to back once.
        f.write(header + b"\x18\x53\x80\x67\x01\xff\xff\xff\xff\xff\xff\xff" + info + tracks)
        for c in range(clusters):
            data = uint(0xE7, c * 1000, 4) + body
            if c % 4 == 0:
                data += subtitle
                units += 1
            f.write(element(0x1F43B675, data))
    print(units)


if __name__ == "__main__":
    main()
