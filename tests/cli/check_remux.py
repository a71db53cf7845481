#!/usr/bin/python3
"""Checks a remuxed title against its source, through mkvmerge, ffprobe and libavcodec.

usage: check_remux.py MKV --frames N --chapters MS,MS.. --audio CODEC,CODEC.. (or "")
                      --audio-languages L,L.. --vob-oracle VOB_ORACLE --mkv-oracle MKV_ORACLE
                      [--track LANG:NAME:FLAGS:UNITS_JSON...]

VOB_ORACLE is what `dvdsub_oracle VOB...` printed for the title's VOB files, MKV_ORACLE what
`dvdsub_oracle --file MKV` printed; each --track is a subtitle track in the file's order: its
language (ISO 639-2), its name, its flags (d default, f forced, - none) and `norvix units
--json --title N` of the substream it carries (with --forced-only for a forced track of a
language); --audio-short MS: the source's audio ends MS before its pictures; --last-picture MS:
when the last picture is shown (1 ms), each picture after the one before; --palette INFO_JSON:K:
each unit's colours are those of program chain K (from 1) of `norvix info --json`, the title's
chain, with the alpha of their contrast (the track's codec private palette). Checked: mkvmerge reads the file without an error or a warning; one video track
of N packets, the audio tracks in order with their codecs and languages, the first of them
the only default; every audio track ends within one of its frames of the video's end; a
chapter at each of the given times; every unit of the units JSON in its track at the time
Norvix shows it (1 ms), with the picture libavcodec decodes from the VOB for that substream.
Exits 1 with the first difference.
"""
import argparse
import json
import subprocess
import sys


def run_json(args):
    return json.loads(subprocess.run(args, check=True, stdout=subprocess.PIPE).stdout)


def read_vob(path):
    units = {}
    lines = open(path).read().splitlines()
    for head, pixels in zip(lines[0::2], lines[1::2]):
        f = head.split()
        units.setdefault(int(f[1]), []).append(
            dict(start=int(f[4]), end=int(f[5]), rect=tuple(map(int, f[6:10])), pixels=pixels))
    return units


def read_mkv(path):
    tracks = {}
    lines = open(path).read().splitlines()
    for head, pixels, colors in zip(lines[0::3], lines[1::3], lines[2::3]):
        f = head.split()
        tracks.setdefault(int(f[1]), []).append(
            dict(time=int(f[3]), start=int(f[4]), end=int(f[5]), rect=tuple(map(int, f[6:10])), forced=f[10] == "1",
                 pixels=pixels, colors=[int(c, 16) for c in colors.split()[1:]]))
    return tracks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mkv")
    parser.add_argument("--frames", type=int, required=True)
    parser.add_argument("--chapters", required=True)
    parser.add_argument("--audio", required=True)
    parser.add_argument("--audio-languages", default="")
    parser.add_argument("--vob-oracle", required=True)
    parser.add_argument("--mkv-oracle", required=True)
    parser.add_argument("--track", action="append", default=[])
    parser.add_argument("--audio-short", type=int, default=0)
    parser.add_argument("--last-picture", type=float)
    parser.add_argument("--palette")
    args = parser.parse_args()
    where = args.mkv

    info = run_json(["mkvmerge", "-J", args.mkv])
    assert not info.get("errors") and not info.get("warnings"), f"{where}: mkvmerge: {info.get('errors')} {info.get('warnings')}"
    tracks = info["tracks"]
    kinds = [t["type"] for t in tracks]
    codecs = [c for c in args.audio.split(",") if c]
    subtitles = [spec.split(":", 3) for spec in args.track]
    want = ["video"] + ["audio"] * len(codecs) + ["subtitles"] * len(subtitles)
    assert kinds == want, f"{where}: tracks {kinds}, not {want}"
    audio_languages = [l for l in args.audio_languages.split(",") if l]
    for k, track in enumerate(t for t in tracks if t["type"] == "audio"):
        p = track["properties"]
        assert p["default_track"] == (k == 0), f"{where}: audio track {k} default {p['default_track']}"
        if audio_languages:
            assert p["language"] == audio_languages[k], f"{where}: audio track {k} language {p['language']}"
    for k, (track, (lang, name, flags, _)) in enumerate(zip((t for t in tracks if t["type"] == "subtitles"), subtitles)):
        p = track["properties"]
        assert track["codec"] == "VobSub", f"{where}: subtitle track {k} is {track['codec']}"
        assert p["language"] == lang and p.get("track_name", "") == name, \
            f"{where}: subtitle track {k} is {p['language']} {p.get('track_name')!r}, not {lang} {name!r}"
        assert p["default_track"] == ("d" in flags) and p["forced_track"] == ("f" in flags), \
            f"{where}: subtitle track {k} default {p['default_track']} forced {p['forced_track']}, not {flags}"

    probe = run_json(["ffprobe", "-v", "error", "-show_streams", "-show_chapters", "-show_entries",
                      "packet=stream_index,pts_time,duration_time", "-of", "json", args.mkv])
    streams = probe["streams"]
    assert [s["codec_name"] for s in streams if s["codec_type"] == "audio"] == codecs, \
        f"{where}: audio {[s['codec_name'] for s in streams if s['codec_type'] == 'audio']}, not {codecs}"
    ends = {}
    counts = {}
    frame = {}
    for packet in probe["packets"]:
        i = packet["stream_index"]
        counts[i] = counts.get(i, 0) + 1
        duration = float(packet.get("duration_time", 0))
        ends[i] = max(ends.get(i, 0), float(packet["pts_time"]) + duration)
        frame[i] = max(frame.get(i, 0), duration)
    assert counts.get(0) == args.frames, f"{where}: {counts.get(0)} video packets, not {args.frames}"
    if args.last_picture is not None:
        shown = sorted(float(p["pts_time"]) for p in probe["packets"] if p["stream_index"] == 0)
        assert all(b > a for a, b in zip(shown, shown[1:])), f"{where}: two pictures at one time"
        assert abs(shown[-1] * 1000 - args.last_picture) <= 1, \
            f"{where}: the last picture at {shown[-1]:.4f} s, not {args.last_picture} ms"
    for s in streams:
        if s["codec_type"] == "audio":
            i = s["index"]
            short = args.audio_short / 1000
            assert abs(ends[i] + short - ends[0]) <= frame[i] + 1e-6, \
                f"{where}: audio {i} ends at {ends[i]:.4f} s, the video at {ends[0]:.4f} s (frames of {frame[i]:.4f} s)"
    chapters = [round(float(c["start_time"]) * 1000) for c in probe["chapters"]]
    want_chapters = [float(c) for c in args.chapters.split(",") if c]
    assert len(chapters) == len(want_chapters) and all(abs(a - b) <= 1 for a, b in zip(chapters, want_chapters)), \
        f"{where}: chapters at {chapters} ms, not {want_chapters}"
    names = [c["tags"].get("title") for c in probe["chapters"]]
    assert names == ["Chapter %02d" % (k + 1) for k in range(len(names))], f"{where}: chapter names {names}"

    palette = None
    if args.palette:
        path, chain = args.palette.rsplit(":", 1)
        palette = [int(c.lstrip("#"), 16) for c in json.load(open(path))["programs"][int(chain) - 1]["palette"]]
    vob = read_vob(args.vob_oracle)
    decoded = read_mkv(args.mkv_oracle)
    first = 1 + len(codecs)
    for k, (lang, name, flags, units_path) in enumerate(subtitles):
        stream = json.load(open(units_path))
        ours = stream["units"]
        got = decoded.get(first + k, [])
        theirs = vob.get(0x20 + stream["substream"], [])
        at = f"{where}: subtitle track {k}"
        assert len(got) == len(ours), f"{at}: {len(got)} units, units --json {len(ours)}"
        for i, (g, o) in enumerate(zip(got, ours)):
            assert abs(g["time"] + g["start"] - o["start_ms"]) <= 1, \
                f"{at} unit {i}: shown at {g['time']}+{g['start']} ms, units --json {o['start_ms']}"
            if palette:
                for value, (color, byte) in enumerate(zip(g["colors"], o["colors"])):
                    rgb, alpha = color & 0xFFFFFF, color >> 24
                    assert rgb == palette[byte & 0x0F] and alpha == (byte >> 4) * 17, \
                        f"{at} unit {i}: colour {value} #{color:08x}, the chain's #{palette[byte & 0x0F]:06x} at contrast {byte >> 4}"
            same = [t for t in theirs if t["rect"] == g["rect"] and t["pixels"] == g["pixels"]]
            assert same, f"{at} unit {i}: no unit of substream {stream['substream']} in the VOB has its picture"
            assert g["end"] - g["start"] == same[0]["end"] - same[0]["start"], \
                f"{at} unit {i}: shown for {g['end'] - g['start']} ms, the VOB's for {same[0]['end'] - same[0]['start']}"
    print(f"{where} matches")


if __name__ == "__main__":
    try:
        main()
    except AssertionError as fault:
        print(f"check_remux: {fault}", file=sys.stderr)
        sys.exit(1)
