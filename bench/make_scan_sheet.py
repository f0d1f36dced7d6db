#!/usr/bin/python3
"""A scan-like sheet for the CAD-quality figures: a line drawing (boxes,
circles, ellipses, thin and thick lines, small one-pixel text-like marks) on
grey paper with dust and holes, as an 8-bit grey PNG with a stored resolution.

    bench/make_scan_sheet.py WIDTH HEIGHT DPI OUT.png [SEED]

Writes a PGM through numpy and lets ImageMagick's convert store it as PNG
with the resolution (pHYs); OUT ending in .pgm is written directly, without
a resolution (for A0 at 300 dpi, 9933 x 14043, which convert's default
limits refuse).
"""
import subprocess
import sys
import tempfile

import numpy as np

w, h, dpi, out = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
rng = np.random.default_rng(int(sys.argv[5]) if len(sys.argv) > 5 else 1)
ink = np.zeros((h, w), dtype=bool)


def box(x0, y0, x1, y1, t):
    ink[y0:y0 + t, x0:x1] = True
    ink[y1 - t:y1, x0:x1] = True
    ink[y0:y1, x0:x0 + t] = True
    ink[y0:y1, x1 - t:x1] = True


def ellipse(cx, cy, rx, ry, t):
    x0, x1 = max(cx - rx - t, 0), min(cx + rx + t, w)
    y0, y1 = max(cy - ry - t, 0), min(cy + ry + t, h)
    gy, gx = np.mgrid[y0:y1, x0:x1]
    r = np.sqrt(((gx - cx) / rx) ** 2 + ((gy - cy) / ry) ** 2)
    ink[y0:y1, x0:x1] |= np.abs(r - 1) * min(rx, ry) < t / 2


def line(x0, y0, x1, y1, t):
    n = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
    xs = np.linspace(x0, x1, n).astype(int)
    ys = np.linspace(y0, y1, n).astype(int)
    for d in range(t):
        ink[np.clip(ys + d, 0, h - 1), np.clip(xs, 0, w - 1)] = True


scale = w / 2480
for _ in range(int(60 * scale * scale)):
    x0, y0 = rng.integers(0, w - 200), rng.integers(0, h - 200)
    kind = rng.integers(0, 5)
    t = int(rng.choice([1, 1, 2, 3, 5]))
    if kind == 0:
        box(x0, y0, x0 + int(rng.integers(40, 190)), y0 + int(rng.integers(40, 190)), t)
    elif kind == 1:
        ellipse(x0 + 100, y0 + 100, int(rng.integers(15, 95)), int(rng.integers(15, 95)), max(t, 1))
    elif kind == 2:
        line(x0, y0, x0 + int(rng.integers(-190, 190)), y0 + int(rng.integers(0, 190)), t)
    else:
        # Small one-pixel marks, like the letters of a label.
        for k in range(8):
            bx = x0 + 9 * k
            ink[y0:y0 + 7, bx] = True
            if k % 2:
                ink[y0, bx:bx + 5] = True
                ink[y0 + 6, bx:bx + 5] = True
grey = np.where(ink, 60, 210).astype(np.int16)
grey += rng.integers(-12, 13, size=(h, w), dtype=np.int16)
# Dust: dark specks of 1 to 6 pixels; paper holes in the ink.
n = int(w * h / 4000)
ys, xs = rng.integers(0, h - 3, n), rng.integers(0, w - 3, n)
for dy in range(2):
    for dx in range(2):
        keep = rng.random(n) < 0.5
        grey[ys[keep] + dy, xs[keep] + dx] = 40
grey = np.clip(grey, 0, 255).astype(np.uint8)
if out.endswith(".pgm"):
    # Large sheets (ImageMagick's default limits refuse A0): PGM, no resolution.
    with open(out, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (w, h))
        f.write(grey.tobytes())
    sys.exit(0)
with tempfile.NamedTemporaryFile(suffix=".pgm") as f:
    f.write(b"P5\n%d %d\n255\n" % (w, h))
    f.write(grey.tobytes())
    f.flush()
    subprocess.run(["convert", f.name, "-units", "PixelsPerInch", "-density", str(dpi), out], check=True)
