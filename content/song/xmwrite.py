"""A small writer of XM files (format version 0x0104) with 8-bit samples."""
import struct

import numpy as np


class Sample:
    def __init__(self, name, data, loop=None, volume=64, panning=128, rel=0, fine=0, pingpong=False):
        self.name = name
        self.data = data            # int8 numpy array
        self.loop = loop            # (start, length) in points, or None
        self.volume = volume
        self.panning = panning
        self.rel = rel
        self.fine = fine
        self.pingpong = pingpong


class Envelope:
    def __init__(self, points, sustain=None, loop=None):
        self.points = points        # [(tick, value 0..64)]
        self.sustain = sustain      # point index
        self.loop = loop            # (start point, end point)


class Instrument:
    def __init__(self, name, sample, vol_env=None, pan_env=None, fadeout=0,
                 vib=(0, 0, 0, 0)):
        self.name = name
        self.sample = sample
        self.vol_env = vol_env
        self.pan_env = pan_env
        self.fadeout = fadeout
        self.vib = vib              # (type, sweep, depth, rate)


def _text(s, n):
    b = s.encode("ascii")[:n]
    return b + b"\0" * (n - len(b))


def _env_bytes(env):
    pts = b""
    n = 0
    flags = 0
    sus = ls = le = 0
    if env is not None:
        n = len(env.points)
        assert 1 <= n <= 12
        for x, y in env.points:
            pts += struct.pack("<HH", x, y)
        flags = 1
        if env.sustain is not None:
            flags |= 2
            sus = env.sustain
        if env.loop is not None:
            flags |= 4
            ls, le = env.loop
    pts += b"\0" * (48 - len(pts))
    return pts, n, flags, sus, ls, le


def pack_pattern(rows, channels):
    """rows: list of lists of cells (note, ins, vol, eff, par), one cell per channel."""
    out = bytearray()
    for row in rows:
        assert len(row) == channels
        for note, ins, vol, eff, par in row:
            fields = [(1, note), (2, ins), (4, vol), (8, eff), (16, par)]
            present = [(bit, v) for bit, v in fields if v]
            if len(present) == 5:
                out += bytes([note, ins, vol, eff, par])
                continue
            flag = 0x80
            for bit, _ in present:
                flag |= bit
            out.append(flag)
            for _, v in present:
                out.append(v)
    return bytes(out)


def write_xm(path, name, channels, speed, tempo, orders, restart, patterns, instruments):
    out = bytearray()
    out += b"Extended Module: " + _text(name, 20) + b"\x1a" + _text("trelvin song.py", 20)
    out += struct.pack("<H", 0x0104)
    out += struct.pack("<IHHHHHHHH", 276, len(orders), restart, channels, len(patterns),
                       len(instruments), 1, speed, tempo)
    out += bytes(orders) + b"\0" * (256 - len(orders))
    for rows in patterns:
        data = pack_pattern(rows, channels)
        out += struct.pack("<IBHH", 9, 0, len(rows), len(data)) + data
    for ins in instruments:
        s = ins.sample
        out += struct.pack("<I", 263) + _text(ins.name, 22) + b"\0" + struct.pack("<H", 1)
        out += struct.pack("<I", 40) + b"\0" * 96
        vpts, vn, vflags, vsus, vls, vle = _env_bytes(ins.vol_env)
        ppts, pn, pflags, psus, pls, ple = _env_bytes(ins.pan_env)
        out += vpts + ppts + bytes([vn, pn, vsus, vls, vle, psus, pls, ple, vflags, pflags])
        out += bytes(ins.vib) + struct.pack("<H", ins.fadeout) + b"\0" * 22
        data = np.asarray(s.data, dtype=np.int8)
        if s.loop is None:
            ls, ll, typ = 0, 0, 0
        else:
            ls, ll = s.loop
            typ = 2 if s.pingpong else 1
        out += struct.pack("<IIIBbBBbB", len(data), ls, ll, s.volume, s.fine, typ, s.panning,
                           s.rel, 0) + _text(s.name, 22)
        delta = np.diff(data.astype(np.int16), prepend=np.int16(0)).astype(np.int8)
        out += delta.tobytes()
    with open(path, "wb") as f:
        f.write(out)
    return len(out)
