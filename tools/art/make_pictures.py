#!/usr/bin/python3
"""Makes the thirteen pictures of the show.

    /usr/bin/python3 tools/art/make_pictures.py            # writes content/pictures/picture-NN.png
    /usr/bin/python3 tools/art/make_pictures.py --preview DIR
                                                           # also writes RGB previews, a contact
                                                           # sheet and show-look simulations

Needs Debian's python3-pil and fonts-dejavu-core (DejaVu Sans Bold and Condensed Bold).
The output is deterministic: the same fonts give byte-identical PNGs.

Every picture is 320x240, PNG colour type 3 (indexed). The stored palette index is the
value the show packs: blocks 1 and 6 have 2 bits per pixel, the rest 1 bit. The PNG
palette holds the colours the show expands each block through, so a viewer shows the
picture roughly as the show first sees it.

Drawing happens on 4x supersampled greyscale masks which are box-filtered down and cut at
half coverage, so curves and type come out with clean, deliberate 1-bit edges. The show
puts every frame through a coarse dot pattern (each 4-pixel run of a row takes its dots
from its first pixel), so shapes are kept bold and main edges sit on a 4-pixel grid.

The visual language: three inks (red, black, white), lowercase bold words, small
tracked capitals for captions, thick rules, the red disc, 45-degree hatching and coarse
halftone dots. Content to the right of x = 52 in the backgrounds, because the show's
column strip covers the left 45 columns while they are up.
"""

import argparse
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

W, H = 320, 240
S = 4  # supersampling factor for drawing

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
FONT_BOLD = os.path.join(FONT_DIR, "DejaVuSans-Bold.ttf")
FONT_COND = os.path.join(FONT_DIR, "DejaVuSansCondensed-Bold.ttf")

RED = 0xFF0000
BLACK = 0x000000
WHITE = 0xFFFFFF

# Expansion palettes of the data blocks (block 6 shows its first palette).
PALETTES = {
    1: [WHITE, BLACK, RED, WHITE],
    2: [WHITE, RED],
    3: [WHITE, BLACK],
    4: [RED, BLACK],
    5: [RED, BLACK],
    6: [WHITE, BLACK, BLACK, RED],
    7: [RED, BLACK],
    8: [RED, BLACK],
    9: [RED, BLACK],
    10: [RED, BLACK],
    11: [RED, BLACK],
    12: [RED, BLACK],
    13: [RED, BLACK],
}
BITS = {n: (2 if n in (1, 6) else 1) for n in PALETTES}

# In the 1-bit pictures with the {red, 0} palette the stored 0 is what the layers paint
# with their ink; the stored 1 expands to 0 and is transparent.
INK, CLEAR = 0, 1


# ---------------------------------------------------------------------------------------
# Drawing on supersampled masks

class Mask:
    """A 320x240 coverage mask, drawn at S times the resolution in picture coordinates."""

    def __init__(self):
        self.img = Image.new("L", (W * S, H * S), 0)
        self.draw = ImageDraw.Draw(self.img)

    def rect(self, x0, y0, x1, y1, on=True):
        """Fills [x0, x1) x [y0, y1)."""
        if x1 <= x0 or y1 <= y0:
            return
        self.draw.rectangle([round(x0 * S), round(y0 * S), round(x1 * S) - 1, round(y1 * S) - 1],
                            fill=255 if on else 0)

    def disc(self, cx, cy, r, on=True):
        self.draw.ellipse([round((cx - r) * S), round((cy - r) * S),
                           round((cx + r) * S) - 1, round((cy + r) * S) - 1],
                          fill=255 if on else 0)

    def ring(self, cx, cy, r_out, r_in):
        self.disc(cx, cy, r_out)
        self.disc(cx, cy, r_in, on=False)

    def polygon(self, pts, on=True):
        self.draw.polygon([(round(x * S), round(y * S)) for x, y in pts], fill=255 if on else 0)

    def text(self, x, y, s, font=FONT_BOLD, size=40, tracking=0.0, on=True, anchor="ls"):
        """Draws s with its left baseline at (x, y); tracking adds space between letters."""
        f = ImageFont.truetype(font, round(size * S))
        cx = x * S
        for ch in s:
            self.draw.text((cx, y * S), ch, font=f, fill=255 if on else 0, anchor=anchor)
            cx += f.getlength(ch) + tracking * S
        return cx / S

    def paste(self, other, on=True):
        """Sets (or clears) everything that is set in another mask."""
        self.img.paste(255 if on else 0, (0, 0), other.img)

    def bits(self):
        """Box-filters down to 320x240 and cuts at half coverage."""
        small = self.img.resize((W, H), Image.BOX)
        return [v >= 128 for v in small.getdata()]


def text_width(s, font=FONT_BOLD, size=40, tracking=0.0):
    f = ImageFont.truetype(font, round(size * S))
    return (sum(f.getlength(ch) for ch in s) + tracking * S * (len(s) - 1)) / S


def text_bbox(s, font=FONT_BOLD, size=40):
    """Ink box of s (left, top, right, bottom) relative to its left baseline point."""
    f = ImageFont.truetype(font, round(size * S))
    l, t, r, b = f.getbbox(s, anchor="ls")
    return l / S, t / S, r / S, b / S


def size_for_width(s, width, font=FONT_BOLD, tracking=0.0):
    """The largest size (in 1/4 px steps) at which s is no wider than width."""
    lo, hi = 4.0, 400.0
    while hi - lo > 0.25:
        mid = (lo + hi) / 2
        if text_width(s, font, mid, tracking) <= width:
            lo = mid
        else:
            hi = mid
    return lo


def ink_extent(s, font=FONT_BOLD, size=40, tracking=0.0):
    """Left and right edge of the drawn ink of s, relative to its start point."""
    scratch = Image.new("L", (round((text_width(s, font, size, tracking) + 2 * size) * S),
                              round(2 * size * S)), 0)
    d = ImageDraw.Draw(scratch)
    f = ImageFont.truetype(font, round(size * S))
    cx = size * S
    for ch in s:
        d.text((cx, 1.5 * size * S), ch, font=f, fill=255, anchor="ls")
        cx += f.getlength(ch) + tracking * S
    box = scratch.getbbox()
    return (box[0] / S - size, box[2] / S - size) if box else (0.0, 0.0)


def fit_word(mask, s, x0, x1, baseline, font=FONT_BOLD, tracking=0.0, max_size=400.0,
             align="left"):
    """Draws s as large as fits with its ink between x0 and x1 (or at max_size), its ink
    flush with x0 (align left), x1 (right) or centred. Returns the size used."""
    lo, hi = 4.0, max_size
    if ink_extent(s, font, hi, tracking)[1] - ink_extent(s, font, hi, tracking)[0] <= x1 - x0:
        lo = hi
    while hi - lo > 0.25:
        mid = (lo + hi) / 2
        l, r = ink_extent(s, font, mid, tracking)
        if r - l <= x1 - x0:
            lo = mid
        else:
            hi = mid
    l, r = ink_extent(s, font, lo, tracking)
    if align == "left":
        x = x0 - l
    elif align == "right":
        x = x1 - r
    else:
        x = (x0 + x1) / 2 - (l + r) / 2
    mask.text(x, baseline, s, font=font, size=lo, tracking=tracking)
    return lo


def halftone(mask, x0, y0, x1, y1, pitch, radius_at):
    """Coarse halftone dots on a square grid; radius_at(cx, cy) gives each dot's radius."""
    y = y0 + pitch / 2
    while y < y1:
        x = x0 + pitch / 2
        while x < x1:
            r = radius_at(x, y)
            if r >= 1.25:  # smaller dots would not survive the dot pattern
                mask.disc(x, y, r)
            x += pitch
        y += pitch


def hatch(mask, x0, y0, x1, y1, period, width, slope=1):
    """45-degree stripes inside a box (slope 1 falls to the right, -1 rises)."""
    clip = Mask()
    k = -(y1 - y0) - period
    while k < (x1 - x0) + (y1 - y0) + period:
        if slope > 0:
            pts = [(x0 + k, y0), (x0 + k + width, y0), (x0 + k + width + (y1 - y0), y1),
                   (x0 + k + (y1 - y0), y1)]
        else:
            pts = [(x0 + k, y1), (x0 + k + width, y1), (x0 + k + width + (y1 - y0), y0),
                   (x0 + k + (y1 - y0), y0)]
        clip.polygon(pts)
        k += period
    box = Mask()
    box.rect(x0, y0, x1, y1)
    stripes = Image.new("L", clip.img.size, 0)
    stripes.paste(clip.img, (0, 0), box.img)
    clip.img = stripes
    clip.draw = ImageDraw.Draw(clip.img)
    mask.paste(clip)


class Picture:
    """A 320x240 grid of stored palette indices."""

    def __init__(self, fill):
        self.px = [fill] * (W * H)

    def paint(self, mask, value):
        for i, on in enumerate(mask.bits()):
            if on:
                self.px[i] = value


# ---------------------------------------------------------------------------------------
# Shared pieces of the visual language

CAPTION = dict(font=FONT_COND, size=18, tracking=1.5)
LEFT = 56          # left edge of content in the backgrounds (the column strip owns 0..44)
RIGHT = 304


def caption(mask, x, y, s, **kw):
    args = dict(CAPTION)
    args.update(kw)
    return mask.text(x, y, s, **args)


def caption_right(mask, x_right, y, s, **kw):
    args = dict(CAPTION)
    args.update(kw)
    w = text_width(s, args["font"], args["size"], args["tracking"])
    return mask.text(x_right - w, y, s, **args)


def section_card(number, word, ink_name, hex_code):
    """The layout shared by the three ink cards. The word sits high: behind the two
    background cards the landscape covers the lower left of the frame, so the lower band
    holds only the card's motif (in MOTIF_BOX) and its number, which may go under. The
    word is set flush right, towards the corner the landscape leaves open longest."""
    m = Mask()
    m.rect(LEFT, 12, RIGHT, 24)                        # top rule
    caption(m, LEFT, 44, "INK " + ink_name)
    caption_right(m, RIGHT, 44, hex_code)
    fit_word(m, word, LEFT, RIGHT, 148, FONT_BOLD, -2, max_size=120, align="right")
    m.rect(LEFT, 156, RIGHT, 160)                      # rule under the word
    l, r = ink_extent(number, FONT_BOLD, 64)
    m.text(RIGHT - r, 222, number, font=FONT_BOLD, size=64)
    m.rect(LEFT, 228, RIGHT, 232)                      # foot rule
    return m


MOTIF_BOX = (LEFT, 168, 184, 222)


# ---------------------------------------------------------------------------------------
# The thirteen pictures

def block01():
    """Title card (2 bits): white field, a big red disc high on the right, a halftone wake
    trailing it, and the name in black across the foot, turning white inside the disc.
    The disc holds the zoom blur's centre, which circles (270, 50) while the title is up,
    so it is the shape the blur keeps sharpest and sends its rays out from."""
    WHITE_, BLACK_, RED_, WHITE2 = 0, 1, 2, 3
    p = Picture(WHITE_)

    cx, cy, r = 248, 100, 72
    disc = Mask()
    disc.disc(cx, cy, r)
    # the disc's wake: dots that shrink towards the left, as if it were moving right
    wake = Mask()
    halftone(wake, 52, cy - 40, cx - 16, cy + 48, 8,
             lambda x, y: 4.0 * ((x - 52) / (cx - 68)) ** 1.1
             * max(0.0, 1.0 - ((y - cy - 4) / 46.0) ** 2) ** 0.5)
    p.paint(wake, RED_)
    p.paint(disc, RED_)

    top = Mask()
    top.rect(LEFT, 12, RIGHT, 20)
    caption(top, LEFT, 38, "A SHOW IN")
    caption(top, LEFT, 58, "THREE INKS")
    p.paint(top, BLACK_)

    name = Mask()
    fit_word(name, "trelvin", LEFT, RIGHT, 200, FONT_BOLD, -3)
    # where the name crosses the red disc it turns white
    over = Mask()
    over.img.paste(name.img, (0, 0), disc.img)
    p.paint(name, BLACK_)
    p.paint(over, WHITE2)

    foot = Mask()
    foot.rect(LEFT, 210, RIGHT, 214)
    caption_right(foot, RIGHT, 234, "180 SECONDS")
    p.paint(foot, BLACK_)
    # three ink swatches in the foot: red, black, white
    red = Mask()
    red.rect(LEFT, 222, LEFT + 12, 234)
    p.paint(red, RED_)
    blk = Mask()
    blk.rect(LEFT + 20, 222, LEFT + 32, 234)
    blk.rect(LEFT + 40, 222, LEFT + 52, 234)
    blk.rect(LEFT + 42, 224, LEFT + 50, 232, on=False)
    p.paint(blk, BLACK_)
    return p


def block02():
    """Background 20-33 s (white, red): ink one, red, with the red disc."""
    p = Picture(0)
    m = section_card("01", "red", "ONE", "FF0000")
    x0, y0, x1, y1 = MOTIF_BOX
    m.disc(x0 + 27, (y0 + y1) / 2, 27)
    m.rect(x0 + 54, (y0 + y1) / 2 - 4, x1, (y0 + y1) / 2 + 4)
    p.paint(m, 1)
    return p


def block03():
    """Background 33-40 s (white, black): ink two, black, with a hatched square."""
    p = Picture(0)
    m = section_card("02", "black", "TWO", "000000")
    hatch(m, *MOTIF_BOX, 16, 8)
    p.paint(m, 1)
    return p


def block04():
    """Scroll band: tiles in both directions, and runs over whole backgrounds for tens of
    seconds, so its cover is light (about a fifth): a heavy bar, rules, the name twice with
    square stops, a hatched strip, a dashed bar and a row of swelling dots. Every element
    repeats within 320 columns and 240 rows."""
    p = Picture(CLEAR)
    m = Mask()
    m.rect(0, 0, W, 12)
    m.rect(0, 20, W, 24)
    l, r = ink_extent("trelvin", FONT_COND, 36)
    gap = (160 - (r - l) - 16) / 2   # word, gap, square, gap: 160 columns
    for k in range(2):
        x = k * 160 + gap / 2
        m.text(x - l, 74, "trelvin", font=FONT_COND, size=36)
        m.rect(x + (r - l) + gap, 56, x + (r - l) + gap + 16, 72)
    m.rect(0, 88, W, 92)
    hatch(m, 0, 116, W, 132, 16, 8)
    for x in range(0, W, 80):
        m.rect(x + 8, 172, x + 72, 180)
    for k in range(16):
        m.disc(k * 20 + 10, 208, 2 + 4 * (0.5 + 0.5 * math.cos(2 * math.pi * k / 8)))
    p.paint(m, INK)
    return p


def block05():
    """Column strip: only columns 135..179 show, wrapping vertically; a spine with the name."""
    p = Picture(CLEAR)
    m = Mask()
    x0, x1 = 135, 180
    # right border of the strip, and a ruler on its left edge every 12 rows
    m.rect(x1 - 8, 0, x1, H)
    for y in range(0, H, 12):
        m.rect(x0, y + 4, x0 + (10 if y % 60 == 0 else 5), y + 8)
    # the name, reading upwards, and one square stop on the seam: one period of 240 rows
    word = "trelvin"
    size = 38
    wlen = text_width(word, FONT_COND, size, 1)
    scratch = Image.new("L", (H * S, 40 * S), 0)
    d = ImageDraw.Draw(scratch)
    f = ImageFont.truetype(FONT_COND, size * S)
    cx = (H - wlen) / 2 * S
    for ch in word:
        d.text((cx, 30 * S), ch, font=f, fill=255, anchor="ls")
        cx += f.getlength(ch) + 1 * S
    for sx in (-8, H - 8):   # the two halves of the stop that straddles the wrap
        d.rectangle([sx * S, 12 * S, (sx + 16) * S - 1, 28 * S - 1], fill=255)
    spine = Mask()
    spine.img.paste(scratch.rotate(90, expand=True), ((x0 + 4) * S, 0))
    m.paste(spine)
    # outside the strip: halftone fields that grow out of the spine (seen only briefly)
    halftone(m, 0, 0, 132, H, 12, lambda x, y: 5.4 * (x / 132.0) ** 1.6)
    halftone(m, 184, 0, W, H, 12, lambda x, y: 5.4 * ((W - x) / 136.0) ** 1.6)
    p.paint(m, INK)
    return p


def block06():
    """Flash (2 bits): index 3 is see-through; index 1 is black in the middle flash only.
    The name sits above a horizon through the centred disc, so the output stage's
    point-mirrored blend puts its ghost below the horizon as a reflection, not on top."""
    WHITE_, PULSE, BLACK_, SEE = 0, 1, 2, 3
    p = Picture(SEE)
    pulse = Mask()
    pulse.ring(160, 120, 108, 92)
    pulse.rect(0, 0, W, 20)
    pulse.rect(0, 220, W, H)
    p.paint(pulse, PULSE)
    white = Mask()   # the band passes in front of the ring
    white.rect(0, 52, W, 112)
    white.disc(160, 120, 80)
    p.paint(white, WHITE_)
    ink = Mask()
    fit_word(ink, "trelvin", 24, 296, 104, FONT_BOLD, -2, max_size=60, align="centre")
    ink.rect(0, 116, W, 124)     # the horizon; the disc below it stays empty for the ghost
    p.paint(ink, BLACK_)
    return p


def block07():
    """Overlay 66-73 s: ink three, white, over the white background; halftone motif."""
    p = Picture(CLEAR)
    m = section_card("03", "white", "THREE", "FFFFFF")
    x0, y0, x1, y1 = MOTIF_BOX
    halftone(m, x0, y0, x1, y1, 12,
             lambda x, y: 6.2 * (1.0 - 0.8 * (x1 - x) / (x1 - x0)))
    p.paint(m, INK)
    return p


def block08():
    """Closing picture: a red sun going down in stripes, and the closing line."""
    p = Picture(CLEAR)
    m = Mask()
    m.rect(LEFT, 12, RIGHT, 24)
    caption(m, LEFT, 44, "END")
    caption_right(m, RIGHT, 44, "TRELVIN")
    size = 48
    m.text(LEFT - 3, 100, "the ink", font=FONT_BOLD, size=size, tracking=-1)
    m.text(LEFT - 3, 148, "is dry.", font=FONT_BOLD, size=size, tracking=-1)
    sun = Mask()
    sun.disc(248, 200, 56)
    # stripes cut out of the lower part, thicker towards the horizon
    y, gap = 164, 2
    while y < 208:
        sun.rect(0, y, W, y + gap, on=False)
        y += 10
        gap += 2
    sun.rect(0, 208, W, H, on=False)
    m.paste(sun)
    m.rect(LEFT, 208, RIGHT, 212)
    caption(m, LEFT, 232, "THANKS FOR WATCHING", tracking=1.25)
    p.paint(m, INK)
    return p


def block09():
    """Shear wipe: a marquee that wraps horizontally every 320 columns."""
    p = Picture(CLEAR)
    m = Mask()
    m.rect(0, 8, W, 16)
    # a big name, twice per period
    word = "trelvin"
    size = size_for_width(word, 132, FONT_BOLD, -2)
    l, t, r, b = text_bbox(word, FONT_BOLD, size)
    x_height = -text_bbox("x", FONT_BOLD, size)[1]
    for k in range(2):
        x = k * 160 + 6
        m.text(x - l, 80, word, font=FONT_BOLD, size=size, tracking=-2)
        m.disc(x + 146, 80 - x_height / 2, 7)   # a stop centred on the lowercase
    m.rect(0, 96, W, 100)
    # a row of discs that swell and shrink along the period
    for k in range(16):
        r = 3 + 6 * (0.5 + 0.5 * math.cos(2 * math.pi * k / 16))
        m.disc(k * 20 + 10, 124, r)
    m.rect(0, 148, W, 152)
    # the three inks, in tracked capitals, spaced to fill the period exactly
    words = ["RED", "BLACK", "WHITE"]
    size = 26
    extents = [ink_extent(w_, FONT_COND, size, 3) for w_ in words]
    gap = (W - sum(r - l for l, r in extents)) / 3
    x = 0
    for w_, (l, r) in zip(words, extents):
        m.text(x - l, 190, w_, font=FONT_COND, size=size, tracking=3)
        x += r - l
        m.rect(x + gap / 2 - 4, 176, x + gap / 2 + 4, 184)   # centred in the gap and on the capitals
        x += gap
    m.rect(0, 204, W, 220)
    hatch(m, 0, 224, W, 240, 16, 8)
    p.paint(m, INK)
    return p


def block10():
    """Mask pair, lower picture: a target of rings that blinks black and white on red.
    Centred on the frame, so the output stage's point-mirrored blend lands on itself."""
    p = Picture(CLEAR)
    m = Mask()
    cx, cy = 160, 120
    for r_out in (116, 88, 60):
        m.ring(cx, cy, r_out, r_out - 14)
    m.disc(cx, cy, 32)
    p.paint(m, INK)
    return p


def block11():
    """Blinking mask: red over red everywhere but a round window and a slot, centred."""
    p = Picture(INK)
    m = Mask()
    m.disc(160, 120, 92)
    m.rect(0, 112, W, 128)
    for x in range(12, W, 24):
        m.rect(x, 8, x + 8, 16)
        m.rect(x, 224, x + 8, 232)
    p.paint(m, CLEAR)
    return p


def block12():
    """Overlay 73-85 s: the credit."""
    p = Picture(CLEAR)
    m = Mask()
    m.rect(LEFT, 12, RIGHT, 24)
    caption(m, LEFT, 44, "ONE PROGRAM", tracking=1.0)
    caption_right(m, RIGHT, 44, "NO FILES", tracking=1.0)
    size = 46
    m.text(LEFT - 3, 100, "made", font=FONT_BOLD, size=size, tracking=-1)
    m.text(LEFT - 3, 150, "with", font=FONT_BOLD, size=size, tracking=-1)
    fit_word(m, "trelvin", LEFT, RIGHT, 216, FONT_BOLD, -2, max_size=80)
    m.disc(256, 96, 40)
    m.rect(LEFT, 228, RIGHT, 232)
    p.paint(m, INK)
    return p


def block13():
    """Mask pair, upper picture: hatching and the last section word."""
    p = Picture(CLEAR)
    m = Mask()
    hatch(m, 0, 0, W, 88, 24, 12)
    m.rect(0, 88, W, 96)
    word = "mix"
    size = 128
    l, t, r, b = text_bbox(word, FONT_BOLD, size)
    m.text(RIGHT - r, 222, word, font=FONT_BOLD, size=size, tracking=-3)
    caption(m, LEFT, 120, "INK FOUR")
    caption_right(m, RIGHT, 120, "ALL THREE")
    m.rect(LEFT, 228, RIGHT, 232)
    p.paint(m, INK)
    return p


BLOCKS = {1: block01, 2: block02, 3: block03, 4: block04, 5: block05, 6: block06, 7: block07,
          8: block08, 9: block09, 10: block10, 11: block11, 12: block12, 13: block13}


# ---------------------------------------------------------------------------------------
# Output

def to_png(pic, n):
    bits = BITS[n]
    img = Image.new("P", (W, H))
    img.putdata(pic.px)
    pal = []
    for c in PALETTES[n]:
        pal += [(c >> 16) & 255, (c >> 8) & 255, c & 255]
    img.putpalette(pal)
    return img, bits


def write_png(pic, n, path):
    img, bits = to_png(pic, n)
    img.save(path, format="PNG", bits=bits, optimize=False)


def check_png(path, n):
    with open(path, "rb") as f:
        head = f.read(33)
    depth, colour = head[24], head[25]
    if depth != BITS[n] or colour != 3:
        sys.exit("%s: bit depth %d colour type %d, expected %d and 3" % (path, depth, colour, BITS[n]))


def rgb(pic, n):
    pal = PALETTES[n]
    img = Image.new("RGB", (W, H))
    img.putdata([((pal[v] >> 16) & 255, (pal[v] >> 8) & 255, pal[v] & 255) for v in pic.px])
    return img


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.normpath(os.path.join(here, "..", ".."))
    ap = argparse.ArgumentParser(description="Makes the show's thirteen pictures.")
    ap.add_argument("--out", default=os.path.join(root, "content", "pictures"),
                    help="folder for picture-NN.png (default: content/pictures)")
    ap.add_argument("--preview", metavar="DIR", help="also write RGB previews into DIR")
    ap.add_argument("--only", type=int, action="append", help="make only this block")
    args = ap.parse_args()

    os.makedirs(args.out, exist_ok=True)
    pics = {}
    for n in sorted(BLOCKS):
        if args.only and n not in args.only:
            continue
        pics[n] = BLOCKS[n]()
        path = os.path.join(args.out, "picture-%02d.png" % n)
        write_png(pics[n], n, path)
        check_png(path, n)
        print(path)

    if args.preview:
        sys.dont_write_bytecode = True   # leave no cache beside the script
        import preview
        preview.write_previews(pics, args.preview, rgb)


if __name__ == "__main__":
    main()
