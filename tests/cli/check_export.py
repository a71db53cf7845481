#!/usr/bin/python3
"""Checks an exported VobSub pair or Matroska file against its source, through libavcodec.

usage: check_export.py --vob VOB_ORACLE --palette INFO_JSON --languages L,L,.. [--end-tolerance MS]
                       --units UNITS_JSON... --exports EXPORT_ORACLE...

VOB_ORACLE is what `dvdsub_oracle VOB...` printed for the source's VOB files, EXPORT_ORACLE what
`dvdsub_oracle --file EXPORT` printed for an export, UNITS_JSON `norvix units --json` of each
exported stream of the source, in the export's track order; INFO_JSON `norvix info --json` of the
source (its palette). For every track and unit: the same picture, rectangle, forced flag and
display times as libavcodec decodes from the VOB; shown at the time Norvix shows the source's
unit; its colours the source's palette with alpha from the contrast; the track's language as
given. Exits 1 with the first difference.
"""
import argparse
import json
import sys


def read_vob(path):
    """Units per substream id, in stream order."""
    units = {}
    lines = open(path).read().splitlines()
    for head, pixels in zip(lines[0::2], lines[1::2]):
        f = head.split()
        assert f[0] == "unit", head
        units.setdefault(int(f[1]), []).append(
            dict(start=int(f[4]), end=int(f[5]), rect=tuple(map(int, f[6:10])), forced=f[10] == "1", pixels=pixels))
    return units


def read_export(path):
    tracks = {}
    lines = open(path).read().splitlines()
    for head, pixels, colors in zip(lines[0::3], lines[1::3], lines[2::3]):
        f = head.split()
        assert f[0] == "sub" and colors.startswith("colors "), (head, colors)
        tracks.setdefault(int(f[1]), dict(language=f[2], units=[]))["units"].append(
            dict(time=int(f[3]), start=int(f[4]), end=int(f[5]), rect=tuple(map(int, f[6:10])), forced=f[10] == "1",
                 pixels=pixels, colors=[int(c, 16) for c in colors.split()[1:]]))
    return [tracks[k] for k in sorted(tracks)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vob", required=True)
    parser.add_argument("--palette", required=True)
    parser.add_argument("--languages", required=True)
    parser.add_argument("--end-tolerance", type=int, default=0)
    parser.add_argument("--units", nargs="+", required=True)
    parser.add_argument("--exports", nargs="+", required=True)
    args = parser.parse_args()
    exports = args.exports
    vob = read_vob(args.vob)
    palette = [int(c.lstrip("#"), 16) for c in json.load(open(args.palette))["palette"]]
    languages = args.languages.split(",")
    streams = [json.load(open(p)) for p in args.units]
    for export in exports:
        tracks = read_export(export)
        where = export
        assert len(tracks) == len(streams), f"{where}: {len(tracks)} tracks, not {len(streams)}"
        for k, (track, stream) in enumerate(zip(tracks, streams)):
            assert track["language"] == languages[k], f"{where}: track {k} language {track['language']}, not {languages[k]}"
            ours = stream["units"]
            theirs = vob[0x20 + stream["substream"]]
            got = track["units"]
            assert len(got) == len(ours) == len(theirs), f"{where}: track {k}: {len(got)} units, source {len(ours)}/{len(theirs)}"
            for i, (g, o, t) in enumerate(zip(got, ours, theirs)):
                at = f"{where}: track {k} unit {i}"
                assert g["rect"] == t["rect"] and g["pixels"] == t["pixels"], f"{at}: picture differs from the VOB's"
                assert g["forced"] == t["forced"] == o["forced"], f"{at}: forced {g['forced']}, source {o['forced']}"
                assert g["time"] + g["start"] == o["start_ms"], f"{at}: shown at {g['time']}+{g['start']}, source at {o['start_ms']}"
                assert g["start"] == t["start"] or args.end_tolerance, f"{at}: start delay {g['start']}, VOB {t['start']}"
                assert abs((g["end"] - g["start"]) - (t["end"] - t["start"])) <= args.end_tolerance, \
                    f"{at}: shown for {g['end'] - g['start']} ms, VOB for {t['end'] - t['start']}"
                for value, (color, byte) in enumerate(zip(g["colors"], o["colors"])):
                    rgb, alpha = color & 0xFFFFFF, color >> 24
                    assert rgb == palette[byte & 0x0F], f"{at}: colour {value} #{rgb:06x}, palette #{palette[byte & 0x0F]:06x}"
                    assert alpha == (byte >> 4) * 17, f"{at}: alpha {alpha} of colour {value}, contrast {byte >> 4}"
    print(f"{len(exports)} export(s) match")


if __name__ == "__main__":
    try:
        main()
    except AssertionError as fault:
        print(f"check_export: {fault}", file=sys.stderr)
        sys.exit(1)
