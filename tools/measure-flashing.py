#!/usr/bin/env python3
"""Compares a reduced-flashing capture with the normal show's, as a viewer sees them.

  tools/measure-flashing.py NORMAL.mkv REDUCED.mkv

Both videos (the same frames at the same rate, from trelvin-capture) are shrunk to 80 x 60
by averaging areas (ffmpeg's area scaling, in the stored sRGB values), the relative
luminance of every cell is taken and averaged over each frame and each second. Prints the
Pearson correlation of the two per-second courses, and the structural similarity (ffmpeg's
ssim filter) of each reduced frame against the normal one, at full size and on the 80 x 60
areas: the mean, the lowest and the share of frames below 0.5. Needs ffmpeg.
"""
import math
import subprocess
import sys
import tempfile

WIDTH, HEIGHT = 80, 60


def linear(c):
    c /= 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


LUMA = [[w * linear(i) for i in range(256)] for w in (0.2126, 0.7152, 0.0722)]


def second_means(path):
    """Mean relative luminance of the 80 x 60 cells, per second (30 frames a second)."""
    rate = frame_rate(path)
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-an", "-vf",
                          f"scale={WIDTH}:{HEIGHT}:flags=area", "-pix_fmt", "rgb24", "-f",
                          "rawvideo", "-"], check=True, stdout=subprocess.PIPE).stdout
    size = WIDTH * HEIGHT * 3
    r, g, b = LUMA
    sums, counts = {}, {}
    for k in range(len(out) // size):
        frame = out[k * size:(k + 1) * size]
        total = sum(r[frame[i]] + g[frame[i + 1]] + b[frame[i + 2]] for i in range(0, size, 3))
        second = int(k / rate)
        sums[second] = sums.get(second, 0.0) + total / (WIDTH * HEIGHT)
        counts[second] = counts.get(second, 0) + 1
    return [sums[s] / counts[s] for s in sorted(sums)]


def frame_rate(path):
    text = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "stream=r_frame_rate", "-of", "csv=p=0", path], check=True,
                          stdout=subprocess.PIPE, text=True).stdout.strip()
    num, _, den = text.partition("/")
    return float(num) / float(den or 1)


def pearson(a, b):
    n = min(len(a), len(b))
    a, b = a[:n], b[:n]
    ma, mb = sum(a) / n, sum(b) / n
    cov = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    va = sum((x - ma) ** 2 for x in a)
    vb = sum((y - mb) ** 2 for y in b)
    return cov / math.sqrt(va * vb)


def similarity(normal, reduced, areas):
    shrink = f"scale={WIDTH}:{HEIGHT}:flags=area"
    graph = f"[0:v]{shrink}[a];[1:v]{shrink}[b];[a][b]" if areas else ""
    with tempfile.NamedTemporaryFile(suffix=".txt") as stats:
        subprocess.run(["ffmpeg", "-v", "error", "-i", reduced, "-i", normal, "-an", "-lavfi",
                        f"{graph}ssim=stats_file={stats.name}", "-f", "null", "-"], check=True)
        values = []
        for line in open(stats.name):
            for field in line.split():
                if field.startswith("All:"):
                    values.append(float(field[4:]))
    return values


def main():
    if len(sys.argv) != 3 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(sys.argv) == 2 else 1
    normal, reduced = sys.argv[1], sys.argv[2]
    a, b = second_means(normal), second_means(reduced)
    print(f"per-second mean luminance (80x60 areas): r = {pearson(a, b):.3f} over {min(len(a), len(b))} s")
    for areas, name in ((False, "full size"), (True, "80x60 areas")):
        values = similarity(normal, reduced, areas)
        low = sum(v < 0.5 for v in values)
        print(f"structural similarity per frame ({name}): mean {sum(values) / len(values):.3f}, "
              f"lowest {min(values):.3f}, {100.0 * low / len(values):.1f} % of {len(values)} "
              f"frames below 0.5")
    return 0


if __name__ == "__main__":
    sys.exit(main())
