"""Previews for make_pictures.py: RGB views, a contact sheet, and rough show-look frames.

The show-look frames put a picture into the frame the way its layer does at one moment
(background, a rough landscape, column strip, scroll band without jitter, overlays,
masks, a nearest-sample zoom blur), and run the output stage's smear, tint and dot pattern on
it with a fixed tint. They are for judging whether a design survives that treatment.
"""

import math
import os

from PIL import Image, ImageDraw, ImageFont

W, H = 320, 240
N = W * H

CATALOGUE = [  # index -> (block, palette)
    (1, [0xFFFFFF, 0x000000, 0xFF0000, 0xFFFFFF]),
    (2, [0xFFFFFF, 0xFF0000]),
    (3, [0xFFFFFF, 0x000000]),
    (4, [0xFF0000, 0]),
    (5, [0xFF0000, 0]),
    (6, [0xFFFFFF, 0, 0, 0xFF0000]),
    (6, [0xFFFFFF, 0xFF0000, 0, 0xFF0000]),
    (7, [0xFF0000, 0]),
    (8, [0xFF0000, 0]),
    (9, [0xFF0000, 0]),
    (10, [0xFF0000, 0]),
    (11, [0xFF0000, 0]),
    (12, [0xFF0000, 0]),
    (13, [0xFF0000, 0]),
]

TINTS = [0xFFFFFFFF, 0xFF00FFFF, 0xFFFF00FF, 0x00FFFFFF, 0x0000FFFF, 0xFF0000FF, 0x00FF00FF]


def expand(pics):
    out = []
    for block, pal in CATALOGUE:
        out.append([pal[v] for v in pics[block].px] if block in pics else [0] * N)
    return out


def fill(v):
    return [v] * N


def stamp_nonzero(c, p):
    for i in range(N):
        if p[i]:
            c[i] = p[i]


def paint_where_set(c, p, ink):
    for i in range(N):
        if p[i]:
            c[i] = ink


def stamp_unless_red(c, p):
    for i in range(N):
        if p[i] != 0xFF0000:
            c[i] = p[i]


def scroll_band(c, p, t, ink):
    m = 240 if t >= 16500 else max(0, min(240, 240 * (t - 13500) // 3000))
    h = t // 11 + (t // 3 if t > 125000 else 0)
    v = t // 7 + (240 - m)
    for y in range(m):
        sy = (v + y) % 240
        for x in range(320):
            if p[320 * sy + (h + x) % 320]:
                c[320 * y + x] = ink


def column_strip(c, p, t, ink):
    n = int(1000 * math.sin(0.00039439952672056796 * t) + 20000)
    for y in range(240):
        sy = (y + n) % 240
        for k in range(45):
            if p[320 * sy + 135 + k]:
                c[320 * y + k] = ink


def shear_wipe(c, p, t):
    s = t // 17
    m = 0 if t <= 121000 else (320 * t - 38720000) // 3000
    k = 0
    for y in range(240):
        if 320 - m > 0:
            for x in range(320 - m):
                if p[320 * y + (s + x) % 320]:
                    c[k + x] = 0xFF0000
            k += 320 - m
        k += m // 2


def mask_pair(c, t, pics):
    lower_ink = 0 if (t // 250) % 2 == 0 else 0xFFFFFF
    upper, upper_ink = pics[13], 0xFF0000
    mode = 0 if t < 137500 else (t // 133) % 2
    if t > 144000:
        mode, upper_ink = 2, 0
    if t > 151000:
        mode = 2
        upper_ink = 0 if (t // 75) % 2 == 0 else 0xFFFFFF
        upper = pics[(t // 69) % 14]
    lower = pics[10]
    for i in range(N):
        if mode > 0 and upper[i]:
            c[i] = upper_ink
        elif mode < 2 and lower[i]:
            c[i] = lower_ink


def scenes(pics):
    """(name, canvas) pairs, one typical moment for every picture."""
    P = pics
    out = []
    L = landscape

    c = fade_in(P[0], 9000); zoom_blur(c, 9000); L(c, 9000, 0); column_strip(c, P[4], 9000, 0)
    out.append(("01 title t=9s", c))
    c = fade_in(P[0], 14500); zoom_blur(c, 14500); L(c, 14500, 0)
    column_strip(c, P[4], 14500, 0); scroll_band(c, P[3], 14500, 0xFF0000)
    out.append(("01 title t=14.5s", c))
    c = list(P[1]); L(c, 26000, 0); column_strip(c, P[4], 26000, 0xFF0000)
    scroll_band(c, P[3], 26000, 0xFF0000)
    out.append(("02 red t=26s", c))
    c = list(P[2]); L(c, 36000, 0xFF0000); column_strip(c, P[4], 36000, 0)
    scroll_band(c, P[3], 36000, 0xFF0000)
    out.append(("03 black t=36s", c))
    c = fill(0xFFFFFFFF); L(c, 50000, 0); column_strip(c, P[4], 50000, 0xFFFFFF)
    scroll_band(c, P[3], 50000, 0xFF0000)
    out.append(("04 band t=50s", c))
    c = list(P[1]); column_strip(c, P[4], 29700, 0xFF0000); scroll_band(c, P[3], 29700, 0xFF0000)
    stamp_unless_red(c, P[5])
    out.append(("06 flash t=29.7s", c))
    c = fill(0xFFFFFFFF); L(c, 70000, 0); stamp_nonzero(c, P[7])
    column_strip(c, P[4], 70000, 0xFFFFFF)
    out.append(("07 white t=70s", c))
    c = fill(0); L(c, 170000, 0, False); paint_where_set(c, P[8], 0xFF0000)
    out.append(("08 end t=170s", c))
    c = fill(0); L(c, 110000, 0xFF0000, False); shear_wipe(c, P[9], 110000)
    out.append(("09 wipe t=110s", c))
    c = fill(0xFF0000); L(c, 130250, 0, False); mask_pair(c, 130250, P)
    scroll_band(c, P[3], 130250, 0xFF0000)
    out.append(("10 pair t=130.25s", c))
    c = fill(0xFF0000); L(c, 139000, 0, False); mask_pair(c, 139000, P)
    out.append(("10+13 pair t=139s", c))
    c = fill(0xFF0000); L(c, 155000, 0, False); mask_pair(c, 155000, P)
    paint_where_set(c, P[11], 0xFF0000)
    out.append(("11 blink t=155s", c))
    c = fill(0xFFFFFFFF); L(c, 80000, 0); stamp_nonzero(c, P[12])
    scroll_band(c, P[3], 80000, 0)
    column_strip(c, P[4], 80000, 0xFFFFFF)
    out.append(("12 credit t=80s", c))
    c = fill(0xFF0000); L(c, 147000, 0, False); mask_pair(c, 147000, P)
    out.append(("13 upper t=147s", c))
    return out


def output_stage(canvas, tint):
    """Smear with the point-mirrored frame, tint, and expand to the 640x480 dot image."""
    m = 0xFCFCFCFC
    smear = [0] * (N + 4 * 320)
    o = 0
    for j in range(N - 1):
        k = N - 1 - j
        o = (((canvas[k] & m) + 2 * (o & m) + (canvas[j] & m)) & 0xFFFFFFFF) >> 2
        d = (tint - o) & 0xFFFFFFFF
        s = (d >> 8) | (0xFF000000 if d & 0x80000000 else 0)
        smear[k] = (tint - s) & 0xFFFFFFFF
    out = [0] * (640 * 480)
    for by in range(0, 240, 4):
        for bx in range(0, 320, 4):
            for k in range(8):
                src = 320 * (by + k) + bx
                dst = (2 * by + k) * 640 + 2 * bx
                mask = smear[src] & 255
                rot = 4 if k == 4 else 0
                for cc in range(8):
                    out[dst + cc] = smear[src + cc // 2] if mask >> ((cc + rot) & 7) & 1 else 0
    img = Image.new("RGB", (640, 480))
    img.putdata([((v >> 16) & 255, (v >> 8) & 255, v & 255) for v in out])
    return img


def label(img, text):
    d = ImageDraw.Draw(img)
    f = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 11)
    d.rectangle([0, 0, d.textlength(text, font=f) + 6, 14], fill=(40, 40, 40))
    d.text((3, 1), text, font=f, fill=(255, 255, 0))


def write_previews(pics, folder, rgb, tints=(0, 5, 6)):
    os.makedirs(folder, exist_ok=True)
    views = {}
    for n, pic in pics.items():
        views[n] = rgb(pic, n)
        views[n].resize((640, 480), Image.NEAREST).save(os.path.join(folder, "view-%02d.png" % n))
    # contact sheet: 4 columns of 320x240 with a gutter
    cols, g = 4, 8
    rows = (13 + cols - 1) // cols
    sheet = Image.new("RGB", (cols * (W + g) + g, rows * (H + g) + g), (90, 90, 90))
    for i, n in enumerate(sorted(views)):
        v = views[n].copy()
        label(v, "block %d" % n)
        sheet.paste(v, (g + (i % cols) * (W + g), g + (i // cols) * (H + g)))
    sheet.save(os.path.join(folder, "contact-sheet.png"))
    if len(pics) < 13:
        return
    expanded = expand(pics)
    looks = []
    for name, canvas in scenes(expanded):
        for ti in tints:
            img = output_stage(canvas, TINTS[ti]).resize((320, 240), Image.BOX)
            label(img, "%s tint %d" % (name, ti))
            looks.append(img)
        c = Image.new("RGB", (W, H))
        c.putdata([((v >> 16) & 255, (v >> 8) & 255, v & 255) for v in canvas])
        label(c, name + " canvas")
        looks.append(c)
    per = 1 + len(tints)
    cols = per * 2
    rows = (len(looks) + cols - 1) // cols
    sheet = Image.new("RGB", (cols * (W + g) + g, rows * (H + g) + g), (90, 90, 90))
    for i, img in enumerate(looks):
        sheet.paste(img, (g + (i % cols) * (W + g), g + (i // cols) * (H + g)))
    sheet.save(os.path.join(folder, "show-look.png"))


# ---------------------------------------------------------------------------------------
# A rough model of the landscape, for seeing how much of a background it leaves visible.
# The camera sits at the origin instead of following its journey.

_SINE = None


def _sine_table():
    global _SINE
    if _SINE is None:
        _SINE = [int(math.sin(k * 9.58737992553711e-5) * 65535 + 65536) for k in range(65536)]
    return _SINE


def _mul(a, b):
    return sum(((((a >> s) & 255) * ((b >> s) & 255)) >> 8) << s for s in (0, 8, 16, 24))


def _addsat(a, b):
    return sum(min(((a >> s) & 255) + ((b >> s) & 255), 255) << s for s in (0, 8, 16, 24))


def landscape(frame, t, colour, smooth=True):
    st = _sine_table()
    S_ = lambda n: st[n & 0xFFFF]
    T = 20 * math.sin(0.00039439952672056796 * t) + 0.1 * t
    g = min(t * 0.00005, 1.0)
    g4 = g ** 4
    theta = (math.sin(T / 545.5) * math.cos(T / 245.5) * math.sin(T / 675.3) * g4 * -3)
    e = int(math.sin(T / 44.5) * 50 - 180)
    p = int(T + math.sin(T / 80) * math.cos(T / 214.5) * ((g4 + 1) * 0.5) * 150)
    hm = [0] * 65536
    for i in range(256):
        r = S_(-128 * p - 512 * i) // 2048 + S_(128 * p + 64000 * i) // 2048
        if not smooth:
            r += S_(768 * p + 384000 * i) >> 13
        for j in range(256):
            e2 = 2560 * j - 128 * p - 1024 * i
            v = r + (S_(e2) >> 12) + (S_(128 * p + 1536 * j) >> 12)
            if not smooth:
                v += S_(6 * e2) >> 13
            hm[i * 256 + j] = v & 255
    cm = [colour if hm[r * 256 + c] < hm[((r + 1) & 255) * 256 + ((c + 1) & 255)] else 0xFFFFFF
          for r in range(256) for c in range(256)]
    h = 0.0
    if 31080 < t < 58680:
        h = 2.4 - ((t + 200) % 1840) * 0.00125
    elif 73000 < t < 98000 or 125000 < t < 150000:
        h = 2.4 - ((t - 920) % 1840) * 0.00125
    amp = h ** 7 + 1
    horizon = [int((j - 160 - 80) - math.sin((j - 160 + T) * 160 / 320 * math.pi) * amp * 0.25)
               for j in range(320)]
    depth = min(t // 200, 200)
    top = [240] * 320
    gap_a = (t % 15000) // 100
    gap_b = ((t + 5000) % 9000) // 39
    k = 0.785398185
    z = 0
    while z < depth:
        if not (gap_a < z < gap_a + 50 or gap_b < z < gap_b + 25):
            zs = z * 65536.0
            ax, ay = int(zs * math.cos(theta - k)), int(zs * math.sin(theta - k))
            bx, by = int(zs * math.cos(theta + k)), int(zs * math.sin(theta + k))
            scale = 65536 // (z + 1)
            shade = int((z / depth) ** 2 * 256)
            solid, fade = (255 - shade) * 0x010101, shade * 0x010101
            sx, sy = int((bx - ax) / 320), int((by - ay) / 320)
            for col in range(320):
                u, v = ax + col * sx, ay + col * sy
                cx, fx, cy, fy = (u >> 16) & 255, (u >> 8) & 255, (v >> 16) & 255, (v >> 8) & 255
                cx1, cy1 = (cx + 1) & 255, (cy + 1) & 255
                k00 = 255 - 2 * hm[cy * 256 + cx]
                k10 = 255 - 2 * hm[cy * 256 + cx1]
                k01 = 255 - 2 * hm[cy1 * 256 + cx]
                k11 = 255 - 2 * hm[cy1 * 256 + cx1]
                tp = 256 * k00 + fx * (k10 - k00)
                bt = 256 * k01 + fx * (k11 - k01)
                level = (256 * tp + fy * (bt - tp)) >> 16
                y = horizon[col] + (((level - e) * scale) >> 11) + 100
                if y >= top[col]:
                    continue
                start = min(top[col], 239)
                y = max(y, 0)
                c = cm[cy * 256 + cx]
                sc = _mul(solid, c)
                for row in range(start, y, -1):
                    i = row * 320 + col
                    frame[i] = _addsat(sc, _mul(fade, frame[i]))
                top[col] = y
        z += (z >> 8) + 1


def zoom_blur(frame, t):
    """The zoom blur's running sum, per channel in floating point with nearest sampling."""
    cx = int(35 * math.sin(0.005 * t) + 270)
    cy = int(35 * math.cos(0.005 * t) + 50)
    ch = [[(v >> s) & 255 for v in frame] for s in (16, 8, 0)]
    for x0, y0, dx, dy in ((cx, cy, -1, -1), (cx + 1, cy, 1, -1), (cx, cy + 1, -1, 1),
                           (cx + 1, cy + 1, 1, 1)):
        nx = x0 + 1 if dx < 0 else W - x0
        ny = y0 + 1 if dy < 0 else H - y0
        for r in range(max(ny, 0)):
            sy = y0 + int(math.floor(r * 0.7 * dy))
            for k in range(max(nx, 0)):
                sx = x0 + int(math.floor(k * 0.7 * dx))
                d = (y0 + dy * r) * W + x0 + dx * k
                s_ = sy * W + sx
                for c in ch:
                    c[d] = min(255, c[s_] * 0.695 + c[d] * 0.098)
    for i in range(N):
        frame[i] = (int(ch[0][i]) << 16) | (int(ch[1][i]) << 8) | int(ch[2][i])


def fade_in(picture, t):
    x = 10000 - abs(t - 10000)
    lv = int((x * 0.0001) * 255)
    level, red = lv * 0x010101, (255 - lv) << 16
    return [_addsat(red, _mul(p, level)) for p in picture]
