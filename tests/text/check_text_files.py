#!/usr/bin/python3
"""Reads SRT, WebVTT and ASS files back with the tools users have and compares what they read
with what was meant to be written.

    check_text_files.py EXPECTED.json FILE...

EXPECTED.json: {"events": [{"start_ticks", "end_ticks", "text", "top"}]}: times on the 90 kHz
clock, text with "\\n" between lines and <i>...</i> around italics, in time order. The times a
file must hold are those rounded up to its precision (ms; ASS: hundredths of a second). For each FILE:
- ffmpeg reads it without a warning, and its own conversion to SRT (its reading of the times,
  italics, line breaks and, for SRT and ASS, {\\an8}) gives the expected events; an ASS file's
  times are compared in its hundredths of a second;
- mkvmerge muxes it without a warning (status 0, not 1) into a track of the file's codec, and
  the muxed track has one block per event;
- mpv loads it over a video without a warning.
Prints what differs and exits 1 when anything does."""
import json
import os
import re
import subprocess
import sys

CODECS = {".srt": "SubRip/SRT", ".vtt": "WebVTT", ".ass": "SubStationAlpha"}
WORD_JOINER = "\u2060"
TIME = re.compile(r"^(\d+):(\d\d):(\d\d),(\d\d\d) --> (\d+):(\d\d):(\d\d),(\d\d\d)$")


def ms(h, m, s, f):
    return ((int(h) * 60 + int(m)) * 60 + int(s)) * 1000 + int(f)


def read_srt(text):
    events = []
    for block in re.split(r"\n\s*\n", text.replace("\r\n", "\n").strip()):
        lines = block.split("\n")
        if len(lines) < 2:
            continue
        match = TIME.match(lines[1])
        if not match:
            raise ValueError(f"no times in ffmpeg's cue {block!r}")
        g = match.groups()
        events.append({"start_ms": ms(*g[:4]), "end_ms": ms(*g[4:]), "text": "\n".join(lines[2:])})
    return events


def plain(text, keep_top):
    """ffmpeg's SRT of a cue as the expected text: its size tags, escapes and joiners undone."""
    text = re.sub(r"</?font[^>]*>", "", text)
    text = text.replace(WORD_JOINER, "").replace("\\{", "{").replace("\\}", "}")
    top = text.startswith("{\\an8}")
    if top:
        text = text[len("{\\an8}"):]
    return text, top


def run(args):
    return subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True)


def check(path, expected, work):
    faults = []
    ext = os.path.splitext(path)[1].lower()
    ticks_per_unit = 900 if ext == ".ass" else 90
    read = run(["ffmpeg", "-nostdin", "-v", "warning", "-i", path, "-f", "srt", "-"])
    if read.returncode != 0 or read.stderr.strip():
        faults.append(f"ffmpeg: status {read.returncode}: {read.stderr.strip()[:400]}")
    try:
        got = read_srt(read.stdout)
    except ValueError as e:
        got = []
        faults.append(str(e))
    if len(got) != len(expected):
        faults.append(f"ffmpeg reads {len(got)} events, {len(expected)} were written")
    for n, (g, e) in enumerate(zip(got, expected)):
        want = tuple(-(-max(0, e[k]) // ticks_per_unit) * ticks_per_unit // 90 for k in ("start_ticks", "end_ticks"))
        if (g["start_ms"], g["end_ms"]) != want:
            faults.append(f"event {n}: ffmpeg reads {g['start_ms']}..{g['end_ms']} ms, not {want[0]}..{want[1]}")
        text, top = plain(g["text"], ext != ".vtt")
        if text != e["text"]:
            faults.append(f"event {n}: ffmpeg reads {text!r}, not {e['text']!r}")
        if ext != ".vtt" and top != e["top"]:
            faults.append(f"event {n}: ffmpeg reads it {'at the top' if top else 'at the bottom'}")

    muxed = os.path.join(work, os.path.basename(path) + ".mks")
    mux = run(["mkvmerge", "-q", "-o", muxed, path])
    if mux.returncode != 0:
        faults.append(f"mkvmerge: status {mux.returncode}: {(mux.stdout + mux.stderr).strip()[:400]}")
    else:
        tracks = json.loads(run(["mkvmerge", "-J", muxed]).stdout)["tracks"]
        if [t["codec"] for t in tracks] != [CODECS[ext]]:
            faults.append(f"mkvmerge makes tracks {[t['codec'] for t in tracks]}, not one {CODECS[ext]}")
        probe = run(["ffprobe", "-v", "error", "-count_packets", "-show_entries", "stream=nb_read_packets", "-of",
                     "csv=p=0", muxed])
        if probe.stdout.strip() != str(len(expected)):
            faults.append(f"the muxed track has {probe.stdout.strip()} blocks, not {len(expected)}")

    play = run(["mpv", "--no-config", "--msg-level=all=warn", "--ao=null", "--vo=null", "--frames=1",
                "--sub-file=" + path, "av://lavfi:color=c=black:s=720x576:r=25:d=1"])
    if play.returncode != 0 or (play.stdout + play.stderr).strip():
        faults.append(f"mpv: status {play.returncode}: {(play.stdout + play.stderr).strip()[:400]}")
    return faults


def main():
    expected = json.load(open(sys.argv[1]))["events"]
    work = os.path.dirname(os.path.abspath(sys.argv[1]))
    failed = False
    for path in sys.argv[2:]:
        for fault in check(path, expected, work):
            print(f"{path}: {fault}")
            failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
