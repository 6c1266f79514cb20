#!/usr/bin/python3
"""Where in the song a recording of the show's sound is, on the wall clock.

    song_clock.py RECORDING.nut SONG.wav

RECORDING: ffmpeg's recording of a sink's monitor (its pulse input, whose timestamps are
the wall clock at which each packet was played, the server's latency taken off), in NUT.
SONG: the song as mxm-render plays it (44 100 Hz 16-bit stereo WAV).

Prints one line of key=value figures (seconds):
  first    wall-clock time of the recording's first sound, or "none"
  zero     wall-clock time at which the song's frame 0 would be heard: the recording's
           song position, found sample for sample, against its own clock; "none" if no
           stretch of the recording is found in the song
  matched  how much of the recording after its first sound matches the song from there
Exit code 0, or 1 with a message on stderr when the recording cannot be read.
"""
import subprocess
import sys

import numpy as np

RATE = 44100


def fail(message):
    print(f"song_clock.py: {message}", file=sys.stderr)
    sys.exit(1)


def recording(path):
    """The samples, and the wall-clock time of sample 0 from the packets' timestamps."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le",
                          "-ac", "2", "-ar", str(RATE), "-"], capture_output=True)
    if raw.returncode != 0:
        fail(f"cannot decode {path}: {raw.stderr.decode().strip()}")
    samples = np.frombuffer(raw.stdout, dtype="<i2").reshape(-1, 2)
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                            "packet=pts_time,size", "-of", "csv=p=0", path], capture_output=True, text=True)
    if probe.returncode != 0:
        fail(f"cannot read the timestamps of {path}: {probe.stderr.strip()}")
    starts = []
    at = 0
    for line in probe.stdout.split():
        pts, size = line.split(",")[:2]
        if pts != "N/A":
            starts.append(float(pts) - at / RATE)
        at += int(size) // 4
    if not starts:
        fail(f"no timestamps in {path}")
    # Each packet's stamp is its own reading of the clock, with the jitter of whenever the
    # recorder ran: the median of them all is the start they agree on.
    return samples, float(np.median(starts))


def first_sound(a):
    loud = np.nonzero(np.any(a != 0, axis=1))[0]
    return int(loud[0]) if len(loud) else None


def find(song, probe):
    """Where `probe` occurs in `song`, sample for sample, or None."""
    candidates = np.nonzero((song[:len(song) - len(probe) + 1, 0] == probe[0, 0]) &
                            (song[:len(song) - len(probe) + 1, 1] == probe[0, 1]))[0]
    for c in candidates:
        if np.array_equal(song[c:c + len(probe)], probe):
            return int(c)
    return None


def main():
    if len(sys.argv) != 3:
        fail("usage: song_clock.py RECORDING.nut SONG.wav")
    rec, start = recording(sys.argv[1])
    song = np.fromfile(sys.argv[2], dtype="<i2", offset=44).reshape(-1, 2)
    first = first_sound(rec)
    if first is None:
        print("first=none zero=none matched=0")
        return
    # A stretch a little after the first sound, where the song is surely under way.
    at = first + RATE // 4
    probe = rec[at:at + RATE // 10]
    where = find(song, probe) if len(probe) == RATE // 10 else None
    if where is None:
        print(f"first={start + first / RATE:.6f} zero=none matched=0")
        return
    n = min(len(rec) - at, len(song) - where)
    differ = np.nonzero(np.any(rec[at:at + n] != song[where:where + n], axis=1))[0]
    matched = (differ[0] if len(differ) else n) + RATE // 4
    zero = start + (at - where) / RATE
    print(f"first={start + first / RATE:.6f} zero={zero:.6f} matched={matched / RATE:.3f}")


if __name__ == "__main__":
    main()
