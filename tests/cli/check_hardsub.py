#!/usr/bin/python3
"""Checks a video `norvix hardsub --codec ffv1` wrote against ffmpeg's decode and `norvix burn`.

  check_hardsub.py NORVIX VOB_DIR|VIDEO OUT.mkv --aspect W:H --audio CODEC|none [--subs FILE] [--vf FILTER]
                   [norvix options...]

The title's VOB files (or the one video file) are decoded by ffmpeg (every picture once, in
display order; through the ffmpeg filter FILTER where given) twice: as
the decoder gives them (yuv420p), and as BGRA drawn by `norvix burn` with the same drawing
options (over the subtitles of FILE where given, else of the input itself), whose drawn
pixels are those with the fourth byte 0. OUT (lossless yuv420p) must keep
every other luma sample, and every chroma sample of a 2x2 block without a drawn pixel, exactly
as decoded; a drawn pixel's luma, and the chroma of a block drawn whole, must be the BT.601
studio-range value of burn's colour (within 1, the rounding). The counts must be equal, the
frames stamped one frame apart from 0 (nothing dropped, doubled, early or late), the display
aspect and the audio codec the ones given. Prints each problem and exits 1 when there is one.
"""

import argparse
import fractions
import glob
import json
import os
import subprocess
import sys

import numpy

MAX_REPORTS = 8


def probe(path, *args):
    done = subprocess.run(["ffprobe", "-v", "error", "-of", "json"] + list(args) + [path],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    return json.loads(done.stdout)


def studio_yuv(bgra):
    """BT.601 studio-range Y, Cb, Cr (as floats) of BGRA pixels."""
    b, g, r = (bgra[..., k].astype(numpy.float64) for k in range(3))
    y = 16 + 219 * (0.299 * r + 0.587 * g + 0.114 * b) / 255
    cb = 128 + 224 * (-0.168736 * r - 0.331264 * g + 0.5 * b) / 255
    cr = 128 + 224 * (0.5 * r - 0.418688 * g - 0.081312 * b) / 255
    return y, cb, cr


def planes(frame, width, height):
    data = numpy.frombuffer(frame, dtype=numpy.uint8)
    luma = width * height
    chroma = luma // 4
    return (data[:luma].reshape(height, width), data[luma:luma + chroma].reshape(height // 2, width // 2),
            data[luma + chroma:].reshape(height // 2, width // 2))


def compare(index, burnt, decoded, made, width, height):
    """The problems of frame `index`, and whether burn drew on it."""
    problems = []
    bgra = numpy.frombuffer(burnt, dtype=numpy.uint8).reshape(height, width, 4)
    drawn = bgra[:, :, 3] == 0
    block = drawn.reshape(height // 2, 2, width // 2, 2)
    touched = block.any(axis=(1, 3))
    whole = block.all(axis=(1, 3))
    want_y, want_cb, want_cr = studio_yuv(bgra)
    got = planes(made, width, height)
    plain = planes(decoded, width, height)
    kept = [(got[0], plain[0], ~drawn)] + [(got[k], plain[k], ~touched) for k in (1, 2)]
    for name, (g, p, mask) in zip("YUV", kept):
        if not numpy.array_equal(g[mask], p[mask]):
            y, x = numpy.argwhere((g != p) & mask)[0]
            problems.append("frame %d: %s at (%d, %d) is %d, not %d as decoded" % (index, name, x, y, g[y, x], p[y, x]))
    painted = [(got[0], want_y, drawn)]
    for k, want in ((1, want_cb), (2, want_cr)):
        painted.append((got[k], want.reshape(height // 2, 2, width // 2, 2).mean(axis=(1, 3)), whole))
    for name, (g, want, mask) in zip("YUV", painted):
        off = numpy.abs(g.astype(numpy.float64) - want) > 1.0
        if (off & mask).any():
            y, x = numpy.argwhere(off & mask)[0]
            problems.append("frame %d: drawn %s at (%d, %d) is %d, not %.1f as burn's colour" % (index, name, x, y, g[y, x], want[y, x]))
    return problems, bool(drawn.any())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("norvix")
    parser.add_argument("vob_dir")
    parser.add_argument("output")
    parser.add_argument("--aspect", required=True)
    parser.add_argument("--audio", required=True)
    parser.add_argument("--subs")
    parser.add_argument("--vf")
    args, burn_options = parser.parse_known_args()
    problems = []

    info = probe(args.output, "-show_streams")
    video = [s for s in info["streams"] if s["codec_type"] == "video"]
    audio = [s for s in info["streams"] if s["codec_type"] == "audio"]
    if len(video) != 1 or video[0]["codec_name"] != "ffv1":
        sys.exit("check_hardsub: %s: not one ffv1 video stream: %s" % (args.output, [s["codec_name"] for s in video]))
    width, height = video[0]["width"], video[0]["height"]
    if video[0].get("display_aspect_ratio") != args.aspect:
        problems.append("display aspect %s, not %s" % (video[0].get("display_aspect_ratio"), args.aspect))
    got_audio = [s["codec_name"] for s in audio]
    if got_audio != ([] if args.audio == "none" else [args.audio]):
        problems.append("audio streams %s, not %s" % (got_audio, args.audio))

    # One frame apart from 0: no picture dropped, doubled or moved. AAC starts with the
    # encoder's priming samples before 0, for which the container moves everything later alike.
    stamps = probe(args.output, "-select_streams", "v:0", "-show_entries", "frame=pts_time")["frames"]
    rate = fractions.Fraction(video[0]["avg_frame_rate"])
    start = float(stamps[0]["pts_time"]) if stamps and args.audio == "aac" else 0.0
    for i, f in enumerate(stamps):
        want = start + float(i / rate)
        if abs(float(f["pts_time"]) - want) > 0.0015:
            problems.append("frame %d at %s s, not %.3f s" % (i, f["pts_time"], want))
            break

    vobs = [args.vob_dir] if os.path.isfile(args.vob_dir) else sorted(glob.glob(os.path.join(args.vob_dir, "VTS_01_[1-9].VOB")))
    frame_bytes = width * height * 4
    yuv_bytes = width * height * 3 // 2
    size = []
    if (width, height) != (720, 576) and (width, height) != (720, 480):
        size = ["-s", "%dx%d" % (width, height)]
    source = vobs[0] if len(vobs) == 1 else "concat:" + "|".join(vobs)
    decode = ["ffmpeg", "-v", "error", "-nostdin", "-i", source, "-map", "0:v:0",
              "-fps_mode", "passthrough"] + (["-vf", args.vf] if args.vf else []) + size + ["-f", "rawvideo", "-pix_fmt"]
    feed = subprocess.Popen(decode + ["bgra", "-"], stdout=subprocess.PIPE)
    burn = subprocess.Popen([args.norvix, "burn", "--size", "%dx%d" % (width, height)] + burn_options +
                            [args.subs or vobs[0]],
                            stdin=feed.stdout, stdout=subprocess.PIPE)
    feed.stdout.close()
    plain = subprocess.Popen(decode + ["yuv420p", "-"], stdout=subprocess.PIPE)
    made = subprocess.Popen(["ffmpeg", "-v", "error", "-nostdin", "-i", args.output, "-map", "0:v:0",
                             "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"],
                            stdout=subprocess.PIPE)
    index = 0
    with_subtitles = 0
    untouched = 0
    while True:
        want = burn.stdout.read(frame_bytes)
        decoded = plain.stdout.read(yuv_bytes)
        got = made.stdout.read(yuv_bytes)
        if len(want) < frame_bytes or len(got) < yuv_bytes or len(decoded) < yuv_bytes:
            if len(want) // 4 != len(got) * 2 // 3:
                problems.append("frame %d: burn gives %d bytes, the video %d" % (index, len(want), len(got)))
            break
        found, drawn = compare(index, want, decoded, got, width, height)
        problems += found
        if drawn:
            with_subtitles += 1
        elif got == decoded:
            untouched += 1
        index += 1
    # Whatever is left unread must not keep a writer waiting.
    burn.stdout.close()
    plain.stdout.close()
    made.stdout.close()
    for proc in (feed, burn, plain, made):
        proc.wait()
    if index == 0 or burn.returncode != 0:
        problems.append("burn failed (status %d) or no frames" % burn.returncode)
    if len(stamps) != index:
        problems.append("%d frame times for %d frames" % (len(stamps), index))
    for p in problems[:MAX_REPORTS]:
        print("FAIL:", p, file=sys.stderr)
    print("%d frames %dx%d (%d with subtitles; of the %d without, %d as decoded), aspect %s, audio %s"
          % (index, width, height, with_subtitles, index - with_subtitles, untouched,
             video[0].get("display_aspect_ratio"), got_audio))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
