"""Instrument synthesis for the show's song.

Every sample is made here from sines and seeded noise; nothing is recorded or taken
from elsewhere. Samples come out as float arrays in -1..1 together with their loop and
the pitch they are tuned to; song.py turns them into 8-bit XM samples.

Pitch model of the player: note 49 (C-4) of a sample with relative note 0 and fine tune
0 plays 8 363 points per second, and the mixer's step is kept to 2/1024 point per output
frame. So every tonal sample is made long enough per cycle that its lowest note plays
at least ~43 500 points per second (a step of 1 000 or more).
"""
import math

import numpy as np

SR = 44100          # drums are made at this rate and always played at C-4
MIN_POINT_RATE = 43500.0


def tuning_for_cycle(points_per_cycle):
    """Relative note and fine tune that make a cycle of this many points sound at the
    note's own pitch (A-4 = note 58 = 440 Hz)."""
    semis = 12.0 * math.log2(points_per_cycle * 440.0 / 8363.0) - 9.0
    units = int(round(semis * 128.0))
    rel = int(math.floor(units / 128.0 + 0.5))
    fine = units - rel * 128
    assert -96 <= rel <= 95 and -128 <= fine <= 127
    return rel, fine


def tuning_for_rate(rate):
    """Relative note and fine tune that make C-4 play `rate` points per second."""
    semis = 12.0 * math.log2(rate / 8363.0)
    units = int(round(semis * 128.0))
    rel = int(math.floor(units / 128.0 + 0.5))
    return rel, units - rel * 128


def _norm(x, peak=0.97):
    m = np.max(np.abs(x))
    return x * (peak / m) if m > 0 else x


def _onepole_lp(x, fc, sr=SR):
    a = math.exp(-2.0 * math.pi * fc / sr)
    y = np.empty_like(x)
    acc = 0.0
    for i, v in enumerate(x):
        acc = (1.0 - a) * v + a * acc
        y[i] = acc
    return y


def _hp(x, fc, sr=SR):
    return x - _onepole_lp(x, fc, sr)


def _bandpass_fft(x, lo, hi, sr=SR):
    spec = np.fft.rfft(x)
    f = np.fft.rfftfreq(len(x), 1.0 / sr)
    w = np.clip((f - lo) / (0.25 * lo + 1.0), 0, 1) * np.clip((hi - f) / (0.25 * hi + 1.0), 0, 1)
    return np.fft.irfft(spec * w, len(x))


# ---------------------------------------------------------------- drums (one-shots)

def kick(rng):
    n = int(0.42 * SR)
    t = np.arange(n) / SR
    freq = 46.0 + 150.0 * np.exp(-t / 0.035) + 40.0 * np.exp(-t / 0.006)
    phase = 2 * math.pi * np.cumsum(freq) / SR
    body = np.sin(phase) * np.exp(-t / 0.24) * np.clip(1.25 - t / 0.42, 0, 1)
    # soft saturation gives the body some upper harmonics so it cuts through small speakers
    body = np.tanh(2.6 * body) / np.tanh(2.6)
    click = rng.standard_normal(n) * np.exp(-t / 0.0025) * 0.35
    click = _onepole_lp(click, 5000.0)
    x = body + click
    x[:40] *= np.linspace(0.2, 1.0, 40)
    return _norm(x)


def snare(rng):
    n = int(0.26 * SR)
    t = np.arange(n) / SR
    tone = (np.sin(2 * math.pi * 185 * t) * 0.7 + np.sin(2 * math.pi * 330 * t) * 0.35) * np.exp(-t / 0.045)
    noise = rng.standard_normal(n)
    noise = _bandpass_fft(noise, 1200, 11000) * np.exp(-t / 0.075)
    return _norm(tone * 0.8 + noise * 1.0)


def clap(rng):
    n = int(0.34 * SR)
    t = np.arange(n) / SR
    noise = _bandpass_fft(rng.standard_normal(n), 900, 7000)
    env = np.zeros(n)
    for k, start in enumerate((0.0, 0.011, 0.022, 0.031)):
        s = int(start * SR)
        tt = t[s:] - start
        decay = 0.008 if k < 3 else 0.11
        env[s:] = np.maximum(env[s:], np.exp(-tt / decay) * (0.8 if k < 3 else 1.0))
    body = np.sin(2 * math.pi * 210 * t) * np.exp(-t / 0.03) * 0.3
    return _norm(noise * env + body)


def _metal(n, rng):
    t = np.arange(n) / SR
    x = np.zeros(n)
    for f in (3140.0, 4160.0, 5280.0, 6530.0, 7390.0, 8810.0):
        x += np.sign(np.sin(2 * math.pi * f * t + rng.uniform(0, 6.28)))
    return x / 6.0


def closed_hat(rng):
    n = int(0.06 * SR)
    t = np.arange(n) / SR
    x = _hp(rng.standard_normal(n) * 0.7 + _metal(n, rng) * 0.5, 6500.0)
    return _norm(x * np.exp(-t / 0.016))


def open_hat(rng):
    n = int(0.32 * SR)
    t = np.arange(n) / SR
    x = _hp(rng.standard_normal(n) * 0.7 + _metal(n, rng) * 0.6, 6000.0)
    return _norm(x * np.exp(-t / 0.11) * np.clip((0.32 - t) / 0.05, 0, 1))


def cymbal_loop(rng, length=16384):
    """A bright noise loop; the crash's decay lives in its volume envelope."""
    x = _hp(rng.standard_normal(length) * 0.8 + _metal(length, rng) * 0.5, 4000.0)
    x = _bandpass_fft(x, 3000, 16000)
    return _norm(x)


def noise_loop(rng, length=16384):
    """Airy noise for rising sweeps."""
    x = _bandpass_fft(rng.standard_normal(length), 500, 9000)
    return _norm(x)


def zap(rng):
    n = int(0.05 * SR)
    t = np.arange(n) / SR
    f = 180 + 2400 * np.exp(-t / 0.008)
    x = np.sin(2 * math.pi * np.cumsum(f) / SR) * 0.8 + _hp(rng.standard_normal(n), 3000) * 0.4
    return _norm(x * np.exp(-t / 0.014))


# ---------------------------------------------------------------- tonal samples

def _harmonic_cycle_table(points, amps, phases):
    """Sum of harmonics over `points` points (one cycle), amps[h-1] for harmonic h."""
    t = np.arange(points) / points
    x = np.zeros(points)
    for h, (a, p) in enumerate(zip(amps, phases), start=1):
        if a != 0.0:
            x += a * np.sin(2 * math.pi * h * t + p)
    return x


def ensemble_loop(cycles, points_per_cycle, detune, harmonics, amp_of, rng):
    """A loop of `cycles`*points_per_cycle points holding several oscillators that run
    cycles+d whole cycles each (d from `detune`, with a weight), so the loop is seamless
    and the oscillators beat against each other like a detuned ensemble."""
    length = int(round(cycles * points_per_cycle))
    t = np.arange(length) / length
    x = np.zeros(length)
    for d, weight in detune:
        k = cycles + d
        for h in range(1, harmonics + 1):
            a = amp_of(h)
            if a == 0.0:
                continue
            x += weight * a * np.sin(2 * math.pi * k * h * t + rng.uniform(0, 2 * math.pi))
    # start the loop at a rising zero crossing, so a restart does not click
    zc = np.where((x[:-1] <= 0) & (x[1:] > 0))[0]
    if len(zc):
        x = np.roll(x, -int(zc[0] + 1))
    return _norm(x), length / cycles


def decaying_tone(points, cycles_attack, harmonics, amp_at, rng=None):
    """A tone whose spectrum changes over `cycles_attack` cycles and then holds: the
    sample is the attack followed by one cycle that loops (the attack's final spectrum),
    so the note sustains without a long sample."""
    t_cycle = np.arange(points) / points
    out = []
    phases = [0.0 if rng is None else rng.uniform(0, 2 * math.pi) for _ in range(harmonics)]
    basis = np.array([np.sin(2 * math.pi * h * t_cycle + phases[h - 1]) for h in range(1, harmonics + 1)])
    for c in range(cycles_attack + 1):
        u = c / cycles_attack
        amps = np.array([amp_at(h, u) for h in range(1, harmonics + 1)])
        # interpolate amplitudes within the cycle so the spectrum glides smoothly
        u2 = min((c + 1) / cycles_attack, 1.0)
        amps2 = np.array([amp_at(h, u2) for h in range(1, harmonics + 1)])
        ramp = t_cycle[None, :]
        a = amps[:, None] * (1 - ramp) + amps2[:, None] * ramp
        out.append(np.sum(a * basis, axis=0))
    x = np.concatenate(out)
    loop_start = cycles_attack * points
    return _norm(x), loop_start, points


def sine_cycle(points):
    t = np.arange(points) / points
    return np.sin(2 * math.pi * t) * 0.97
