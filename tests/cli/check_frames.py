#!/usr/bin/python3
"""Checks what `norvix units`, `render` and `burn` give against ffmpeg's DVD subtitle decoder.

  check_frames.py units  NORVIX VOB_DIR MANIFEST
  check_frames.py render NORVIX VOB_DIR OUT.png --time MS [norvix options...]
  check_frames.py burn   NORVIX VOB_DIR --fps F [norvix options...]

ffmpeg is the oracle: it decodes every subtitle unit of the title (times and durations through
ffprobe, pictures through its subtitle-to-video path) with the filter's own palette handed to
it, so each pixel it shows is exactly the palette word the filter must write. A second decode
with a palette of index markers tells which pixel value each pixel has, for custom colours.

`burn` decodes the title's video twice, once straight and once through `norvix burn`, and
compares the two streams frame by frame: a frame must be the input frame with exactly the
pixels of the subtitle due at its time replaced, at ffmpeg's place, in the expected colours,
and every other pixel untouched. Prints each problem and exits 1 when there is one.
"""

import argparse
import bisect
import fractions
import glob
import json
import math
import os
import subprocess
import sys

BYTES_PER_PIXEL = 4
PALETTE_SIZE = 16
MAX_REPORTS = 12


class Problems:
    def __init__(self):
        self.count = 0

    def add(self, text):
        self.count += 1
        if self.count <= MAX_REPORTS:
            print("FAIL:", text, file=sys.stderr)
        elif self.count == MAX_REPORTS + 1:
            print("FAIL: (more problems not shown)", file=sys.stderr)


def run(cmd):
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit("command failed (%d): %s\n%s" % (done.returncode, " ".join(cmd), done.stderr.decode(errors="replace")))
    return done.stdout


def parse_norvix_options(args):
    """The overlay options given to norvix, as the check needs them."""
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--stream", type=int, default=0)
    parser.add_argument("--delay", type=int, default=0)
    parser.add_argument("--offset", default="0,0")
    parser.add_argument("--colors")
    parser.add_argument("--transparent", type=int)
    parser.add_argument("--size")
    known, rest = parser.parse_known_args(args)
    if rest:
        sys.exit("check_frames: options the check does not model: %s" % rest)
    known.offset = tuple(int(v) for v in known.offset.split(","))
    if known.colors:
        known.colors = [int(c, 16) for c in known.colors.split(",")]
    return known


class Title:
    """The sample title as norvix and ffmpeg see it."""

    def __init__(self, norvix, vob_dir):
        self.norvix = norvix
        self.vobs = sorted(glob.glob(os.path.join(vob_dir, "VTS_01_[1-9].VOB")))
        if not self.vobs:
            sys.exit("check_frames: no VOB files in %s" % vob_dir)
        self.first = self.vobs[0]
        self.ifo = os.path.join(vob_dir, "VTS_01_0.IFO")
        self.concat = "concat:" + "|".join(self.vobs)
        info = json.loads(run([norvix, "info", "--json", self.first]))
        self.width = info["video"]["width"]
        self.height = info["video"]["height"]
        self.palette = [int(c.lstrip("#"), 16) for c in info["palette"]]
        if len(self.palette) != PALETTE_SIZE:
            sys.exit("check_frames: norvix info gives %d palette entries" % len(self.palette))

    def units(self, stream):
        listing = json.loads(run([self.norvix, "units", "--json", "--stream", str(stream), self.first]))
        return listing["units"]

    def ffmpeg_subtitles(self, stream):
        """(pts in microseconds, duration in ms) of every unit, as ffmpeg decodes them."""
        out = run(["ffprobe", "-v", "error", "-probesize", "100M", "-analyzeduration", "100M",
                   "-select_streams", "s:%d" % stream, "-show_frames",
                   "-show_entries", "frame=pts:subtitle", "-of", "json", self.concat])
        frames = json.loads(out)["frames"]
        return [(f["pts"], f["end_display_time"] - f["start_display_time"]) for f in frames]

    def ffmpeg_pictures(self, stream, palette):
        """Every unit's picture as ffmpeg draws it onto an empty video-sized frame: a dict of
        (x, y) -> (rgb word, opaque) for the pixels it draws (with alpha 0 for contrast 0)."""
        raw = run(["ffmpeg", "-v", "fatal", "-probesize", "100M", "-analyzeduration", "100M",
                   "-palette", ",".join("%06x" % p for p in palette), "-i", self.concat,
                   "-filter_complex", "[0:s:%d]null" % stream, "-fps_mode", "passthrough",
                   "-f", "rawvideo", "-pix_fmt", "bgra", "-"])
        frame_bytes = self.width * self.height * BYTES_PER_PIXEL
        empty = bytes(frame_bytes)
        pictures = []
        previous = None
        for k in range(len(raw) // frame_bytes):
            frame = raw[k * frame_bytes:(k + 1) * frame_bytes]
            if frame == empty:
                previous = None
                continue
            if frame == previous:  # the same unit drawn again
                continue
            previous = frame
            pixels = {}
            row_bytes = self.width * BYTES_PER_PIXEL
            blank_row = bytes(row_bytes)
            for y in range(self.height):
                row = frame[y * row_bytes:(y + 1) * row_bytes]
                if row == blank_row:
                    continue
                for x in range(self.width):
                    b, g, r, a = row[x * 4:x * 4 + 4]
                    if b or g or r or a:
                        pixels[(x, y)] = ((r << 16) | (g << 8) | b, a != 0)
            pictures.append(pixels)
        return pictures


class Expectation:
    """What the filter must draw for each unit of a stream, in frame pixels."""

    def __init__(self, title, options, frame_width, frame_height, problems):
        self.title = title
        self.options = options
        self.problems = problems
        self.frame_width = frame_width
        self.frame_height = frame_height
        if frame_width % title.width or frame_height % title.height or \
                frame_width // title.width != frame_height // title.height:
            sys.exit("check_frames: only whole-number enlargements of the video are modelled")
        self.scale = frame_width // title.width
        stream = options.stream
        self.units = title.units(stream)
        self.subtitles = title.ffmpeg_subtitles(stream)
        coloured = title.ffmpeg_pictures(stream, title.palette)
        # Palette entry j as the word j + 1: which palette index each pixel has.
        marked = title.ffmpeg_pictures(stream, list(range(1, PALETTE_SIZE + 1)))
        if not (len(self.units) == len(self.subtitles) == len(coloured) == len(marked)):
            sys.exit("check_frames: stream %d: norvix lists %d units, ffmpeg decodes %d (%d and %d pictures)"
                     % (stream, len(self.units), len(self.subtitles), len(coloured), len(marked)))
        if not self.units:
            sys.exit("check_frames: stream %d has no units" % stream)
        self.starts = [u["start_ms"] for u in self.units]
        # The filter takes frames and starts to the 90 kHz tick.
        self.start_ticks = [u.get("start_ticks", u["start_ms"] * 90) for u in self.units]
        for n, (unit, (_, duration)) in enumerate(zip(self.units, self.subtitles)):
            if unit["duration_ms"] is None or abs(unit["duration_ms"] - duration) > 1:
                problems.add("stream %d unit %d: duration %s ms, ffmpeg %d ms" % (stream, n, unit["duration_ms"], duration))
        self.patches = [self._patch(n, coloured[n], marked[n]) for n in range(len(self.units))]

    def _values(self, n, marked):
        """Pixel value 0..3 of every pixel of unit n's rectangle, from ffmpeg's palette indices
        and opacity and the unit's colour bytes."""
        unit = self.units[n]
        colors = unit["colors"]
        left, top, right, bottom = unit["rect"]
        clear = [v for v in range(4) if colors[v] >> 4 == 0]
        values = {}
        for y in range(top, bottom):
            for x in range(left, right):
                index, opaque = marked.get((x, y), (0, False))
                if index == 0:  # outside ffmpeg's cropped rectangle: a transparent value
                    candidates = clear
                else:
                    candidates = [v for v in range(4)
                                  if (colors[v] & 0x0F) == index - 1 and (colors[v] >> 4 != 0) == opaque]
                if len(candidates) != 1:
                    sys.exit("check_frames: unit %d: pixel (%d, %d) matches values %s" % (n, x, y, candidates))
                values[(x, y)] = candidates[0]
        return values

    def _patch(self, n, coloured, marked):
        """Runs of (byte offset, bytes) that the filter writes into a frame for unit n."""
        options = self.options
        drawn = {}
        if options.colors is None:
            for (x, y), (word, opaque) in coloured.items():
                if opaque:
                    drawn[(x, y)] = word
            left, top, right, bottom = self.units[n]["rect"]
            outside = [p for p in drawn if not (left <= p[0] < right and top <= p[1] < bottom)]
            if outside:
                self.problems.add("unit %d: ffmpeg draws %d pixels outside the rectangle %s" % (n, len(outside), self.units[n]["rect"]))
        else:
            for point, value in self._values(n, marked).items():
                if value != options.transparent:
                    drawn[point] = options.colors[value]
        ox, oy = options.offset
        s = self.scale
        words = {}
        for (x, y), word in drawn.items():
            for fy in range((y + oy) * s, (y + oy + 1) * s):
                for fx in range((x + ox) * s, (x + ox + 1) * s):
                    if 0 <= fx < self.frame_width and 0 <= fy < self.frame_height:
                        words[(fy, fx)] = word
        runs = []
        for (fy, fx) in sorted(words):
            offset = (fy * self.frame_width + fx) * BYTES_PER_PIXEL
            word = words[(fy, fx)]
            pixel = bytes((word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF, 0))
            if runs and runs[-1][0] + len(runs[-1][1]) == offset:
                runs[-1][1].extend(pixel)
            else:
                runs.append([offset, bytearray(pixel)])
        return [(offset, bytes(data)) for offset, data in runs]

    def due(self, time_ms, time_ticks=None):
        """(unit, certain) due at frame time `time_ms` (`time_ticks` to the tick, where known);
        unit None for none. Not certain within the 1 ms by which the filter's duration may
        differ from ffmpeg's."""
        if time_ticks is None:
            time_ticks = time_ms * 90
        t = time_ticks - self.options.delay * 90
        n = bisect.bisect_right(self.start_ticks, t) - 1
        if n < 0:
            return None, True
        elapsed = (t - self.start_ticks[n]) / 90
        durations = (self.units[n]["duration_ms"], self.subtitles[n][1])
        if elapsed < min(durations):
            return n, True
        if elapsed >= max(durations):
            return None, True
        return n, False

    def apply(self, frame, n):
        out = bytearray(frame)
        for offset, data in self.patches[n]:
            out[offset:offset + len(data)] = data
        return bytes(out)


def describe_difference(got, want, width):
    diffs = [i for i in range(0, len(want), BYTES_PER_PIXEL) if got[i:i + 4] != want[i:i + 4]]
    i = diffs[0]
    pixel = i // BYTES_PER_PIXEL
    return "%d pixels differ, first at (%d, %d): %s, expected %s" % (
        len(diffs), pixel % width, pixel // width, got[i:i + 4].hex(), want[i:i + 4].hex())


def check_units(args):
    problems = Problems()
    title = Title(args.norvix, args.vob_dir)
    manifest = json.load(open(args.manifest))
    first_pts = manifest["cells"][0]["first_pts"]
    for stream_info in manifest["streams"]:
        stream = stream_info["index"]
        units = title.units(stream)
        subtitles = title.ffmpeg_subtitles(stream)
        made = stream_info["subtitles"]
        if not (len(units) == len(subtitles) == len(made)):
            problems.add("stream %d: %d units, ffmpeg %d, made %d" % (stream, len(units), len(subtitles), len(made)))
            continue
        painted_indices = sorted(stream_info["colors"][k]["palette_index"] for k in ("fill", "outline", "emphasis"))
        cell_start = None
        for n, (unit, (pts_us, duration), sub) in enumerate(zip(units, subtitles, made)):
            where = "stream %d unit %d" % (stream, n)
            if unit["index"] != n:
                problems.add("%s: index %s" % (where, unit["index"]))
            if unit["duration_ms"] is None:
                problems.add("%s: cannot be decoded" % where)
                continue
            # Times within one cell keep ffmpeg's distances; the first cell counts from its
            # first time stamp.
            pts90 = round(pts_us * 9 / 100)
            if n == 0 or pts90 < previous_pts90:
                cell_start = (unit["start_ms"], pts90)
            if sub["cell"] == 0 and unit["start_ms"] != int((pts90 - first_pts) * 0.011111111111111112):
                problems.add("%s: start %d ms, its time stamp says %d" % (where, unit["start_ms"], (pts90 - first_pts) // 90))
            elapsed = (pts90 - cell_start[1]) / 90.0
            if abs(unit["start_ms"] - cell_start[0] - elapsed) > 1:
                problems.add("%s: start %d ms is %.1f ms after its cell's first unit, ffmpeg says %.1f"
                             % (where, unit["start_ms"], unit["start_ms"] - cell_start[0], elapsed))
            previous_pts90 = pts90
            if abs(unit["duration_ms"] - duration) > 1:
                problems.add("%s: duration %d ms, ffmpeg %d ms" % (where, unit["duration_ms"], duration))
            if abs(unit["duration_ms"] - (sub["end_ms"] - sub["start_ms"])) > 12:
                problems.add("%s: duration %d ms, made for %d ms" % (where, unit["duration_ms"], sub["end_ms"] - sub["start_ms"]))
            if unit["rect"] != sub["rect"]:
                problems.add("%s: rectangle %s, the picture covers %s" % (where, unit["rect"], sub["rect"]))
            colors = unit["colors"]
            shown = sorted(set(c & 0x0F for c in colors if c >> 4))
            if shown != painted_indices or sum(1 for c in colors if c >> 4 == 0) != 1:
                problems.add("%s: colours %s, made with palette entries %s and one transparent value"
                             % (where, ["%02x" % c for c in colors], painted_indices))
    return problems


def check_render(args, extra):
    problems = Problems()
    options = parse_norvix_options(extra)
    title = Title(args.norvix, args.vob_dir)
    width, height = title.width, title.height
    if options.size:
        width, height = (int(v) for v in options.size.lower().split("x"))
    expectation = Expectation(title, options, width, height, problems)
    if os.path.exists(args.output):
        os.remove(args.output)
    run([args.norvix, "render", "--time", str(args.time), "-o", args.output] + extra + [title.first])
    from PIL import Image
    picture = Image.open(args.output)
    if picture.mode != "RGBA" or picture.size != (width, height):
        problems.add("%s: %s %s, expected RGBA %dx%d" % (args.output, picture.mode, picture.size, width, height))
        return problems
    n, certain = expectation.due(args.time)
    if not certain:
        sys.exit("check_frames: choose a time that is not at the end of a unit")
    want = bytearray(width * height * BYTES_PER_PIXEL)
    if n is not None:
        for offset, data in expectation.patches[n]:
            for i in range(0, len(data), BYTES_PER_PIXEL):
                b, g, r, _ = data[i:i + 4]
                want[offset + i:offset + i + 4] = bytes((r, g, b, 0xFF))
    got = picture.tobytes()
    if got != bytes(want):
        problems.add("render at %d ms (unit %s): %s" % (args.time, n, describe_difference(got, want, width)))
    if n is None:
        print("no unit at %d ms" % args.time)
    else:
        print("unit %d at %d ms: %d pixels drawn" % (n, args.time, sum(len(d) for _, d in expectation.patches[n]) // 4))
    return problems


def host_frame_time_ms(index, fps):
    # The host's rounding, in double and left to right: floor(i * lo / hi * 1000 + 0.5).
    return min(math.floor(float(index) * fps.denominator / fps.numerator * 1000.0 + 0.5), 2**31 - 1)


def check_burn(args, extra):
    problems = Problems()
    options = parse_norvix_options(extra)
    title = Title(args.norvix, args.vob_dir)
    width, height = title.width, title.height
    expectation = Expectation(title, options, width, height, problems)
    fps = fractions.Fraction(args.fps)
    frame_bytes = width * height * BYTES_PER_PIXEL
    decode = ["ffmpeg", "-v", "error", "-nostdin", "-i", title.concat, "-map", "0:v:0", "-fps_mode", "passthrough",
              "-f", "rawvideo", "-pix_fmt", "bgra", "-"]
    straight = subprocess.Popen(decode, stdout=subprocess.PIPE)
    feed = subprocess.Popen(decode, stdout=subprocess.PIPE)
    burn = subprocess.Popen([args.norvix, "burn", "--size", "%dx%d" % (width, height), "--fps", args.fps] + extra + [title.first],
                            stdin=feed.stdout, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    feed.stdout.close()
    shown = [0] * len(expectation.units)
    index = 0
    while True:
        frame = straight.stdout.read(frame_bytes)
        out = burn.stdout.read(frame_bytes)
        if len(frame) < frame_bytes or len(out) < frame_bytes:
            if len(frame) != len(out):
                problems.add("frame %d: %d bytes in, %d bytes out" % (index, len(frame), len(out)))
            break
        time_ms = host_frame_time_ms(index, fps)
        n, certain = expectation.due(time_ms, index * fps.denominator * 90000 // fps.numerator)
        want = frame if n is None else expectation.apply(frame, n)
        if out != want and (certain or out != frame):
            problems.add("frame %d at %d ms (unit %s due): %s" % (index, time_ms, n, describe_difference(out, want, width)))
        if n is not None and out == want and out != frame:
            shown[n] += 1
        index += 1
    burn.stdout.close()
    errors = burn.stderr.read().decode(errors="replace")
    for proc in (straight, feed, burn):
        proc.wait()
    if burn.returncode != 0 or errors:
        problems.add("norvix burn: status %d, %s" % (burn.returncode, errors.strip()))
    if straight.returncode != 0 or feed.returncode != 0:
        problems.add("ffmpeg decode failed")
    # Every unit must have been seen in the frames (unless moved out of the frame entirely).
    for n, count in enumerate(shown):
        if count == 0 and expectation.patches[n]:
            problems.add("unit %d (start %d ms) was never drawn" % (n, expectation.starts[n]))
    print("%d frames, frames with each unit: %s" % (index, shown))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    units = sub.add_parser("units")
    units.add_argument("norvix")
    units.add_argument("vob_dir")
    units.add_argument("manifest")
    render = sub.add_parser("render")
    render.add_argument("norvix")
    render.add_argument("vob_dir")
    render.add_argument("output")
    render.add_argument("--time", type=int, required=True)
    burn = sub.add_parser("burn")
    burn.add_argument("norvix")
    burn.add_argument("vob_dir")
    burn.add_argument("--fps", required=True)
    args, extra = parser.parse_known_args()
    if args.command == "units":
        if extra:
            parser.error("unknown arguments %s" % extra)
        problems = check_units(args)
    elif args.command == "render":
        problems = check_render(args, extra)
    else:
        problems = check_burn(args, extra)
    if problems.count:
        print("%d problem(s)" % problems.count, file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
