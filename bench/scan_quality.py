#!/usr/bin/python3
"""Scans and photographs as they come: the thresholds scored against the exact ink.

    bench/scan_quality.py [--jobs N] [--quick] [--markdown FILE] [--keep DIR]

Two-colour drawings whose ink is known exactly (generated ones, with fixed
seeds, and the line art of bench/real/pictures.tsv that is kept here or
installed by its Debian package, thresholded at 50 %) are degraded the way
real scans and phone photographs are, each sample by one named degradation
and, at random (fixed seeds), up to two mild ones beside it (sensor noise,
blur, JPEG):

  gradient   light falling across the page to paper grey 120..180
  vignette   a phone's vignette, corners at 55..70 % of the centre
  shadow     a shadow band across the page at 45..65 %, soft edges
  yellowed   yellowed paper, mottled by low-frequency noise
  pencil     pencil or faded ink: ink at 40..60 % of the paper
  blur       out of focus (Gaussian, radius 1.2..2)
  jpeg       JPEG at quality 60..85
  dust       dark specks of dust and dirt
  bleed      the drawing of the other side showing through, mirrored
  skew       the page turned by 0.5..3 degrees (either way)
  blue-cream blue ink on cream paper (a colour picture)

and also clean (no degradation: nothing to correct there).

Each sample is converted in outline mode at one unit per pixel (--units mm
--dpi 25.4) with the default threshold, --threshold auto, --threshold
adaptive and --threshold adaptive --deskew; the outlines are filled
(even-odd, at pixel centres) and compared with the exact ink: precision,
recall, and their F-measure. The ink of a skewed sample is the turned ink;
a drawing that --deskew turned back is compared with the ink before the
turn. Printed: per method the median F, the 10th percentile F, the share of
pictures lost (F < 0.5), the same on the clean pictures, and the error of
the skew found on the skewed samples.

The program is build/app/linograph beside this folder, or $LINOGRAPH.
"""

import math
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cad_quality as cq  # noqa: E402  (the even-odd filler and the program's reading)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINOGRAPH = os.environ.get("LINOGRAPH", os.path.join(ROOT, "build", "app", "linograph"))
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

METHODS = [
    ("default threshold", []),
    ("--threshold auto", ["--threshold", "auto"]),
    ("--threshold adaptive", ["--threshold", "adaptive"]),
    ("--threshold adaptive --deskew", ["--threshold", "adaptive", "--deskew"]),
]
DEGRADATIONS = ["gradient", "vignette", "shadow", "yellowed", "pencil", "blur", "jpeg", "dust", "bleed",
                "skew", "blue-cream"]


# --- the drawings ----------------------------------------------------------------

def generated_drawing(seed, width=1400, height=1000):
    """A technical drawing of known ink: frame, title block, lines mostly
    level and upright, rectangles, circles, arcs, hatching, dimensions and
    words. True for ink, rows from the top."""
    rng = np.random.default_rng(seed)
    img = Image.new("L", (width, height), 255)
    d = ImageDraw.Draw(img)
    d.rectangle([20, 20, width - 21, height - 21], outline=0, width=4)
    d.rectangle([width - 420, height - 140, width - 21, height - 21], outline=0, width=3)
    d.line([width - 420, height - 80, width - 21, height - 80], fill=0, width=2)
    font = ImageFont.truetype(FONT, int(rng.integers(18, 30)))
    small = ImageFont.truetype(FONT, 16)
    d.text((width - 400, height - 130), f"PART {seed:03d}-A", fill=0, font=font)
    d.text((width - 400, height - 70), "SCALE 1:2  SHEET 1/1", fill=0, font=small)
    for _ in range(int(rng.integers(10, 20))):
        w = int(rng.integers(1, 7))
        x0, y0 = int(rng.integers(50, width - 450)), int(rng.integers(50, height - 160))
        kind = rng.random()
        if kind < 0.35:
            length = int(rng.integers(80, 700))
            if rng.random() < 0.5:
                d.line([x0, y0, min(width - 40, x0 + length), y0], fill=0, width=w)
            else:
                d.line([x0, y0, x0, min(height - 40, y0 + length)], fill=0, width=w)
        elif kind < 0.55:
            x1, y1 = x0 + int(rng.integers(60, 350)), y0 + int(rng.integers(40, 250))
            d.rectangle([x0, y0, min(x1, width - 40), min(y1, height - 40)], outline=0, width=w)
        elif kind < 0.7:
            r = int(rng.integers(15, 140))
            d.ellipse([x0, y0, x0 + 2 * r, y0 + 2 * r], outline=0, width=w)
        elif kind < 0.8:
            r = int(rng.integers(40, 200))
            a = float(rng.uniform(0, 360))
            d.arc([x0, y0, x0 + 2 * r, y0 + 2 * r], a, a + float(rng.uniform(60, 270)), fill=0, width=w)
        elif kind < 0.9:
            # hatching in a box
            x1, y1 = x0 + int(rng.integers(60, 200)), y0 + int(rng.integers(60, 200))
            d.rectangle([x0, y0, x1, y1], outline=0, width=2)
            for k in range(x0 - (y1 - y0), x1, 12):
                d.line([max(k, x0), y0 + max(0, x0 - k), min(x1, k + (y1 - y0)), y0 + min(y1 - y0, x1 - k)],
                       fill=0, width=1)
        else:
            # a dimension with its words
            length = int(rng.integers(120, 500))
            d.line([x0, y0, x0 + length, y0], fill=0, width=1)
            d.polygon([(x0, y0), (x0 + 14, y0 - 5), (x0 + 14, y0 + 5)], fill=0)
            d.polygon([(x0 + length, y0), (x0 + length - 14, y0 - 5), (x0 + length - 14, y0 + 5)], fill=0)
            d.text((x0 + length // 2 - 20, y0 - 24), f"{length / 10:.1f}", fill=0, font=small)
    return np.asarray(img) < 128


def real_drawings():
    """(name, ink) of the line art of bench/real/pictures.tsv at hand: kept
    here, or installed by its package. Small ones are enlarged twice, as a
    scan at a higher resolution would have them."""
    out = []
    with open(os.path.join(ROOT, "bench", "real", "pictures.tsv"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, kind, _package, path, _licence = line.rstrip("\n").split("\t")
            if kind not in ("diagram", "line-art"):
                continue
            picture = path if os.path.isabs(path) else os.path.join(ROOT, path)
            if not os.path.exists(picture):
                continue
            ink = cq.ink_bitmap(picture, 50)
            if max(ink.shape) < 900:
                ink = np.kron(ink, np.ones((2, 2), dtype=bool))
            # A margin of paper round it, as a page has.
            ink = np.pad(ink, 40, constant_values=False)
            out.append((name, ink))
    return out


# --- the degradations -------------------------------------------------------------

def smooth_noise(rng, shape, cell):
    """Low-frequency noise in about -1..1, varying over `cell` pixels."""
    h, w = shape
    small = rng.uniform(-1, 1, (h // cell + 2, w // cell + 2)).astype(np.float32)
    img = Image.fromarray(((small + 1) * 127.5).astype(np.uint8)).resize((w, h), Image.BICUBIC)
    return np.asarray(img, dtype=np.float32)[:h, :w] / 127.5 - 1


def blurred(a, radius):
    img = Image.fromarray(np.clip(a * 255, 0, 255).astype(np.uint8))
    return np.asarray(img.filter(ImageFilter.GaussianBlur(radius)), dtype=np.float32) / 255


def degrade(ink, name, seed, work):
    """Writes the degraded picture of ink into work; returns its path, the
    ink to score against without a turn, and the skew in degrees."""
    rng = np.random.default_rng(seed)
    h, w = ink.shape
    skew = 0.0
    # Reflectance of the paper's surface: 1 paper, the ink's level where ink.
    ink_level = 0.12
    if name == "pencil":
        ink_level = float(rng.uniform(0.40, 0.60))
    refl = np.where(ink, ink_level, 1.0).astype(np.float32)
    extras = [e for e in ("noise", "blur", "jpeg") if rng.random() < 0.35]
    if name == "blur" or "blur" in extras:
        refl = blurred(refl, float(rng.uniform(1.2, 2.0)) if name == "blur" else 0.7)
    if name == "bleed":
        other = np.fliplr(ink)
        back = blurred(np.where(other, 0.0, 1.0).astype(np.float32), 2.0)
        refl = refl * (1 - float(rng.uniform(0.10, 0.16)) * (1 - back))
    if name == "dust":
        d = Image.fromarray(np.zeros((h, w), dtype=np.uint8))
        dd = ImageDraw.Draw(d)
        for _ in range(int(h * w / 4000)):
            x, y, r = rng.uniform(0, w), rng.uniform(0, h), rng.uniform(0.6, 2.2)
            dd.ellipse([x - r, y - r, x + r, y + r], fill=int(rng.integers(120, 255)))
        refl = refl * (1 - np.asarray(d, dtype=np.float32) / 255 * 0.8)
    # The light falling on the page.
    light = np.ones((h, w), dtype=np.float32)
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    if name == "gradient":
        grey = float(rng.uniform(120, 180)) / 235
        a = float(rng.uniform(0, 2 * math.pi))
        t = (xx - w / 2) * math.cos(a) + (yy - h / 2) * math.sin(a)
        t = (t - t.min()) / (t.max() - t.min())
        light = 1 - (1 - grey) * t
    elif name == "vignette":
        corner = float(rng.uniform(0.55, 0.70))
        r2 = ((xx - w / 2) / (w / 2)) ** 2 + ((yy - h / 2) / (h / 2)) ** 2
        light = 1 - (1 - corner) * r2 / 2
    elif name == "shadow":
        depth = float(rng.uniform(0.45, 0.65))
        a = float(rng.uniform(0, math.pi))
        t = (xx - w / 2) * math.cos(a) + (yy - h / 2) * math.sin(a)
        centre = float(rng.uniform(-0.25, 0.25)) * min(w, h)
        half = float(rng.uniform(0.08, 0.18)) * min(w, h)
        soft = float(rng.uniform(3, 15))
        inside = 1 / (1 + np.exp(-(half - np.abs(t - centre)) / soft))
        light = 1 - (1 - depth) * inside
    paper = np.array([1.0, 1.0, 1.0], dtype=np.float32)
    colour = False
    if name == "yellowed":
        paper = np.array([0.97, 0.90, 0.70], dtype=np.float32)
        light = light * (1 + 0.06 * smooth_noise(rng, (h, w), 60) + 0.03 * smooth_noise(rng, (h, w), 12))
        colour = True
    level = 235 * light
    if name == "blue-cream":
        paper_rgb = np.array([1.0, 0.96, 0.80], dtype=np.float32)
        ink_rgb = np.array([0.15, 0.25, 0.70], dtype=np.float32)
        # refl is 1 on paper and ink_level on ink: mix the two colours by it.
        m = (1 - refl) / (1 - ink_level)
        rgb = paper_rgb * (1 - m[..., None]) + ink_rgb * m[..., None]
        img = rgb * level[..., None]
        colour = True
    elif colour:
        img = refl[..., None] * paper * level[..., None]
    else:
        img = refl * level
    if name != "jpeg" and "noise" in extras or name in ("gradient", "vignette", "shadow"):
        img = img + rng.normal(0, 3, img.shape).astype(np.float32)
    out = Image.fromarray(np.clip(img, 0, 255).astype(np.uint8), "RGB" if colour else "L")
    truth = ink
    if name == "skew":
        skew = float(rng.uniform(0.5, 3.0)) * (1 if rng.random() < 0.5 else -1)
        out = out.rotate(skew, resample=Image.BICUBIC, fillcolor=(235,) * (3 if colour else 1))
    if name == "jpeg" or "jpeg" in extras:
        path = os.path.join(work, "in.jpg")
        out.save(path, quality=int(rng.integers(60, 86)) if name == "jpeg" else 85)
    else:
        path = os.path.join(work, "in.png")
        out.save(path)
    return path, truth, skew


def turned(ink, degrees):
    img = Image.fromarray(ink.astype(np.uint8) * 255)
    return np.asarray(img.rotate(degrees, resample=Image.NEAREST, fillcolor=0)) > 127


# --- scoring ---------------------------------------------------------------------

def read_rings(name):
    """The closed outlines of a DXF file written by the program."""
    with open(name, "r", encoding="latin-1") as f:
        lines = f.read().splitlines()
    rings, cur, x = [], None, None
    for k in range(0, len(lines) - 1, 2):
        code, value = lines[k].strip(), lines[k + 1].strip()
        if code == "0":
            if value == "POLYLINE":
                cur = []
            elif value == "SEQEND" and cur is not None:
                if len(cur) >= 3:
                    if cur[0] != cur[-1]:
                        cur.append(cur[0])
                    rings.append((cur, True, True))
                cur = None
        elif cur is not None and code == "10":
            x = float(value)
        elif cur is not None and code == "20" and x is not None:
            cur.append((x, float(value)))
            x = None
    return rings


def f_measure(filled, truth):
    both = np.count_nonzero(filled & truth)
    out, true = np.count_nonzero(filled), np.count_nonzero(truth)
    if both == 0:
        return 0.0
    p, r = both / out, both / true
    return 2 * p * r / (p + r)


SKEW_LINE = re.compile(r"(-?\d+\.\d+)\s*°")


def measure(sample):
    label, ink, degradation, seed = sample
    with tempfile.TemporaryDirectory(prefix="scan-quality-") as work:
        picture, truth, skew = degrade(ink, degradation, seed, work)
        skewed_truth = turned(truth, skew) if skew else truth
        result = {"label": label, "degradation": degradation, "skew": skew}
        for method, options in METHODS:
            out = os.path.join(work, "out.dxf")
            r = subprocess.run([LINOGRAPH, "--outline", "--units", "mm", "--dpi", "25.4", *options, picture, out],
                               capture_output=True, text=True, env=dict(os.environ, LANG="C", LANGUAGE="en"))
            if r.returncode != 0:
                raise RuntimeError(f"{label}/{degradation}/{method}: {r.stderr.strip()}")
            found = 0.0
            if "--deskew" in options:
                m = SKEW_LINE.search(r.stdout + r.stderr)
                found = float(m.group(1)) if m else float("nan")
            turned_back = abs(found) >= 0.05
            # The drawing turned back lies over the ink before the turn, by
            # the angle found (0 where it was left alone).
            target = turned(skewed_truth, -found) if turned_back else skewed_truth
            if turned_back and skew:
                target = turned(truth, skew - found) if abs(skew - found) >= 0.005 else truth
            filled = cq.fill_rings(read_rings(out), ink.shape)
            result[method] = f_measure(filled, target)
            if "--deskew" in options:
                result["found"] = found
        return result


def percentile(values, q):
    return float(np.percentile(np.asarray(values), q)) if values else float("nan")


def main(argv):
    jobs, quick, markdown = 2, False, None
    it = iter(argv)
    for a in it:
        if a == "--jobs":
            jobs = int(next(it))
        elif a == "--quick":
            quick = True
        elif a == "--markdown":
            markdown = next(it)
        else:
            raise SystemExit(__doc__)
    drawings = [(f"generated-{s}", generated_drawing(s)) for s in range(3 if quick else 12)]
    drawings += real_drawings()[: 2 if quick else None]
    samples = []
    for i, (label, ink) in enumerate(drawings):
        for j, degradation in enumerate(["clean"] + DEGRADATIONS):
            samples.append((label, ink, degradation, 1000 * i + j))
    with ProcessPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(measure, samples))
    degraded = [r for r in results if r["degradation"] != "clean"]
    clean = [r for r in results if r["degradation"] == "clean"]
    lines = [f"{len(drawings)} drawings ({sum(1 for d in drawings if d[0].startswith('generated'))} generated, "
             f"{sum(1 for d in drawings if not d[0].startswith('generated'))} real), {len(degraded)} degraded "
             f"pictures, {len(clean)} clean ones.", "",
             "| method | median F | 10th percentile F | pictures lost (F < 0.5) | clean: median F | clean: lowest F |",
             "|---|---|---|---|---|---|"]
    for method, _ in METHODS:
        f = [r[method] for r in degraded]
        c = [r[method] for r in clean]
        lost = 100 * sum(1 for v in f if v < 0.5) / len(f)
        lines.append(f"| {method} | {np.median(f):.3f} | {percentile(f, 10):.3f} | {lost:.1f} % | "
                     f"{np.median(c):.3f} | {min(c):.3f} |")
    lines += ["", "| degradation | " + " | ".join(m for m, _ in METHODS) + " |",
              "|---|" + "---|" * len(METHODS)]
    for degradation in DEGRADATIONS:
        rs = [r for r in degraded if r["degradation"] == degradation]
        lines.append(f"| {degradation} | " + " | ".join(f"{np.median([r[m] for r in rs]):.3f}" for m, _ in METHODS)
                     + " |")
    skewed = [r for r in degraded if r["degradation"] == "skew"]
    errors = [abs(r["found"] - r["skew"]) for r in skewed]
    straight = [abs(r["found"]) for r in results if r["degradation"] != "skew"]
    lines += ["", f"Skew found on the {len(skewed)} skewed pictures (0.5 to 3 degrees): error median "
              f"{np.median(errors):.3f}, largest {max(errors):.3f} degrees; on the {len(straight)} straight ones "
              f"the largest angle found {max(straight):.3f} degrees "
              f"({sum(1 for a in straight if a >= 0.05)} turned)."]
    text = "\n".join(lines)
    print(text)
    worst = sorted(degraded, key=lambda r: r["--threshold adaptive"])[:8]
    print("\nlowest adaptive:", ", ".join(f"{r['label']}/{r['degradation']} {r['--threshold adaptive']:.3f}"
                                        for r in worst), file=sys.stderr)
    if markdown:
        with open(markdown, "w", encoding="utf-8") as f:
            f.write(text + "\n")


if __name__ == "__main__":
    main(sys.argv[1:])
