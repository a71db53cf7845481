#!/usr/bin/python3
"""Subtitles with partial alpha, mixed by contrast: `norvix burn --blend` against ffmpeg's own
overlay of the same units, and `norvix render --blend` laid over the same frame.

  check_blend.py make DIR            a title set in DIR/VIDEO_TS: PNG subtitles with partial
                                     alpha, multiplexed by spumux, authored by dvdauthor
  check_blend.py check NORVIX DIR    the comparisons; prints each problem, exits 1 on any

spumux turns each picture's alpha into the unit's contrast (alpha / 16, truncated), so the
units carry contrasts from 0 to 15. ffmpeg's decoder gives a pixel of contrast k the alpha
17k and its overlay filter mixes with (f * (255 - a) + c * a) / 255 rounded; that is the mix
the filter makes, so the frames must agree exactly.
"""

import json
import os
import subprocess
import sys

from PIL import Image

WIDTH, HEIGHT, FPS = 720, 576, 25
BYTES_PER_PIXEL = 4
FRAME_BYTES = WIDTH * HEIGHT * BYTES_PER_PIXEL
DURATION_S = 4

# Each unit: its time in ms, where it goes, and its (at most four) colours with alpha; the
# first is the background. Together they reach contrasts 0 (alpha 8), 1, 4, 8, 14 and 15.
UNITS = [
    {"start": 500, "end": 1300, "x": 100, "y": 380,
     # a half-transparent box with opaque text and a faint halo
     "colors": [(0, 0, 0, 0), (20, 20, 200, 136), (255, 255, 0, 255), (255, 0, 0, 72)]},
    {"start": 1700, "end": 2500, "x": 41, "y": 61,
     "colors": [(0, 0, 0, 0), (255, 255, 255, 16), (0, 200, 0, 232), (200, 0, 200, 255)]},
    {"start": 2900, "end": 3600, "x": 300, "y": 200,
     # the background's alpha of 8 gives contrast 0: nothing is drawn there
     "colors": [(250, 250, 250, 8), (0, 128, 255, 200), (128, 64, 0, 40), (255, 128, 128, 255)]},
]
EXPECTED_CONTRASTS = {0, 1, 2, 4, 8, 12, 14, 15}
PICTURE_SIZE = (240, 90)


def run(cmd, **kwargs):
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
    if done.returncode != 0:
        sys.exit("command failed (%d): %s\n%s" % (done.returncode, " ".join(cmd), done.stderr.decode(errors="replace")))
    return done.stdout


def picture(unit):
    """Bands of the unit's colours with text-like strokes, so that every colour sits next to
    every other one, with the background around them."""
    w, h = PICTURE_SIZE
    im = Image.new("RGBA", (w, h), unit["colors"][0])
    px = im.load()
    for y in range(6, h - 6):
        for x in range(4, w - 4):
            band = (x // 24 + y // 15) % 3 + 1
            if (x * 7 + y * 3) % 11 < 2:
                band = band % 3 + 1  # strokes of the next colour across the bands
            px[x, y] = unit["colors"][band]
    return im


def timestamp(ms):
    return "00:00:%02d.%03d" % (ms // 1000, ms % 1000)


def make(folder):
    os.makedirs(os.path.join(folder, "build"), exist_ok=True)
    build = os.path.join(folder, "build")
    env = dict(os.environ, VIDEO_FORMAT="PAL")
    video = os.path.join(build, "video.mpg")
    run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-threads", "1",
         "-f", "lavfi", "-i", "testsrc2=size=%dx%d:rate=%d:duration=%d" % (WIDTH, HEIGHT, FPS, DURATION_S),
         "-target", "pal-dvd", "-aspect", "4:3", "-an", "-fflags", "+bitexact", "-flags:v", "+bitexact", video])
    lines = []
    for n, unit in enumerate(UNITS):
        name = "unit%d.png" % n
        picture(unit).save(os.path.join(build, name))
        lines.append('<spu start="%s" end="%s" image="%s" xoffset="%d" yoffset="%d"/>'
                     % (timestamp(unit["start"]), timestamp(unit["end"]), name, unit["x"], unit["y"]))
    with open(os.path.join(build, "subs.xml"), "w") as f:
        f.write('<subpictures format="PAL"><stream>\n%s\n</stream></subpictures>\n' % "\n".join(lines))
    with open(video, "rb") as src, open(os.path.join(build, "muxed.mpg"), "wb") as dst:
        done = subprocess.run(["spumux", "-s", "0", "subs.xml"], stdin=src, stdout=dst, stderr=subprocess.PIPE,
                              cwd=build, env=env)
    log = done.stderr.decode(errors="replace")
    if done.returncode != 0 or " 0 subtitles skipped" not in log:
        sys.exit("spumux failed:\n" + log)
    with open(os.path.join(build, "dvdauthor.xml"), "w") as f:
        f.write('<dvdauthor dest="dvd"><vmgm/><titleset><titles><video format="pal" aspect="4:3"/>'
                '<subpicture lang="en"/><pgc><vob file="muxed.mpg"/></pgc></titles></titleset></dvdauthor>\n')
    done = subprocess.run(["dvdauthor", "-x", "dvdauthor.xml"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          cwd=build, env=env)
    log = done.stdout.decode(errors="replace")
    if done.returncode != 0 or "\nERR:" in log:
        sys.exit("dvdauthor failed:\n" + log)
    os.replace(os.path.join(build, "dvd", "VIDEO_TS"), os.path.join(folder, "VIDEO_TS"))


def background():
    """A frame whose pixels meet every channel value: rows and columns of gradients."""
    frame = bytearray(FRAME_BYTES)
    for y in range(HEIGHT):
        for x in range(WIDTH):
            i = (y * WIDTH + x) * BYTES_PER_PIXEL
            frame[i:i + 4] = bytes(((x * 3 + y) & 0xFF, (x + y * 5) & 0xFF, (x ^ y) & 0xFF, 0xFF))
    return bytes(frame)


def channel_differences(a, b):
    """Largest difference per channel (blue, green, red) between two BGRA frames, and the
    count of pixels that differ in any of them."""
    worst = [0, 0, 0]
    count = 0
    for i in range(0, len(a), BYTES_PER_PIXEL):
        if a[i:i + 3] != b[i:i + 3]:
            count += 1
            for c in range(3):
                worst[c] = max(worst[c], abs(a[i + c] - b[i + c]))
    return worst, count


class Problems:
    def __init__(self):
        self.count = 0

    def add(self, text):
        self.count += 1
        print("FAIL:", text, file=sys.stderr)


def check(norvix, folder):
    problems = Problems()
    title = os.path.join(folder, "VIDEO_TS")
    vob = os.path.join(title, "VTS_01_1.VOB")
    vobs = sorted(os.path.join(title, f) for f in os.listdir(title) if f.startswith("VTS_01_") and
                  f.endswith(".VOB") and f != "VTS_01_0.VOB")
    run([norvix, "index", vob])
    info = json.loads(run([norvix, "info", "--json", vob]))
    palette = [int(c.lstrip("#"), 16) for c in info["palette"]]
    units = json.loads(run([norvix, "units", "--json", vob]))["units"]
    if len(units) != len(UNITS):
        problems.add("norvix finds %d units, not %d" % (len(units), len(UNITS)))
        return problems
    contrasts = {c >> 4 for unit in units for c in unit["colors"]}
    if contrasts != EXPECTED_CONTRASTS:
        problems.add("the units carry contrasts %s, not %s" % (sorted(contrasts), sorted(EXPECTED_CONTRASTS)))
    frame = background()
    frame_count = DURATION_S * FPS
    frames = frame * frame_count

    burned = run([norvix, "burn", "--blend", "--size", "%dx%d" % (WIDTH, HEIGHT), "--fps", str(FPS), vob], input=frames)
    painted = run([norvix, "burn", "--size", "%dx%d" % (WIDTH, HEIGHT), "--fps", str(FPS), vob], input=frames)
    # ffmpeg decodes the same units with the same palette and lays them over the same frames.
    overlaid = run(["ffmpeg", "-v", "error", "-nostdin", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                    "%dx%d" % (WIDTH, HEIGHT), "-r", str(FPS), "-i", "-",
                    "-palette", ",".join("%06x" % p for p in palette), "-i", "concat:" + "|".join(vobs),
                    "-filter_complex", "[0:v][1:s:0]overlay=format=rgb:eof_action=pass", "-fps_mode", "passthrough",
                    "-f", "rawvideo", "-pix_fmt", "bgra", "-"], input=frames)
    for name, out in (("burn --blend", burned), ("burn", painted), ("ffmpeg overlay", overlaid)):
        if len(out) != len(frames):
            problems.add("%s gives %d bytes for %d" % (name, len(out), len(frames)))
            return problems

    def at(stream, index):
        return stream[index * FRAME_BYTES:(index + 1) * FRAME_BYTES]

    # ffmpeg counts the units' times from the start of the VOB data, not of its video, so its
    # frames are matched by the unit they show: the middle of its n-th run of changed frames.
    runs = []
    for index in range(frame_count):
        if at(overlaid, index) == frame:
            continue
        if runs and runs[-1][1] == index - 1:
            runs[-1][1] = index
        else:
            runs.append([index, index])
    if len(runs) != len(units):
        problems.add("ffmpeg's overlay shows %d units (frames %s), not %d" % (len(runs), runs, len(units)))
        return problems

    overall = [0, 0, 0]
    for n, unit in enumerate(units):
        # The middle of the unit, well inside its time.
        start, end = unit["start_ms"], unit["start_ms"] + unit["duration_ms"]
        index = (start + end) // 2 * FPS // 1000
        time_ms = index * 1000 // FPS
        ours, opaque = at(burned, index), at(painted, index)
        theirs = at(overlaid, (runs[n][0] + runs[n][1]) // 2)
        worst, count = channel_differences(ours, theirs)
        overall = [max(a, b) for a, b in zip(overall, worst)]
        print("unit %d, frame %d: largest difference to ffmpeg's overlay (blue, green, red) %s, %d pixels differ"
              % (n, index, worst, count))
        if count:
            problems.add("unit %d, frame %d: burn --blend differs from ffmpeg's overlay in %d pixels, by up to %s"
                         % (n, index, count, worst))
        if opaque == ours:
            problems.add("unit %d: --blend changes nothing" % n)

        # render --blend laid over the frame gives the blended frame: by the exact formula,
        # by ffmpeg's overlay of the PNG, and by Pillow (whose compositing may round off by 1).
        png = os.path.join(folder, "unit%d.png" % n)
        run([norvix, "render", "--blend", "--time", str(time_ms), "-o", png, vob])
        layer = Image.open(png)
        if layer.mode != "RGBA" or layer.size != (WIDTH, HEIGHT):
            problems.add("%s: %s %s" % (png, layer.mode, layer.size))
            continue
        rgba = layer.tobytes()
        alphas = {rgba[i + 3] for i in range(0, len(rgba), 4)}
        if any(a % 17 for a in alphas):
            problems.add("unit %d: alpha values %s are not contrasts x 17" % (n, sorted(alphas)))
        mixed = bytearray(frame)
        for i in range(0, len(rgba), 4):
            a = rgba[i + 3]
            if a == 0:
                continue
            for c in range(3):  # PNG red, green, blue over frame blue, green, red
                f = frame[i + c]
                mixed[i + c] = (f * (255 - a) + rgba[i + 2 - c] * a + 127) // 255
            mixed[i + 3] = 0
        worst, count = channel_differences(mixed, ours)
        if count:
            problems.add("unit %d: the rendered PNG laid over the frame differs from burn --blend in %d pixels, by "
                         "up to %s" % (n, count, worst))
        under = Image.frombytes("RGBA", (WIDTH, HEIGHT), frame, "raw", "BGRA")
        pillow = Image.alpha_composite(under, layer).tobytes("raw", "BGRA")
        worst, count = channel_differences(pillow, ours)
        print("unit %d: Pillow's compositing of the PNG differs from burn --blend by up to %s in %d pixels"
              % (n, worst, count))
        if max(worst) > 1:
            problems.add("unit %d: Pillow's compositing of the PNG differs from burn --blend by %s" % (n, worst))
        laid = run(["ffmpeg", "-v", "error", "-nostdin", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                    "%dx%d" % (WIDTH, HEIGHT), "-i", "-", "-i", png, "-filter_complex", "[0:v][1:v]overlay=format=rgb",
                    "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-"], input=frame)
        worst, count = channel_differences(laid, ours)
        if count:
            problems.add("unit %d: ffmpeg's overlay of the PNG differs from burn --blend in %d pixels, by up to %s"
                         % (n, count, worst))
    print("largest difference to ffmpeg's overlay over all units (blue, green, red): %s" % overall)
    return problems


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "make":
        make(sys.argv[2])
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "check":
        return 1 if check(sys.argv[2], sys.argv[3]).count else 0
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
