#!/usr/bin/python3
"""Real pictures, as a new user brings them: what a CAD user meets in the DXF.

    bench/real/run                      # installs what is missing, then this
    bench/real_pictures.py [--jobs N] [--only NAME,...] [--markdown FILE]

The pictures are listed in bench/real/pictures.tsv (name, kind, package, path,
licence): those whose licence allows it are kept in the repository, the
others are read where their Debian package installs them. Each picture is
converted at one drawing unit per pixel (--units mm --dpi 25.4), so that the
outline vertices, which are pixel corners, are whole numbers in the file.

Per picture and option set:
  rings      closed polylines (closed flag, or last vertex = first)
  crossing   rings that cross themselves or another ring: two segments that
             cross properly, or that lie on one line and overlap along a
             length. A touch at a single point is not counted.
  no-area    rings with fewer than 3 distinct vertices or area 0
  IoU        intersection over union of the even-odd fill of the rings
             (sampled at pixel centres) with the thresholded picture
  potrace    the same IoU for potrace (default options) on the same bitmap
  at-junction, met
             midline ends (of open polylines) within 2.5 pixels of a junction
             of the ink's skeleton (three or more lines leave the 5 x 5 block
             round it) and not within 1.5 pixels of a free end of the
             skeleton (a short arm's end beside a junction), and how many of
             them lie exactly on
             another polyline (a vertex or a segment) or on their own
             polyline away from that end
  open<=2    open midlines at least 8 pixels long whose two ends lie within
             2 pixels of each other: rings left open (shorter pieces are
             dots and dashes)
  cover      share of the skeleton's pixels within 2 pixels of a midline

The crossing check is exact: the coordinates are read as the decimal text of
the file and scaled by a power of ten to integers, and the orientation tests
run on those integers (numpy int64 when the products cannot overflow, Python
integers otherwise). Every pair of segments whose bounding boxes meet shares
a cell of the grid the segments are filed in, so no pair that can cross is
missed; at start the grid is checked against all pairs on a sample, and a
table of small cases (touches, crossings, overlaps) is checked by hand.
Rings with arc bulges are checked on their chords within 0.01 pixel of the
arc, rounded to 1e-6; the count of such crossing rings is shown apart.
"""
import concurrent.futures
import math
import os
import subprocess
import sys
import tempfile
from fractions import Fraction

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cad_quality as cq  # noqa: E402  (the program's own thresholding, fill, potrace helpers)

ROOT = cq.ROOT
LINOGRAPH = cq.LINOGRAPH
UNIT = ["--units", "mm", "--dpi", "25.4"]

# (label, mode, options)
OPTION_SETS = [
    ("plain", "--outline", []),
    ("--despeckle 10 --keep-shapes", "--outline", ["--despeckle", "10", "--keep-shapes"]),
    ("--keep-shapes", "--outline", ["--keep-shapes"]),
    ("--arc-fit", "--outline", ["--arc-fit"]),
    ("--keep-shapes --arc-fit", "--outline", ["--keep-shapes", "--arc-fit"]),
    ("midline", "--midline", []),
    ("--connect", "--midline", ["--connect"]),
]


# --- reading the DXF exactly ---------------------------------------------------

def read_dxf(name):
    """[(points, closed flag, bulges)] of the POLYLINE and LWPOLYLINE entities,
    points as Fractions of the decimal text written."""
    with open(name, "r", encoding="latin-1") as f:
        lines = f.read().splitlines()
    pairs = [(lines[k].strip(), lines[k + 1].strip()) for k in range(0, len(lines) - 1, 2)]
    polys = []
    cur = None
    kind = None
    vx = vy = None
    vb = 0
    in_vertex = False

    def end_vertex():
        nonlocal vx, vy, vb
        if vx is not None and vy is not None:
            cur[0].append((vx, vy))
            cur[2].append(vb)
        vx = vy = None
        vb = 0

    for code, value in pairs:
        if code == "0":
            if in_vertex:
                end_vertex()
                in_vertex = False
            if value == "POLYLINE":
                cur = [[], False, []]
                kind = "POLY"
            elif value == "LWPOLYLINE":
                if cur is not None and kind == "LW":
                    end_vertex()
                    polys.append(cur)
                cur = [[], False, []]
                kind = "LW"
            elif value == "VERTEX" and kind == "POLY":
                in_vertex = True
            elif value == "SEQEND" and kind == "POLY":
                polys.append(cur)
                cur, kind = None, None
            else:
                if kind == "LW":
                    end_vertex()
                    polys.append(cur)
                    cur, kind = None, None
            continue
        if cur is None:
            continue
        if code == "70" and not in_vertex and kind in ("POLY", "LW"):
            cur[1] = bool(int(value) & 1)
        elif (in_vertex or kind == "LW") and code == "10":
            if kind == "LW" and vx is not None:
                end_vertex()
            vx = Fraction(value)
        elif (in_vertex or kind == "LW") and code == "20":
            vy = Fraction(value)
        elif (in_vertex or kind == "LW") and code == "42":
            vb = float(value)
    return polys


def flatten(points, bulges, closed):
    """The polyline with each arc replaced by chords within 0.01 of it,
    rounded to 1e-6 (an arc is not a segment: this is the one inexact step)."""
    out = []
    n = len(points)
    last = n if closed else n - 1
    for k in range(last):
        a, b = points[k], points[(k + 1) % n]
        out.append(a)
        bulge = bulges[k]
        if not bulge:
            continue
        ax, ay, bx, by = float(a[0]), float(a[1]), float(b[0]), float(b[1])
        chord = math.hypot(bx - ax, by - ay)
        if chord == 0:
            continue
        theta = 4 * math.atan(bulge)
        radius = chord / (2 * abs(math.sin(theta / 2)))
        steps = max(2, int(math.ceil(abs(theta) / (2 * math.acos(max(-1.0, 1 - 0.01 / radius))))))
        # Centre: on the chord's perpendicular, left of a->b for a positive
        # bulge of less than half a turn; cos(theta / 2) < 0 puts it right of
        # the chord for more than half a turn.
        mx, my = (ax + bx) / 2, (ay + by) / 2
        d = radius * math.cos(theta / 2) * (1 if theta > 0 else -1)
        nx, ny = -(by - ay) / chord, (bx - ax) / chord
        cx, cy = mx + nx * d, my + ny * d
        a0 = math.atan2(ay - cy, ax - cx)
        for s in range(1, steps):
            t = a0 + theta * s / steps
            out.append((Fraction(round((cx + radius * math.cos(t)) * 1e6), 10 ** 6),
                        Fraction(round((cy + radius * math.sin(t)) * 1e6), 10 ** 6)))
    if not closed:
        out.append(points[-1])
    return out


def rings_and_lines(polys):
    """(rings, open polylines, rings with a bulge): a ring's points end with
    its first point."""
    rings, lines, arcs = [], [], []
    for points, closed, bulges in polys:
        if not points:
            continue
        has_bulge = any(bulges)
        ring = closed or (len(points) >= 3 and points[0] == points[-1])
        if has_bulge:
            points = flatten(points, bulges, closed)
        if ring:
            if points[0] != points[-1]:
                points = points + [points[0]]
            rings.append(points)
            arcs.append(has_bulge)
        else:
            lines.append(points)
    return rings, lines, arcs


def to_integers(polylines):
    """The polylines' coordinates as integers scaled by 10^k, k as small as
    exactness allows, and whether int64 arithmetic is safe for them."""
    k = 0
    for pts in polylines:
        for x, y in pts:
            for v in (x, y):
                # Decimal text: the denominator divides a power of ten.
                d = v.denominator
                while d % 2 == 0:
                    d //= 2
                while d % 5 == 0:
                    d //= 5
                if d != 1:
                    raise ValueError(f"{v} is no decimal number")
                while (10 ** k) % v.denominator:
                    k += 1
    scale = 10 ** k
    big = 0
    out = []
    for pts in polylines:
        q = [(int(x * scale), int(y * scale)) for x, y in pts]
        for x, y in q:
            big = max(big, abs(x), abs(y))
        out.append(q)
    # Orientation: differences (< 2 big) multiplied, two products subtracted.
    safe = (2 * big) ** 2 * 2 < 2 ** 62
    return out, scale, safe


# --- exact segment tests ----------------------------------------------------------

def segments_cross(p, q):
    """Exact, vectorised: p, q arrays (n, 4) of segments (x0, y0, x1, y1).
    True where the two cross properly or overlap along a length."""
    ax, ay, bx, by = p.T
    cx, cy, dx, dy = q.T
    o1 = np.sign((bx - ax) * (cy - ay) - (by - ay) * (cx - ax))
    o2 = np.sign((bx - ax) * (dy - ay) - (by - ay) * (dx - ax))
    o3 = np.sign((dx - cx) * (ay - cy) - (dy - cy) * (ax - cx))
    o4 = np.sign((dx - cx) * (by - cy) - (dy - cy) * (bx - cx))
    proper = (o1 * o2 < 0) & (o3 * o4 < 0)
    collinear = (o1 == 0) & (o2 == 0) & (o3 == 0) & (o4 == 0)
    # On one line: overlap of the projections onto x, or onto y for upright lines.
    upright = ax == bx
    pa = np.where(upright, ay, ax)
    pb = np.where(upright, by, bx)
    qc = np.where(upright, cy, cx)
    qd = np.where(upright, dy, dx)
    lo = np.maximum(np.minimum(pa, pb), np.minimum(qc, qd))
    hi = np.minimum(np.maximum(pa, pb), np.maximum(qc, qd))
    degenerate = ((ax == bx) & (ay == by)) | ((cx == dx) & (cy == dy))
    overlap = collinear & (hi > lo) & ~degenerate
    return proper | overlap


def segment_table(rings, safe):
    segs, owner = [], []
    for i, pts in enumerate(rings):
        for s in range(len(pts) - 1):
            segs.append((*pts[s], *pts[s + 1]))
            owner.append(i)
    dtype = np.int64 if safe else object
    return np.array(segs, dtype=dtype).reshape(-1, 4), np.array(owner, dtype=np.int64)


def candidate_pairs(segs, cell):
    """Every pair of segments whose bounding boxes meet: each segment is filed
    in every grid cell its box covers, so two boxes that meet share a cell."""
    if len(segs) < 2:
        return np.zeros((0, 2), dtype=np.int64)
    s = segs.astype(np.float64) if segs.dtype == object else segs
    x0 = np.floor_divide(np.minimum(s[:, 0], s[:, 2]), cell).astype(np.int64)
    x1 = np.floor_divide(np.maximum(s[:, 0], s[:, 2]), cell).astype(np.int64)
    y0 = np.floor_divide(np.minimum(s[:, 1], s[:, 3]), cell).astype(np.int64)
    y1 = np.floor_divide(np.maximum(s[:, 1], s[:, 3]), cell).astype(np.int64)
    if segs.dtype == object:
        # Float division may round a coordinate onto the wrong side of a
        # cell edge: widen each box by a cell so that no pair is lost.
        x0, y0, x1, y1 = x0 - 1, y0 - 1, x1 + 1, y1 + 1
    nx, ny = x1 - x0 + 1, y1 - y0 + 1
    count = nx * ny
    seg = np.repeat(np.arange(len(segs)), count)
    k = np.arange(len(seg)) - np.repeat(np.cumsum(count) - count, count)
    cx = x0[seg] + k % nx[seg]
    cy = y0[seg] + k // nx[seg]
    key = (cx - cx.min()) * (cy.max() - cy.min() + 1) + (cy - cy.min())
    order = np.argsort(key, kind="stable")
    key, seg = key[order], seg[order]
    starts = np.flatnonzero(np.r_[True, key[1:] != key[:-1]])
    sizes = np.diff(np.r_[starts, len(key)])
    pairs = []
    for size in np.unique(sizes):
        if size < 2:
            continue
        group = starts[sizes == size]
        i, j = np.triu_indices(size, 1)
        a = seg[group[:, None] + i[None, :]].ravel()
        b = seg[group[:, None] + j[None, :]].ravel()
        pairs.append(np.stack([np.minimum(a, b), np.maximum(a, b)], axis=1))
    if not pairs:
        return np.zeros((0, 2), dtype=np.int64)
    return np.unique(np.concatenate(pairs), axis=0)


def crossing_rings(rings, cell_pixels=16, all_pairs=False):
    """Indices of the rings that cross themselves or another ring, and of
    those that cross themselves."""
    ints, scale, safe = to_integers(rings)
    segs, owner = segment_table(ints, safe)
    if all_pairs:
        i, j = np.triu_indices(len(segs), 1)
        pairs = np.stack([i, j], axis=1)
    else:
        pairs = candidate_pairs(segs, cell_pixels * scale)
    crossing, self_crossing = set(), set()
    chunk = 1 << 20
    for k in range(0, len(pairs), chunk):
        p = pairs[k:k + chunk]
        hit = segments_cross(segs[p[:, 0]], segs[p[:, 1]])
        for a, b in p[np.asarray(hit, dtype=bool)]:
            ra, rb = int(owner[a]), int(owner[b])
            crossing.update((ra, rb))
            if ra == rb:
                self_crossing.add(ra)
    return crossing, self_crossing


def self_check():
    """The crossing test on small cases, and the grid against all pairs."""
    F = Fraction
    cases = [  # (ring a, ring b or None, crossing)
        ([(0, 0), (4, 0), (4, 4), (0, 4)], [(2, 2), (6, 2), (6, 6), (2, 6)], True),     # proper crossing
        ([(0, 0), (4, 0), (4, 4), (0, 4)], [(4, 4), (8, 4), (8, 8), (4, 8)], False),    # corners touch
        ([(0, 0), (4, 0), (4, 4), (0, 4)], [(4, 1), (8, 1), (8, 3), (4, 3)], True),     # share an edge length
        ([(0, 0), (4, 0), (4, 4), (0, 4)], [(4, 4), (8, 4), (8, 0), (4, 0)], True),     # share a whole edge
        ([(0, 0), (4, 0), (4, 4), (0, 4)], [(4, 2), (8, 0), (8, 4)], False),            # vertex on an edge
        ([(0, 0), (4, 0), (0, 4), (4, 4)], None, True),                                 # bow tie
        ([(0, 0), (4, 0), (4, 4), (2, 0), (0, 4)], None, False),                        # touches itself at (2,0)
        ([(0, 0), (6, 0), (3, 0), (3, 3)], None, True),                                 # spike back along an edge
        ([(0, 0), (2, 0), (4, 0), (4, 4), (0, 4)], None, False),                        # collinear neighbours
        ([(0, 0), (F(1, 2), 0), (F(1, 2), F(1, 4)), (0, F(1, 4))],
         [(F(1, 2), F(1, 4)), (1, F(1, 4)), (1, 1), (F(1, 2), 1)], False),              # decimals, corner touch
        ([(0, 0), (F(1, 2), 0), (F(1, 2), F(1, 4)), (0, F(1, 4))],
         [(F(499999, 1000000), F(1, 4)), (1, F(1, 4)), (1, 1), (F(1, 2), 1)], True),    # decimals, 1e-6 over
    ]
    for a, b, want in cases:
        rings = [[(F(x), F(y)) for x, y in r] + [(F(r[0][0]), F(r[0][1]))] for r in ([a] + ([b] if b else []))]
        got = bool(crossing_rings(rings)[0])
        if got != want:
            raise SystemExit(f"crossing test wrong on {a} {b}: {got}, expected {want}")
    # Arcs of either way round and of more or less than half a turn lie on
    # their circle: a unit circle through (1, 0) and a point on it.
    for degrees in (90, 200, 270, -90, -200, -270):
        a = math.radians(degrees)
        end = (F(round(math.cos(a) * 10 ** 6), 10 ** 6), F(round(math.sin(a) * 10 ** 6), 10 ** 6))
        points = flatten([(F(1), F(0)), end], [math.tan(a / 4), 0], False)
        off = max(abs(math.hypot(float(x), float(y)) - 1) for x, y in points)
        if off > 1e-5:
            raise SystemExit(f"an arc of {degrees} degrees is flattened {off} off its circle")
    # The grid sees every pair: random short and long segments on a small sheet.
    rng = np.random.default_rng(7)
    rings = []
    for _ in range(60):
        c = rng.integers(0, 200, size=2)
        n = int(rng.integers(3, 9))
        pts = [(F(int(c[0] + rng.integers(-40, 41))), F(int(c[1] + rng.integers(-40, 41)))) for _ in range(n)]
        rings.append(pts + [pts[0]])
    for cell in (1, 4, 16, 64):
        if crossing_rings(rings, cell) != crossing_rings(rings, all_pairs=True):
            raise SystemExit(f"grid of cell {cell} misses crossings that all pairs find")
    # The fill and the thresholding agree with the program: the outlines at
    # tolerance 0 enclose exactly the ink.
    picture = os.path.join(ROOT, "bench", "real", "pictures", "node.gif")
    ink = cq.ink_bitmap(picture, 50)
    with tempfile.TemporaryDirectory(prefix="real-pictures-") as work:
        out = os.path.join(work, "exact.dxf")
        run([LINOGRAPH, "--outline", "--tolerance", "0", *UNIT, picture, out])
        exact = cq.overlap(fill(rings_and_lines(read_dxf(out))[0], ink.shape), ink)
    if exact != 1.0:
        raise SystemExit(f"outlines at tolerance 0 overlap the ink by {exact}, not 1")


# --- skeleton of the ink ----------------------------------------------------------

def neighbours(img):
    p = np.pad(img, 1)
    h, w = img.shape
    # P2..P9 clockwise from north.
    return [p[0:h, 1:w + 1], p[0:h, 2:w + 2], p[1:h + 1, 2:w + 2], p[2:h + 2, 2:w + 2],
            p[2:h + 2, 1:w + 1], p[2:h + 2, 0:w], p[1:h + 1, 0:w], p[0:h, 0:w]]


def skeleton(ink):
    """Zhang-Suen thinning of the ink (True), one pixel wide."""
    img = ink.copy()
    while True:
        changed = False
        for step in (0, 1):
            n = [v.astype(np.uint8) for v in neighbours(img)]
            b = sum(n)
            a = sum(((n[k] == 0) & (n[(k + 1) % 8] == 1)).astype(np.uint8) for k in range(8))
            if step == 0:
                c1 = n[0] * n[2] * n[4]
                c2 = n[2] * n[4] * n[6]
            else:
                c1 = n[0] * n[2] * n[6]
                c2 = n[0] * n[4] * n[6]
            remove = img & (b >= 2) & (b <= 6) & (a == 1) & (c1 == 0) & (c2 == 0)
            if remove.any():
                img &= ~remove
                changed = True
        if not changed:
            return img


# The 16 pixels on the edge of the 5 x 5 block round a pixel, in order round
# it, and the 8 neighbours, in order round it: (dx, dy), y downward.
BLOCK_EDGE = ([(-2 + k, -2) for k in range(4)] + [(2, -2 + k) for k in range(4)]
              + [(2 - k, 2) for k in range(4)] + [(-2, 2 - k) for k in range(4)])
RING = [(-1, -1), (0, -1), (1, -1), (1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0)]


def runs_round(img, cells):
    """Per pixel: the runs of set pixels among the cells round it (in order,
    the last next to the first); all set is one run."""
    p = np.pad(img, 2)
    h, w = img.shape
    ring = [p[2 + dy:2 + dy + h, 2 + dx:2 + dx + w] for dx, dy in cells]
    runs = sum((ring[k] & ~ring[k - 1]).astype(np.uint8) for k in range(len(ring)))
    return runs + np.logical_and.reduce(ring)


def junction_points(skel, height):
    """Centres (DXF coordinates, y up) of the skeleton pixels where three or
    more branches meet: three or more changes from paper to skeleton around
    the pixel, or four or more skeleton neighbours, and three or more lines
    leaving the 5 x 5 block round it. (The thinning leaves a diagonal stroke
    two pixels thick in places; there a pixel has four neighbours, but only
    the stroke's two ways leave the block: no junction.)"""
    n = [v.astype(np.uint8) for v in neighbours(skel)]
    a = sum(((n[k] == 0) & (n[(k + 1) % 8] == 1)).astype(np.uint8) for k in range(8))
    b = sum(n)
    rows, cols = np.nonzero(skel & ((a >= 3) | (b >= 4)) & (runs_round(skel, BLOCK_EDGE) >= 3))
    return np.stack([cols + 0.5, height - rows - 0.5], axis=1)


def tip_points(skel, height):
    """Centres (DXF coordinates, y up) of the skeleton's free ends: pixels
    with one skeleton neighbour, or two next to each other, or none."""
    b = sum(v.astype(np.uint8) for v in neighbours(skel))
    rows, cols = np.nonzero(skel & (runs_round(skel, RING) <= 1) & (b <= 2))
    return np.stack([cols + 0.5, height - rows - 0.5], axis=1)


# --- midline measures --------------------------------------------------------------

def on_segment(p, a, b):
    """p lies on segment a-b (exact, Fractions)."""
    if (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]) != 0:
        return False
    return min(a[0], b[0]) <= p[0] <= max(a[0], b[0]) and min(a[1], b[1]) <= p[1] <= max(a[1], b[1])


def midline_measures(rings, lines, ink, skel, junctions, tips):
    height, width = ink.shape
    polys = lines + rings
    # Segments filed by 8-pixel cells for the meeting test.
    cells = {}
    for i, pts in enumerate(polys):
        for s in range(len(pts) - 1):
            a, b = pts[s], pts[s + 1]
            for cx in range(int(min(a[0], b[0]) // 8) - 1, int(max(a[0], b[0]) // 8) + 2):
                for cy in range(int(min(a[1], b[1]) // 8) - 1, int(max(a[1], b[1]) // 8) + 2):
                    cells.setdefault((cx, cy), []).append((i, s))
    def filed(points):
        grid = {}
        for x, y in points:
            grid.setdefault((int(x // 4), int(y // 4)), []).append((x, y))
        return grid

    def near(grid, e, r):
        ex, ey = float(e[0]), float(e[1])
        for gx in range(int(ex // 4) - 1, int(ex // 4) + 2):
            for gy in range(int(ey // 4) - 1, int(ey // 4) + 2):
                for x, y in grid.get((gx, gy), ()):
                    if (x - ex) ** 2 + (y - ey) ** 2 <= r * r:
                        return True
        return False

    jgrid, tgrid = filed(junctions), filed(tips)

    def near_junction(e):
        # The free end of a short arm beside a junction (the ascender of a
        # small h, the arms of a small t) ends where the stroke ends.
        return near(jgrid, e, 2.5) and not near(tgrid, e, 1.5)

    def meets(e, i, first):
        n = len(polys[i])
        for j, s in cells.get((int(e[0] // 8), int(e[1] // 8)), ()):
            pts = polys[j]
            if j == i:
                # Its own polyline, away from this end.
                if (first and s == 0) or (not first and s == n - 2):
                    continue
            if on_segment(e, pts[s], pts[s + 1]):
                return True
        return False

    at = met = near_open = 0
    for i, pts in enumerate(lines):
        if len(pts) < 2:
            continue
        gap = (pts[0][0] - pts[-1][0]) ** 2 + (pts[0][1] - pts[-1][1]) ** 2
        if 0 < gap <= 4:
            length = sum(math.hypot(float(pts[k + 1][0] - pts[k][0]), float(pts[k + 1][1] - pts[k][1]))
                         for k in range(len(pts) - 1))
            near_open += length >= 8
        for first, e in ((True, pts[0]), (False, pts[-1])):
            if near_junction(e):
                at += 1
                met += meets(e, i, first)
    # Skeleton cover: skeleton pixels within 2 pixels of a midline.
    drawn = np.zeros((height, width), dtype=bool)
    for pts in polys:
        f = np.array([(float(x), float(y)) for x, y in pts])
        for s in range(len(f) - 1):
            n = int(math.ceil(math.hypot(*(f[s + 1] - f[s])) * 2)) + 1
            t = np.linspace(0, 1, n)[:, None]
            q = f[s] + t * (f[s + 1] - f[s])
            c = np.clip(np.floor(q[:, 0]).astype(int), 0, width - 1)
            r = np.clip(np.floor(height - q[:, 1]).astype(int), 0, height - 1)
            drawn[r, c] = True
    grown = drawn.copy()
    for _ in range(2):
        g = np.pad(grown, 1)
        grown = (g[1:-1, 1:-1] | g[:-2, 1:-1] | g[2:, 1:-1] | g[1:-1, :-2] | g[1:-1, 2:]
                 | g[:-2, :-2] | g[:-2, 2:] | g[2:, :-2] | g[2:, 2:])
    total = np.count_nonzero(skel)
    cover = np.count_nonzero(skel & grown) / total if total else 1.0
    return at, met, near_open, cover


# --- one picture ---------------------------------------------------------------------

def run(args):
    r = subprocess.run(args, capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"{' '.join(args)}: status {r.returncode}: {r.stderr.strip()}")


def fill(rings, shape):
    """Even-odd fill of the rings at pixel centres (cad_quality's sampler)."""
    return cq.fill_rings([([(float(x), float(y)) for x, y in pts], True, True) for pts in rings], shape)


def measure_picture(entry):
    name, kind, package, path, licence = entry
    picture = path if os.path.isabs(path) else os.path.join(ROOT, path)
    with tempfile.TemporaryDirectory(prefix="real-pictures-") as work:
        ink = cq.ink_bitmap(picture, 50)
        height = ink.shape[0]
        pbm = os.path.join(work, "in.pbm")
        cq.write_pbm(ink, pbm)
        out = os.path.join(work, "potrace.dxf")
        run(["potrace", "-b", "dxf", pbm, "-o", out])
        prings, _, _ = rings_and_lines(read_dxf(out))
        result = {"potrace": {"iou": cq.overlap(fill(prings, ink.shape), ink)}}
        skel = junctions = tips = None
        for label, mode, extra in OPTION_SETS:
            out = os.path.join(work, "out.dxf")
            run([LINOGRAPH, mode, *UNIT, *extra, picture, out])
            rings, lines, arcs = rings_and_lines(read_dxf(out))
            r = {}
            if mode == "--outline":
                crossing, self_crossing = crossing_rings(rings)
                r["rings"] = len(rings)
                r["crossing"] = len(crossing)
                r["self"] = len(self_crossing)
                r["arc-crossing"] = sum(1 for i in crossing if arcs[i])
                flat = []
                for pts in rings:
                    area = sum(pts[k][0] * pts[k + 1][1] - pts[k + 1][0] * pts[k][1] for k in range(len(pts) - 1))
                    flat.append(len(set(pts)) < 3 or area == 0)
                no_area = sum(flat)
                r["no-area"] = no_area
                r["crossing-with-area"] = len([i for i in crossing if not flat[i]])
                r["iou"] = cq.overlap(fill(rings, ink.shape), ink)
            else:
                if skel is None:
                    skel = skeleton(ink)
                    junctions = junction_points(skel, height)
                    tips = tip_points(skel, height)
                at, met, near_open, cover = midline_measures(rings, lines, ink, skel, junctions, tips)
                r.update({"at": at, "met": met, "open2": near_open, "cover": cover,
                          "polylines": len(rings) + len(lines)})
            result[label] = r
        return name, kind, ink.shape, result


# --- generated stress sheets ----------------------------------------------------------

STRESS_QUALITIES = range(50, 100, 5)
STRESS_THRESHOLDS = range(40, 61, 5)
STRESS_SETS = [("plain", []), ("--keep-shapes", ["--keep-shapes"]),
               ("--despeckle 10 --keep-shapes", ["--despeckle", "10", "--keep-shapes"]),
               ("--arc-fit", ["--arc-fit"]), ("--keep-shapes --arc-fit", ["--keep-shapes", "--arc-fit"])]


def stroke_sheet():
    """Grey values of one-pixel strokes 40 pixels long at every whole angle
    from 0 to 90 degrees, anti-aliased (ink = 1 - distance to the line's
    middle), each in a cell of 48 pixels, thirteen a row, at a sub-pixel
    offset that changes from stroke to stroke."""
    cell, per_row = 48, 13
    rows = (91 + per_row - 1) // per_row
    ink = np.zeros((rows * cell, per_row * cell))
    gy, gx = np.mgrid[0:cell, 0:cell] + 0.5
    for degrees in range(91):
        a = math.radians(degrees)
        ox, oy = 4 + 0.37 * (degrees % 3), cell - 4 - 0.29 * (degrees % 4)
        vx, vy = math.cos(a), -math.sin(a)
        t = np.clip((gx - ox) * vx + (gy - oy) * vy, 0, 40)
        d = np.hypot(gx - ox - t * vx, gy - oy - t * vy)
        r, c = divmod(degrees, per_row)
        block = ink[r * cell:(r + 1) * cell, c * cell:(c + 1) * cell]
        np.maximum(block, np.clip(1 - d, 0, 1), out=block)
    return np.round(255 * (1 - ink)).astype(np.uint8)


def measure_stress(quality):
    with tempfile.TemporaryDirectory(prefix="real-stress-") as work:
        grey = stroke_sheet()
        pgm, jpeg = os.path.join(work, "sheet.pgm"), os.path.join(work, "sheet.jpg")
        with open(pgm, "wb") as f:
            f.write(b"P5\n%d %d\n255\n" % (grey.shape[1], grey.shape[0]))
            f.write(grey.tobytes())
        run(["convert", pgm, "-quality", str(quality), jpeg])
        counts = {}
        for threshold in STRESS_THRESHOLDS:
            for label, extra in STRESS_SETS:
                out = os.path.join(work, "out.dxf")
                run([LINOGRAPH, "--outline", "--threshold", str(threshold), *UNIT, *extra, jpeg, out])
                rings, _, _ = rings_and_lines(read_dxf(out))
                crossing, _ = crossing_rings(rings)
                counts[(threshold, label)] = (len(crossing), len(rings))
        return quality, counts


def run_stress(jobs):
    stress = {}
    with concurrent.futures.ProcessPoolExecutor(max_workers=jobs) as pool:
        for quality, counts in pool.map(measure_stress, STRESS_QUALITIES):
            stress[quality] = counts
            print(f"stroke sheet, JPEG quality {quality}: " + "; ".join(
                f"{label} at {t} %: {counts[(t, label)][0]}/{counts[(t, label)][1]}"
                for t in STRESS_THRESHOLDS for label, _ in STRESS_SETS), flush=True)
    return stress


def package_version(package):
    r = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True)
    return r.stdout.strip() if r.returncode == 0 else "not installed"


def load_manifest():
    entries = []
    with open(os.path.join(ROOT, "bench", "real", "pictures.tsv"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            entries.append(tuple(line.rstrip("\n").split("\t")))
    return entries


def pct(a, b):
    return f"{100.0 * a / b:.1f} %" if b else "-"


def main(argv):
    jobs = 2
    only = None
    stress_only = False
    markdown = os.path.join(ROOT, "docs", "real-pictures.md")
    while argv:
        if argv[0] == "--jobs":
            jobs, argv = int(argv[1]), argv[2:]
        elif argv[0] == "--only":
            only, argv = set(argv[1].split(",")), argv[2:]
        elif argv[0] == "--stress":
            stress_only, argv = True, argv[1:]
        elif argv[0] == "--markdown":
            markdown, argv = argv[1], argv[2:]
        else:
            raise SystemExit(f"unknown argument {argv[0]}")
    self_check()
    if stress_only:
        run_stress(jobs)
        return
    entries = [e for e in load_manifest() if only is None or e[0] in only]
    missing = [e for e in entries if not os.path.exists(e[3] if os.path.isabs(e[3]) else os.path.join(ROOT, e[3]))]
    if missing:
        raise SystemExit("missing pictures (install their packages, or run bench/real/run): "
                         + ", ".join(f"{e[3]} ({e[2]})" for e in missing))
    outline_sets = [label for label, mode, _ in OPTION_SETS if mode == "--outline"]
    midline_sets = [label for label, mode, _ in OPTION_SETS if mode == "--midline"]
    results = []
    with concurrent.futures.ProcessPoolExecutor(max_workers=jobs) as pool:
        for name, kind, shape, r in pool.map(measure_picture, entries):
            results.append((name, kind, shape, r))
            cells = [f"{label}: {r[label]['crossing']}/{r[label]['rings']} x ({r[label]['crossing-with-area']} with area), "
                     f"{r[label]['no-area']} na, "
                     f"IoU {r[label]['iou']:.3f}" for label in outline_sets]
            cells += [f"{label}: {r[label]['met']}/{r[label]['at']} met, {r[label]['open2']} open, "
                      f"cover {r[label]['cover']:.3f}" for label in midline_sets]
            print(f"{name} ({kind}, {shape[1]}x{shape[0]}): potrace IoU {r['potrace']['iou']:.3f}; "
                  + "; ".join(cells), flush=True)

    stress = run_stress(jobs)

    lines = []
    add = lines.append
    add("<!-- Written by bench/real_pictures.py; run bench/real/run to measure again. -->")
    add("# Real pictures: crossing rings, junctions, overlap with the ink")
    add("")
    add(f"{len(results)} pictures from the documentation and data of Debian packages, each converted at one "
        "unit per pixel at the default threshold (50 %). Crossing rings are found exactly (integer "
        "orientation tests on the coordinates as written); a touch at a single point is no crossing, an "
        "overlap along a length is. IoU: the even-odd fill of the rings against the thresholded picture; "
        "potrace (default options) traced the same bitmap. Midline ends *at a junction* lie within 2.5 pixels "
        "of a junction of the ink's skeleton (a pixel that three or more lines leave) and not within 1.5 pixels "
        "of a free end of the skeleton (the end of a short arm beside a junction); *met* ones lie exactly on "
        "another polyline, or on their own away from that end. Cover: the share of "
        "the skeleton within 2 pixels of a midline. Rings open by ≤ 2 px: open midlines at least 8 pixels long "
        "whose ends lie within 2 pixels of each other. How each figure is made: `bench/real_pictures.py`.")
    add("")
    add("## In total")
    add("")
    add("| Option set | rings | crossing rings (themselves) | of them with area | of them with arcs | "
        "without area | median IoU (all) | median IoU (line art and diagrams) |")
    add("|---|---|---|---|---|---|---|---|")
    art = [r for r in results if r[1] in ("diagram", "line-art")]
    for label in outline_sets:
        tot = lambda key: sum(r[3][label][key] for r in results)  # noqa: E731
        add(f"| {label} | {tot('rings')} | {tot('crossing')} ({tot('self')}) | {tot('crossing-with-area')} | "
            f"{tot('arc-crossing')} | "
            f"{tot('no-area')} | {np.median([r[3][label]['iou'] for r in results]):.3f} | "
            f"{np.median([r[3][label]['iou'] for r in art]):.3f} |")
    add(f"| potrace | | | | | | {np.median([r[3]['potrace']['iou'] for r in results]):.3f} | "
        f"{np.median([r[3]['potrace']['iou'] for r in art]):.3f} |")
    add("")
    add("| Midline option set | polylines | ends at a junction | met exactly | share | rings open by ≤ 2 px | "
        "median skeleton cover |")
    add("|---|---|---|---|---|---|---|")
    for label in midline_sets:
        tot = lambda key: sum(r[3][label][key] for r in results)  # noqa: E731
        add(f"| {label} | {tot('polylines')} | {tot('at')} | {tot('met')} | {pct(tot('met'), tot('at'))} | "
            f"{tot('open2')} | {np.median([r[3][label]['cover'] for r in results]):.3f} |")
    add("")
    add("## Generated stroke sheets")
    add("")
    add("One-pixel strokes (anti-aliased) at every whole angle from 0 to 90 degrees, saved as JPEG at "
        f"quality {STRESS_QUALITIES[0]} to {STRESS_QUALITIES[-1]} (steps of 5) and converted at thresholds "
        f"{STRESS_THRESHOLDS[0]} to {STRESS_THRESHOLDS[-1]} % (steps of 5): crossing rings / rings, summed "
        "over the thresholds.")
    add("")
    add("| JPEG quality | " + " | ".join(label for label, _ in STRESS_SETS) + " |")
    add("|---|" + "---|" * len(STRESS_SETS))
    for quality in STRESS_QUALITIES:
        cells = []
        for label, _ in STRESS_SETS:
            c = sum(stress[quality][(t, label)][0] for t in STRESS_THRESHOLDS)
            n = sum(stress[quality][(t, label)][1] for t in STRESS_THRESHOLDS)
            cells.append(f"{c}/{n}")
        add(f"| {quality} | " + " | ".join(cells) + " |")
    add("")
    add("## Per picture")
    add("")
    add("Outline sets: crossing rings / rings, IoU. Midline sets: met / ends at a junction, open by ≤ 2 px.")
    add("")
    add("| Picture | kind | size | " + " | ".join(outline_sets) + " | potrace IoU | "
        + " | ".join(midline_sets) + " |")
    add("|---|---|---|" + "---|" * (len(outline_sets) + 1 + len(midline_sets)))
    for name, kind, shape, r in results:
        cells = [f"{r[l]['crossing']}/{r[l]['rings']}, {r[l]['iou']:.3f}" for l in outline_sets]
        mids = [f"{r[l]['met']}/{r[l]['at']}, {r[l]['open2']}" for l in midline_sets]
        add(f"| {name} | {kind} | {shape[1]}×{shape[0]} | " + " | ".join(cells)
            + f" | {r['potrace']['iou']:.3f} | " + " | ".join(mids) + " |")
    add("")
    add("## Pictures")
    add("")
    add("| Picture | package (version) | file | licence |")
    add("|---|---|---|---|")
    for name, kind, package, path, licence in entries:
        add(f"| {name} | {package} ({package_version(package)}) | `{path}` | {licence} |")
    add("")
    text = "\n".join(lines)
    print()
    print(text)
    if markdown != "-":
        with open(markdown, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main(sys.argv[1:])
