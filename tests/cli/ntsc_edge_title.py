#!/usr/bin/python3
"""Makes a short NTSC title whose units start between a frame's exact time and its time in
whole milliseconds, so that a drawing timed by milliseconds shows each of them one frame
apart from where a player shows it.

  ntsc_edge_title.py OUTDIR RATE    (RATE 30000/1001 or 24000/1001)

OUTDIR receives VIDEO_TS/ (ffmpeg's MPEG-2 video, spumux's subtitles, authored by dvdauthor).
Frame f of a rate n/d starts at f * d * 90000 / n ticks, while its millisecond time is
floor(f * d * 1000 / n + 0.5); each unit starts at a multiple of 9 ticks (0.1 ms, which
spumux's decimal seconds give exactly) strictly between the two.
"""

import os
import random
import shutil
import subprocess
import sys
from fractions import Fraction

from PIL import Image

SECONDS = 3
TICKS_PER_SECOND = 90000
TICKS_PER_TENTH_MS = 9
UNIT_FRAMES = 8  # each unit is shown for about this many frames
UNIT_SPACING = 11  # and the next starts this many frames after


def run(args, cwd, stdin=None, stdout=None):
    env = dict(os.environ, VIDEO_FORMAT="NTSC")
    done = subprocess.run(args, cwd=cwd, env=env, stdin=stdin or subprocess.DEVNULL,
                          stdout=stdout or subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.stderr.write(done.stderr.decode(errors="replace")[-2000:])
        raise SystemExit("step failed: " + " ".join(args))
    return done.stderr.decode(errors="replace")


def edge_start(frame, rate):
    """A tick strictly between frame `frame`'s exact time and its millisecond time, or None."""
    exact = frame * TICKS_PER_SECOND / rate
    ms = int(Fraction(frame * 1000) / rate + Fraction(1, 2))
    low, high = sorted((exact, Fraction(ms * TICKS_PER_SECOND, 1000)))
    tick = (int(low) // TICKS_PER_TENTH_MS + 1) * TICKS_PER_TENTH_MS
    return tick if tick < high else None


def picture(path, seed):
    rng = random.Random(seed)
    width, height = 96 + 8 * (seed % 5), 28
    im = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    px = im.load()
    colours = [(255, 255, 255, 255), (0, 0, 0, 255), (255, 255, 0, 255)]
    for y in range(height):
        for x in range(width):
            v = rng.randrange(4)
            if v:
                px[x, y] = colours[v - 1]
    for x, y in ((0, 0), (width - 1, 0), (0, height - 1), (width - 1, height - 1)):
        px[x, y] = colours[0]
    im.save(path)


def seconds(ticks):
    whole, rest = divmod(ticks, TICKS_PER_SECOND)
    return "00:00:%02d.%04d" % (whole, rest // TICKS_PER_TENTH_MS)


def main():
    out, rate_text = sys.argv[1], sys.argv[2]
    rate = Fraction(rate_text)
    os.makedirs(out, exist_ok=True)
    run(["ffmpeg", "-nostdin", "-y", "-threads", "1", "-f", "lavfi",
         "-i", "testsrc2=size=720x480:rate=%s:duration=%d" % (rate_text, SECONDS),
         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=%d" % SECONDS,
         "-target", "ntsc-dvd", "-r", rate_text, "-aspect", "4:3", "-b:v", "800k",
         "-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact", "video.mpg"], out)
    spus = []
    frame = 2
    while frame + UNIT_FRAMES < SECONDS * rate - 2:
        start = edge_start(frame, rate)
        if start is None:
            frame += 1
            continue
        n = len(spus)
        picture(os.path.join(out, "u%d.png" % n), n)
        end = start + int(UNIT_FRAMES * TICKS_PER_SECOND / rate)
        spus.append('<spu start="%s" end="%s" image="u%d.png" xoffset="%d" yoffset="%d"/>'
                    % (seconds(start), seconds(end), n, 80 + 40 * (n % 6), 360 - 20 * (n % 3)))
        frame += UNIT_SPACING
    with open(os.path.join(out, "spu.xml"), "w") as f:
        f.write("<subpictures><stream>\n%s\n</stream></subpictures>\n" % "\n".join(spus))
    with open(os.path.join(out, "video.mpg"), "rb") as src, open(os.path.join(out, "title.mpg"), "wb") as dst:
        log = run(["spumux", "-s", "0", "spu.xml"], out, stdin=src, stdout=dst)
    if " 0 subtitles skipped" not in log:
        sys.stderr.write(log)
        raise SystemExit("spumux skipped subtitles")
    with open(os.path.join(out, "dvdauthor.xml"), "w") as f:
        f.write('<dvdauthor dest="dvd"><vmgm/><titleset><titles><subpicture lang="en"/>'
                '<pgc><vob file="title.mpg"/></pgc></titles></titleset></dvdauthor>\n')
    run(["dvdauthor", "-x", "dvdauthor.xml"], out)
    shutil.rmtree(os.path.join(out, "VIDEO_TS"), ignore_errors=True)
    shutil.move(os.path.join(out, "dvd", "VIDEO_TS"), os.path.join(out, "VIDEO_TS"))
    shutil.rmtree(os.path.join(out, "dvd"))
    for name in os.listdir(out):
        if name.endswith((".mpg", ".png")):
            os.remove(os.path.join(out, name))
    print("%d units" % len(spus))


if __name__ == "__main__":
    main()
