#!/usr/bin/python3
"""Writes the show's song, content/song/song.xm: synthesises the instruments (synth.py),
composes the arrangement against the show's timeline and writes an XM file (xmwrite.py).

    /usr/bin/python3 content/song/song.py [--delay MS] [--out FILE] [--solo CH,CH]

--delay is the time from starting the song to hearing it (default 396 ms). Every event
is placed so that it is heard at its time on the show's clock; change the figure and
regenerate when the output's delay is measured again. --solo keeps only the given
channels (a measuring aid; the show's song is always written with all of them).

Timing: tempo 125, so a tick is 20 ms. A bar is 92 ticks (1 840 ms, one beat of the
landscape's wobble), written as 16 rows of 6, 6, 5, 6 ticks per quarter note.
"""
import argparse
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synth  # noqa: E402
from xmwrite import Envelope, Instrument, Sample, write_xm  # noqa: E402

CHANNELS = 14
TICK_MS = 20
BAR_SPEEDS = [6, 6, 5, 6] * 4

# Channels
KICK, SNARE, HATS, CRASH, BASS, SUB, PAD1, PAD2, PAD3, LEAD, LEAD2, ARP, ARP2, RISER = range(14)
PADS = (PAD1, PAD2, PAD3)

# Instruments (XM numbers)
I_KICK, I_SNARE, I_CLAP, I_CHAT, I_OHAT, I_CRASH, I_RISER, I_ZAP, I_SUB, I_BASS, I_PAD, \
    I_LEAD, I_PLUCK, I_BELL = range(1, 15)

NOTE_OFF = 97
NAMES = {"C": 0, "C#": 1, "D": 2, "D#": 3, "E": 4, "F": 5, "F#": 6, "G": 7, "G#": 8, "A": 9,
         "A#": 10, "B": 11}


def n(name):
    """'A4' -> XM note number (C-4 = 49)."""
    return 12 * int(name[-1]) + NAMES[name[:-1]] + 1


# Chords: three pad notes and the bass root.
CHORDS = {
    "Am": (("A3", "C4", "E4"), "A1"),
    "F": (("A3", "C4", "F4"), "F1"),
    "C": (("G3", "C4", "E4"), "C2"),
    "G": (("G3", "B3", "D4"), "G1"),
    "Em": (("G3", "B3", "E4"), "E1"),
    "E": (("G#3", "B3", "E4"), "E1"),
    "Dm": (("A3", "D4", "F4"), "D2"),
}

# The hook: (row, note, length in rows) per bar; rows are sixteenths.
HOOK = [
    [(0, "A5", 3), (3, "C6", 3), (6, "B5", 2), (8, "A5", 3), (11, "E5", 3), (14, "G5", 2)],
    [(0, "A5", 3), (3, "C6", 3), (6, "B5", 2), (8, "A5", 2), (10, "G5", 2), (12, "F5", 2), (14, "E5", 2)],
    [(0, "G5", 3), (3, "C6", 3), (6, "B5", 2), (8, "G5", 3), (11, "E5", 3), (14, "D5", 2)],
    [(0, "D5", 3), (3, "G5", 3), (6, "B5", 4), (10, "A5", 2), (12, "G5", 2), (14, "B5", 2)],
]
HOOK_TURN = [(0, "G#5", 3), (3, "B5", 3), (6, "E6", 6), (12, "D6", 2), (14, "B5", 2)]
# Second theme, over F G Em Am.
THEME_B = [
    [(0, "F5", 2), (2, "A5", 2), (4, "C6", 2), (6, "A5", 2), (8, "F5", 2), (10, "A5", 2), (12, "C6", 2), (14, "D6", 2)],
    [(0, "D6", 2), (2, "B5", 2), (4, "G5", 2), (6, "B5", 2), (8, "D6", 4), (12, "E6", 4)],
    [(0, "E6", 3), (3, "D6", 3), (6, "B5", 2), (8, "G5", 4), (12, "B5", 4)],
    [(0, "C6", 3), (3, "B5", 3), (6, "A5", 2), (8, "E5", 4), (12, "A5", 4)],
]
# Slow melody of the breaks, over F G Em Am.
BREAK_TUNE = [
    [(0, "C5", 6), (6, "A4", 2), (8, "C5", 4), (12, "F5", 4)],
    [(0, "D5", 6), (6, "B4", 2), (8, "D5", 4), (12, "G5", 4)],
    [(0, "E5", 8), (8, "G5", 4), (12, "B5", 4)],
    [(0, "A5", 12), (12, "G5", 2), (14, "E5", 2)],
]
SCALE = [n(x) for x in ("A3", "B3", "C4", "D4", "E4", "F4", "G4")]


def third_below(note):
    """Diatonic third below in A minor (notes outside the scale go down 4 semitones)."""
    pc = [s % 12 for s in SCALE]
    if note % 12 not in pc:
        return note - 4
    i = pc.index(note % 12)
    j = (i - 2) % 7
    d = (pc[i] - pc[j]) % 12
    return note - d


class Song:
    def __init__(self, delay_ms):
        self.delay = delay_ms
        # percussion samples start with this much silence so that their onsets land on
        # the 20 ms grid of the show's clock (ticks are heard at 20 i + delay)
        self.pad_ms = (-delay_ms) % TICK_MS
        self.heard0 = delay_ms + self.pad_ms     # show time of tick 0, percussion onsets
        self.speeds = []
        self.cells = []
        self.bars = []          # (first row, row count, label)
        self.patterns_at = []   # row indices where a new pattern begins
        self.gain = 1.0         # the current section's level, applied to every volume

    # ---- rows and bars
    def add_rows(self, speeds, label, new_pattern=False):
        if new_pattern or not self.patterns_at:
            self.patterns_at.append(len(self.speeds))
        start = len(self.speeds)
        for s in speeds:
            assert 1 <= s <= 31
            self.speeds.append(s)
            self.cells.append({})
        self.bars.append((start, len(speeds), label))
        return len(self.bars) - 1

    def bar(self, speeds=BAR_SPEEDS, label="", new_pattern=False):
        return self.add_rows(speeds, label, new_pattern)

    def row(self, b, i):
        start, count, _ = self.bars[b]
        assert 0 <= i < count, (b, i, count)
        return start + i

    def tick_of_row(self, r):
        return sum(self.speeds[:r])

    def set(self, r, ch, note=None, ins=None, vol=None, fx=None):
        c = self.cells[r].setdefault(ch, [0, 0, 0, 0, 0])
        if note is not None:
            c[0] = note
        if ins is not None:
            c[1] = ins
        if vol is not None:
            c[2] = 0x10 + max(0, min(64, int(round(vol * self.gain))))
        if fx is not None:
            c[3], c[4] = fx

    def at(self, b, i, ch, note=None, ins=None, vol=None, fx=None):
        self.set(self.row(b, i), ch, note, ins, vol, fx)

    def place(self, show_ms, ch, note, ins, vol, fx_ok=True):
        """Puts a note where it is heard at show time `show_ms` (percussion onset),
        with a note delay inside its row."""
        tick = int(round((show_ms - self.heard0) / TICK_MS))
        acc = 0
        for r, s in enumerate(self.speeds):
            if acc <= tick < acc + s:
                d = tick - acc
                self.set(r, ch, note, ins, vol, (14, 0xD0 | d) if d else None)
                return r
            acc += s
        raise ValueError("time outside the song")

    # ---- writing
    def finish_speeds(self):
        """Speed commands on the kick channel's effect column, wherever the speed changes
        and at the start of every pattern."""
        prev = None
        starts = set(self.patterns_at)
        for r, s in enumerate(self.speeds):
            if s != prev or r in starts:
                c = self.cells[r].setdefault(KICK, [0, 0, 0, 0, 0])
                assert c[3] == 0, "kick channel effect column is kept for speed"
                c[3], c[4] = 15, s
            prev = s

    def patterns(self, solo=None):
        bounds = self.patterns_at + [len(self.speeds)]
        pats, order = [], []
        seen = {}
        for a, b in zip(bounds[:-1], bounds[1:]):
            assert 1 <= b - a <= 256
            rows = []
            for r in range(a, b):
                row = []
                for ch in range(CHANNELS):
                    c = self.cells[r].get(ch, [0, 0, 0, 0, 0])
                    if solo is not None and ch not in solo:
                        c = [0, 0, 0, c[3], c[4]] if ch == KICK else [0, 0, 0, 0, 0]
                    row.append(tuple(c))
                rows.append(row)
            key = tuple(tuple(x) for x in rows)
            if key not in seen:
                seen[key] = len(pats)
                pats.append(rows)
            order.append(seen[key])
        return pats, order


# ------------------------------------------------------------------ instruments

def to_int8(x):
    return np.clip(np.round(x * 127.0), -128, 127).astype(np.int8)


def make_instruments(pad_ms):
    rng = np.random.default_rng(20240613)
    lead_in = np.zeros(int(round(pad_ms * synth.SR / 1000.0)))
    drum_rel, drum_fine = synth.tuning_for_rate(synth.SR)

    def drum(name, x, vol=64, pan=128, loop=False):
        x = np.concatenate([lead_in, x])
        lp = (len(lead_in), len(x) - len(lead_in)) if loop else None
        return Sample(name, to_int8(x), lp, vol, pan, drum_rel, drum_fine)

    ins = []
    ins.append(Instrument("Kick", drum("kick", synth.kick(rng))))
    ins.append(Instrument("Snare", drum("snare", synth.snare(rng), pan=120)))
    ins.append(Instrument("Clap", drum("clap", synth.clap(rng), pan=134)))
    ins.append(Instrument("Closed hat", drum("closed hat", synth.closed_hat(rng), pan=150)))
    ins.append(Instrument("Open hat", drum("open hat", synth.open_hat(rng), pan=110)))
    ins.append(Instrument("Crash", drum("crash", synth.cymbal_loop(rng), loop=True),
                          Envelope([(0, 64), (6, 48), (40, 24), (120, 8), (240, 0)]),
                          fadeout=600))
    ins.append(Instrument("Riser", drum("riser", synth.noise_loop(rng), loop=True),
                          Envelope([(0, 64)], sustain=0),
                          Envelope([(0, 32), (46, 14), (92, 50), (138, 32)], loop=(0, 3)),
                          fadeout=1200))
    ins.append(Instrument("Zap", drum("zap", synth.zap(rng))))

    # sub: one sine cycle of 2 048 points (a step of 1 000 down to 21.5 Hz)
    sub = synth.sine_cycle(2048)
    rel, fine = synth.tuning_for_cycle(2048)
    ins.append(Instrument("Sub", Sample("sub sine", to_int8(sub), (0, 2048), 64, 128, rel, fine),
                          Envelope([(0, 64), (30, 56), (120, 30), (260, 0)]), fadeout=500))

    # bass: 1 100 points a cycle (E-1 at a step above 1 000); the attack's brightness
    # closes over 14 cycles, then one cycle loops
    bass_pts = 1100

    def bass_amp(h, u):
        cutoff = 34.0 * (1 - u) + 7.0 * u
        saw = 1.0 / h
        sq = (1.0 / h) if h % 2 else 0.0
        return (0.6 * saw + 0.5 * sq) / (1.0 + (h / cutoff) ** 3) + (0.5 if h == 1 else 0.0)
    x, ls, ll = synth.decaying_tone(bass_pts, 14, 90, bass_amp)
    rel, fine = synth.tuning_for_cycle(bass_pts)
    ins.append(Instrument("Bass", Sample("bass", to_int8(x), (ls, ll), 64, 128, rel, fine),
                          Envelope([(0, 64), (8, 52), (30, 44)], sustain=2), fadeout=3000))

    # pad: five detuned saws, 270 points a cycle, 120 cycles in the loop
    def pad_amp(h):
        return (1.0 / h) / (1.0 + (h / 9.0) ** 2)
    x, ppc = synth.ensemble_loop(120, 270, [(-2, 0.5), (-1, 0.8), (0, 1.0), (1, 0.8), (2, 0.5)],
                                 24, pad_amp, rng)
    rel, fine = synth.tuning_for_cycle(ppc)
    ins.append(Instrument("Pad", Sample("pad", to_int8(x), (0, len(x)), 64, 128, rel, fine),
                          Envelope([(0, 0), (22, 64), (60, 56)], sustain=2),
                          Envelope([(0, 32), (150, 40), (300, 24), (450, 32)], loop=(0, 3)),
                          fadeout=350))

    # lead: three detuned saws, 150 points a cycle (D-4 and up)
    def lead_amp(h):
        return (1.0 / h) / (1.0 + (h / 12.0) ** 2)
    x, ppc = synth.ensemble_loop(100, 150, [(-1, 0.7), (0, 1.0), (1, 0.7)], 16, lead_amp, rng)
    rel, fine = synth.tuning_for_cycle(ppc)
    ins.append(Instrument("Lead", Sample("lead", to_int8(x), (0, len(x)), 64, 128, rel, fine),
                          Envelope([(0, 64), (5, 54), (24, 46)], sustain=2), fadeout=2400,
                          vib=(0, 20, 6, 24)))

    # pluck: a square-ish tone whose brightness falls over 30 cycles
    def pluck_amp(h, u):
        cutoff = 20.0 * (1 - u) + 3.0 * u
        base = (1.0 / h) if h % 2 else 0.35 / h
        return base / (1.0 + (h / cutoff) ** 2)
    x, ls, ll = synth.decaying_tone(256, 30, 22, pluck_amp)
    rel, fine = synth.tuning_for_cycle(256)
    ins.append(Instrument("Pluck", Sample("pluck", to_int8(x), (ls, ll), 64, 128, rel, fine),
                          Envelope([(0, 64), (4, 38), (16, 14), (40, 0)])))

    # bell: harmonics 1, 2, 3, 4, 6 with the upper ones dying first
    bell_partials = {1: 1.0, 2: 0.55, 3: 0.3, 4: 0.22, 6: 0.12, 8: 0.06}

    def bell_amp(h, u):
        a = bell_partials.get(h, 0.0)
        return a * math.exp(-u * (h - 1) * 1.2)
    x, ls, ll = synth.decaying_tone(256, 60, 8, bell_amp)
    ins.append(Instrument("Bell", Sample("bell", to_int8(x), (ls, ll), 64, 128, rel, fine),
                          Envelope([(0, 64), (6, 44), (40, 20), (120, 6), (200, 0)])))
    return ins


# ------------------------------------------------------------------ parts

PUMP = [0.22, 0.55, 0.8, 1.0]


def drums(s, b, kick=True, clap=True, hats="16", open_hats=False, vol=1.0, half=False):
    if kick:
        for i in ((0, 10) if half else (0, 4, 8, 12)):
            s.at(b, i, KICK, n("C4"), I_KICK, 60 * vol)
    if clap:
        for i in ((8,) if half else (4, 12)):
            s.at(b, i, SNARE, n("C4"), I_CLAP, 46 * vol)
    if hats == "8":
        for i in (2, 6, 10, 14):
            s.at(b, i, HATS, n("C4"), I_CHAT, 30 * vol)
    elif hats == "16":
        for i in range(16):
            if open_hats and i % 4 == 2:
                s.at(b, i, HATS, n("C4"), I_OHAT, 26 * vol)
            else:
                s.at(b, i, HATS, n("C4"), I_CHAT, (30 if i % 4 == 2 else 18 if i % 2 else 22) * vol)


def snare_roll(s, b, first, last, v0, v1, ins=I_SNARE):
    for i in range(first, last + 1):
        u = (i - first) / max(1, last - first)
        s.at(b, i, SNARE, n("C4"), ins, v0 + (v1 - v0) * u)


def crash(s, b, i=0, vol=44):
    s.at(b, i, CRASH, n("C4"), I_CRASH, vol)


def boom(s, b, i=0, vol=44, note="A1"):
    """A sub hit that slides down about a fourth over half a bar."""
    s.at(b, i, SUB, n(note), I_SUB, vol, (2, 0x02))
    for k in range(i + 1, min(i + 8, s.bars[b][1])):
        if SUB not in s.cells[s.row(b, k)]:
            s.at(b, k, SUB, fx=(2, 0x02))


def bass(s, b, chord, style, vol=50):
    root = n(CHORDS[chord][1])
    if style == "off":
        for i in (2, 6, 10, 14):
            s.at(b, i, BASS, root + 12, I_BASS, vol)
            s.at(b, i + 1, BASS, NOTE_OFF)
    elif style == "roll":
        for beat in range(4):
            for k, off in ((1, 0), (2, 12), (3, 0)):
                s.at(b, beat * 4 + k, BASS, root + off, I_BASS, vol * (1.0 if k == 2 else 0.85))
            s.at(b, beat * 4, BASS, NOTE_OFF)
    elif style == "long":
        s.at(b, 0, BASS, root + 12, I_BASS, vol, (4, 0x31))
    elif style == "half":
        s.at(b, 0, BASS, root, I_BASS, vol)
        s.at(b, 6, BASS, NOTE_OFF)
        s.at(b, 10, BASS, root, I_BASS, vol * 0.9)
        s.at(b, 14, BASS, root + 12, I_BASS, vol * 0.8)
        s.at(b, 15, BASS, NOTE_OFF)


def pads(s, b, chord, vol=40, pump=False, retrigger=True):
    notes = CHORDS[chord][0]
    for ch, nm, pan in zip(PADS, notes, (0x50, 0x80, 0xB0)):
        if retrigger:
            s.at(b, 0, ch, n(nm), I_PAD, vol * (PUMP[0] if pump else 1.0), (8, pan))
        if pump:
            for i in range(16):
                if i or not retrigger:
                    s.at(b, i, ch, vol=vol * PUMP[i % 4])


def pads_off(s, b, i=0):
    for ch in PADS:
        s.at(b, i, ch, NOTE_OFF)


def line(s, b, bars_of_notes, ch, ins, vol, echo=None, octave=0, harmony=None, vib_long=True):
    """Writes a melody of one or more bars; `echo` = (channel, rows later, volume factor)
    repeats it quieter, alternating left and right; `harmony` = channel for a third below."""
    events = []
    for k, bar_notes in enumerate(bars_of_notes):
        for i, nm, length in bar_notes:
            events.append((b + k, i, n(nm) + 12 * octave, length))
    flat = []
    for bb, i, note, length in events:
        r = s.row(bb, i)
        flat.append((r, note, length))
    _write_line(s, flat, ch, ins, vol, vib_long)
    if harmony is not None:
        _write_line(s, [(r, third_below(nt), ln) for r, nt, ln in flat], harmony, ins, vol * 0.55,
                    vib_long, pan=0x68)
    if echo is not None:
        ech, delay, f = echo
        shifted = [(r + delay, nt, ln) for r, nt, ln in flat if r + delay < len(s.speeds)]
        _write_line(s, shifted, ech, ins, vol * f, vib_long, pan="pingpong")


def _write_line(s, flat, ch, ins, vol, vib_long, pan=None):
    starts = {r for r, _, _ in flat}
    for k, (r, note, length) in enumerate(flat):
        fx = None
        if pan == "pingpong":
            fx = (8, 0x38 if k % 2 else 0xC8)
        elif pan is not None:
            fx = (8, pan)
        s.set(r, ch, note, ins, vol, fx)
        if vib_long and length >= 6 and ins == I_LEAD:
            s.set(r + 3, ch, fx=(4, 0xB2))
            for q in range(r + 4, r + length):
                if q not in starts:
                    s.set(q, ch, fx=(4, 0x00))
        end = r + length
        if end not in starts and end < len(s.speeds) and ins in (I_LEAD,):
            s.set(end, ch, NOTE_OFF)


def arp(s, b, chord, ch=ARP, ins=I_PLUCK, vol=30, pattern=None, step=1, echo=True, octave=12):
    notes = [n(x) + octave for x in CHORDS[chord][0]]
    tones = notes + [notes[0] + 12]
    pattern = pattern or [0, 1, 2, 3, 2, 1, 2, 3, 0, 1, 2, 3, 2, 3, 1, 2]
    for i in range(0, 16, step):
        t = tones[pattern[i % len(pattern)]]
        s.at(b, i, ch, t, ins, vol * (1.0 if i % 4 == 0 else 0.8))
        if echo and i + 3 < 16 + 16:
            r = s.row(b, i) + 3
            if r < len(s.speeds):
                s.set(r, ARP2, t, ins, vol * 0.4, (8, 0xC0 if (i // step) % 2 else 0x40))


def riser(s, b_first, b_last, v0=4, v1=40, cut_row=None):
    """Noise swell over whole bars, rising in volume and pitch."""
    rows = [s.row(bb, i) for bb in range(b_first, b_last + 1) for i in range(s.bars[bb][1])]
    if cut_row is not None:
        rows = [r for r in rows if r < cut_row]
    s.set(rows[0], RISER, n("C4"), I_RISER, v0, (1, 0x01))
    for k, r in enumerate(rows[1:], start=1):
        u = k / (len(rows) - 1)
        s.set(r, RISER, vol=v0 + (v1 - v0) * u * u, fx=(1, 0x01))


# ------------------------------------------------------------------ the arrangement

def strobe_hits():
    """Show times at which the strobe after 19 999 ms switches to red."""
    hits = []
    prev = 1
    for t in range(19999, 21466):
        d = (t - 19999) ** 2 // 100 + 1
        p = (t // d) % 2
        if p == 0 and prev == 1:
            hits.append(t)
        prev = p
    return hits


def compose(s):
    # Lead-in: a partial bar that puts the first full bar on show time 1 640, the
    # phase of the landscape's first beat window.
    lead_ticks = ((1640 - s.heard0) // TICK_MS) % 92
    if lead_ticks < 30:
        lead_ticks += 92
    rows = max(1, math.ceil(lead_ticks / 6))
    speeds = [lead_ticks // rows + (1 if i < lead_ticks % rows else 0) for i in range(rows)]
    lead = s.bar(speeds, "lead-in")
    # the timeline first, so that echoes may run on into the next section
    intro = [s.bar(label="intro", new_pattern=(k % 4 == 0)) for k in range(10)]
    strobe = s.bar([1] * 92, "strobe", new_pattern=True)
    build = [s.bar(label="build", new_pattern=(k == 0 or k == 4)) for k in range(5)]
    beat = [s.bar(label="beat", new_pattern=(k == 0)) for k in range(4)]
    fill = s.bar(label="fill", new_pattern=True)
    drop = [s.bar(label="drop", new_pattern=(k % 4 == 0)) for k in range(10)]
    brk = [s.bar(label="break", new_pattern=(k in (0, 4))) for k in range(7)]
    pause = s.bar([7] * 8, "pause", new_pattern=True)
    drop2 = [s.bar(label="drop 2", new_pattern=(k % 4 == 0 or k == 12)) for k in range(14)]
    b2 = [s.bar(label="break 2", new_pattern=(k % 4 == 0 or k == 12)) for k in range(14)]
    d3 = [s.bar(label="drop 3", new_pattern=(k % 4 == 0 or k == 12)) for k in range(14)]
    climax = [s.bar(label="climax", new_pattern=(k % 4 == 0)) for k in range(8)]
    outro = [s.bar(label="outro", new_pattern=(k % 4 == 0)) for k in range(8)]
    end = s.bar([31], "end", new_pattern=True)
    for ch, nm, pan in zip(PADS, CHORDS["Am"][0], (0x50, 0x80, 0xB0)):
        s.at(lead, 0, ch, n(nm), I_PAD, 6, (8, pan))
    s.at(lead, 0, SUB, n("A1"), I_SUB, 20)

    s.gain = 0.85
    # ---- intro: bars 0..9, show time 1 640 .. 20 040
    swell = [s.row(lead, i) for i in range(s.bars[lead][1])] + \
        [s.row(b, i) for b in intro[:2] for i in range(16)]
    for k, r in enumerate(swell):
        for ch in PADS:
            s.set(r, ch, vol=6 + 16 * k / (len(swell) - 1))
    chords = ["Am", "Am", "F", "F", "C", "C", "G", "G", "F", "E"]
    for k, b in enumerate(intro):
        if k > 0 and chords[k] != chords[k - 1]:
            pads(s, b, chords[k], vol=18 + 2 * k)
        s.at(b, 0, SUB, n(CHORDS[chords[k]][1]), I_SUB, 22 + k) if k % 2 == 0 else None
        if k >= 2:
            patt = [0, 2, 1, 3, 2, 0, 3, 1]
            for j, i in enumerate(range(0, 16, 2)):
                if k < 4 and i % 4:
                    continue
                t = n(CHORDS[chords[k]][0][patt[j] % 3]) + 12 + (12 if patt[j] == 3 else 0)
                s.at(b, i, ARP, t, I_BELL, 24 + 2 * k)
                r = s.row(b, i) + 3
                s.set(r, ARP2, t, I_BELL, (24 + 2 * k) * 0.4, (8, 0xC0 if j % 2 else 0x40))
        if k >= 8:
            drums(s, b, kick=False, clap=False, hats="8", vol=0.6 + 0.2 * (k - 8))
    s.place(9600, CRASH, n("C4"), I_CRASH, 26)                    # first flash
    s.place(19600, CRASH, n("C4"), I_CRASH, 34)
    riser(s, intro[6], intro[9], 2, 36)
    # impact at 20 000: the strobe's first frame
    s.gain = 1.2
    s.place(20000, CRASH, n("C4"), I_CRASH, 60)
    s.place(20000, SUB, n("A1"), I_SUB, 50)
    s.set(s.row(intro[9], 15), RISER, NOTE_OFF)

    s.gain = 1.3
    # ---- strobe: bar 10 in single-tick rows, a zap on every switch to red
    pads_off(s, strobe, 0)
    used = set()
    for t in strobe_hits():
        if t < 20040:
            continue
        tick = (t - s.heard0) // TICK_MS
        i = tick - s.tick_of_row(s.row(strobe, 0))
        if 0 <= i < 92 and i not in used:
            used.add(i)
            u = i / 92.0
            s.at(strobe, i, CRASH, n("C4") + 5 - int(round(u * 5)), I_ZAP, 50 - 14 * u)
    # the solid red from 21 465: a short swell into the next section
    for i in range(70, 92):
        v = 4 + (i - 70) * 1.6
        s.at(strobe, i, RISER, n("C4") if i == 70 else None, I_RISER if i == 70 else None, v)

    s.gain = 1.1
    # ---- build: bars 11..15 (21 880 .. 31 080), no kick yet
    chords = ["Am", "F", "C", "G", "Am"]
    s.at(build[0], 0, RISER, NOTE_OFF)
    s.at(build[0], 1, CRASH, n("C4"), I_CRASH, 44)     # 22 000, the first picture
    for k, b in enumerate(build):
        pads(s, b, chords[k], vol=30)
        bass(s, b, chords[k], "off", vol=36 + 3 * k)
        drums(s, b, kick=False, clap=k >= 2, hats="8" if k < 2 else "16", vol=0.8 + 0.05 * k)
        arp(s, b, chords[k], vol=18 + 3 * k)
    snare_roll(s, build[4], 0, 15, 14, 44)
    s.place(29600, CRASH, n("C4"), I_CRASH, 40)
    s.at(build[4], 15, HATS, NOTE_OFF)
    riser(s, build[3], build[4], 4, 40)
    s.set(s.row(build[4], 15) + 1, RISER, NOTE_OFF)

    s.gain = 1.25
    # ---- the beat: bars 16..19 (31 080 .. 38 440), kicks on the landscape's beats
    chords = ["Am", "F", "C", "G"]
    for k, b in enumerate(beat):
        drums(s, b, open_hats=k >= 2)
        bass(s, b, chords[k], "off" if k < 2 else "roll", vol=46)
        pads(s, b, chords[k], vol=34, pump=True)
        arp(s, b, chords[k], vol=24)
    crash(s, beat[0]); boom(s, beat[0])
    crash(s, beat[1], vol=36)                                 # 32 920, the second picture
    line(s, beat[2], [HOOK[0], HOOK[1]], LEAD, I_LEAD, 22, octave=-1, echo=(LEAD2, 3, 0.45))

    s.gain = 1.3
    # ---- fill: bar 20 (38 440 .. 40 280): flash at 39 600, silence from 40 000
    drums(s, fill, clap=False, hats="16")
    for i in (8, 12):
        s.at(fill, i, KICK, 0, 0, 0)
        s.cells[s.row(fill, i)].pop(KICK, None)
    for i in range(12, 16):
        s.cells[s.row(fill, i)].pop(HATS, None)
    snare_roll(s, fill, 2, 12, 20, 50)
    bass(s, fill, "E", "roll", vol=44)
    pads(s, fill, "E", vol=34, pump=True)
    arp(s, fill, "E", vol=24)
    riser(s, beat[2], fill, 4, 44, cut_row=s.row(fill, 13))
    s.at(fill, 10, CRASH, n("C4"), I_CRASH, 50)            # 39 600 flash
    for ch in (BASS, PAD1, PAD2, PAD3, ARP, ARP2, RISER, SNARE, HATS, CRASH):
        s.at(fill, 13, ch, NOTE_OFF if ch != CRASH else None, fx=(14, 0xC3))
    for i in range(14, 16):
        for ch in (BASS, ARP, ARP2, SNARE, HATS) + PADS:
            s.cells[s.row(fill, i)].pop(ch, None)
    s.at(fill, 13, KICK, None)

    s.gain = 1.45
    # ---- drop: bars 21..30 (40 280 .. 58 680)
    chords = ["Am", "F", "C", "G", "Am", "F", "C", "E", "F", "G"]
    for k, b in enumerate(drop):
        drums(s, b, open_hats=True)
        bass(s, b, chords[k], "roll", vol=50)
        pads(s, b, chords[k], vol=36, pump=True)
        arp(s, b, chords[k], vol=16, echo=False)
    crash(s, drop[0], vol=54); boom(s, drop[0])
    crash(s, drop[4], vol=40)
    line(s, drop[0], HOOK, LEAD, I_LEAD, 44, echo=(LEAD2, 3, 0.38))
    line(s, drop[4], HOOK[:3] + [HOOK_TURN], LEAD, I_LEAD, 44, echo=(LEAD2, 3, 0.38))
    line(s, drop[8], THEME_B[:2], LEAD, I_LEAD, 42, echo=(LEAD2, 3, 0.38))
    s.place(49600, CRASH, n("C4"), I_CRASH, 42)
    snare_roll(s, drop[9], 12, 15, 30, 50)

    s.gain = 1.0
    # ---- break: bars 31..37 and a 56-tick pause (58 680 .. 72 680)
    chords = ["F", "G", "Em", "Am", "F", "G", "E"]
    crash(s, brk[0], vol=54); boom(s, brk[0], note="F1")
    for ch in (BASS, ARP, LEAD2):
        s.at(brk[0], 0, ch, NOTE_OFF)
    for k, b in enumerate(brk):
        pads(s, b, chords[k], vol=34)
        if k < 4:
            s.at(b, 0, SUB, n(CHORDS[chords[k]][1]) + 12, I_SUB, 30)
        else:
            arp(s, b, chords[k], vol=14 + 5 * (k - 4))
            drums(s, b, kick=k == 6, clap=False, hats="8" if k == 4 else "16", vol=0.7 + 0.1 * (k - 4))
            bass(s, b, chords[k], "off", vol=36)
    line(s, brk[0], BREAK_TUNE, LEAD, I_LEAD, 36, echo=(LEAD2, 3, 0.45))
    s.place(59600, CRASH, n("C4"), I_CRASH, 30)
    crash(s, brk[4], vol=40)                                  # 66 040, the overlay
    s.at(brk[4], 0, SUB, n("F1"), I_SUB, 46, (2, 0x01))
    s.place(69600, CRASH, n("C4"), I_CRASH, 40)
    snare_roll(s, brk[5], 8, 15, 10, 24)
    snare_roll(s, brk[6], 0, 15, 22, 52)
    riser(s, brk[5], brk[6], 4, 46)
    for ch in (BASS, ARP, ARP2, HATS) + PADS:
        s.at(pause, 0, ch, NOTE_OFF)
    s.at(pause, 0, PAD2, n("B3"), I_PAD, 30, (8, 0x80))
    for i in range(8):
        s.at(pause, i, RISER, vol=46 + i * 2, fx=(1, 0x03))
    s.at(pause, 6, SNARE, n("C4"), I_SNARE, 40)
    s.at(pause, 7, SNARE, n("C4"), I_SNARE, 50)

    s.gain = 1.45
    # ---- second drop: bars c0..c13 on the second phase (72 680 .. 98 440)
    chords = ["Am", "F", "C", "G", "Am", "F", "C", "E", "F", "G", "Em", "Am", "F", "E"]
    s.at(drop2[0], 0, RISER, NOTE_OFF); s.at(drop2[0], 0, PAD2, NOTE_OFF)
    for k, b in enumerate(drop2):
        drums(s, b, open_hats=k >= 2)
        bass(s, b, chords[k], "roll", vol=50)
        pads(s, b, chords[k], vol=36, pump=True)
        if k >= 8:
            arp(s, b, chords[k], vol=20)
    crash(s, drop2[0], vol=54); boom(s, drop2[0])
    crash(s, drop2[4], vol=40); crash(s, drop2[8], vol=44)
    line(s, drop2[0], HOOK, LEAD, I_LEAD, 44, harmony=LEAD2)
    line(s, drop2[4], HOOK[:3] + [HOOK_TURN], LEAD, I_LEAD, 44, harmony=LEAD2)
    line(s, drop2[8], THEME_B, LEAD, I_LEAD, 42, echo=(LEAD2, 3, 0.38))
    line(s, drop2[12], [HOOK[0]], LEAD, I_LEAD, 42, echo=(LEAD2, 3, 0.38))
    s.place(79600, CRASH, n("C4"), I_CRASH, 46)
    s.place(89600, CRASH, n("C4"), I_CRASH, 46)
    # c13: three beats, a stop on beat four (97 980), then silence into the black picture
    last = drop2[13]
    for i in range(12, 16):
        for ch in (KICK, SNARE, HATS, BASS, ARP, ARP2) + PADS:
            c = s.cells[s.row(last, i)].get(ch)
            if c is not None and ch != KICK:
                s.cells[s.row(last, i)].pop(ch)
            elif c is not None:
                c[0] = c[1] = c[2] = 0
    snare_roll(s, last, 8, 11, 30, 50)
    s.gain = 1.0
    s.at(last, 12, KICK, n("C4"), I_KICK, 56)
    s.at(last, 12, CRASH, n("C4"), I_CRASH, 50)
    s.at(last, 12, SUB, n("E1"), I_SUB, 38, (2, 0x03))
    s.at(last, 12, BASS, n("E1"), I_BASS, 50)
    s.at(last, 12, LEAD, n("E5"), I_LEAD, 40)
    s.at(last, 12, LEAD2, n("B4"), I_LEAD, 26, (8, 0x68))
    for ch in PADS:
        s.at(last, 12, ch, vol=36)
    s.at(last, 14, BASS, NOTE_OFF); s.at(last, 14, LEAD, NOTE_OFF); s.at(last, 14, LEAD2, NOTE_OFF)
    pads_off(s, last, 14)

    s.gain = 1.0
    # ---- second break: c14..c27 (98 440 .. 124 200), half time
    chords = ["F", "G", "Em", "Am", "F", "G", "E", "E", "Dm", "F", "G", "E", "Am", "E"]
    for k, b in enumerate(b2):
        pads(s, b, chords[k], vol=30 if k < 8 else 32)
        if k < 12:
            drums(s, b, half=True, hats="8", vol=0.85 if k < 8 else 0.95)
            bass(s, b, chords[k], "half", vol=46)
            arp(s, b, chords[k], ins=I_BELL, vol=20, step=2,
                pattern=[0, 1, 2, 3, 1, 2, 3, 0, 0, 2, 1, 3, 2, 1, 0, 3], echo=True, octave=12)
    line(s, b2[0], BREAK_TUNE, LEAD, I_LEAD, 34, echo=(LEAD2, 3, 0.45))
    line(s, b2[4], BREAK_TUNE[:2] + [[(0, "G#5", 8), (8, "B5", 4), (12, "E6", 4)],
                                     [(0, "D6", 8), (8, "B5", 8)]], LEAD, I_LEAD, 30,
         echo=(LEAD2, 3, 0.45))
    line(s, b2[8], THEME_B[:2], LEAD, I_LEAD, 34, echo=(LEAD2, 3, 0.45), octave=-1)
    for k in (8, 9, 10, 11):
        for i in (4, 12):
            s.at(b2[k], i, KICK, n("C4"), I_KICK, 50)
    s.place(99600, CRASH, n("C4"), I_CRASH, 34)
    s.place(109600, CRASH, n("C4"), I_CRASH, 36)
    s.place(119600, CRASH, n("C4"), I_CRASH, 44)
    for k in (12, 13):
        b = b2[k]
        arp(s, b, chords[k], vol=22 + 6 * (k - 12))
        drums(s, b, kick=True, clap=False, hats="16", vol=0.9)
        bass(s, b, chords[k], "off", vol=44)
    snare_roll(s, b2[12], 0, 15, 12, 30)
    snare_roll(s, b2[13], 0, 15, 30, 54)
    riser(s, b2[10], b2[13], 2, 46)
    s.at(b2[13], 12, KICK, None)
    for i in (12, 13, 14, 15):
        s.cells[s.row(b2[13], i)].pop(KICK, None)
        s.cells[s.row(b2[13], i)].pop(HATS, None)
        s.cells[s.row(b2[13], i)].pop(BASS, None)
    s.at(b2[13], 12, BASS, NOTE_OFF)

    s.gain = 1.5
    # ---- last drop: c28..c41 (124 200 .. 149 960), then the climax to 164 000
    chords = ["Am", "F", "C", "G", "Am", "F", "C", "E", "F", "G", "Em", "Am", "C", "G"]
    s.at(d3[0], 0, RISER, NOTE_OFF)
    for k, b in enumerate(d3):
        drums(s, b, open_hats=True)
        bass(s, b, chords[k], "roll", vol=50)
        pads(s, b, chords[k], vol=36, pump=True)
        arp(s, b, chords[k], vol=18, echo=False)
    crash(s, d3[0], vol=58); boom(s, d3[0])
    crash(s, d3[8], vol=44)
    line(s, d3[0], HOOK, LEAD, I_LEAD, 44, harmony=LEAD2)
    line(s, d3[4], HOOK[:3] + [HOOK_TURN], LEAD, I_LEAD, 44, harmony=LEAD2)
    line(s, d3[8], THEME_B, LEAD, I_LEAD, 42, echo=(LEAD2, 3, 0.38))
    line(s, d3[12], HOOK[2:], LEAD, I_LEAD, 42, harmony=LEAD2)
    s.place(129600, CRASH, n("C4"), I_CRASH, 46)
    s.place(139600, CRASH, n("C4"), I_CRASH, 46)
    s.place(149600, CRASH, n("C4"), I_CRASH, 46)

    chords = ["Am", "F", "C", "G", "Am", "F", "C", "E"]
    for k, b in enumerate(climax[:7]):
        drums(s, b, open_hats=True, vol=1.02)
        bass(s, b, chords[k], "roll", vol=52)
        pads(s, b, chords[k], vol=38, pump=True)
        arp(s, b, chords[k], vol=20, echo=True,
            pattern=None if k % 2 == 0 else [3, 2, 1, 2, 0, 1, 2, 3, 3, 1, 2, 0, 1, 2, 3, 2])
    crash(s, climax[0], vol=56)
    crash(s, climax[4], vol=46)
    line(s, climax[0], HOOK, LEAD, I_LEAD, 46, harmony=LEAD2)
    line(s, climax[4], HOOK[:3], LEAD, I_LEAD, 46, harmony=LEAD2)
    s.place(159600, CRASH, n("C4"), I_CRASH, 48)
    snare_roll(s, climax[6], 8, 15, 26, 52)
    # c49: two beats, then the last chord on the "and" of three: 164 000
    fin = climax[7]
    for i in (0, 4):
        s.at(fin, i, KICK, n("C4"), I_KICK, 60)
    snare_roll(s, fin, 4, 8, 34, 54)
    bass(s, fin, "E", "off", vol=44)
    for ch in (BASS, ARP, ARP2):
        for i in range(9, 16):
            s.cells[s.row(fin, i)].pop(ch, None)
    pads(s, fin, "E", vol=36)
    s.at(fin, 8, BASS, NOTE_OFF)
    s.at(fin, 10, KICK, n("C4"), I_KICK, 64)
    s.at(fin, 10, CRASH, n("C4"), I_CRASH, 60)
    s.at(fin, 10, SUB, n("A1"), I_SUB, 44, (2, 0x01))
    s.at(fin, 10, BASS, n("A1"), I_BASS, 46)
    s.at(fin, 10, LEAD, n("A5"), I_LEAD, 44, (4, 0x00))
    s.at(fin, 10, LEAD2, n("E5"), I_LEAD, 30, (8, 0x68))
    for ch, nm in zip(PADS, CHORDS["Am"][0]):
        s.at(fin, 10, ch, n(nm), I_PAD, 40)
    s.at(fin, 15, BASS, NOTE_OFF)

    s.gain = 1.0
    # ---- outro: c50..c57 (164 680 .. 179 400), everything dies away by 178 s
    s.at(outro[0], 0, LEAD, NOTE_OFF); s.at(outro[0], 0, LEAD2, NOTE_OFF)
    chords = ["Am", "F", "C", "G", "F", "Am", None, None]
    for k, b in enumerate(outro):
        if chords[k]:
            if k > 0:
                pads(s, b, chords[k], vol=30 - 3 * k)
            for ch in PADS:
                s.at(b, 8, ch, fx=(10, 0x01)) if k < 5 else None
    for k in range(4):
        bell = [[(i, nm, ln) for i, nm, ln in HOOK[k] if i in (0, 3, 8, 11)]]
        line(s, outro[k], bell, ARP, I_BELL, 28 - 4 * k, echo=(ARP2, 3, 0.45), octave=-1)
    s.place(169600, CRASH, n("C4"), I_CRASH, 22)
    pads_off(s, outro[6], 8)

    # ---- the end: one empty row that jumps to itself
    return end


def build(delay_ms, solo=None):
    s = Song(delay_ms)
    end = compose(s)
    s.finish_speeds()
    pats, order = s.patterns(solo)
    order_index = len(order) - 1
    # the end pattern's jump names its own order position
    end_row = s.row(end, 0)
    assert end_row == s.patterns_at[-1]
    pats[order[-1]][0][SNARE] = (0, 0, 0, 11, order_index)
    return s, pats, order


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--delay", type=float, default=396.0,
                    help="ms from starting the song to hearing it (default 396)")
    ap.add_argument("--out", default=os.path.join(here, "song.xm"))
    ap.add_argument("--solo", default=None, help="comma-separated channels to keep")
    a = ap.parse_args()
    delay = int(round(a.delay))
    solo = None if a.solo is None else {int(x) for x in a.solo.split(",")}
    s, pats, order = build(delay, solo)
    ins = make_instruments(s.pad_ms)
    size = write_xm(a.out, "trelvin", CHANNELS, 6, 125, order, len(order) - 1, pats, ins)
    sample_bytes = sum(len(i.sample.data) for i in ins)
    ticks = sum(s.speeds[:-1])
    print(f"{a.out}: {size} bytes, {len(pats)} patterns, {len(order)} orders, "
          f"{sample_bytes} sample bytes, music ends at show time "
          f"{(s.heard0 + ticks * TICK_MS) / 1000.0:.2f} s (delay {delay} ms)")


if __name__ == "__main__":
    main()
