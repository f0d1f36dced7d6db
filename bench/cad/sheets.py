#!/usr/bin/python3
"""Drawings made of known primitives, with the truth beside them.

    bench/cad/sheets.py OUTDIR [--sheets N] [--seed S] [--cols C --rows R]

Writes OUTDIR/sheetK.png (grey, 300 dpi) and OUTDIR/sheetK.json (the truth)
for K = 1..N. Every sheet is a grid of cells, one motif to a cell, so that
elements touch only where the motif says they do: free lines at any angle,
exactly horizontal and vertical lines, lines 0.3 to 1 degree off the axes
(which must stay off), L, T, X and Y junctions, free circles, circles with
centre lines, circles touched by a radial and a tangent line, arcs, fillets,
dashed and dash-dot lines and circles, hatched rectangles and small words. Strokes are
1.25 to 5 px wide, anti-aliased, blurred a little and noisy as a scan is; the
seed fixes everything.

Truth coordinates are picture pixels with the origin at the top-left corner
of the picture and y downward (the pixel in column i, row j covers
[i, i+1] x [j, j+1]). Angles are degrees from +x towards +y (clockwise on
screen); an arc runs from "start" to "end" increasing. Elements:

  line    p1, p2, width, axis ("h", "v" or null), near_axis (bool)
  circle  centre, radius, width
  arc     centre, radius, start, end, width, fillet (bool)
  dashed  shape "line": p1, p2; shape "circle": centre, radius; width,
          linetype ("DASHED" or "DASHDOT"), dashes (inked intervals along
          the line, px from p1, or along the circle from angle 0)
  text    string, box [x0, y0, x1, y1], size

each with id, motif and touched (another element ends on it, crosses it or
touches it). Junctions: type (L, T, X, Y), point, elements (ids).
"""
import argparse
import json
import math
import os
import random

import numpy as np
from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
WORDS = ["SHAFT", "Bolt", "M8x20", "detail", "A-A", "flange", "R25", "scale", "NOTE", "weld",
         "Pos 4", "steel", "DIN 912", "cover", "plate", "hole", "axis", "3x45", "gear", "Rev B"]
MOTIFS = {  # per sheet of 48 cells
    "free_line": 4, "axis_line": 3, "near_axis_line": 3, "L": 3, "T": 3, "X": 3, "Y": 3,
    "circle": 3, "circle_centre_lines": 3, "circle_touched": 3, "arc": 3, "fillet": 3,
    "dashed": 2, "dashdot": 2, "dashed_circle": 1, "hatch": 2, "text": 4,
}
CELL = 240


class Sheet:
    def __init__(self, name, cols, rows, seed):
        self.name, self.seed = name, seed
        self.rng = random.Random(seed)
        self.w, self.h = cols * CELL, rows * CELL
        self.elements, self.junctions = [], []

    # -- truth -------------------------------------------------------------
    def add(self, kind, motif, **geometry):
        element = {"id": len(self.elements), "kind": kind, "motif": motif, "touched": False}
        element.update(geometry)
        self.elements.append(element)
        return element

    def line(self, motif, p1, p2, width):
        dx, dy = p2[0] - p1[0], p2[1] - p1[1]
        angle = math.degrees(math.atan2(dy, dx)) % 180.0
        off = min(angle, 180.0 - angle, abs(angle - 90.0))
        axis = None
        if dy == 0:
            axis = "h"
        elif dx == 0:
            axis = "v"
        return self.add("line", motif, p1=list(p1), p2=list(p2), width=width, axis=axis,
                        near_axis=axis is None and off < 1.5)

    def junction(self, kind, point, *elements):
        for e in elements:
            e["touched"] = True
        self.junctions.append({"type": kind, "point": list(point), "elements": [e["id"] for e in elements]})

    def width(self, thin=False):
        # not thinner than 1.25 px: a 1-px line between two pixel rows is 50 %
        # grey on both, and a 50 % threshold loses it before any stage sees it
        choices = [1.25, 1.5, 2.0] if thin else [1.25, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0]
        weights = [1, 2, 2] if thin else [1, 2, 3, 2, 3, 2, 1]
        return self.rng.choices(choices, weights)[0]


def polar(c, r, degrees):
    a = math.radians(degrees)
    return (c[0] + r * math.cos(a), c[1] + r * math.sin(a))


def rounded(p):
    return (round(p[0], 3), round(p[1], 3))


# -- motifs: each draws into the cell whose centre is c (truth only) --------
def free_line(s, c):
    a, n = s.rng.uniform(0, 180), s.rng.uniform(120, 200)
    s.line("free_line", rounded(polar(c, n / 2, a + 180)), rounded(polar(c, n / 2, a)), s.width())


def axis_line(s, c):
    n, w = s.rng.uniform(120, 200), s.width()
    # on a pixel's centre or on the border between two rows, as scans fall
    off = s.rng.choice([0.0, 0.5]) + s.rng.randint(-20, 20)
    if s.rng.random() < 0.5:
        s.line("axis_line", (c[0] - n / 2, c[1] + off), (c[0] + n / 2, c[1] + off), w)
    else:
        s.line("axis_line", (c[0] + off, c[1] - n / 2), (c[0] + off, c[1] + n / 2), w)


def near_axis_line(s, c):
    n, w = s.rng.uniform(140, 200), s.width()
    a = s.rng.choice([0.0, 90.0]) + s.rng.choice([-1, 1]) * s.rng.uniform(0.3, 1.0)
    s.line("near_axis_line", rounded(polar(c, n / 2, a + 180)), rounded(polar(c, n / 2, a)), w)


def corner(s, c):
    w = s.width()
    a = s.rng.choice([0.0, 90.0, 180.0, 270.0, s.rng.uniform(0, 360)])
    b = a + s.rng.choice([90.0, 90.0, s.rng.uniform(50, 130)])
    p = rounded((c[0] - 40 * math.cos(math.radians((a + b) / 2)), c[1] - 40 * math.sin(math.radians((a + b) / 2))))
    e1 = s.line("L", p, rounded(polar(p, s.rng.uniform(90, 130), a)), w)
    e2 = s.line("L", p, rounded(polar(p, s.rng.uniform(90, 130), b)), w)
    s.junction("L", p, e1, e2)


def tee(s, c):
    w = s.width()
    a = s.rng.choice([0.0, 90.0, s.rng.uniform(0, 180)])
    n = s.rng.uniform(150, 200)
    p = rounded(polar(c, s.rng.uniform(-30, 30), a))
    bar = s.line("T", rounded(polar(c, n / 2, a + 180)), rounded(polar(c, n / 2, a)), w)
    stem = s.line("T", p, rounded(polar(p, s.rng.uniform(80, 110), a + s.rng.choice([90.0, 90.0, s.rng.uniform(60, 120)]))),
                  s.width())
    s.junction("T", p, bar, stem)


def cross(s, c):
    a = s.rng.choice([0.0, s.rng.uniform(0, 180)])
    b = a + s.rng.choice([90.0, s.rng.uniform(35, 145)])
    elements = []
    for angle in (a, b):
        n = s.rng.uniform(140, 200)
        elements.append(s.line("X", rounded(polar(c, n / 2, angle + 180)), rounded(polar(c, n / 2, angle)), s.width()))
    s.junction("X", rounded(c), *elements)


def wye(s, c):
    a = s.rng.uniform(0, 360)
    angles = [a, a + s.rng.uniform(100, 140)]
    angles.append(angles[1] + s.rng.uniform(100, min(140, 360 - (angles[1] - a) - 80)))
    p = rounded(c)
    arms = [s.line("Y", p, rounded(polar(p, s.rng.uniform(80, 110), t)), s.width()) for t in angles]
    s.junction("Y", p, *arms)


def circle(s, c):
    r = round(s.rng.uniform(20, 90), 2)
    s.add("circle", "circle", centre=list(rounded(c)), radius=r, width=s.width())


def circle_centre_lines(s, c):
    r = round(s.rng.uniform(35, 80), 2)
    ring = s.add("circle", "circle_centre_lines", centre=list(rounded(c)), radius=r, width=s.width())
    w, ext = s.width(thin=True), r + s.rng.uniform(12, 20)
    h = s.line("circle_centre_lines", (c[0] - ext, c[1]), (c[0] + ext, c[1]), w)
    v = s.line("circle_centre_lines", (c[0], c[1] - ext), (c[0], c[1] + ext), w)
    s.junction("X", rounded(c), h, v)
    for line, angles in ((h, (0.0, 180.0)), (v, (90.0, 270.0))):
        for angle in angles:
            s.junction("X", rounded(polar(c, r, angle)), ring, line)


def circle_touched(s, c):
    r = round(s.rng.uniform(30, 60), 2)
    ring = s.add("circle", "circle_touched", centre=list(rounded(c)), radius=r, width=s.width())
    a = s.rng.uniform(0, 360)
    on = rounded(polar(c, r, a))
    radial = s.line("circle_touched", on, rounded(polar(c, r + s.rng.uniform(40, 70), a)), s.width())
    s.junction("T", on, ring, radial)
    # a tangent line touching the circle on the other side
    t = rounded(polar(c, r, a + 180))
    n = s.rng.uniform(60, 90)
    tangent = s.line("circle_touched", rounded(polar(t, n, a + 90)), rounded(polar(t, n, a - 90)), s.width())
    tangent["touched"] = True


def arc(s, c):
    r = round(s.rng.uniform(30, 90), 2)
    start = round(s.rng.uniform(0, 360), 2)
    s.add("arc", "arc", centre=list(rounded(c)), radius=r, start=start,
          end=round(start + s.rng.uniform(60, 270), 2), width=s.width(), fillet=False)


def fillet(s, c):
    # an L corner rounded by an arc tangent to both lines
    w, r = s.width(), round(s.rng.uniform(12, 40), 2)
    q = s.rng.randint(0, 3)  # which way the corner opens
    sx, sy = (1, 1) if q == 0 else (-1, 1) if q == 1 else (-1, -1) if q == 2 else (1, -1)
    k = (c[0] - sx * 60, c[1] - sy * 60)  # the sharp corner the fillet replaces
    n1, n2 = s.rng.uniform(100, 140), s.rng.uniform(100, 140)
    centre = (k[0] + sx * r, k[1] + sy * r)
    e1 = s.line("fillet", (k[0] + sx * r, k[1]), (k[0] + sx * n1, k[1]), w)
    e2 = s.line("fillet", (k[0], k[1] + sy * r), (k[0], k[1] + sy * n2), w)
    start = {0: 180.0, 1: 270.0, 2: 0.0, 3: 90.0}[q]
    a = s.add("arc", "fillet", centre=list(centre), radius=r, start=start, end=start + 90.0, width=w, fillet=True)
    for e in (e1, e2, a):
        e["touched"] = True


def dash_intervals(s, length, linetype, w, closed=False):
    """The inked intervals along a dashed (dash-dot) line of the length."""
    dash, gap = s.rng.uniform(12, 20), s.rng.uniform(4, 7) + w
    pattern = [dash, gap] if linetype == "DASHED" else [dash, gap, 0.0, gap]
    dashes, t, i = [], 0.0, 0
    while t < length:
        if i % 2 == 0:
            dashes.append([round(t, 3), round(min(t + pattern[i % len(pattern)], length), 3)])
        t += pattern[i % len(pattern)]
        i += 1
    if len(dashes) > 2 and (dashes[-1][1] - dashes[-1][0] < 3 or closed and dashes[-1][1] > length - gap):
        dashes.pop()  # no stub at the end, no dash running into the first
    return dashes


def dashed(s, c, linetype="DASHED"):
    n, w = s.rng.uniform(160, 210), s.width()
    a = s.rng.choice([0.0, 90.0, s.rng.uniform(0, 180)])
    p1, p2 = rounded(polar(c, n / 2, a + 180)), rounded(polar(c, n / 2, a))
    dashes = dash_intervals(s, math.dist(p1, p2), linetype, w)
    s.add("dashed", linetype.lower(), shape="line", p1=list(p1), p2=list(p2), width=w, linetype=linetype,
          dashes=dashes)


def dashed_circle(s, c):
    # a hidden hole (dashed) or a pitch circle (dash-dot); dashes in px
    # along the circle from angle 0
    r, w = round(s.rng.uniform(45, 90), 2), s.width()
    linetype = s.rng.choice(["DASHED", "DASHDOT"])
    dashes = dash_intervals(s, 2 * math.pi * r, linetype, w, closed=True)
    s.add("dashed", "dashed_circle", shape="circle", centre=list(rounded(c)), radius=r, width=w,
          linetype=linetype, dashes=dashes)


def hatch(s, c):
    bw, bh, w = s.rng.uniform(130, 170), s.rng.uniform(90, 130), s.width()
    x0, y0, x1, y1 = c[0] - bw / 2, c[1] - bh / 2, c[0] + bw / 2, c[1] + bh / 2
    corners = [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
    edges = [s.line("hatch", rounded(corners[i]), rounded(corners[(i + 1) % 4]), w) for i in range(4)]
    for i in range(4):
        s.junction("L", rounded(corners[i]), edges[i - 1], edges[i])
    spacing, hw = s.rng.uniform(12, 18), s.width(thin=True)
    d = s.rng.choice([1, -1])  # 45 degree hatch, either way
    k = spacing
    while k < bw + bh - spacing / 2:
        # the 45 degree line through the box, from edge to edge; none ends
        # in a corner, where it would be one more arm of the corner
        if min(abs(k - bh), abs(k - bw)) > 8:
            if d == 1:
                a = (x0 + max(0.0, k - bh), y1 - min(k, bh))
                b = (x0 + min(k, bw), y1 - max(0.0, k - bw))
            else:
                a = (x0 + max(0.0, k - bh), y0 + min(k, bh))
                b = (x0 + min(k, bw), y0 + max(0.0, k - bw))
            if math.dist(a, b) > 8:
                e = s.line("hatch", rounded(a), rounded(b), hw)
                e["touched"] = True
        k += spacing
    for e in edges:
        e["touched"] = True


def text(s, c, draw_words):
    word, size = s.rng.choice(WORDS), s.rng.randint(16, 30)
    font = ImageFont.truetype(FONT, size)
    x0, y0, x1, y1 = font.getbbox(word)
    origin = (round(c[0] - (x1 - x0) / 2 - x0), round(c[1] - (y1 - y0) / 2 - y0))
    box = [origin[0] + x0, origin[1] + y0, origin[0] + x1, origin[1] + y1]
    s.add("text", "text", string=word, size=size, box=box)
    draw_words.append((origin, word, font))


# -- rendering -------------------------------------------------------------
def cover(ink, x0, y0, x1, y1, distance, width):
    """Ink coverage of the pixels whose centres lie within width/2 of a
    centre line: 1 inside, falling off linearly over one pixel (box-filter
    anti-aliasing of a straight edge)."""
    h, w = ink.shape
    ix0, iy0 = max(0, int(math.floor(x0 - width))), max(0, int(math.floor(y0 - width)))
    ix1, iy1 = min(w, int(math.ceil(x1 + width)) + 1), min(h, int(math.ceil(y1 + width)) + 1)
    if ix0 >= ix1 or iy0 >= iy1:
        return
    ys, xs = np.mgrid[iy0:iy1, ix0:ix1].astype(np.float64)
    d = distance(xs + 0.5, ys + 0.5)
    cov = np.clip(width / 2 + 0.5 - d, 0.0, 1.0)
    np.maximum(ink[iy0:iy1, ix0:ix1], cov, out=ink[iy0:iy1, ix0:ix1])


def segment(ink, p, q, width):
    def distance(x, y):
        vx, vy = q[0] - p[0], q[1] - p[1]
        l2 = vx * vx + vy * vy
        t = np.clip(((x - p[0]) * vx + (y - p[1]) * vy) / l2, 0, 1) if l2 > 0 else 0
        return np.hypot(x - p[0] - t * vx, y - p[1] - t * vy)
    cover(ink, min(p[0], q[0]), min(p[1], q[1]), max(p[0], q[0]), max(p[1], q[1]), distance, width)


def circular(ink, c, r, start, end, width):
    def distance(x, y):
        d = np.abs(np.hypot(x - c[0], y - c[1]) - r)
        if end - start >= 360:
            return d
        a = (np.degrees(np.arctan2(y - c[1], x - c[0])) - start) % 360.0
        ends = [polar(c, r, start), polar(c, r, end)]
        de = np.minimum(np.hypot(x - ends[0][0], y - ends[0][1]), np.hypot(x - ends[1][0], y - ends[1][1]))
        return np.where(a <= end - start, d, de)
    cover(ink, c[0] - r, c[1] - r, c[0] + r, c[1] + r, distance, width)


def render(s, words, blur=0.6, noise=5.0):
    ink = np.zeros((s.h, s.w), np.float64)
    for e in s.elements:
        if e["kind"] == "line":
            segment(ink, e["p1"], e["p2"], e["width"])
        elif e["kind"] == "circle":
            circular(ink, e["centre"], e["radius"], 0.0, 360.0, e["width"])
        elif e["kind"] == "arc":
            circular(ink, e["centre"], e["radius"], e["start"], e["end"], e["width"])
        elif e["kind"] == "dashed" and e["shape"] == "circle":
            for t0, t1 in e["dashes"]:
                deg = 180.0 / math.pi / e["radius"]
                circular(ink, e["centre"], e["radius"], t0 * deg, max(t1, t0 + 1e-6) * deg, e["width"])
        elif e["kind"] == "dashed":
            p, q = e["p1"], e["p2"]
            n = math.dist(p, q)
            for t0, t1 in e["dashes"]:
                a = (p[0] + (q[0] - p[0]) * t0 / n, p[1] + (q[1] - p[1]) * t0 / n)
                b = (p[0] + (q[0] - p[0]) * t1 / n, p[1] + (q[1] - p[1]) * t1 / n)
                segment(ink, a, b, e["width"])
    layer = Image.new("L", (s.w, s.h), 0)
    draw = ImageDraw.Draw(layer)
    for origin, word, font in words:
        draw.text(origin, word, fill=255, font=font)
    np.maximum(ink, np.asarray(layer, np.float64) / 255.0, out=ink)
    # the scanner's optics: a small Gaussian blur, separable
    radius = 3
    k = np.exp(-0.5 * (np.arange(-radius, radius + 1) / blur) ** 2)
    k /= k.sum()
    padded = np.pad(ink, radius, mode="edge")
    rows = sum(k[i] * padded[:, i:i + s.w] for i in range(2 * radius + 1))
    ink = sum(k[i] * rows[i:i + s.h, :] for i in range(2 * radius + 1))
    rng = np.random.default_rng(s.seed)
    paper, dark = 236.0, 28.0
    shade = np.linspace(0, 6, s.w)[None, :]  # uneven lighting across the sheet
    grey = paper - shade - (paper - shade - dark) * ink + rng.normal(0, noise, ink.shape)
    return Image.fromarray(np.clip(np.rint(grey), 0, 255).astype(np.uint8), "L")


def make_sheet(name, seed, cols=8, rows=6):
    s = Sheet(name, cols, rows, seed)
    # every motif once before any twice, so that a small sheet has them all
    order = sorted(((k, m) for m, n in MOTIFS.items() for k in range(n)), key=lambda km: km[0])
    cells = [m for _, m in order]
    while len(cells) < cols * rows:
        cells.append(s.rng.choice(list(MOTIFS)))
    cells = cells[:cols * rows]
    s.rng.shuffle(cells)
    words = []
    makers = {"free_line": free_line, "axis_line": axis_line, "near_axis_line": near_axis_line,
              "L": corner, "T": tee, "X": cross, "Y": wye, "circle": circle,
              "circle_centre_lines": circle_centre_lines, "circle_touched": circle_touched, "arc": arc,
              "fillet": fillet, "dashed": dashed, "dashdot": lambda s, c: dashed(s, c, "DASHDOT"),
              "dashed_circle": dashed_circle,
              "hatch": hatch, "text": lambda s, c: text(s, c, words)}
    for i, motif in enumerate(cells):
        col, row = i % cols, i // cols
        c = (col * CELL + CELL / 2 + s.rng.uniform(-8, 8), row * CELL + CELL / 2 + s.rng.uniform(-8, 8))
        makers[motif](s, rounded(c))
    truth = {"sheet": name, "width": s.w, "height": s.h, "dpi": 300, "seed": seed,
             "elements": s.elements, "junctions": s.junctions}
    return truth, render(s, words)


def write_sheets(outdir, count=6, seed=31, cols=8, rows=6):
    os.makedirs(outdir, exist_ok=True)
    names = []
    for k in range(1, count + 1):
        name = "sheet%d" % k
        truth, picture = make_sheet(name, seed * 1000 + k, cols, rows)
        picture.save(os.path.join(outdir, name + ".png"), dpi=(300, 300))
        with open(os.path.join(outdir, name + ".json"), "w") as f:
            json.dump(truth, f, indent=1)
        names.append(name)
    return names


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("outdir")
    ap.add_argument("--sheets", type=int, default=6)
    ap.add_argument("--seed", type=int, default=31)
    ap.add_argument("--cols", type=int, default=8)
    ap.add_argument("--rows", type=int, default=6)
    a = ap.parse_args()
    for name in write_sheets(a.outdir, a.sheets, a.seed, a.cols, a.rows):
        print(os.path.join(a.outdir, name + ".png"))


if __name__ == "__main__":
    main()
