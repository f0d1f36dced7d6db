#!/usr/bin/python3
"""What the adaptive threshold and the deskew cost on a large scan.

    bench/scan_cost.py [--runs N] [--keep DIR]

Writes the A0 sheet of bench/MakeDrawing.cpp (9933 x 14043, seed 1) as an
8-bit grey PNG with the paper noise of DecodeConvertBench (ink 0..47, paper
240..255; here from numpy's generator with a fixed seed), and converts it in
outline mode with the default threshold, --threshold adaptive, and
--threshold adaptive --deskew, each N times (default 3) in turn; prints per
option set the best wall time, its CPU time and the peak resident memory
(/usr/bin/time), and their ratios to the default threshold.

The program is build/app/linograph beside this folder, or $LINOGRAPH.
"""

import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINOGRAPH = os.environ.get("LINOGRAPH", os.path.join(ROOT, "build", "app", "linograph"))
WIDTH, HEIGHT = 9933, 14043
SETS = [("default threshold", []), ("--threshold adaptive", ["--threshold", "adaptive"]),
        ("--threshold adaptive --deskew", ["--threshold", "adaptive", "--deskew"])]
Image.MAX_IMAGE_PIXELS = None


def a0_png(work):
    tool = os.path.join(work, "make-drawing")
    subprocess.run(["g++", "-O2", "-std=c++20", "-iquote", os.path.join(ROOT, "bench"),
                    os.path.join(ROOT, "bench", "MakeDrawing.cpp"), "-o", tool], check=True)
    pbm = os.path.join(work, "a0.pbm")
    subprocess.run([tool, str(WIDTH), str(HEIGHT), pbm, "1"], check=True)
    ink = np.asarray(Image.open(pbm).convert("L")) < 128
    rng = np.random.default_rng(1)
    grey = np.empty(ink.shape, dtype=np.uint8)
    for y in range(0, HEIGHT, 1024):
        noise = rng.integers(0, 16, ink[y:y + 1024].shape, dtype=np.uint8)
        grey[y:y + 1024] = np.where(ink[y:y + 1024], 3 * noise, 240 + noise)
    del ink
    png = os.path.join(work, "a0.png")
    Image.fromarray(grey).save(png, dpi=(300, 300))
    os.remove(pbm)
    return png


def timed(picture, options, out):
    r = subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M", LINOGRAPH, "--outline", *options, picture, out],
                       capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(r.stderr)
    wall, user, system, peak = r.stderr.strip().splitlines()[-1].split()
    return float(wall), float(user) + float(system), int(peak) / 1024


def main(argv):
    runs, keep = 3, None
    it = iter(argv)
    for a in it:
        if a == "--runs":
            runs = int(next(it))
        elif a == "--keep":
            keep = next(it)
        else:
            raise SystemExit(__doc__)
    with tempfile.TemporaryDirectory(prefix="scan-cost-") as work:
        folder = keep or work
        png = os.path.join(folder, "a0.png")
        if not os.path.exists(png):
            png = a0_png(folder)
        best = {label: None for label, _ in SETS}
        for _ in range(runs):
            for label, options in SETS:
                t = timed(png, options, os.path.join(work, "out.dxf"))
                if best[label] is None or t[0] < best[label][0]:
                    best[label] = t
        base = best[SETS[0][0]]
        print("| A0 grey PNG, outlines | wall | CPU | peak | wall / default | peak / default |")
        print("|---|---|---|---|---|---|")
        for label, _ in SETS:
            wall, cpu, peak = best[label]
            print(f"| {label} | {wall:.2f} s | {cpu:.2f} s | {peak:.0f} MiB | {wall / base[0]:.2f} | "
                  f"{peak / base[2]:.2f} |")


if __name__ == "__main__":
    main(sys.argv[1:])
