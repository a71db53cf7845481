#!/usr/bin/python3
"""Checks a video `norvix hardsub --codec ffv1` wrote against `norvix burn` over ffmpeg's decode.

  check_hardsub.py NORVIX VOB_DIR|VOB OUT.mkv --aspect W:H --audio CODEC|none [norvix options...]

The title's VOB files are decoded by ffmpeg (every picture once, in display order) and drawn
by `norvix burn` with the same drawing options; OUT is decoded by ffmpeg as bgr0. Every frame
must be equal byte for byte (the fourth byte of a pixel carries nothing), the counts equal, the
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

MAX_REPORTS = 8


def probe(path, *args):
    done = subprocess.run(["ffprobe", "-v", "error", "-of", "json"] + list(args) + [path],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    return json.loads(done.stdout)


def colours(frame):
    """The frame with the fourth byte of every pixel cleared."""
    data = bytearray(frame)
    data[3::4] = bytes(len(data) // 4)
    return bytes(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("norvix")
    parser.add_argument("vob_dir")
    parser.add_argument("output")
    parser.add_argument("--aspect", required=True)
    parser.add_argument("--audio", required=True)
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
    decode = ["ffmpeg", "-v", "error", "-nostdin", "-i", "concat:" + "|".join(vobs), "-map", "0:v:0",
              "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "bgra"]
    if (width, height) != (720, 576) and (width, height) != (720, 480):
        decode += ["-s", "%dx%d" % (width, height)]
    feed = subprocess.Popen(decode + ["-"], stdout=subprocess.PIPE)
    burn = subprocess.Popen([args.norvix, "burn", "--size", "%dx%d" % (width, height)] + burn_options + [vobs[0]],
                            stdin=feed.stdout, stdout=subprocess.PIPE)
    feed.stdout.close()
    made = subprocess.Popen(["ffmpeg", "-v", "error", "-nostdin", "-i", args.output, "-map", "0:v:0",
                             "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "bgr0", "-"],
                            stdout=subprocess.PIPE)
    index = 0
    while True:
        want = burn.stdout.read(frame_bytes)
        got = made.stdout.read(frame_bytes)
        if len(want) < frame_bytes or len(got) < frame_bytes:
            if len(want) != len(got):
                problems.append("frame %d: burn gives %d bytes, the video %d" % (index, len(want), len(got)))
            break
        if colours(want) != colours(got):
            a, b = colours(want), colours(got)
            first = next(k for k in range(len(a)) if a[k] != b[k]) // 4
            problems.append("frame %d differs from burn's, first at pixel (%d, %d)" % (index, first % width, first // width))
        index += 1
    # Whatever is left unread must not keep a writer waiting.
    burn.stdout.close()
    made.stdout.close()
    for proc in (feed, burn, made):
        proc.wait()
    if index == 0 or burn.returncode != 0:
        problems.append("burn failed (status %d) or no frames" % burn.returncode)
    if len(stamps) != index:
        problems.append("%d frame times for %d frames" % (len(stamps), index))
    for p in problems[:MAX_REPORTS]:
        print("FAIL:", p, file=sys.stderr)
    print("%d frames %dx%d, aspect %s, audio %s" % (index, width, height, video[0].get("display_aspect_ratio"), got_audio))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
