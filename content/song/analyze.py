#!/usr/bin/python3
"""Measures the song as the player plays it and draws docs/song-frequencies.png and
docs/song-loudness.png.

    /usr/bin/python3 content/song/analyze.py [--delay MS] [--build DIR] [--work DIR]

Runs xm-import and mxm-render from the build folder: the built-in song (--builtin) as the
show plays it, content/song/song.xm from its source samples for the codec's SNR, and once
more on a copy with only the kick channel (written by song.py --solo 0) to find the
kick onsets. Loudness comes from ffmpeg's ebur128 filter. Prints every figure.
"""
import argparse
import os
import re
import subprocess
import sys
import wave

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
SECTIONS = [0, 20000, 22000, 33000, 40000, 98000, 124000, 164000, 180000]
SECTION_NAMES = ["intro", "strobe", "build", "beat", "drop and break", "break 2",
                 "last drop", "outro"]
WINDOWS = [(31080, 58680, 31080), (73000, 98000, 920), (125000, 150000, 920)]
CLIP = 32500
MUSIC = [(0, 20000, "intro"), (20000, 22000, "strobe"), (22000, 31080, "build"),
         (31080, 40000, "beat"), (40280, 58680, "drop"), (58680, 72680, "break"),
         (72680, 98000, "drop 2"), (98440, 124200, "break 2"), (124200, 149960, "last drop"),
         (149960, 164000, "climax"), (164000, 180000, "outro")]


def run(cmd):
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed:\n{r.stderr}")
    return r


def read_wav(path):
    with wave.open(path, "rb") as w:
        assert w.getnchannels() == 2 and w.getsampwidth() == 2
        rate = w.getframerate()
        x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, 2)
    return rate, x.astype(np.float64)


def wobble_beats():
    beats = []
    for lo, hi, phase in WINDOWS:
        k = 0
        while True:
            t = phase + 1840 * k
            if t >= hi:
                break
            if t > lo or (t == lo and lo == phase):
                beats.append(t)
            k += 1
    return beats


def kick_onsets(mono, rate):
    """Onsets of an isolated kick track: where the 1 ms envelope jumps to more than
    2.5 times its level of the 20 ms before (at least 200 ms after the last onset),
    refined to the first point above 10 % of the hit's peak."""
    hop = rate // 1000
    a = np.abs(mono)
    env = a[:len(a) // hop * hop].reshape(-1, hop).max(axis=1)
    peak = env.max()
    onsets = []
    last = -10 ** 9
    for f in range(20, len(env)):
        if f - last < 200 or env[f] < 0.1 * peak:
            continue
        if env[f] > 2.5 * env[f - 20:f - 2].mean():
            local = env[f:f + 30].max()
            i0 = (f - 3) * hop
            k = i0 + int(np.argmax(a[i0:(f + 30) * hop] > 0.1 * local))
            onsets.append(k / rate)
            last = f
    return np.array(onsets)


def ebur128(path):
    r = subprocess.run(["ffmpeg", "-nostats", "-hide_banner", "-i", path, "-filter_complex",
                        "ebur128=peak=sample", "-f", "null", "-"], capture_output=True, text=True)
    t, m, st = [], [], []
    for line in r.stderr.splitlines():
        g = re.search(r"t:\s*([\d.]+)\s+TARGET.*M:\s*(-?[\d.]+|-inf)\s+S:\s*(-?[\d.]+|-inf)", line)
        if g:
            t.append(float(g.group(1)))
            m.append(float(g.group(2)) if g.group(2) != "-inf" else -120.0)
            st.append(float(g.group(3)) if g.group(3) != "-inf" else -120.0)
    summary = r.stderr[r.stderr.rfind("Summary:"):]
    integ = float(re.search(r"I:\s*(-?[\d.]+) LUFS", summary).group(1))
    lra = float(re.search(r"LRA:\s*(-?[\d.]+) LU", summary).group(1))
    return np.array(t), np.array(m), np.array(st), integ, lra


def gated_loudness(m_values):
    """Integrated loudness of a run of 400 ms block loudnesses (every 100 ms)."""
    v = m_values[m_values > -70.0]
    if len(v) == 0:
        return float("-inf")
    rel = 10 * np.log10(np.mean(10 ** (v / 10))) - 10.0
    v = v[v > rel]
    return 10 * np.log10(np.mean(10 ** (v / 10)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--delay", type=float, default=396.0)
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "bin"))
    ap.add_argument("--work", default="/tmp/song-analysis")
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    xm = os.path.join(HERE, "song.xm")
    mxm = os.path.join(a.work, "song.mxm")
    wav = os.path.join(a.work, "song.wav")
    trace = os.path.join(a.work, "song.trace")
    imp = run([os.path.join(a.build, "xm-import"), "--no-vibrato-fix", xm, mxm])
    print(f"xm-import warnings: {imp.stderr.strip() or 'none'}")
    print(f"module image: {os.path.getsize(mxm)} bytes")
    # The song as the show plays it (samples through the codec), and from its source samples.
    run([os.path.join(a.build, "mxm-render"), "--builtin", "--out", wav, "--seconds", "180",
         "--trace", trace])
    source_wav = os.path.join(a.work, "song-source.wav")
    run([os.path.join(a.build, "mxm-render"), mxm, "--out", source_wav, "--seconds", "180"])

    rate, x = read_wav(wav)
    _, y = read_wav(source_wav)
    n = min(x.size, y.size)
    noise = np.sum((x[:n].astype(np.float64) - y[:n]) ** 2)
    print(f"codec: SNR of the whole mix against the source samples "
          f"{10 * np.log10(np.sum(y[:n].astype(np.float64) ** 2) / noise):.2f} dB")
    n_clip = int(np.sum(np.abs(x) >= CLIP))
    print(f"samples at +-{CLIP}: {n_clip} of {x.size} ({100.0 * n_clip / x.size:.4f} %), "
          f"peak {int(np.abs(x).max())}")

    t, m, st, integ, lra = ebur128(wav)
    print(f"integrated loudness {integ:.1f} LUFS, loudness range {lra:.1f} LU")
    print("sections (show time = render time + delay):")
    d = a.delay / 1000.0
    for (lo, hi), name in zip(zip(SECTIONS[:-1], SECTIONS[1:]), SECTION_NAMES):
        sel = (t - 0.4 >= lo / 1000.0 - d) & (t <= hi / 1000.0 - d)
        print(f"  {lo / 1000:6.1f}..{hi / 1000:6.1f} s {name:15s} {gated_loudness(m[sel]):6.1f} LUFS,"
              f" short-term max {st[sel].max():6.1f}")

    print("the song's own sections:")
    for lo, hi, name in MUSIC:
        sel = (t - 0.4 >= lo / 1000.0 - d) & (t <= hi / 1000.0 - d)
        print(f"  {lo / 1000:6.2f}..{hi / 1000:6.2f} s {name:10s} {gated_loudness(m[sel]):6.1f} LUFS")

    # silence: 400 ms blocks under -50 LUFS between 1 s and 178 s of show time
    quiet = [(ti + d) for ti, mi in zip(t, m) if 1.0 < ti + d < 178.0 and mi < -50.0]
    print(f"blocks under -50 LUFS between 1 s and 178 s: {len(quiet)}"
          + (f" (first at {quiet[0]:.1f} s)" if quiet else ""))
    tail = x[int((179.6 - d) * rate):]
    print(f"largest sample after 179.6 s show time: {int(np.abs(tail).max()) if len(tail) else 0}")

    # beat alignment from the kick channel alone
    kick_xm = os.path.join(a.work, "kick.xm")
    run([sys.executable, os.path.join(HERE, "song.py"), "--delay", str(a.delay), "--solo", "0",
         "--out", kick_xm])
    kick_mxm = os.path.join(a.work, "kick.mxm")
    kick_wav = os.path.join(a.work, "kick.wav")
    run([os.path.join(a.build, "xm-import"), "--quiet", "--no-vibrato-fix", kick_xm, kick_mxm])
    run([os.path.join(a.build, "mxm-render"), kick_mxm, "--out", kick_wav, "--seconds", "180"])
    _, k = read_wav(kick_wav)
    onsets = kick_onsets(k.sum(axis=1), rate) * 1000.0 + a.delay
    beats = wobble_beats()
    errs = []
    for b in beats:
        j = int(np.argmin(np.abs(onsets - b)))
        errs.append(onsets[j] - b)
    errs = np.array(errs)
    print(f"wobble beats: {len(beats)}, kick onsets heard at beat + mean {errs.mean():+.1f} ms, "
          f"min {errs.min():+.1f}, max {errs.max():+.1f}, largest |error| {np.abs(errs).max():.1f} ms")
    with open(os.path.join(a.work, "beats.txt"), "w") as f:
        for b, e in zip(beats, errs):
            f.write(f"{b} {b + e:.1f} {e:+.1f}\n")

    # pitch: the smallest frequency step of every channel while it sounds
    steps = {}
    low = 0
    with open(trace) as f:
        for line in f:
            tick, order, row, tt, ch, active, step, vol, pan, period = map(int, line.split())
            if active and vol > 0:
                lo, hi = steps.get(ch, (1 << 20, 0))
                steps[ch] = (min(lo, step), max(hi, step))
                if step < 1000:
                    low += 1
    print("frequency steps while sounding (channel: min..max): " +
          ", ".join(f"{c}: {lo}..{hi}" for c, (lo, hi) in sorted(steps.items())))
    print(f"sounding channel-ticks with a step under 1 000: {low}")

    # repetition: bar-long spectra compared with each other
    mono = x.sum(axis=1)
    seg = int(1.84 * rate)
    specs = []
    for i in range(0, len(mono) - seg, seg):
        s = np.abs(np.fft.rfft(mono[i:i + seg] * np.hanning(seg)))[:int(seg * 8000 / rate)]
        bands = np.log10(np.add.reduceat(s ** 2, np.unique(np.geomspace(1, len(s) - 1, 60).astype(int))) + 1e-3)
        specs.append(bands - bands.mean())
    specs = np.array(specs)
    c = np.corrcoef(specs)
    np.fill_diagonal(c, 0)
    print(f"bar-long segments: {len(specs)}, pairs correlating above 0.995: "
          f"{int(np.sum(np.triu(c) > 0.995))}")

    plots(mono, rate, t, m, st, d)


def plots(mono, rate, t, m, st, d):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    docs = os.path.join(ROOT, "docs")
    fig, ax = plt.subplots(figsize=(14, 5), dpi=100)
    dec = mono[::2] / 65536.0
    ax.specgram(dec, NFFT=2048, Fs=rate / 2, noverlap=1024, cmap="magma", vmin=-140, vmax=-20,
                xextent=(d, d + len(dec) / (rate / 2)))
    ax.set_yscale("symlog", linthresh=200)
    ax.set_ylim(30, 11000)
    for s in SECTIONS[1:-1]:
        ax.axvline(s / 1000.0, color="cyan", lw=0.8, alpha=0.7)
    ax.set_xlim(0, 180)
    ax.set_xlabel("show time (s)")
    ax.set_ylabel("Hz")
    ax.set_title("The song: spectrogram (cyan: section changes)")
    fig.tight_layout()
    fig.savefig(os.path.join(docs, "song-frequencies.png"))
    plt.close(fig)

    fig, ax = plt.subplots(figsize=(14, 4.5), dpi=100)
    ax.plot(t + d, m, lw=0.5, color="0.6", label="momentary (400 ms)")
    ax.plot(t + d, st, lw=1.4, color="C3", label="short-term (3 s)")
    for s in SECTIONS[1:-1]:
        ax.axvline(s / 1000.0, color="C0", lw=0.8)
    for k, name in enumerate(SECTION_NAMES):
        ax.text((SECTIONS[k] + SECTIONS[k + 1]) / 2000.0, -8.5, name, ha="center", fontsize=8)
    for lo, hi, _ in WINDOWS:
        ax.axvspan(lo / 1000.0, hi / 1000.0, color="C2", alpha=0.12)
    for f in range(9600, 180000, 10000):
        ax.axvline(f / 1000.0, color="C1", lw=0.6, ls=":")
    ax.set_xlim(0, 180)
    ax.set_ylim(-45, -6)
    ax.set_xlabel("show time (s)")
    ax.set_ylabel("LUFS")
    ax.set_title("Loudness against the sections (blue), the beat windows (green) and the flashes (orange)")
    ax.legend(loc="lower right", fontsize=8)
    fig.tight_layout()
    fig.savefig(os.path.join(docs, "song-loudness.png"))
    plt.close(fig)


if __name__ == "__main__":
    main()
