#!/usr/bin/python3
"""What a CAD user meets in our DXF files, measured with ezdxf.

    bench/cad_quality.py file.dxf...

Per file, one line:
  polylines        POLYLINE entities
  closed           with the closed flag
  no-area          closed (flag, or last vertex = first) with fewer than 3
                   distinct vertices or area 0
  crossing         closed polylines whose segments cross their own or another
                   polyline's (interiors crossing; touching is no crossing)
  ends-meeting(R)  of the open polylines' ends that lie within R units (4, 2)
                   of another polyline, the share that meets one exactly (on a
                   vertex or a segment of another polyline)
  near-open-rings  open polylines whose two ends lie within 2 units
  insunits         $INSUNITS of the header (- when none)
Units are the file's; measure files written at 1 unit per pixel (--scale 1)
to read distances in pixels.
"""
import math
import sys
from collections import defaultdict

import ezdxf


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


def measure(name):
    doc = ezdxf.readfile(name)
    polys = []
    for e in doc.modelspace().query("POLYLINE LWPOLYLINE"):
        pts = [(round(v[0], 9), round(v[1], 9)) for v in (e.points() if e.dxftype() == "POLYLINE" else e.get_points("xy"))]
        closed = bool(e.is_closed)
        ring = closed or (len(pts) >= 3 and pts[0] == pts[-1])
        if closed and pts and pts[0] != pts[-1]:
            pts = pts + [pts[0]]
        polys.append((pts, closed, ring))
    # Segments in a grid.
    cell = 8.0
    grid = defaultdict(list)
    for i, (pts, _, _) in enumerate(polys):
        for s in range(len(pts) - 1):
            a, b = pts[s], pts[s + 1]
            for cx in range(int(min(a[0], b[0]) // cell), int(max(a[0], b[0]) // cell) + 1):
                for cy in range(int(min(a[1], b[1]) // cell), int(max(a[1], b[1]) // cell) + 1):
                    grid[(cx, cy)].append((i, s))
    crossing = set()
    for lst in grid.values():
        for m in range(len(lst)):
            for n in range(m + 1, len(lst)):
                (i, s), (j, t) = lst[m], lst[n]
                if i == j and abs(s - t) <= 1:
                    continue
                pi, pj = polys[i][0], polys[j][0]
                if i == j and {s, t} == {0, len(pi) - 2}:
                    continue
                if cross(pi[s], pi[s + 1], pj[t], pj[t + 1]):
                    crossing.add(i)
                    crossing.add(j)
    no_area = 0
    rings = 0
    for pts, closed, ring in polys:
        if not ring:
            continue
        rings += 1
        distinct = len(set(pts))
        area = sum(pts[k][0] * pts[k + 1][1] - pts[k + 1][0] * pts[k][1] for k in range(len(pts) - 1))
        if distinct < 3 or abs(area) < 1e-12:
            no_area += 1
    near_ends = meeting = near_open = 0
    near2 = meeting2 = 0
    for i, (pts, closed, ring) in enumerate(polys):
        if ring or len(pts) < 2:
            continue
        if math.dist(pts[0], pts[-1]) <= 2:
            near_open += 1
        for e in (pts[0], pts[-1]):
            best = math.inf
            exact = False
            for cx in range(int(e[0] // cell) - 1, int(e[0] // cell) + 2):
                for cy in range(int(e[1] // cell) - 1, int(e[1] // cell) + 2):
                    for j, t in grid.get((cx, cy), ()):
                        if j == i:
                            continue
                        d = seg_dist(e, polys[j][0][t], polys[j][0][t + 1])
                        best = min(best, d)
                        exact |= d < 1e-9
            if best <= 4:
                near_ends += 1
                meeting += exact
            if best <= 2:
                near2 += 1
                meeting2 += exact
    crossing_rings = sum(1 for i in crossing if polys[i][2])
    with open(name, "rb") as f:
        text = f.read()
    insunits = doc.header.get("$INSUNITS", "-") if b"$INSUNITS" in text else "-"
    share = f"{100.0 * meeting / near_ends:.1f}%" if near_ends else "-"
    share2 = f"{100.0 * meeting2 / near2:.1f}%" if near2 else "-"
    print(f"{name}: polylines {len(polys)} closed {sum(1 for p in polys if p[1])} "
          f"no-area {no_area}/{rings} ({100.0 * no_area / rings if rings else 0:.1f}%) "
          f"crossing {crossing_rings} ends-meeting(4) {meeting}/{near_ends} ({share}) "
          f"ends-meeting(2) {meeting2}/{near2} ({share2}) "
          f"near-open-rings {near_open} insunits {insunits}")


for name in sys.argv[1:]:
    measure(name)
