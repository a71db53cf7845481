"""Title sets made the ways other discs are made, for the tests to compare with libavcodec.

  generate.py [--force] OUTDIR [TITLE...]   (through scripts/make-disc-variants.sh; every title
                                            when none is named)

A finished OUTDIR whose stamp matches this script and the installed tools is reused;
concurrent runs on one OUTDIR wait for each other. OUTDIR receives one folder per title, each with VIDEO_TS/ (authored by dvdauthor) and a
manifest.json saying what was authored; OUTDIR/manifest.json lists the titles.

  ffmpeg-pal   ffmpeg encodes the subtitles (-c:s dvdsub) and multiplexes them with
               -target pal-dvd: two languages whose units span several packs, whose
               continuation packets carry a stuffing byte in their PES header
  ffmpeg-ntsc  the same for NTSC (720x480, 29.97 fps)
  wide         16:9 video, three languages with a widescreen and a letterbox stream each
               (substreams 0..5), as spumux muxes them; language i shows substream 2i
  cells        four cells multiplexed one by one, so the clock starts again in each
  ntsc-cells   three NTSC cells (29.97 fps) multiplexed one by one, their playback times
               with seconds and frames of 10 and above
  film-cells   the same at 23.976 fps with soft 3:2 pulldown (mpeg2enc, mplex)
  tracks       two cells, three audio streams (AC-3 English, MPEG-1 Layer II German, LPCM
               French) and two languages: English with one forced unit of three, German
               with forced units only
  episodes     one title set of three titles, each its own program chain with its own palette
               (the same pixel values drawn in other colours); the third chain's two cells
               play in the reverse of their VOB order (its IFO patched, as authoring tools
               that reuse cells write them)
  disc         a disc of four titles over two title sets: set 1 PAL (English and German
               subtitles) holds title 1 (one cell) and title 2 (three cells each starting its
               clock again, four chapters); set 2 NTSC (French) holds title 3, the longest,
               whose cells' playback times have seconds and frames of 10 and above, and title 4

Pictures are seeded noise in the same three opaque colours (so that the authoring tool's
palette never overflows), each subtitle its own pattern, size and place: a unit shown from
the wrong substream cannot pass for the right one.
"""

import fcntl
import hashlib
import json
import os
import random
import shutil
import subprocess
import sys
import time

from PIL import Image

COLOURS = [(255, 255, 0), (0, 0, 255), (255, 255, 255)]
NAMES = {"en": "English", "de": "Deutsch", "fr": "Francais"}
PAL_VIDEO = {"width": 720, "height": 576, "fps": 25}


def run(args, cwd, env_format, log):
    env = dict(os.environ, VIDEO_FORMAT=env_format)
    with open(log, "ab") as out:
        out.write(("$ " + " ".join(args) + "\n").encode())
        done = subprocess.run(args, cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT,
                              stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        sys.stderr.write(open(log, encoding="utf-8", errors="replace").read()[-3000:])
        raise SystemExit("step failed: " + " ".join(args))


def noise_picture(path, width, height, seed, colours=COLOURS):
    rng = random.Random(seed)
    im = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    px = im.load()
    for y in range(height):
        for x in range(width):
            v = rng.randrange(4)
            if v:
                px[x, y] = colours[v - 1]
    # Opaque corners keep spumux from cropping the picture.
    for x, y in ((0, 0), (width - 1, 0), (0, height - 1), (width - 1, height - 1)):
        px[x, y] = colours[0]
    im.save(path)


def timestamp(ms):
    return "%02d:%02d:%02d.%02d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000 // 10)


def spumux_script(folder, name, subtitles, colours=COLOURS):
    """subtitles: (start_ms, end_ms, width, height, x, y, seed[, forced]) each."""
    spus = []
    for i, sub in enumerate(subtitles):
        start, end, w, h, x, y, seed = sub[:7]
        forced = len(sub) > 7 and sub[7]
        png = "%s_%d.png" % (name, i)
        noise_picture(os.path.join(folder, png), w, h, seed, [c + (255,) for c in colours])
        spus.append('<spu start="%s" end="%s" image="%s" xoffset="%d" yoffset="%d"%s/>'
                    % (timestamp(start), timestamp(end), png, x, y, ' force="yes"' if forced else ""))
    path = os.path.join(folder, name + ".xml")
    with open(path, "w") as f:
        f.write("<subpictures><stream>\n" + "\n".join(spus) + "\n</stream></subpictures>\n")
    return name + ".xml"


def encode_video(folder, out, target, size, rate, seconds, aspect, log, fmt):
    run(["ffmpeg", "-nostdin", "-hide_banner", "-y", "-threads", "1",
         "-f", "lavfi", "-i", "testsrc2=size=%s:rate=%s:duration=%d" % (size, rate, seconds),
         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=%d" % seconds,
         "-target", target, "-aspect", aspect, "-b:v", "600k",
         "-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact", out], folder, fmt, log)


def spumux_streams(folder, video, scripts, out, log, fmt):
    """Muxes script k as substream k, one after the other."""
    current = video
    for k, script in enumerate(scripts):
        muxed = "%s.s%d.mpg" % (out, k)
        env = dict(os.environ, VIDEO_FORMAT=fmt)
        step_log = os.path.join(folder, "spumux-%s.log" % script)
        with open(os.path.join(folder, current), "rb") as src, open(os.path.join(folder, muxed), "wb") as dst, \
                open(step_log, "wb") as err:
            done = subprocess.run(["spumux", "-s", str(k), script], cwd=folder, env=env, stdin=src, stdout=dst,
                                  stderr=err)
        text = open(step_log, encoding="utf-8", errors="replace").read()
        with open(log, "a") as all_steps:
            all_steps.write(text)
        os.remove(step_log)
        # A picture the multiplexer cannot place is skipped with only a notice.
        if done.returncode != 0 or " 0 subtitles skipped" not in text:
            sys.stderr.write(text)
            raise SystemExit("spumux failed or skipped subtitles: " + script)
        if current != video:
            os.remove(os.path.join(folder, current))
        current = muxed
    os.replace(os.path.join(folder, current), os.path.join(folder, out))


def author(folder, vobs, subpictures, video_xml, log, fmt):
    xml = ('<dvdauthor dest="dvd"><vmgm/><titleset><titles>%s%s<pgc>%s</pgc></titles></titleset></dvdauthor>\n'
           % (video_xml, "".join(subpictures), "".join('<vob file="%s"/>' % v for v in vobs)))
    with open(os.path.join(folder, "dvdauthor.xml"), "w") as f:
        f.write(xml)
    run(["dvdauthor", "-x", "dvdauthor.xml"], folder, fmt, log)
    if "ERR:" in open(log, encoding="utf-8", errors="replace").read():
        raise SystemExit("dvdauthor reported errors (see %s)" % log)
    shutil.move(os.path.join(folder, "dvd", "VIDEO_TS"), os.path.join(folder, "VIDEO_TS"))
    shutil.rmtree(os.path.join(folder, "dvd"))


def vob_files(folder):
    names = sorted(n for n in os.listdir(os.path.join(folder, "VIDEO_TS"))
                   if n.startswith("VTS_01_") and n.endswith(".VOB") and n != "VTS_01_0.VOB")
    return ["VIDEO_TS/" + n for n in names]


def new_title(out, name):
    folder = os.path.join(out, name)
    os.makedirs(folder)
    return folder, os.path.join(folder, "build.log")


def title_manifest(folder, video, aspect, languages, units, cells_ms, times_from_title_start):
    """languages: (code, substream) each; units: authored times per substream id."""
    return {"name": os.path.basename(folder), "video": video, "aspect": aspect,
            "languages": [{"lang": l, "name": NAMES[l], "substream": s} for l, s in languages],
            "units": units, "cells_ms": cells_ms, "times_from_title_start": times_from_title_start,
            "vob_files": vob_files(folder), "ifo": "VIDEO_TS/VTS_01_0.IFO"}


def ffmpeg_title(out, name, target, fmt, size, rate, fps):
    folder, log = new_title(out, name)
    width, height = (int(v) for v in size.split("x"))
    seconds = 6
    encode_video(folder, "video.mpg", target, size, rate, seconds, "4:3", log, fmt)
    langs = ["en", "de"]
    authored = {}
    scripts = []
    for k, lang in enumerate(langs):
        subs = [(500 + 200 * k, 1700 + 200 * k, 300, 56, 60 + 20 * k, height - 140, 100 + 10 * k),
                (2400 + 200 * k, 3500, 360, 64, 80, height - 120 - 30 * k, 101 + 10 * k),
                (4200, 5400 - 100 * k, 200, 90, 200 + 40 * k, 40, 102 + 10 * k)]
        scripts.append(spumux_script(folder, lang, subs))
        authored["0x%02x" % (0x20 + k)] = [{"start_ms": s[0], "end_ms": s[1]} for s in subs]
    # spumux only makes the bitmap subtitles that ffmpeg's encoder takes as its input.
    spumux_streams(folder, "video.mpg", scripts, "spu.mpg", log, fmt)
    maps = []
    for k in range(len(langs)):
        maps += ["-map", "1:s:%d" % k]
    run(["ffmpeg", "-nostdin", "-hide_banner", "-y", "-threads", "1",
         "-f", "lavfi", "-i", "testsrc2=size=%s:rate=%s:duration=%d" % (size, rate, seconds),
         "-i", "spu.mpg", "-map", "0:v"] + maps + ["-target", target, "-aspect", "4:3", "-b:v", "600k",
                                                   "-c:s", "dvdsub", "-fflags", "+bitexact",
                                                   "-flags:v", "+bitexact", "title.mpg"], folder, fmt, log)
    author(folder, ["title.mpg"], ['<subpicture lang="%s"/>' % l for l in langs], "", log, fmt)
    # ffmpeg times the title from its own start: only the differences are authored.
    return title_manifest(folder, {"width": width, "height": height, "fps": fps}, "4:3",
                          [(l, k) for k, l in enumerate(langs)], authored, [seconds * 1000], False)


def wide_title(out):
    fmt = "PAL"
    folder, log = new_title(out, "wide")
    seconds = 5
    encode_video(folder, "video.mpg", "pal-dvd", "720x576", "25", seconds, "16:9", log, fmt)
    langs = ["en", "de", "fr"]
    modes = ["widescreen", "letterbox"]
    scripts = []
    authored = {}
    for k, lang in enumerate(langs):
        for m, mode in enumerate(modes):
            s = 2 * k + m
            subs = [(400 + 100 * s, 1800 + 50 * s, 160 + 16 * s, 40 + 4 * m, 40 + 30 * s, 420 - 20 * m, 300 + s),
                    (2500 + 60 * s, 4200, 120 + 8 * s, 30, 300 + 10 * s, 60 + 30 * m, 400 + s)]
            scripts.append(spumux_script(folder, "%s_%s" % (lang, mode), subs))
            authored["0x%02x" % (0x20 + s)] = [{"start_ms": a[0], "end_ms": a[1]} for a in subs]
    spumux_streams(folder, "video.mpg", scripts, "title.mpg", log, fmt)
    subpictures = ['<subpicture lang="%s">%s</subpicture>'
                   % (lang, "".join('<stream id="%d" mode="%s"/>' % (2 * k + m, mode) for m, mode in enumerate(modes)))
                   for k, lang in enumerate(langs)]
    author(folder, ["title.mpg"], subpictures, '<video aspect="16:9" widescreen="nopanscan"/>', log, fmt)
    return title_manifest(folder, PAL_VIDEO, "16:9", [(l, 2 * k) for k, l in enumerate(langs)], authored,
                          [seconds * 1000], True)


def cells_title(out):
    fmt = "PAL"
    folder, log = new_title(out, "cells")
    durations = [2, 3, 2, 3]
    authored = []
    vobs = []
    start = 0
    for c, seconds in enumerate(durations):
        encode_video(folder, "video%d.mpg" % c, "pal-dvd", "720x576", "25", seconds, "4:3", log, fmt)
        subs = [(400, 1000, 120, 30, 100, 400, 500 + 2 * c), (1200, 1800, 140, 30, 120, 440, 501 + 2 * c)]
        script = spumux_script(folder, "cell%d" % c, subs)
        spumux_streams(folder, "video%d.mpg" % c, [script], "cell%d.mpg" % c, log, fmt)
        vobs.append("cell%d.mpg" % c)
        # Times on the title's timeline: the cell plays after the cells before it.
        authored += [{"start_ms": start + s[0], "end_ms": start + s[1]} for s in subs]
        start += seconds * 1000
    author(folder, vobs, ['<subpicture lang="en"/>'], "", log, fmt)
    return title_manifest(folder, PAL_VIDEO, "4:3", [("en", 0)], {"0x20": authored}, [d * 1000 for d in durations],
                          True)


# Per language of the tracks title: its units per cell (the 8th field marks a forced one).
TRACKS_SUBTITLES = {
    "en": [[(300, 1200, 150, 40, 80, 420, 900, True), (1500, 2600, 170, 36, 100, 460, 901)],
           [(400, 1400, 190, 30, 120, 440, 902)]],
    "de": [[(700, 1800, 130, 44, 300, 80, 910, True)], [(900, 1900, 210, 32, 260, 60, 911, True)]],
}
TRACKS_AUDIO = [("en", "ac3", "192k", 440), ("de", "mp2", "128k", 660), ("fr", "pcm_dvd", None, 880)]


def tracks_title(out):
    fmt = "PAL"
    folder, log = new_title(out, "tracks")
    durations = [3, 2]
    vobs = []
    authored = {}
    start = 0
    for c, seconds in enumerate(durations):
        args = ["ffmpeg", "-nostdin", "-hide_banner", "-y", "-threads", "1",
                "-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=%d" % seconds]
        for _, _, _, tone in TRACKS_AUDIO:
            args += ["-f", "lavfi", "-i", "sine=frequency=%d:sample_rate=48000:duration=%d" % (tone, seconds)]
        args += ["-map", "0:v"] + sum([["-map", "%d:a" % (a + 1)] for a in range(len(TRACKS_AUDIO))], [])
        args += ["-target", "pal-dvd", "-aspect", "4:3", "-b:v", "600k"]
        for a, (_, codec, rate, _) in enumerate(TRACKS_AUDIO):
            args += ["-c:a:%d" % a, codec] + (["-b:a:%d" % a, rate] if rate else [])
        args += ["-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact", "video%d.mpg" % c]
        run(args, folder, fmt, log)
        scripts = []
        for k, (lang, cells) in enumerate(TRACKS_SUBTITLES.items()):
            scripts.append(spumux_script(folder, "%s%d" % (lang, c), cells[c]))
            authored.setdefault("0x%02x" % (0x20 + k), []).extend(
                {"start_ms": start + s[0], "end_ms": start + s[1], "forced": len(s) > 7} for s in cells[c])
        spumux_streams(folder, "video%d.mpg" % c, scripts, "cell%d.mpg" % c, log, fmt)
        os.remove(os.path.join(folder, "video%d.mpg" % c))
        vobs.append("cell%d.mpg" % c)
        start += seconds * 1000
    audio = "".join('<audio lang="%s"/>' % lang for lang, _, _, _ in TRACKS_AUDIO)
    author(folder, vobs, ['<subpicture lang="%s"/>' % l for l in TRACKS_SUBTITLES], audio, log, fmt)
    manifest = title_manifest(folder, PAL_VIDEO, "4:3", [(l, k) for k, l in enumerate(TRACKS_SUBTITLES)], authored,
                              [d * 1000 for d in durations], True)
    manifest["audio"] = [{"lang": l, "codec": c} for l, c, _, _ in TRACKS_AUDIO]
    return manifest


# NTSC titles of three cells, each multiplexed on its own (its clock starts again): display
# frames of 3003 ticks per cell, chosen so that the chain's playback times have seconds and
# frames of 10 and above. The film title encodes 4/5 as many pictures at 23.976 fps with
# soft 3:2 pulldown (two of every four pictures repeat a field).
NTSC_CELL_FRAMES = [315, 342, 120]   # 10 s 15 f, 11 s 12 f, 4 s 0 f of 30-frame timecode
FILM_CELL_FRAMES = [320, 340, 120]   # 10 s 20 f, 11 s 10 f, 4 s 0 f: 256, 272 and 96 pictures
NTSC_FRAME_TICKS = 3003


def probe_packets(folder, name, selector):
    """The presentation time stamps (ticks) of the packets of the stream `selector`."""
    done = subprocess.run(["ffprobe", "-v", "error", "-select_streams", selector, "-show_entries", "packet=pts",
                           "-of", "csv=p=0", name], cwd=folder, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          check=True)
    return [int(v) for v in done.stdout.decode().split() if v.strip().isdigit()]


def ntsc_cell_video(folder, name, frames, film, log):
    """A cell's video and audio multiplexed for a DVD: ffmpeg for 29.97 fps, mpeg2enc with
    3:2 pulldown and mplex for film."""
    size = "352x480"
    # The audio ends before the last picture does, so that the cell's VOBUs end with its video.
    seconds = frames * NTSC_FRAME_TICKS / 90000.0 - 0.05
    if not film:
        run(["ffmpeg", "-nostdin", "-hide_banner", "-y", "-threads", "1",
             "-f", "lavfi", "-i", "testsrc2=size=%s:rate=30000/1001" % size,
             "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=%.3f" % seconds,
             "-frames:v", str(frames), "-shortest", "-target", "ntsc-dvd", "-s", size, "-aspect", "4:3",
             "-b:v", "600k", "-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact",
             name + ".v.mpg"], folder, "NTSC", log)
        return
    pictures = frames * 4 // 5
    y4m = os.path.join(folder, name + ".y4m")
    run(["ffmpeg", "-nostdin", "-hide_banner", "-y", "-threads", "1",
         "-f", "lavfi", "-i", "testsrc2=size=%s:rate=24000/1001" % size, "-frames:v", str(pictures),
         "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", y4m], folder, "NTSC", log)
    with open(y4m, "rb") as src, open(log, "ab") as out:
        done = subprocess.run(["mpeg2enc", "-f", "8", "-F", "1", "-p", "-a", "2", "-b", "1500", "-o", name + ".m2v"],
                              cwd=folder, stdin=src, stdout=out, stderr=subprocess.STDOUT)
    os.remove(y4m)
    if done.returncode != 0:
        raise SystemExit("mpeg2enc failed (see %s)" % log)
    run(["ffmpeg", "-nostdin", "-hide_banner", "-y", "-f", "lavfi",
         "-i", "sine=frequency=440:sample_rate=48000:duration=%.3f" % seconds, "-c:a", "ac3", "-b:a", "96k",
         name + ".ac3"], folder, "NTSC", log)
    run(["mplex", "-f", "8", "-o", name + ".v.mpg", name + ".m2v", name + ".ac3"], folder, "NTSC", log)
    for ext in (".m2v", ".ac3"):
        os.remove(os.path.join(folder, name + ext))


def ntsc_cells_title(out, name, film):
    folder, log = new_title(out, name)
    cell_frames = FILM_CELL_FRAMES if film else NTSC_CELL_FRAMES
    vobs = []
    authored = []
    ticks = []
    played = 0  # ticks of the cells before, as their display frames count them
    for c, frames in enumerate(cell_frames):
        cell = "cell%d" % c
        ntsc_cell_video(folder, cell, frames, film, log)
        subs = [(700 + 100 * c, 1900, 140, 30, 60, 380, 800 + 2 * c), (2300, 3400 - 50 * c, 120, 34, 160, 60, 801 + 2 * c)]
        script = spumux_script(folder, cell, subs)
        spumux_streams(folder, cell + ".v.mpg", [script], cell + ".mpg", log, "NTSC")
        os.remove(os.path.join(folder, cell + ".v.mpg"))
        vobs.append(cell + ".mpg")
        # Where each unit lies in its cell, by the cell's own time stamps: from its first
        # picture (the first VOBU's start) to the unit's packet.
        first_picture = min(probe_packets(folder, cell + ".mpg", "v:0"))
        units = sorted(set(probe_packets(folder, cell + ".mpg", "s:0")))
        assert len(units) == len(subs), (cell, units)
        for (start, end, _, _, _, _, _), pts in zip(subs, units):
            authored.append({"start_ms": played / 90.0 + start, "end_ms": played / 90.0 + end})
            ticks.append(played + pts - first_picture)
        played += frames * NTSC_FRAME_TICKS
    author(folder, vobs, ['<subpicture lang="en"/>'], "", log, "NTSC")
    # The rate pictures are decoded at: a film's frames, whatever the 29.97 of its header.
    video = {"width": 352, "height": 480, "fps": round(24000 / 1001, 3) if film else 29.97}
    manifest = title_manifest(folder, video, "4:3", [("en", 0)], {"0x20": authored},
                              [f * NTSC_FRAME_TICKS / 90.0 for f in cell_frames], True)
    # The times the disc's own time stamps give, exact to the tick, on the title's timeline
    # (from the first cell's first picture); and each cell's length in display frames.
    manifest["start_ticks"] = {"0x20": ticks}
    manifest["cell_frames"] = cell_frames
    manifest["film"] = film
    return manifest


def rgb_to_yuv(rgb):
    """Studio-range BT.601 with three-digit coefficients, rounded: what dvdauthor computes for
    the colours spumux hands it, so that each colour is found in the chain's palette."""
    r, g, b = rgb
    y = 16 + 0.257 * r + 0.504 * g + 0.098 * b
    cr = 128 + 0.439 * r - 0.368 * g - 0.071 * b
    cb = 128 - 0.148 * r - 0.291 * g + 0.439 * b
    return [int(v + 0.5) for v in (y, cr, cb)]


# Per title: its palette's three subtitle colours (entries 1..3; the other entries grey
# fillers), and its cells (seconds each, with the subtitles of each cell in cell time).
EPISODES = [
    {"colours": [(255, 255, 0), (0, 0, 0), (0, 0, 255)],
     "cells": [(3, [(400, 1200, 200, 40, 100, 420, 700), (1600, 2600, 160, 50, 300, 80, 701)])]},
    {"colours": [(255, 255, 255), (128, 0, 0), (0, 240, 0)],
     "cells": [(2, [(500, 1500, 220, 44, 120, 400, 710)])]},
    {"colours": [(0, 224, 224), (16, 16, 128), (240, 0, 240)],
     "cells": [(2, [(300, 1100, 180, 36, 80, 440, 720)]), (3, [(600, 1800, 240, 30, 200, 100, 721)])]},
]
# The third title plays its cells in this order of its VOB files.
REORDERED_TITLE = 2
REORDERED_CELLS = [1, 0]


def reorder_cells(ifo_path, chain_number, order):
    """Rewrites program chain `chain_number` (1-based) of a title set IFO so that its cells
    play in `order` of the VOB files: the cell playback and cell position entries move."""
    data = bytearray(open(ifo_path, "rb").read())
    table = int.from_bytes(data[0xCC:0xD0], "big") * 2048
    chain = table + int.from_bytes(data[table + 8 * chain_number + 4:table + 8 * chain_number + 8], "big")
    cells = data[chain + 3]
    playback = chain + int.from_bytes(data[chain + 0xE8:chain + 0xEA], "big")
    position = chain + int.from_bytes(data[chain + 0xEA:chain + 0xEC], "big")
    assert cells == len(order)
    entries = [bytes(data[playback + 24 * c:playback + 24 * c + 24]) for c in range(cells)]
    places = [bytes(data[position + 4 * c:position + 4 * c + 4]) for c in range(cells)]
    for new, old in enumerate(order):
        data[playback + 24 * new:playback + 24 * new + 24] = entries[old]
        data[position + 4 * new:position + 4 * new + 4] = places[old]
    open(ifo_path, "wb").write(bytes(data))


def episodes_title(out):
    fmt = "PAL"
    folder, log = new_title(out, "episodes")
    pgcs = []
    titles = []
    vob_index = 0
    for t, episode in enumerate(EPISODES):
        palette = [[16 + 12 * i, 128, 128] for i in range(16)]
        for i, colour in enumerate(episode["colours"]):
            palette[1 + i] = rgb_to_yuv(colour)
        with open(os.path.join(folder, "palette%d.yuv" % t), "w") as f:
            for y, cr, cb in palette:
                f.write("%02x%02x%02x\n" % (y, cr, cb))
        vobs = []
        cells = []
        for c, (seconds, subs) in enumerate(episode["cells"]):
            name = "t%dc%d" % (t, c)
            encode_video(folder, name + ".v.mpg", "pal-dvd", "720x576", "25", seconds, "4:3", log, fmt)
            script = spumux_script(folder, name, subs, episode["colours"])
            spumux_streams(folder, name + ".v.mpg", [script], name + ".mpg", log, fmt)
            os.remove(os.path.join(folder, name + ".v.mpg"))
            vobs.append('<vob file="%s.mpg"/>' % name)
            cells.append({"vob_order": vob_index, "seconds": seconds,
                          "units": [{"start_ms": s[0], "end_ms": s[1]} for s in subs]})
            vob_index += 1
        pgcs.append('<pgc palette="palette%d.yuv">%s</pgc>' % (t, "".join(vobs)))
        order = REORDERED_CELLS if t == REORDERED_TITLE else list(range(len(cells)))
        played = [cells[i] for i in order]
        units = []
        start = 0
        for cell in played:
            units += [{"start_ms": start + u["start_ms"], "end_ms": start + u["end_ms"]} for u in cell["units"]]
            start += cell["seconds"] * 1000
        titles.append({"title": t + 1, "chain": t + 1, "palette_yuv": palette,
                       "colours": [list(c) for c in episode["colours"]], "cells": played, "units": units,
                       "end_ms": start})
    xml = ('<dvdauthor dest="dvd"><vmgm/><titleset><titles><subpicture lang="en"/>%s</titles></titleset>'
           '</dvdauthor>\n' % "".join(pgcs))
    with open(os.path.join(folder, "dvdauthor.xml"), "w") as f:
        f.write(xml)
    run(["dvdauthor", "-x", "dvdauthor.xml"], folder, fmt, log)
    if "ERR:" in open(log, encoding="utf-8", errors="replace").read():
        raise SystemExit("dvdauthor reported errors (see %s)" % log)
    shutil.move(os.path.join(folder, "dvd", "VIDEO_TS"), os.path.join(folder, "VIDEO_TS"))
    shutil.rmtree(os.path.join(folder, "dvd"))
    for ifo in ("VTS_01_0.IFO", "VTS_01_0.BUP"):
        reorder_cells(os.path.join(folder, "VIDEO_TS", ifo), REORDERED_TITLE + 1, REORDERED_CELLS)
    manifest = title_manifest(folder, PAL_VIDEO, "4:3", [("en", 0)], {}, [], True)
    manifest["titles"] = titles
    manifest["video_manager"] = "VIDEO_TS/VIDEO_TS.IFO"
    return manifest


# The disc of several titles: per title its title set, its cells (PAL: seconds of a cell
# encoded on its own, with the chapter points dvdauthor cuts it at; NTSC: display frames) and
# the subtitles of each cell in cell time. Title 3, not title 1, is the longest.
DISC_SETS = [
    {"format": "PAL", "languages": ["en", "de"], "audio": "en", "titles": [
        [(2, [], [(300, 1200, 160, 30, 100, 420, 900)])],
        [(2, [], [(400, 1500, 140, 30, 120, 400, 910)]),
         (3, [1.2], [(500, 1000, 150, 32, 140, 420, 911), (1800, 2600, 130, 30, 200, 80, 912)]),
         (2, [], [(200, 1400, 170, 28, 90, 440, 913)])],
    ]},
    {"format": "NTSC", "languages": ["fr"], "audio": "fr", "titles": [
        [(342, [], [(600, 1800, 140, 30, 60, 380, 920)]), (315, [], [(900, 2500, 120, 34, 160, 60, 921)])],
        [(120, [], [(300, 1500, 110, 30, 80, 300, 930)])],
    ]},
]
PAL_CELL_TICKS_PER_SECOND = 90000


def disc_title(out):
    folder, log = new_title(out, "disc")
    titlesets = []
    titles = []
    for s, title_set in enumerate(DISC_SETS):
        fmt = title_set["format"]
        pgcs = []
        for t, cells in enumerate(title_set["titles"]):
            vobs = []
            chapters = 0
            ticks = 0
            units = []
            for c, (length, points, subs) in enumerate(cells):
                name = "s%dt%dc%d" % (s, t, c)
                if fmt == "PAL":
                    encode_video(folder, name + ".v.mpg", "pal-dvd", "720x576", "25", length, "4:3", log, fmt)
                    cell_ticks = length * PAL_CELL_TICKS_PER_SECOND
                else:
                    ntsc_cell_video(folder, name, length, False, log)
                    cell_ticks = length * NTSC_FRAME_TICKS
                scripts = [spumux_script(folder, "%s_%s" % (name, lang), subs) for lang in title_set["languages"]]
                spumux_streams(folder, name + ".v.mpg", scripts, name + ".mpg", log, fmt)
                os.remove(os.path.join(folder, name + ".v.mpg"))
                marks = ",".join(["0"] + ["%.1f" % p for p in points])
                vobs.append('<vob file="%s.mpg" chapters="%s"/>' % (name, marks))
                chapters += 1 + len(points)
                units += [{"start_ms": ticks / 90.0 + u[0], "end_ms": ticks / 90.0 + u[1]} for u in subs]
                ticks += cell_ticks
            pgcs.append("<pgc>%s</pgc>" % "".join(vobs))
            titles.append({"title": len(titles) + 1, "title_set": s + 1, "set_title": t + 1, "format": fmt,
                           "chapters": chapters, "clock_starts": len(cells), "duration_ticks": ticks,
                           "units": units, "audio": [title_set["audio"]], "subtitles": title_set["languages"]})
        titlesets.append('<titleset><titles><video format="%s"/><audio lang="%s"/>%s%s</titles></titleset>'
                         % (fmt.lower(), title_set["audio"],
                            "".join('<subpicture lang="%s"/>' % l for l in title_set["languages"]), "".join(pgcs)))
    xml = '<dvdauthor dest="dvd"><vmgm/>%s</dvdauthor>\n' % "".join(titlesets)
    with open(os.path.join(folder, "dvdauthor.xml"), "w") as f:
        f.write(xml)
    run(["dvdauthor", "-x", "dvdauthor.xml"], folder, "PAL", log)
    if "ERR:" in open(log, encoding="utf-8", errors="replace").read():
        raise SystemExit("dvdauthor reported errors (see %s)" % log)
    shutil.move(os.path.join(folder, "dvd", "VIDEO_TS"), os.path.join(folder, "VIDEO_TS"))
    shutil.rmtree(os.path.join(folder, "dvd"))
    return {"name": "disc", "video_manager": "VIDEO_TS/VIDEO_TS.IFO", "titles": titles,
            "main_feature": max(titles, key=lambda t: t["duration_ticks"])["title"]}


BUILDERS = {
    "ffmpeg-pal": lambda out: ffmpeg_title(out, "ffmpeg-pal", "pal-dvd", "PAL", "720x576", "25", 25),
    "ffmpeg-ntsc": lambda out: ffmpeg_title(out, "ffmpeg-ntsc", "ntsc-dvd", "NTSC", "720x480", "30000/1001", 29.97),
    "wide": wide_title,
    "cells": cells_title,
    "episodes": episodes_title,
    "tracks": tracks_title,
    "ntsc-cells": lambda out: ntsc_cells_title(out, "ntsc-cells", False),
    "film-cells": lambda out: ntsc_cells_title(out, "film-cells", True),
    "disc": disc_title,
}


def build(out, names):
    titles = [BUILDERS[name](out) for name in names]
    for t in titles:
        folder = os.path.join(out, t["name"])
        for n in os.listdir(folder):
            if n.endswith(".mpg"):
                os.remove(os.path.join(folder, n))
        with open(os.path.join(folder, "manifest.json"), "w") as f:
            json.dump(t, f, indent=1)
    with open(os.path.join(out, "manifest.json"), "w") as f:
        json.dump({"titles": [t["name"] for t in titles]}, f, indent=1)


def tools_stamp(names):
    """What changes the bytes built: this script, the titles asked for and the tools' versions."""
    digest = hashlib.sha256(open(os.path.abspath(__file__), "rb").read())
    digest.update(" ".join(names).encode())
    for args in (["ffmpeg", "-hide_banner", "-version"], ["dvdauthor"], ["mplex", "--help"]):
        done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        digest.update(done.stdout.split(b"\n")[0])
    return digest.hexdigest()


def main():
    args = sys.argv[1:]
    force = bool(args) and args[0] == "--force"
    if force:
        args = args[1:]
    if not args or any(name not in BUILDERS for name in args[1:]):
        raise SystemExit("usage: make-disc-variants.sh [--force] OUTDIR [TITLE...]; the titles: " +
                         " ".join(BUILDERS))
    names = args[1:] or list(BUILDERS)
    for tool in ("ffmpeg", "ffprobe", "spumux", "dvdauthor", "mpeg2enc", "mplex"):
        if shutil.which(tool) is None:
            raise SystemExit("make-disc-variants: %s is not installed" % tool)
    out = os.path.abspath(args[0])
    os.makedirs(out, exist_ok=True)
    # Test programs run at once build into one folder: the first builds, the others wait.
    with open(os.path.join(out, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        stamp = tools_stamp(names)
        stamp_path = os.path.join(out, ".stamp")
        if not force and os.path.exists(stamp_path) and open(stamp_path).read() == stamp and \
                os.path.exists(os.path.join(out, "manifest.json")):
            print("make-disc-variants: reusing " + out)
            return
        started = time.time()
        stage = os.path.join(out, ".staging")
        shutil.rmtree(stage, ignore_errors=True)
        if os.path.exists(stamp_path):
            os.remove(stamp_path)
        os.makedirs(stage)
        build(stage, names)
        for item in os.listdir(stage):
            target = os.path.join(out, item)
            if os.path.isdir(target):
                shutil.rmtree(target)
            elif os.path.exists(target):
                os.remove(target)
            os.rename(os.path.join(stage, item), target)
        os.rmdir(stage)
        # Written last: an interrupted build is never taken for a finished one.
        with open(stamp_path, "w") as f:
            f.write(stamp)
        print("make-disc-variants: built %s in %.0f s" % (out, time.time() - started))


if __name__ == "__main__":
    main()
