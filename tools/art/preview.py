"""Previews for make_pictures.py: RGB views, a contact sheet, and rough show-look frames.

The show-look frames put a picture into the frame the way its layer does at one moment
(background, column strip, scroll band without jitter, overlays, masks), leave out the
landscape and the zoom blur, and run the output stage's smear, tint and dot pattern on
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

    c = list(P[0]); column_strip(c, P[4], 10000, 0); scroll_band(c, P[3], 14500, 0xFF0000)
    out.append(("01 title t=14.5s", c))
    c = list(P[1]); column_strip(c, P[4], 26000, 0xFF0000); scroll_band(c, P[3], 26000, 0xFF0000)
    out.append(("02 red t=26s", c))
    c = list(P[2]); column_strip(c, P[4], 36000, 0); scroll_band(c, P[3], 36000, 0xFF0000)
    out.append(("03 black t=36s", c))
    c = fill(0xFFFFFFFF); column_strip(c, P[4], 50000, 0xFFFFFF)
    scroll_band(c, P[3], 50000, 0xFF0000)
    out.append(("04 band t=50s", c))
    c = fill(0xFFFFFFFF); column_strip(c, P[4], 63000, 0xFFFFFF)
    out.append(("05 strip t=63s", c))
    c = list(P[1]); column_strip(c, P[4], 29700, 0xFF0000); scroll_band(c, P[3], 29700, 0xFF0000)
    stamp_unless_red(c, P[5])
    out.append(("06 flash t=29.7s", c))
    c = list(P[1]); column_strip(c, P[4], 29800, 0xFF0000); scroll_band(c, P[3], 29800, 0xFF0000)
    stamp_unless_red(c, P[6])
    out.append(("06 flash t=29.8s", c))
    c = fill(0xFFFFFFFF); stamp_nonzero(c, P[7]); column_strip(c, P[4], 70000, 0xFFFFFF)
    out.append(("07 white t=70s", c))
    c = fill(0); paint_where_set(c, P[8], 0xFF0000)
    out.append(("08 end t=170s", c))
    c = fill(0); shear_wipe(c, P[9], 110000)
    out.append(("09 wipe t=110s", c))
    c = fill(0); shear_wipe(c, P[9], 122500)
    out.append(("09 wipe t=122.5s", c))
    c = fill(0xFF0000); mask_pair(c, 130250, P); scroll_band(c, P[3], 130250, 0xFF0000)
    out.append(("10 pair t=130.25s", c))
    c = fill(0xFF0000); mask_pair(c, 139000, P)
    out.append(("10+13 pair t=139s", c))
    c = fill(0xFF0000); mask_pair(c, 155000, P); paint_where_set(c, P[11], 0xFF0000)
    out.append(("11 blink t=155s", c))
    c = fill(0xFFFFFFFF); stamp_nonzero(c, P[12]); scroll_band(c, P[3], 80000, 0)
    column_strip(c, P[4], 80000, 0xFFFFFF)
    out.append(("12 credit t=80s", c))
    c = fill(0xFF0000); mask_pair(c, 147000, P)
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
