#!/usr/bin/python3
"""What a CAD user meets in our DXF files, measured with ezdxf.

    bench/cad_quality.py file.dxf...
    bench/cad_quality.py --potrace [--threshold PERCENT] picture...
    bench/cad_quality.py --junctions [--keep DIR]

The first form, per file, one line:
  polylines        POLYLINE entities
  closed           with the closed flag
  no-area          closed (flag, or last vertex = first) with fewer than 3
                   distinct vertices or area 0
  self-crossing    closed polylines whose segments cross each other
  crossing         closed polylines whose segments cross their own or another
                   polyline's (interiors crossing; touching is no crossing)
  ends-meeting(R)  of the open polylines' ends that lie within R units (4, 2)
                   of another polyline, the share that meets one exactly (on a
                   vertex or a segment of another polyline)
  near-open-rings  open polylines whose two ends lie within 2 units
  insunits         $INSUNITS of the header (- when none)
Units are the file's; measure files written at 1 unit per pixel (--scale 1,
or --units mm --dpi 25.4) to read distances in pixels. Arcs (bulges) are
drawn as chords within 0.02 units of the arc.

--potrace converts each picture with linograph in outline mode (plain, with
--keep-shapes, with --despeckle 10 and with both) and with potrace (-b dxf; its default
speck size 2, and -t 9, which removes the same specks as --despeckle 10) from
a PBM thresholded by the program's own rule at the same threshold (default
50 %), and prints the outlines of each that enclose no area and that cross
themselves or another, and for ours the overlap (intersection over union) of
the area the outlines enclose with the ink; with --despeckle also with the
ink that the speck removal leaves (what the outlines of --tolerance 0
enclose). The bitmap is checked: linograph writes the same drawing
from it (as a black and white PGM) as from the picture, or the line says
"PBM differs".

--junctions draws line drawings whose junctions and rings are known (T
junctions, crossings, Y, L corners, rings and letters o; line widths 1 to 8
pixels; each placed three ways on the pixel grid), converts them in midline mode with and
without --connect and counts the midline ends that lie within 3 pixels plus
half the line width of a known junction or of a ring (where a ring's trace
closes), how many of them meet another polyline (or their own other end)
exactly, and the rings left closed, open by 2 pixels or less, or open by
more.

The program is build/app/linograph beside this folder, or $LINOGRAPH.
"""
import ctypes
import math
import os
import shutil
import subprocess
import sys
import tempfile
from collections import defaultdict

import ezdxf
import numpy as np
from ezdxf import path as ezpath

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINOGRAPH = os.environ.get("LINOGRAPH", os.path.join(ROOT, "build", "app", "linograph"))
PIXBANK = os.environ.get("PIXBANK3", os.path.join(os.path.dirname(os.path.dirname(LINOGRAPH)),
                                                  "libs", "pixbank3", "libpixbank3.so"))


def orient(a, b, c):
    v = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
    return (v > 1e-12) - (v < -1e-12)


def cross(a, b, c, d):
    return orient(a, b, c) * orient(a, b, d) < 0 and orient(c, d, a) * orient(c, d, b) < 0


def seg_dist(p, a, b):
    vx, vy = b[0] - a[0], b[1] - a[1]
    l2 = vx * vx + vy * vy
    t = 0 if l2 == 0 else max(0, min(1, ((p[0] - a[0]) * vx + (p[1] - a[1]) * vy) / l2))
    return math.hypot(p[0] - a[0] - t * vx, p[1] - a[1] - t * vy)


def has_bulge(e):
    if e.dxftype() == "LWPOLYLINE":
        return any(b for *_, b in e.get_points("xyseb"))
    return any(v.dxf.get("bulge", 0) for v in e.vertices)


def read_polylines(name):
    """[(points, closed flag, ring)] of a DXF file; a ring is closed by its
    flag or by its last vertex being its first, and its points end with the
    first one."""
    doc = ezdxf.readfile(name)
    polys = []
    for e in doc.modelspace().query("POLYLINE LWPOLYLINE"):
        if has_bulge(e):
            raw = [(v.x, v.y) for v in ezpath.make_path(e).flattening(0.02)]
        else:
            raw = [(v[0], v[1]) for v in (e.points() if e.dxftype() == "POLYLINE" else e.get_points("xy"))]
        pts = [(round(x, 9), round(y, 9)) for x, y in raw]
        closed = bool(e.is_closed)
        ring = closed or (len(pts) >= 3 and pts[0] == pts[-1])
        if closed and pts and pts[0] != pts[-1]:
            pts = pts + [pts[0]]
        polys.append((pts, closed, ring))
    return doc, polys


CELL = 8.0


def segment_grid(polys):
    grid = defaultdict(list)
    for i, (pts, _, _) in enumerate(polys):
        for s in range(len(pts) - 1):
            a, b = pts[s], pts[s + 1]
            for cx in range(int(min(a[0], b[0]) // CELL), int(max(a[0], b[0]) // CELL) + 1):
                for cy in range(int(min(a[1], b[1]) // CELL), int(max(a[1], b[1]) // CELL) + 1):
                    grid[(cx, cy)].append((i, s))
    return grid


def crossings(polys, grid):
    """(polylines crossing themselves, polylines crossing themselves or another)."""
    self_crossing, crossing = set(), set()
    for lst in grid.values():
        for m in range(len(lst)):
            for n in range(m + 1, len(lst)):
                (i, s), (j, t) = lst[m], lst[n]
                if i == j and (i in self_crossing or abs(s - t) <= 1):
                    continue
                if i != j and i in crossing and j in crossing:
                    continue
                pi, pj = polys[i][0], polys[j][0]
                if i == j and {s, t} == {0, len(pi) - 2}:
                    continue
                if cross(pi[s], pi[s + 1], pj[t], pj[t + 1]):
                    crossing.add(i)
                    crossing.add(j)
                    if i == j:
                        self_crossing.add(i)
    return self_crossing, crossing


def no_area_rings(polys):
    no_area = rings = 0
    for pts, closed, ring in polys:
        if not ring:
            continue
        rings += 1
        distinct = len(set(pts))
        area = sum(pts[k][0] * pts[k + 1][1] - pts[k + 1][0] * pts[k][1] for k in range(len(pts) - 1))
        if distinct < 3 or abs(area) < 1e-12:
            no_area += 1
    return no_area, rings


def nearest(e, i, polys, grid):
    """Distance from point e to the nearest segment of a polyline other than i,
    and whether it is 0."""
    best = math.inf
    for cx in range(int(e[0] // CELL) - 1, int(e[0] // CELL) + 2):
        for cy in range(int(e[1] // CELL) - 1, int(e[1] // CELL) + 2):
            for j, t in grid.get((cx, cy), ()):
                if j != i:
                    best = min(best, seg_dist(e, polys[j][0][t], polys[j][0][t + 1]))
    return best, best < 1e-9


def measure(name):
    doc, polys = read_polylines(name)
    grid = segment_grid(polys)
    self_crossing, crossing = crossings(polys, grid)
    no_area, rings = no_area_rings(polys)
    near_ends = meeting = near_open = 0
    near2 = meeting2 = 0
    for i, (pts, closed, ring) in enumerate(polys):
        if ring or len(pts) < 2:
            continue
        if math.dist(pts[0], pts[-1]) <= 2:
            near_open += 1
        for e in (pts[0], pts[-1]):
            best, exact = nearest(e, i, polys, grid)
            if best <= 4:
                near_ends += 1
                meeting += exact
            if best <= 2:
                near2 += 1
                meeting2 += exact
    crossing_rings = sum(1 for i in crossing if polys[i][2])
    self_rings = sum(1 for i in self_crossing if polys[i][2])
    with open(name, "rb") as f:
        text = f.read()
    insunits = doc.header.get("$INSUNITS", "-") if b"$INSUNITS" in text else "-"
    share = f"{100.0 * meeting / near_ends:.1f}%" if near_ends else "-"
    share2 = f"{100.0 * meeting2 / near2:.1f}%" if near2 else "-"
    print(f"{name}: polylines {len(polys)} closed {sum(1 for p in polys if p[1])} "
          f"no-area {no_area}/{rings} ({100.0 * no_area / rings if rings else 0:.1f}%) "
          f"self-crossing {self_rings} crossing {crossing_rings} "
          f"ends-meeting(4) {meeting}/{near_ends} ({share}) "
          f"ends-meeting(2) {meeting2}/{near2} ({share2}) "
          f"near-open-rings {near_open} insunits {insunits}")


def outline_defects(name):
    """(closed outlines, without area, crossing themselves, crossing any)."""
    _, polys = read_polylines(name)
    grid = segment_grid(polys)
    self_crossing, crossing = crossings(polys, grid)
    no_area, rings = no_area_rings(polys)
    return (rings, no_area, sum(1 for i in self_crossing if polys[i][2]),
            sum(1 for i in crossing if polys[i][2]))


def filled_area(name, shape):
    """The area the closed polylines of a file written at one unit per pixel
    enclose (even-odd, sampled at pixel centres), as a bitmap of the given
    (height, width), rows from the top."""
    return fill_rings(read_polylines(name)[1], shape)


def fill_rings(polys, shape):
    """The even-odd fill of the rings among polys ([(points, closed, ring)],
    one unit per pixel, y upward) at pixel centres, rows from the top."""
    height, width = shape
    x0, y0, x1, y1 = [], [], [], []
    for pts, _, ring in polys:
        if not ring or len(pts) < 4:
            continue
        a = np.asarray(pts, dtype=np.float64)
        x0.append(a[:-1, 0])
        x1.append(a[1:, 0])
        y0.append(height - a[:-1, 1])  # y downward, as the rows
        y1.append(height - a[1:, 1])
    toggles = np.zeros((height, width + 1), dtype=np.int32)
    if x0:
        x0, y0, x1, y1 = (np.concatenate(v) for v in (x0, y0, x1, y1))
        lo, hi = np.minimum(y0, y1), np.maximum(y0, y1)
        # The rows whose centre y + 0.5 lies in [lo, hi): each edge crosses them once.
        first = np.clip(np.ceil(lo - 0.5), 0, height).astype(np.int64)
        last = np.clip(np.ceil(hi - 0.5), 0, height).astype(np.int64)
        count = np.where(y0 != y1, last - first, 0)
        edge = np.repeat(np.arange(len(x0)), count)
        row = first[edge] + (np.arange(len(edge)) - np.repeat(np.cumsum(count) - count, count))
        yc = row + 0.5
        xc = x0[edge] + (yc - y0[edge]) * (x1[edge] - x0[edge]) / (y1[edge] - y0[edge])
        # The pixels right of the crossing (centre x + 0.5 beyond it) change sides.
        col = np.clip(np.floor(xc + 0.5), 0, width).astype(np.int64)
        np.add.at(toggles, (row, col), 1)
    return (np.cumsum(toggles, axis=1)[:, :width] & 1).astype(bool)


def overlap(filled, ink):
    """Intersection over union of two bitmaps (True for ink)."""
    union = np.count_nonzero(filled | ink)
    return np.count_nonzero(filled & ink) / union if union else 1.0


# --- potrace on the same bitmap ---------------------------------------------

class PalEntry(ctypes.Structure):
    _fields_ = [("r", ctypes.c_uint8), ("g", ctypes.c_uint8), ("b", ctypes.c_uint8), ("flags", ctypes.c_uint8)]


class Lpal(ctypes.Structure):
    _fields_ = [("ver", ctypes.c_uint16), ("num", ctypes.c_uint16), ("rgb0", PalEntry * 256)]


class InfoHeader(ctypes.Structure):
    _fields_ = [("biSize", ctypes.c_uint32), ("biWidth", ctypes.c_int32), ("biHeight", ctypes.c_int32),
                ("biPlanes", ctypes.c_uint16), ("biBitCount", ctypes.c_uint16),
                ("biCompression", ctypes.c_uint32), ("biSizeImage", ctypes.c_uint32),
                ("biXPelsPerMeter", ctypes.c_int32), ("biYPelsPerMeter", ctypes.c_int32),
                ("biClrUsed", ctypes.c_uint32), ("biClrImportant", ctypes.c_uint32)]


class Dib(ctypes.Structure):
    _fields_ = [("pmi", ctypes.POINTER(InfoHeader)), ("poih", ctypes.c_size_t), ("pmih", ctypes.c_size_t),
                ("poi", ctypes.c_void_p), ("bytew", ctypes.c_int32), ("ispal", ctypes.c_uint8),
                ("pal", Lpal), ("lp", ctypes.c_void_p), ("zoom", ctypes.c_int32),
                ("scx", ctypes.c_int32), ("scy", ctypes.c_int32), ("mx1", ctypes.c_int32),
                ("my1", ctypes.c_int32), ("mx2", ctypes.c_int32), ("my2", ctypes.c_int32)]


def ink_bitmap(picture, percent):
    """The picture as the program reads it (its own picture library) and
    thresholds it: a 24-bit pixel is ink when the sum of its components is
    below 3 t, a palette pixel when (30 R + 59 G + 11 B) div 100 is below t,
    t = trunc(percent * 255 / 100); a 1-bit picture's index 0 is ink. Rows
    from the top, True for ink."""
    lib = ctypes.CDLL(PIXBANK)
    lib.OpenDib.argtypes = [ctypes.POINTER(Dib), ctypes.c_char_p, ctypes.c_int32, ctypes.c_void_p]
    lib.deldib.argtypes = [Dib]
    d = Dib()
    lib.OpenDib(ctypes.byref(d), os.fsencode(picture), 0, None)
    if not d.poi:
        raise RuntimeError(f"{picture}: not read")
    try:
        h = d.pmi.contents
        w, height, bits = h.biWidth, h.biHeight, h.biBitCount
        raw = np.frombuffer(ctypes.string_at(d.poi, d.bytew * height), dtype=np.uint8)
        rows = raw.reshape(height, d.bytew)[::-1]  # stored bottom-up
        t = int(percent * 255 / 100)
        if bits == 24:
            px = rows[:, :3 * w].reshape(height, w, 3).astype(np.int32)
            return px.sum(axis=2) < 3 * t
        if bits == 1:
            return np.unpackbits(rows, axis=1)[:, :w] == 0
        if bits == 4:
            idx = np.stack([rows >> 4, rows & 15], axis=2).reshape(height, -1)[:, :w]
        elif bits == 8:
            idx = rows[:, :w]
        else:
            raise RuntimeError(f"{picture}: {bits} bits per pixel")
        grey = np.array([(30 * e.r + 59 * e.g + 11 * e.b) // 100 for e in d.pal.rgb0], dtype=np.int32)
        return grey[idx] < t
    finally:
        lib.deldib(d)


def write_pbm(ink, name):
    h, w = ink.shape
    with open(name, "wb") as f:
        f.write(b"P4\n%d %d\n" % (w, h))
        f.write(np.packbits(ink, axis=1).tobytes())


def run(args):
    r = subprocess.run(args, capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"{' '.join(args)}: status {r.returncode}: {r.stderr.strip()}")
    return r.stderr


def same_bitmap(picture, ink, percent, work):
    """linograph writes the same drawing from the picture as from the ink
    bitmap given as an 8-bit PGM (black and white): the bitmap is the one
    the program thresholds. (A 1-bit picture is not the check: the program
    traces 1-bit pictures without the light border it adds to others, which
    can start an outline at another vertex.)"""
    h, w = ink.shape
    pgm = os.path.join(work, "check.pgm")
    with open(pgm, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (w, h))
        f.write(np.where(ink, 0, 255).astype(np.uint8).tobytes())
    texts = []
    for k, source in enumerate((picture, pgm)):
        out = os.path.join(work, f"check{k}.dxf")
        run([LINOGRAPH, "--outline", "--threshold", str(percent), "--units", "mm", "--dpi", "25.4", source, out])
        with open(out, "rb") as f:
            texts.append(f.read())
    return texts[0] == texts[1]


def potrace_compare(pictures, percent):
    work = tempfile.mkdtemp(prefix="cad-quality-")
    columns = [("ours", []), ("ours --keep-shapes", ["--keep-shapes"]), ("ours --despeckle 10", ["--despeckle", "10"]),
               ("ours --despeckle 10 --keep-shapes", ["--despeckle", "10", "--keep-shapes"]),
               ("potrace", None), ("potrace -t 9", ["-t", "9"])]
    print(f"threshold {percent} %; per tool: closed outlines, without area, crossing themselves, "
          f"crossing themselves or another; for ours also the overlap (IoU) of the filled outlines with the ink")
    print("| Picture | " + " | ".join(c for c, _ in columns) + " |")
    print("|---|" + "---|" * len(columns))
    totals = [[0, 0, 0, 0] for _ in columns]
    try:
        for picture in pictures:
            pbm = os.path.join(work, "in.pbm")
            ink = ink_bitmap(picture, percent)
            write_pbm(ink, pbm)
            cells = []
            same = same_bitmap(picture, ink, percent, work)
            for k, (label, extra) in enumerate(columns):
                out = os.path.join(work, f"{k}.dxf")
                if extra is None or label.startswith("potrace"):
                    run(["potrace", "-b", "dxf", *(extra or []), pbm, "-o", out])
                else:
                    # One unit per pixel: the picture and its PBM give the same coordinates.
                    opts = ["--outline", "--threshold", str(percent), "--units", "mm", "--dpi", "25.4", *extra]
                    run([LINOGRAPH, *opts, picture, out])
                n = outline_defects(out)
                totals[k] = [x + y for x, y in zip(totals[k], n)]
                cells.append(f"{n[0]}, {n[1]}, {n[2]}, {n[3]}")
                if not label.startswith("potrace"):
                    filled = filled_area(out, ink.shape)
                    cells[-1] += f", IoU {overlap(filled, ink):.4f}"
                    if "--despeckle" in extra:
                        # Against the ink that is left after the speck removal:
                        # the outlines at tolerance 0 enclose exactly that.
                        exact = os.path.join(work, "exact.dxf")
                        run([LINOGRAPH, *opts[:-len(extra)], "--tolerance", "0", *extra, picture, exact])
                        cells[-1] += f" ({overlap(filled, filled_area(exact, ink.shape)):.4f} without specks)"
            label = os.path.basename(picture) + ("" if same else " (PBM differs)")
            print(f"| {label} | " + " | ".join(cells) + " |", flush=True)
        print("| all | " + " | ".join(", ".join(map(str, t)) for t in totals) + " |")
    finally:
        shutil.rmtree(work, ignore_errors=True)


# --- midline ends at known junctions ------------------------------------------

JUNCTION_CELL = 96


class Figures:
    """A picture of line drawings (ink True) and what is known of them, in
    continuous picture coordinates (pixel (x, y) covers x..x+1, y..y+1, y
    downward): junction points and rings (centre, radii)."""

    def __init__(self, columns, rows):
        self.ink = np.zeros((rows * JUNCTION_CELL, columns * JUNCTION_CELL), dtype=bool)
        self.junctions = []  # (x, y, line width, kind)
        self.rings = []      # (cx, cy, rx, ry, line width, kind)
        gy, gx = np.mgrid[0:JUNCTION_CELL, 0:JUNCTION_CELL]
        self.gx, self.gy = gx + 0.5, gy + 0.5

    def _cell(self, cell):
        return cell[0] * JUNCTION_CELL, cell[1] * JUNCTION_CELL

    def stroke(self, cell, a, b, w):
        """A straight stroke of width w from a to b (cell coordinates), round ends."""
        ox, oy = self._cell(cell)
        vx, vy = b[0] - a[0], b[1] - a[1]
        l2 = vx * vx + vy * vy
        t = np.clip(((self.gx - a[0]) * vx + (self.gy - a[1]) * vy) / l2, 0, 1)
        d = np.hypot(self.gx - a[0] - t * vx, self.gy - a[1] - t * vy)
        self.ink[oy:oy + JUNCTION_CELL, ox:ox + JUNCTION_CELL] |= d <= w / 2

    def ring(self, cell, c, rx, ry, w, kind):
        ox, oy = self._cell(cell)
        # Distance to an ellipse, near enough for rx close to ry.
        r = np.hypot((self.gx - c[0]) / rx, (self.gy - c[1]) / ry)
        d = np.abs(r - 1) * min(rx, ry)
        self.ink[oy:oy + JUNCTION_CELL, ox:ox + JUNCTION_CELL] |= d <= w / 2
        self.rings.append((ox + c[0], oy + c[1], rx, ry, w, kind))

    def junction(self, cell, p, w, kind, strokes):
        ox, oy = self._cell(cell)
        for q in strokes:
            self.stroke(cell, p, q, w)
        self.junctions.append((ox + p[0], oy + p[1], w, kind))


JUNCTION_OFFSETS = ((0, 0), (0.5, 0.5), (0.3, 0.7))


def junction_figures():
    """One row per line width 1 to 8 and per placement on the pixel grid
    (JUNCTION_OFFSETS: centres on pixel corners, on pixel centres, between):
    T junctions (upright, on its side, oblique), a crossing (+), an oblique
    crossing (X), a Y, L corners (90 and 60 degrees), two rings, a small
    ring, and for widths up to 3 letters o."""
    f = Figures(12, 8 * len(JUNCTION_OFFSETS))
    for row, (w, (dx, dy)) in enumerate((w, o) for o in JUNCTION_OFFSETS for w in range(1, 9)):
        def at(x, y):
            return x + dx, y + dy

        c = 48  # cell centre
        cells = [(k, row) for k in range(12)]
        f.junction(cells[0], at(c, 30), w, "T", [at(c - 34, 30), at(c + 34, 30), at(c, 84)])
        f.junction(cells[1], at(30, c), w, "T", [at(30, c - 34), at(30, c + 34), at(84, c)])
        f.junction(cells[2], at(c, c), w, "T", [at(c - 36, c - 20), at(c + 36, c + 20), at(c - 20, c + 36)])
        f.junction(cells[3], at(c, c), w, "+", [at(c - 36, c), at(c + 36, c), at(c, c - 36), at(c, c + 36)])
        f.junction(cells[4], at(c, c), w, "X",
                   [at(c - 36, c - 20), at(c + 36, c + 20), at(c - 20, c + 36), at(c + 20, c - 36)])
        f.junction(cells[5], at(c, c), w, "Y", [at(c, c - 38), at(c - 33, c + 19), at(c + 33, c + 19)])
        f.junction(cells[6], at(20, 20), w, "L", [at(84, 20), at(20, 84)])
        f.junction(cells[7], at(20, 76), w, "L", [at(84, 76), at(52, 20)])
        f.ring(cells[8], at(c, c), 34, 34, w, "ring")
        f.ring(cells[9], at(c, c), 30, 20, w, "ring")
        f.ring(cells[10], at(c, c), 6 + 2 * w, 6 + 2 * w, w, "ring")
        if w <= 3:
            # Letters o, as in a label.
            for x, y in ((20, 20), (52, 20), (20, 60), (60, 60)):
                f.ring(cells[11], at(x, y), 4 + w, 6 + w, w, "o")
    return f


def picture_to_dxf(x, y, height):
    return x, height - y


def junction_measure(f, name):
    """Per kind of figure: (ends near a known point, ends meeting exactly),
    and per ring kind (rings, closed, open by 2 or less, open by more)."""
    height = f.ink.shape[0]
    _, polys = read_polylines(name)
    grid = segment_grid(polys)
    points = [(*picture_to_dxf(x, y, height), 3 + w / 2, kind, w) for x, y, w, kind in f.junctions]
    rings = [(*picture_to_dxf(x, y, height), rx, ry, w, kind) for x, y, rx, ry, w, kind in f.rings]
    ends = defaultdict(lambda: [0, 0])

    def on_ring(e):
        for cx, cy, rx, ry, w, kind in rings:
            r = math.hypot((e[0] - cx) / rx, (e[1] - cy) / ry)
            if abs(r - 1) * min(rx, ry) <= 3 + w / 2:
                return kind, w
        return None

    def meets(e, i, first):
        pts = polys[i][0]
        best, exact = nearest(e, i, polys, grid)
        if exact:
            return True
        # Its own other end, or a segment of its own that does not start at this end.
        own = range(1, len(pts) - 1) if first else range(0, len(pts) - 2)
        return any(seg_dist(e, pts[t], pts[t + 1]) < 1e-9 for t in own)

    for i, (pts, closed, ring) in enumerate(polys):
        if len(pts) < 2:
            continue
        for first, e in ((True, pts[0]), (False, pts[-1])):
            near = [(kind, w) for x, y, r, kind, w in points if math.dist(e, (x, y)) <= r]
            near = near[:1] or ([on_ring(e)] if on_ring(e) else [])
            if not near:
                continue
            kind, w = near[0]
            for key in (kind, f"width {w}", "all"):
                ends[key][0] += 1
                ends[key][1] += meets(e, i, first)
    ring_count = defaultdict(lambda: [0, 0, 0, 0])
    for cx, cy, rx, ry, w, kind in rings:
        closed = open_near = open_far = 0
        for pts, _, ring in polys:
            if not pts:
                continue
            mx = sum(p[0] for p in pts) / len(pts)
            my = sum(p[1] for p in pts) / len(pts)
            if math.hypot(mx - cx, my - cy) > min(rx, ry) / 2:
                continue
            if not all(abs(math.hypot((p[0] - cx) / rx, (p[1] - cy) / ry) - 1) * min(rx, ry) <= 1 + w / 2
                       for p in pts):
                continue
            gap = math.dist(pts[0], pts[-1])
            if ring or gap < 1e-9:
                closed += 1
            elif gap <= 2:
                open_near += 1
            else:
                open_far += 1
        for key in (kind, "all"):
            c = ring_count[key]
            c[0] += 1
            c[1] += closed > 0
            c[2] += open_near > 0 and closed == 0
            c[3] += open_far > 0 and closed == 0 and open_near == 0
    return ends, ring_count


def junction_report(argv):
    keep = None
    if len(argv) >= 2 and argv[0] == "--keep":
        keep = argv[1]
        os.makedirs(keep, exist_ok=True)
    work = keep or tempfile.mkdtemp(prefix="cad-junctions-")
    try:
        f = junction_figures()
        for variant, ink in (("clean", f.ink),):
            pbm = os.path.join(work, "junctions.pbm")
            write_pbm(ink, pbm)
            print(f"{variant}: {pbm}: {len(f.junctions)} junctions and corners, "
                  f"{len(f.rings)} rings and letters o")
            results = {}
            for label, extra in (("midline", []), ("midline --connect", ["--connect"])):
                out = pbm[:-4] + "".join(extra).replace("--", "-") + ".dxf"
                run([LINOGRAPH, "--midline", "--units", "mm", "--dpi", "25.4", *extra, pbm, out])
                results[label] = junction_measure(f, out)
            keys = ["T", "+", "X", "Y", "L", "ring", "o"] + [f"width {w}" for w in range(1, 9)] + ["all"]
            print("ends within 3 + width/2 pixels of a junction, corner or ring, meeting another polyline "
                  "(or their own other end) exactly")
            print("| Figure | " + " | ".join(results) + " |")
            print("|---|" + "---|" * len(results))
            for key in keys:
                cells = []
                for ends, _ in results.values():
                    n, m = ends.get(key, (0, 0))
                    cells.append(f"{m}/{n} ({100.0 * m / n:.1f}%)" if n else "-")
                print(f"| {key} | " + " | ".join(cells) + " |")
            print("rings: drawn, closed, left open by 2 pixels or less, open by more")
            for label, (_, rings) in results.items():
                print(f"{label}: " + "; ".join(f"{k} {c[0]}, {c[1]}, {c[2]}, {c[3]}"
                                               for k, c in sorted(rings.items())))
            print()
    finally:
        if keep is None:
            shutil.rmtree(work, ignore_errors=True)


def main(argv):
    if argv and argv[0] == "--potrace":
        argv = argv[1:]
        percent = 50
        if len(argv) >= 2 and argv[0] == "--threshold":
            percent, argv = int(argv[1]), argv[2:]
        potrace_compare(argv, percent)
    elif argv and argv[0] == "--junctions":
        junction_report(argv[1:])
    else:
        for name in argv:
            measure(name)


if __name__ == "__main__":
    main(sys.argv[1:])
