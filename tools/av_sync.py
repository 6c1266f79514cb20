#!/usr/bin/python3
"""The offsets between the show's flashes and their crashes in a capture of the running show
(tools/measure-av-sync.sh makes the capture and calls this).

    av_sync.py --capture FILE.nut --song SONG.wav --frames TRELVIN-FRAMES --seconds S
               [--disk HEARD.raw --growth GROWTH.txt] [--label TEXT]

Pictures: the capture's video, the middle of the screen shrunk to 40 x 30, at 119.88 frames
a second, each frame stamped with the wall clock. A flash stamps one picture over most of
the screen for 400 ms, every 10 s from 9.6 s; the random tint of each frame scales the
colour channels, so a captured frame is compared with the flash as trelvin-frames draws it
by correlation, channel by channel, which no scaling changes. The flash's first frame is where that match steps up.

Sound: the capture's audio (the sink's monitor, each packet stamped with the wall clock at
which it was played), or, with --disk, SDL's disk driver's file and the times it grew. The
song places each flash's crash so that it is heard at the flash: its onset is song time
(flash - 396 ms) (content/song/song.py places it there; its attack starts on that sample).
The recording is found in the song sample for sample around each crash, which gives the
wall-clock time at which that sample was heard.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np

RATE = 44100
SONG_DELAY_MS = 396      # song time s is heard at show time s + 396 ms
FLASH_FIRST_MS = 9600    # flashes at 9 600 + 10 000 k ms, 400 ms long
FLASH_EVERY_MS = 10000
# The capture: the middle of the screen, 320 x 240 from (160, 120), shrunk 8 times to
# 40 x 30 (the flash covers it; the dots average out; little for the X server to copy).
REGION_X, REGION_Y, REGION_W, REGION_H = 160, 120, 320, 240
WIDTH, HEIGHT = REGION_W // 8, REGION_H // 8
DISK_BUFFER_FRAMES = 1024


def fail(message):
    print(f"av_sync.py: {message}", file=sys.stderr)
    sys.exit(1)


def run(command, **kw):
    result = subprocess.run(command, capture_output=True, **kw)
    if result.returncode != 0:
        fail(f"{command[0]} failed: {result.stderr.decode(errors='replace').strip()[:400]}")
    return result.stdout


def packet_times(path, stream):
    text = run(["ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                "packet=pts_time,size", "-of", "csv=p=0", path]).decode()
    rows = [line.split(",") for line in text.split()]
    return [(float(r[0]) if r[0] != "N/A" else None, int(r[1])) for r in rows]


def video(path):
    raw = run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"])
    frames = np.frombuffer(raw, dtype=np.uint8).reshape(-1, HEIGHT, WIDTH, 3)
    times = np.array([t for t, _ in packet_times(path, "v")], dtype=float)
    if len(times) != len(frames):
        fail(f"{len(frames)} frames but {len(times)} timestamps")
    return frames, times


def shrink(words):
    """A 640 x 480 output image (32-bit words) as the capture holds it: its middle, shrunk
    by box averages."""
    image = words.reshape(480, 640)[REGION_Y:REGION_Y + REGION_H, REGION_X:REGION_X + REGION_W]
    rgb = np.stack([(image >> 16) & 255, (image >> 8) & 255, image & 255], axis=-1).astype(float)
    return rgb.reshape(HEIGHT, 8, WIDTH, 8, 3).mean(axis=(1, 3))


# A frame of the flash matches it at least this well, whatever its tint (0.83 the least seen
# over 51 flashes); the scenes just before a flash match it at most 0.70.
FLASH_MATCH = 0.78
TINTS = 16  # passes drawn of each flash: each draws a tint at random, of eight


def flash_templates(frames_tool, flashes):
    """For each flash, its first milliseconds as the show draws them, shrunk as captured:
    TINTS passes, so that most of the tints the flash can come in are among them (the tint
    mixes the channels in ways a correlation does not see through)."""
    with tempfile.TemporaryDirectory() as folder:
        times = ",".join(f"{t}:{t + TINTS - 1}:1" for t in flashes)
        run([frames_tool, "--times", times, "--out", folder, "--raw"])
        return [[shrink(np.fromfile(os.path.join(folder, f"frame-{t + i}.bin"), dtype="<u4")) for i in range(TINTS)]
                for t in flashes]


def stamped_cells(picture):
    """The captured cells the flash covers whole: where its picture (320 x 240, shown twice
    its size) is not red (red lets the scene through), and where the pixel that the smear
    mixes in (the one mirrored through the centre) is not red either."""
    raw = run(["ffmpeg", "-v", "error", "-i", picture, "-f", "rawvideo", "-pix_fmt", "pal8", "-"])
    index = np.frombuffer(raw[:320 * 240], dtype=np.uint8).reshape(240, 320)
    stamped = index != 3
    both = stamped & stamped[::-1, ::-1]
    region = both[REGION_Y // 2:(REGION_Y + REGION_H) // 2, REGION_X // 2:(REGION_X + REGION_W) // 2]
    return region.reshape(HEIGHT, 4, WIDTH, 4).all(axis=(1, 3)).ravel()


def normalised(block, cells):
    """Each colour channel of each frame, over the given cells, with its mean taken off and
    scaled to length 1; a channel that the tint blacked out stays 0."""
    x = block.reshape(len(block), HEIGHT * WIDTH, 3)[:, cells, :].astype(np.float32)
    x -= x.mean(axis=1, keepdims=True)
    norm = np.linalg.norm(x, axis=1, keepdims=True)
    return np.where(norm > 1e-3, x / np.maximum(norm, 1e-3), 0), (norm[:, 0, :] > 1e-3)


def match(frames, templates, cells):
    """How well each frame matches the best of the templates (see match_one)."""
    return np.max([match_one(frames, t, cells) for t in templates], axis=0)


def match_one(frames, template, cells):
    """How well each frame matches the template, whatever the tint did to it. The tint works
    on the whole word: it moves each channel's value into the next one down and may invert
    it. So each channel of the frame is correlated with every channel of the template, the
    best of them counts whatever its sign, and the channels the tint left alive are
    averaged."""
    t, _ = normalised(template[None], cells)
    scores = np.empty(len(frames), dtype=np.float32)
    for at in range(0, len(frames), 2000):
        f, alive = normalised(frames[at:at + 2000], cells)
        pairs = np.abs(np.einsum("npc,pd->ncd", f, t[0]))  # frame channel c against template channel d
        best = pairs.max(axis=2)
        scores[at:at + 2000] = np.where(alive, best, 0).sum(axis=1) / np.maximum(alive.sum(axis=1), 1)
    return scores


def flash_onset(frames, times, templates, cells, around, within=0.6):
    """Capture time of the flash's first frame near `around` (None where it is not found).
    The scene before a flash may itself match the flash's picture in part, for a frame or a
    few, so the flash is first found as the step up in the typical match (the median) of
    100 ms of frames against the 100 ms before; then its first frame is the first from which
    two grabs in a row (one frame of the show) match it as only the flash does."""
    per_second = (len(times) - 1) / (times[-1] - times[0])
    span, hold = max(2, int(0.1 * per_second)), 2
    lo, hi = np.searchsorted(times, [around - within, around + within])
    lo = max(lo - span, 0)
    scores = match(frames[lo:hi + span], templates, cells)
    best, at = 0.3, None  # a step smaller than this is no flash
    for i in range(span, min(hi - lo, len(scores) - span)):
        step = np.median(scores[i:i + span]) - np.median(scores[i - span:i])
        if step > best:
            best, at = step, i
    if at is None:
        return None
    for i in range(max(at - span, 0), min(at + span, len(scores) - hold)):
        if scores[i:i + hold].min() > FLASH_MATCH:
            return times[lo + i]
    return None


def find(haystack, probe, start, stop):
    """First index in [start, stop) where `probe` occurs in `haystack` sample for sample."""
    start, stop = max(start, 0), min(stop, len(haystack) - len(probe) + 1)
    if stop <= start:
        return None
    window = haystack[start:stop]
    candidates = np.nonzero((window[:, 0] == probe[0, 0]) & (window[:, 1] == probe[0, 1]))[0]
    for c in candidates:
        if np.array_equal(haystack[start + c:start + c + len(probe)], probe):
            return start + int(c)
    return None


def monitor_clock(path):
    """The monitor's samples and the wall-clock time of sample 0."""
    raw = run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-"])
    samples = np.frombuffer(raw, dtype="<i2").reshape(-1, 2)
    starts, at = [], 0
    for t, size in packet_times(path, "a"):
        if t is not None:
            starts.append(t - at / RATE)
        at += size // 4
    if not starts:
        fail("the capture has no sound")
    return samples, float(np.median(starts)), lambda i: float(np.median(starts)) + i / RATE


def disk_clock(heard, growth):
    """The disk driver's file, and when each sample was heard: written when the file grew
    past it (a straight line through the growth, which the millisecond sampling blurs), and
    heard one device buffer later."""
    samples = np.fromfile(heard, dtype="<i2").reshape(-1, 2)
    rows = np.loadtxt(growth, ndmin=2)
    rows = rows[rows[:, 1] > 0]
    if len(rows) < 10:
        fail("the disk driver's file hardly grew")
    slope, intercept = np.polyfit(rows[:, 1], rows[:, 0], 1)  # seconds per byte
    frame_bytes = 4 * DISK_BUFFER_FRAMES

    def heard_at(i):
        buffer_start = (i // DISK_BUFFER_FRAMES) * DISK_BUFFER_FRAMES
        written = intercept + slope * (4 * buffer_start + frame_bytes)
        return written + (DISK_BUFFER_FRAMES + (i - buffer_start)) / RATE
    return samples, heard_at


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--capture", required=True)
    p.add_argument("--song", required=True)
    p.add_argument("--frames", required=True)
    p.add_argument("--seconds", type=int, required=True)
    p.add_argument("--disk")
    p.add_argument("--growth")
    p.add_argument("--label", default="")
    a = p.parse_args()

    flashes = list(range(FLASH_FIRST_MS, a.seconds * 1000 - 400, FLASH_EVERY_MS))
    if not flashes:
        fail("no flash within the measured time")
    song = np.fromfile(a.song, dtype="<i2", offset=44).reshape(-1, 2)
    if a.disk:
        rec, heard_at = disk_clock(a.disk, a.growth)
    else:
        rec, _, heard_at = monitor_clock(a.capture)
    frames, times = video(a.capture)
    per_second = (len(times) - 1) / (times[-1] - times[0])
    templates = flash_templates(a.frames, flashes)
    picture = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "content", "pictures", "picture-06.png")
    cells = stamped_cells(picture)

    # Each crash where the recording holds it, sample for sample (searched from the last one
    # found on, so that a repeated stretch of the song cannot be taken for it), and the
    # flash's first frame near the time it was heard.
    rows = []
    after = 0
    for flash, template in zip(flashes, templates):
        crash = (flash - SONG_DELAY_MS) * RATE // 1000
        at = find(rec, song[crash:crash + RATE // 20], after, len(rec))
        if at is None:
            continue
        after = at
        heard = heard_at(at)
        seen = flash_onset(frames, times, template, cells, heard)
        if seen is not None:
            # The capture sees a picture at its first grab after it is shown: half a grab
            # interval late on average, which is taken off.
            rows.append((flash, (heard - seen + 0.5 / per_second) * 1000))
    if not rows:
        fail("no flash matched to its crash (is the recording the show's song, sample for sample?)")
    print(f"{'flash at':>9}  {'offset':>8}")
    for flash, offset in rows:
        print(f"{flash / 1000:8.1f}s  {offset:+7.1f} ms")
    offsets = np.array([o for _, o in rows])
    at_s = np.array([f / 1000 for f, _ in rows])
    drift = np.polyfit(at_s, offsets, 1)[0] * (at_s[-1] - at_s[0]) if len(rows) > 1 else 0.0
    print(f"{a.label}: {len(rows)} of {len(flashes)} flashes; offset mean {offsets.mean():+.1f} ms, "
          f"spread {offsets.std():.1f} ms (sd), {offsets.min():+.1f} .. {offsets.max():+.1f} ms; "
          f"drift {drift:+.1f} ms from {at_s[0]:.1f} s to {at_s[-1]:.1f} s")


if __name__ == "__main__":
    main()
