#!/usr/bin/env python3
"""Whole-process CPU time of rendering each song to a WAV file on a RAM disk: mxm-render
(the song as xm-import makes it by default) beside xmp, over the song's whole length (as
xmp gives it), in interleaved runs pinned to one core. Prints one table row per song: the
medians of the CPU times (user + system) and of the runs' ratios ours / xmp. With --before
DIR a second mxm-render (an older build) runs in the same rounds.

  tools/measure-speed.py [--core N] [--runs R] [--before DIR] [SONG.xm ...]

Needs build/bin (xm-import, mxm-render) and xmp. Pick a core that is idle: the machine's
other load still shows in the figures."""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def cpu_seconds(command, core):
    """User + system CPU time of a command that must succeed."""
    child = subprocess.Popen(["taskset", "-c", str(core)] + command,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        sys.exit("failed: " + " ".join(command))
    return usage.ru_utime + usage.ru_stime


def song_seconds(xm):
    """The song's length as xmp reckons it, in whole seconds (rounded up)."""
    info = subprocess.run(["xmp", "--load-only", "-v", str(xm)], capture_output=True, text=True)
    found = re.search(r"Duration\s*:\s*(\d+)min(\d+)s", info.stdout + info.stderr)
    if not found:
        sys.exit(f"{xm}: xmp gives no duration")
    return 60 * int(found.group(1)) + int(found.group(2)) + 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--core", type=int, default=1)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--before", help="folder of an older mxm-render, run in the same rounds")
    parser.add_argument("songs", nargs="*")
    args = parser.parse_args()
    songs = [Path(s) for s in args.songs] or sorted((ROOT.parent / "shared" / "modules").glob("*.xm"))
    ours = str(ROOT / "build" / "bin" / "mxm-render")
    before = str(Path(args.before) / "mxm-render") if args.before else None
    ram = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=ram) as work:
        header = "| song | seconds |" + (" before ms |" if before else "") + " ours ms | xmp ms |"
        header += (" before/xmp |" if before else "") + " ours/xmp |"
        print(header)
        print("|" + "---|" * (header.count("|") - 1))
        for xm in songs:
            image = Path(work) / (xm.stem + ".mxm")
            subprocess.run([str(ROOT / "build" / "bin" / "xm-import"), "--quiet", str(xm), str(image)], check=True)
            seconds = str(song_seconds(xm))
            times = {"before": [], "ours": [], "xmp": []}
            for _ in range(args.runs):
                if before:
                    times["before"].append(cpu_seconds(
                        [before, str(image), "--out", f"{work}/before.wav", "--seconds", seconds], args.core))
                times["ours"].append(cpu_seconds(
                    [ours, str(image), "--out", f"{work}/ours.wav", "--seconds", seconds], args.core))
                times["xmp"].append(cpu_seconds(
                    ["xmp", "--quiet", "-i", "linear", "-f", "44100", "-t", seconds, "-o", f"{work}/xmp.wav", str(xm)],
                    args.core))
            median = statistics.median
            row = f"| {xm.stem} | {seconds} |"
            if before:
                row += f" {1000 * median(times['before']):.1f} |"
            row += f" {1000 * median(times['ours']):.1f} | {1000 * median(times['xmp']):.1f} |"
            if before:
                row += f" {median(b / x for b, x in zip(times['before'], times['xmp'])):.2f} |"
            row += f" {median(o / x for o, x in zip(times['ours'], times['xmp'])):.2f} |"
            print(row, flush=True)


if __name__ == "__main__":
    main()
