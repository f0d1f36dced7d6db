#!/usr/bin/python3
"""Scores a DXF file against the truth of the sheet it was made from.

    bench/cad/score.py sheet.json out.dxf [--json]

The DXF must be written at one unit per picture pixel (linograph --scale 1):
a point (X, Y) of the file is the picture point (X - 0.5, H + 1.5 - Y), the
way the program numbers pixels (from 1, y upward).

Every output entity is cut into pieces: a LINE, ARC or CIRCLE is one piece,
a polyline one piece per span (straight, or an arc where it has a bulge).
Each piece goes to the true element nearest to it: samples every pixel along
the piece vote for the elements whose centre line lies within 4 px, fully
where the directions agree (30 degrees), a third where they do not. So a
polyline that steps along a line and a LINE entity on it both count as that
line's, and the figures of polyline and entity output compare. Pieces that
lie in the box of a word are text; those near nothing are spurious.

Figures (sums over sheets are made from the counts that score() returns):
  distance      true centre lines (inked parts) to the output and back, px
  segments      pieces per true element (geometry)
  one segment   lines as one straight piece covering the line (free/touched)
  axis          horizontal/vertical lines whose pieces are all exactly so;
                near-axis lines (0.3-1 degree off) drawn exactly axis-parallel
  circles       as one CIRCLE entity; as at most four arcs (ARC or bulge)
  arcs          as one ARC entity; as at most four arcs
  dashed        lines as one LINE, circles as one CIRCLE; with the right
                linetype (group 6 or the layer's)
  junctions     met: the pieces of all its arms meet in one point
  text          entities in word boxes on layer TEXT; geometry on TEXT
"""
import argparse
import json
import math
import sys
from collections import defaultdict

import ezdxf
import numpy as np
from ezdxf.math import bulge_to_arc

NEAR = 4.0        # px: a piece sample votes for elements this near
EPS = 0.02        # px: points this near are one point (the file's digits)
CHORD = 0.02      # px: largest distance of a chord from its arc


# -- geometry ----------------------------------------------------------------
def arc_points(c, r, start, end):
    """Points on a circle from angle start to end (degrees, increasing),
    chords within CHORD of the arc."""
    span = end - start
    step = 2 * math.degrees(math.acos(max(-1.0, 1 - CHORD / r))) if r > CHORD else 90.0
    n = max(2, int(math.ceil(abs(span) / max(step, 1e-3))) + 1)
    a = np.radians(np.linspace(start, end, n))
    return np.column_stack((c[0] + r * np.cos(a), c[1] + r * np.sin(a)))


def resample(points, step):
    """Points every step along a polyline (its vertices kept out), and the
    direction of the polyline at each."""
    d = np.diff(points, axis=0)
    lengths = np.hypot(d[:, 0], d[:, 1])
    total = lengths.sum()
    if total == 0:
        return points[:1], np.array([[1.0, 0.0]])
    n = max(3, int(math.ceil(total / step)) + 1)
    s = np.linspace(0, total, n)
    cum = np.concatenate(([0], np.cumsum(lengths)))
    i = np.clip(np.searchsorted(cum, s, side="right") - 1, 0, len(lengths) - 1)
    f = np.where(lengths[i] > 0, (s - cum[i]) / np.where(lengths[i] > 0, lengths[i], 1), 0)
    pts = points[i] + d[i] * f[:, None]
    u = d[i] / np.where(lengths[i] > 0, lengths[i], 1)[:, None]
    return pts, u


class SegmentIndex:
    """The segments of polylines in a grid, for nearest-segment queries."""

    def __init__(self, a, b, owner, cell=8.0):
        self.a, self.b, self.owner, self.cell = a, b, np.asarray(owner), cell
        d = b - a
        self.d = d
        self.l2 = (d * d).sum(1)
        self.grid = defaultdict(list)
        lo = np.floor(np.minimum(a, b) / cell).astype(int)
        hi = np.floor(np.maximum(a, b) / cell).astype(int)
        for k in range(len(a)):
            for gx in range(lo[k, 0], hi[k, 0] + 1):
                for gy in range(lo[k, 1], hi[k, 1] + 1):
                    self.grid[(gx, gy)].append(k)

    @classmethod
    def of(cls, polylines, owners, cell=8.0):
        a, b, o = [], [], []
        for pts, owner in zip(polylines, owners):
            if len(pts) < 2:
                pts = np.vstack((pts, pts))
            a.append(pts[:-1])
            b.append(pts[1:])
            o.extend([owner] * (len(pts) - 1))
        if not a:
            return cls(np.zeros((0, 2)), np.zeros((0, 2)), [], cell)
        return cls(np.vstack(a), np.vstack(b), o, cell)

    def _dist(self, p, segs):
        a, d, l2 = self.a[segs], self.d[segs], self.l2[segs]
        rel = p[:, None, :] - a[None, :, :]
        t = np.clip((rel * d[None]).sum(2) / np.where(l2 > 0, l2, 1)[None], 0, 1)
        e = rel - t[..., None] * d[None]
        return np.hypot(e[..., 0], e[..., 1])

    def pairs(self, points, radius):
        """(point index, segment index, distance) of every segment within
        radius of a point."""
        out_p, out_s, out_d = [], [], []
        if len(self.a) == 0 or len(points) == 0:
            return np.zeros(0, int), np.zeros(0, int), np.zeros(0)
        k = int(math.ceil(radius / self.cell))
        keys = np.floor(points / self.cell).astype(int)
        groups = defaultdict(list)
        for i, key in enumerate(map(tuple, keys)):
            groups[key].append(i)
        for (gx, gy), idx in groups.items():
            segs = set()
            for dx in range(-k, k + 1):
                for dy in range(-k, k + 1):
                    segs.update(self.grid.get((gx + dx, gy + dy), ()))
            if not segs:
                continue
            segs = np.fromiter(segs, int)
            idx = np.asarray(idx)
            dist = self._dist(points[idx], segs)
            pi, si = np.nonzero(dist <= radius)
            out_p.append(idx[pi])
            out_s.append(segs[si])
            out_d.append(dist[pi, si])
        if not out_p:
            return np.zeros(0, int), np.zeros(0, int), np.zeros(0)
        return np.concatenate(out_p), np.concatenate(out_s), np.concatenate(out_d)

    def nearest(self, points):
        """Distance from each point to the nearest segment."""
        best = np.full(len(points), np.inf)
        if len(self.a) == 0:
            return best
        pi, si, d = self.pairs(points, 2 * self.cell)
        np.minimum.at(best, pi, d)
        far = np.nonzero(~np.isfinite(best))[0]
        for chunk in range(0, len(far), 256):
            idx = far[chunk:chunk + 256]
            for s0 in range(0, len(self.a), 4096):
                segs = np.arange(s0, min(len(self.a), s0 + 4096))
                best[idx] = np.minimum(best[idx], self._dist(points[idx], segs).min(1))
        return best


# -- the output ----------------------------------------------------------------
class Piece:
    """One straight or circular piece of an output entity, in picture pixels."""

    def __init__(self, entity, shape, points, params=None):
        self.entity, self.shape, self.points, self.params = entity, shape, points, params or {}
        self.samples, self.dirs = resample(points, 1.0)
        seg = np.diff(points, axis=0)
        self.length = float(np.hypot(seg[:, 0], seg[:, 1]).sum())


def read_output(path, height):
    """Entities of the file's model space as dicts (type, layer, linetype,
    vertices) with their pieces in picture pixels."""
    doc = ezdxf.readfile(path)
    layer_ltype = {layer.dxf.name.upper(): layer.dxf.get("linetype", "CONTINUOUS").upper()
                   for layer in doc.layers}

    def pic(x, y):
        return (x - 0.5, height + 1.5 - y)

    def arc(entity, c, r, start, end, shape, params=None):
        # DXF angles run counter-clockwise with y upward: on the picture
        # (y down) the arc runs from -end to -start
        if end < start:
            end += 360.0
        pts = arc_points((0, 0), r, start, end)
        pts = np.array([pic(c[0] + x, c[1] + y) for x, y in pts])
        return Piece(entity, shape, pts, params)

    entities, pieces, others = [], [], defaultdict(int)
    for e in doc.modelspace():
        kind = e.dxftype()
        layer = e.dxf.get("layer", "0").upper()
        ltype = e.dxf.get("linetype", "BYLAYER").upper()
        if ltype == "BYLAYER":
            ltype = layer_ltype.get(layer, "CONTINUOUS")
        ent = {"index": len(entities), "type": kind, "layer": layer, "linetype": ltype, "vertices": 0}
        mine = []
        if kind == "LINE":
            s, t = e.dxf.start, e.dxf.end
            mine.append(Piece(ent, "LINE", np.array([pic(s.x, s.y), pic(t.x, t.y)]),
                              {"exact": (s.x, s.y, t.x, t.y)}))
            ent["vertices"] = 2
        elif kind == "CIRCLE":
            c = e.dxf.center
            mine.append(arc(ent, (c.x, c.y), e.dxf.radius, 0.0, 360.0, "CIRCLE",
                            {"centre": pic(c.x, c.y), "radius": e.dxf.radius}))
            ent["vertices"] = 1
        elif kind == "ARC":
            c = e.dxf.center
            mine.append(arc(ent, (c.x, c.y), e.dxf.radius, e.dxf.start_angle, e.dxf.end_angle, "ARC",
                            {"centre": pic(c.x, c.y), "radius": e.dxf.radius}))
            ent["vertices"] = 2
        elif kind in ("POLYLINE", "LWPOLYLINE"):
            if kind == "POLYLINE":
                verts = [(v.dxf.location.x, v.dxf.location.y, v.dxf.get("bulge", 0.0)) for v in e.vertices]
            else:
                verts = [(x, y, b) for x, y, _, _, b in e.get_points("xyseb")]
            closed = e.is_closed
            ent["vertices"] = len(verts)
            spans = list(zip(verts, verts[1:]))
            if closed and len(verts) > 1:
                spans.append((verts[-1], verts[0]))
            for (x1, y1, b), (x2, y2, _) in spans:
                if b:
                    c, start, end, r = bulge_to_arc((x1, y1), (x2, y2), b)
                    mine.append(arc(ent, (c.x, c.y), r, math.degrees(start), math.degrees(end), "bulge"))
                else:
                    mine.append(Piece(ent, "span", np.array([pic(x1, y1), pic(x2, y2)]),
                                      {"exact": (x1, y1, x2, y2)}))
        else:
            others[kind] += 1
            continue
        entities.append(ent)
        pieces.extend(mine)
    tables = {"layers": {l.dxf.name.upper(): l.dxf.get("color", 7) for l in doc.layers},
              "linetypes": sorted(t.dxf.name.upper() for t in doc.linetypes)}
    return entities, pieces, dict(others), tables


# -- the truth -----------------------------------------------------------------
def element_points(e):
    """The element's centre line as a polyline (dashed: the whole line)."""
    if e["kind"] == "line" or e["kind"] == "dashed" and e.get("shape", "line") == "line":
        return np.array([e["p1"], e["p2"]], float)
    if e["kind"] in ("circle", "dashed"):
        return arc_points(e["centre"], e["radius"], 0.0, 360.0)
    if e["kind"] == "arc":
        return arc_points(e["centre"], e["radius"], e["start"], e["end"])
    return None


def inked_points(e):
    """The inked parts of the element's centre line, as polylines."""
    if e["kind"] != "dashed":
        return [element_points(e)]
    if e.get("shape") == "circle":
        deg = 180.0 / math.pi / e["radius"]
        return [arc_points(e["centre"], e["radius"], t0 * deg, max(t1, t0 + 1e-3) * deg) for t0, t1 in e["dashes"]]
    p, q = np.array(e["p1"], float), np.array(e["p2"], float)
    n = np.linalg.norm(q - p)
    return [np.array([p + (q - p) * t0 / n, p + (q - p) * t1 / n]) for t0, t1 in e["dashes"]]


def position(e, pts):
    """Where points lie along the element: px from its start (lines) or
    along its arc."""
    if e["kind"] == "line" or e["kind"] == "dashed" and e.get("shape", "line") == "line":
        p, q = np.array(e["p1"]), np.array(e["p2"])
        n = np.linalg.norm(q - p)
        return (pts - p) @ ((q - p) / n), n
    c, r = e["centre"], e["radius"]
    a = np.degrees(np.arctan2(pts[:, 1] - c[1], pts[:, 0] - c[0]))
    start = e.get("start", 0.0)
    span = e.get("end", 360.0) - start
    return np.radians((a - start) % 360.0) * r, math.radians(span) * r


def coverage(e, pieces):
    """Share of the element's length that its pieces lie along (2-px bins)."""
    if not pieces:
        return 0.0
    t, n = position(e, np.vstack([p.samples for p in pieces]))
    bins = max(1, int(n // 2))
    hit = np.zeros(bins, bool)
    ok = (t >= 0) & (t <= n)
    hit[np.clip((t[ok] / n * bins).astype(int), 0, bins - 1)] = True
    return float(hit.mean())


# -- matching ----------------------------------------------------------------
def in_boxes(points, boxes, margin=3.0):
    inside = np.zeros(len(points), bool)
    for x0, y0, x1, y1 in boxes:
        inside |= ((points[:, 0] >= x0 - margin) & (points[:, 0] <= x1 + margin)
                   & (points[:, 1] >= y0 - margin) & (points[:, 1] <= y1 + margin))
    return inside


def assign(pieces, geometry, boxes):
    """For each piece: the id of its true element, "text", or None.

    A piece is text when 80 % of its samples lie in a word's box. Otherwise
    each sample votes once for every element within NEAR of it (1 where the
    directions agree within 30 degrees, 1/3 where not), and the piece goes
    to the element with most votes, provided half its samples are near some
    element at all."""
    index = SegmentIndex.of([element_points(e) for e in geometry], [e["id"] for e in geometry])
    seg_dir = index.d / np.maximum(np.sqrt(index.l2), 1e-12)[:, None]
    if not pieces:
        return []
    samples = np.vstack([p.samples for p in pieces])
    dirs = np.vstack([p.dirs for p in pieces])
    counts = np.array([len(p.samples) for p in pieces])
    piece_of = np.repeat(np.arange(len(pieces)), counts)
    starts = np.concatenate(([0], np.cumsum(counts)[:-1]))
    text = np.add.reduceat(in_boxes(samples, boxes).astype(float), starts) >= 0.8 * counts
    pi, si, _ = index.pairs(samples, NEAR)
    near = np.zeros(len(samples))
    near[pi] = 1.0
    reached = np.add.reduceat(near, starts)
    agree = np.abs((dirs[pi] * seg_dir[si]).sum(1)) >= math.cos(math.radians(30))
    weight = np.where(agree, 1.0, 1.0 / 3.0)
    element = index.owner[si] if len(si) else np.zeros(0, int)
    # a sample's vote for an element: its best segment of that element
    best = {}
    for p, el, w in zip(pi.tolist(), element.tolist(), weight.tolist()):
        if w > best.get((p, el), 0.0):
            best[(p, el)] = w
    votes = defaultdict(lambda: defaultdict(float))
    for (p, el), w in best.items():
        votes[piece_of[p]][el] += w
    result = []
    for k in range(len(pieces)):
        if text[k]:
            result.append("text")
        elif votes[k] and reached[k] >= counts[k] / 2:
            result.append(int(max(votes[k].items(), key=lambda kv: kv[1])[0]))
        else:
            result.append(None)
    return result


# -- junctions ---------------------------------------------------------------
def arm_points(j, elements, R):
    """Where the junction's elements leave the circle of radius R round it."""
    J = np.array(j["point"], float)
    arms = []
    for i in j["elements"]:
        pts = resample(element_points(elements[i]), 0.25)[0]
        d = np.hypot(pts[:, 0] - J[0], pts[:, 1] - J[1]) - R
        for k in range(len(pts) - 1):
            if d[k] * d[k + 1] < 0 or (d[k + 1] == 0 and d[k] != 0):
                f = d[k] / (d[k] - d[k + 1])
                arms.append(pts[k] + f * (pts[k + 1] - pts[k]))
    return arms


def chord_graph(a, b):
    """The graph of chords a[k]-b[k]: nodes are the chord ends (merged
    within EPS), the crossings of two chords and the ends that lie on
    another chord, which split it. Returns the nodes' points, each chord's
    nodes in order along it, and the adjacency."""
    pts = []

    def node(p):
        for k, q in enumerate(pts):
            if abs(q[0] - p[0]) <= EPS and abs(q[1] - p[1]) <= EPS:
                return k
        pts.append((float(p[0]), float(p[1])))
        return len(pts) - 1

    ends = [(node(a[k]), node(b[k])) for k in range(len(a))]
    splits = [[] for _ in a]
    d = b - a
    for k in range(len(a)):
        l2 = d[k] @ d[k]
        if l2 == 0:
            continue
        for n in range(len(pts)):
            if n in ends[k]:
                continue
            rel = np.array(pts[n]) - a[k]
            t = (rel @ d[k]) / l2
            if 0 < t < 1 and abs(rel[0] * d[k][1] - rel[1] * d[k][0]) / math.sqrt(l2) <= EPS:
                splits[k].append((t, n))
    for k in range(len(a)):
        for m in range(k + 1, len(a)):
            den = d[k][0] * d[m][1] - d[k][1] * d[m][0]
            if abs(den) < 1e-12:
                continue
            rel = a[m] - a[k]
            t = (rel[0] * d[m][1] - rel[1] * d[m][0]) / den
            u = (rel[0] * d[k][1] - rel[1] * d[k][0]) / den
            if 1e-9 < t < 1 - 1e-9 and 1e-9 < u < 1 - 1e-9:
                n = node(a[k] + t * d[k])
                if n not in ends[k]:
                    splits[k].append((t, n))
                if n not in ends[m]:
                    splits[m].append((u, n))
    chains = [[ends[k][0]] + [n for _, n in sorted(splits[k])] + [ends[k][1]] for k in range(len(a))]
    adj = defaultdict(set)
    for chain in chains:
        for x, y in zip(chain, chain[1:]):
            if x != y:
                adj[x].add(y)
                adj[y].add(x)
    return pts, chains, adj


def reach(adj, start, banned):
    seen, todo = {start}, [start]
    while todo:
        x = todo.pop()
        for y in adj[x]:
            if y != banned and y not in seen:
                seen.add(y)
                todo.append(y)
    return seen


def junction_met(j, elements, chord_index):
    """Whether the output pieces of all the junction's arms meet in one
    point: some point P of the output near the junction from which every
    arm is reached, and without which no two arms are connected (two
    corners 1.4 px apart where an X should be are not one point)."""
    J = np.array(j["point"], float)
    wmax = max(elements[i]["width"] for i in j["elements"])
    R = max(6.0, 1.5 * wmax + 4.0)
    arms = arm_points(j, elements, R)
    _, segs, _ = chord_index.pairs(J[None], R + 3.0)
    segs = np.unique(segs)
    if len(segs) == 0 or not arms:
        return False
    pts, chains, adj = chord_graph(chord_index.a[segs], chord_index.b[segs])
    # each arm: the node of the chord nearest the arm's point, on its side
    arm_nodes = []
    for A in arms:
        dist = chord_index._dist(A[None], segs)[0]
        k = int(np.argmin(dist))
        if dist[k] > wmax / 2 + 2.0:
            return False
        arm_nodes.append(max(chains[k], key=lambda n: (np.array(pts[n]) - J) @ (A - J)))
    for P in range(len(pts)):
        if len(adj[P]) < len(arms) or math.dist(pts[P], J) > 0.8 * R:
            continue
        if not all(A in reach(adj, P, None) for A in arm_nodes):
            continue
        parts = [reach(adj, A, P) if A != P else {P} for A in arm_nodes]
        if all(arm_nodes[m] not in parts[k] for k in range(len(arms)) for m in range(len(arms)) if m != k):
            return True
    return False


# -- the score -----------------------------------------------------------------
def exactly_axis(piece, axis):
    """A straight piece whose two ends have exactly the same y (x), as the
    file writes them."""
    if "exact" not in piece.params:
        return False
    x1, y1, x2, y2 = piece.params["exact"]
    return y1 == y2 if axis == "h" else x1 == x2


def score(truth, dxf_path):
    """The counts of one sheet: {figure: [hits, total]} and distance arrays."""
    entities, pieces, others, tables = read_output(dxf_path, truth["height"])
    elements = truth["elements"]
    geometry = [e for e in elements if e["kind"] != "text"]
    boxes = [e["box"] for e in elements if e["kind"] == "text"]
    owner = assign(pieces, geometry, boxes)
    mine = defaultdict(list)
    for p, o in zip(pieces, owner):
        if isinstance(o, int):
            mine[o].append(p)
    c = defaultdict(lambda: [0, 0])
    lists = defaultdict(list)

    def count(name, hit):
        c[name][0] += int(bool(hit))
        c[name][1] += 1

    for e in geometry:
        ps = mine[e["id"]]
        cov = coverage(e, ps)
        lists["pieces_" + e["kind"]].append(len(ps))
        if e["kind"] == "line":
            one = len(ps) == 1 and ps[0].shape in ("LINE", "span") and cov >= 0.85
            count("line_one_touched" if e["touched"] else "line_one_free", one)
            count("line_one", one)
            if e["axis"]:
                count("axis_exact", ps and all(exactly_axis(p, e["axis"]) for p in ps))
            if e["near_axis"]:
                # drawn as one exactly horizontal or vertical straight run
                # (a staircase of exact steps is no snapped line)
                exact = [p.params["exact"] for p in ps if "exact" in p.params]
                ys = {y for _, y1, _, y2 in exact for y in (y1, y2)}
                xs = {x for x1, _, x2, _ in exact for x in (x1, x2)}
                snapped = 0 < len(exact) == len(ps) and (len(ys) == 1 or len(xs) == 1)
                count("near_axis_snapped", snapped)
        elif e["kind"] in ("circle", "arc"):
            name = e["kind"]
            want = "CIRCLE" if name == "circle" else "ARC"
            one = len(ps) == 1 and ps[0].shape == want and cov >= (0.9 if name == "circle" else 0.85)
            count(name + ("_one_touched" if e["touched"] else "_one_free"), one)
            count(name + "_one", one)
            count(name + "_le4", 0 < len(ps) <= 4 and all(p.shape in ("ARC", "CIRCLE", "bulge") for p in ps)
                  and cov >= 0.85)
            if one:
                lists[name + "_radius_error"].append(abs(ps[0].params["radius"] - e["radius"]))
                lists[name + "_centre_error"].append(math.dist(ps[0].params["centre"], e["centre"]))
        elif e["kind"] == "dashed":
            # one LINE (a span) along a dashed line, one CIRCLE round a
            # dashed circle, covering the dashes and the gaps
            want = ("LINE", "span") if e.get("shape", "line") == "line" else ("CIRCLE",)
            one = len(ps) == 1 and ps[0].shape in want and cov >= 0.85
            count("dashed_one", one)
            count("dashed_%s_one" % e.get("shape", "line"), one)
            count("dashed_one_linetype", one and ps[0].entity["linetype"] == e["linetype"])
            count("dashed_layer", ps and all(p.entity["layer"] == "DASHED" for p in ps))
    # a junction on the pieces of its own elements and the spurious ones
    # (a hatch line near a corner is no path between the corner's arms)
    chords = [p.points for p, o in zip(pieces, owner) if o != "text"]
    chord_owner = [o for o in owner if o != "text"]
    for j in truth["junctions"]:
        own = [pts for pts, o in zip(chords, chord_owner) if o is None or o in j["elements"]]
        met = junction_met(j, elements, SegmentIndex.of(own, list(range(len(own)))))
        count("junction_" + j["type"], met)
        count("junction", met)
    # text: entities in the words' boxes on TEXT, geometry on TEXT
    by_entity = defaultdict(list)
    for p, o in zip(pieces, owner):
        by_entity[p.entity["index"]].append((p, o))
    geo_len = text_geo_len = 0.0
    geo_vertices = 0
    for idx, ps in by_entity.items():
        ent = ps[0][0].entity
        text_len = sum(p.length for p, o in ps if o == "text")
        total = sum(p.length for p, o in ps)
        if total > 0 and text_len >= 0.8 * total:
            count("text_on_text_layer", ent["layer"] == "TEXT")
        else:
            geo_len += total
            geo_vertices += ent["vertices"]
            text_geo_len += total if ent["layer"] == "TEXT" else 0.0
    c["geometry_on_text_layer_px"] = [text_geo_len, geo_len]
    # distances: the true inked centre lines to the output, the output to the truth
    out_index = SegmentIndex.of(chords, list(range(len(chords))))
    truth_samples = np.vstack([resample(pts, 0.5)[0] for e in geometry for pts in inked_points(e)])
    lists["dist_truth_to_out"] = list(out_index.nearest(truth_samples))
    true_index = SegmentIndex.of([element_points(e) for e in geometry], [e["id"] for e in geometry])
    out_samples = [resample(p.points, 0.5)[0] for p, o in zip(pieces, owner) if o != "text"]
    if out_samples:
        lists["dist_out_to_truth"] = list(true_index.nearest(np.vstack(out_samples)))
    c["pieces"] = [sum(1 for o in owner if isinstance(o, int)), len(geometry)]
    c["spurious"] = [sum(1 for o in owner if o is None), len(pieces)]
    truth_len = sum(position(e, element_points(e)[:1])[1] for e in geometry)
    c["vertices_per_100px"] = [geo_vertices, truth_len / 100.0]
    # what the drawing needs: two ends per line and arc, a centre per circle
    needed = sum(1 if e["kind"] == "circle" or e.get("shape") == "circle" else 2 for e in geometry)
    c["truth_vertices_per_100px"] = [needed, truth_len / 100.0]
    types = defaultdict(int)
    for e in entities:
        types[e["type"]] += 1
    for k, n in others.items():
        types[k] += n
    return {"counts": {k: list(v) for k, v in c.items()}, "lists": dict(lists),
            "entities": dict(types), "layers": tables["layers"], "linetypes": tables["linetypes"]}


def merge(results):
    """Sums the counts and joins the lists of several sheets."""
    total = {"counts": defaultdict(lambda: [0, 0]), "lists": defaultdict(list), "entities": defaultdict(int)}
    for r in results:
        for k, (h, n) in r["counts"].items():
            total["counts"][k][0] += h
            total["counts"][k][1] += n
        for k, v in r["lists"].items():
            total["lists"][k].extend(v)
        for k, v in r["entities"].items():
            total["entities"][k] += v
    return total


def figures(total):
    """The figures of the table from merged counts."""
    c, l = total["counts"], total["lists"]

    def share(name):
        h, n = c.get(name, [0, 0])
        return (100.0 * h / n if n else float("nan")), n

    def stats(name):
        v = np.asarray(l.get(name, []), float)
        if len(v) == 0:
            return float("nan"), float("nan")
        return float(v.mean()), float(np.percentile(v, 95))

    both = np.concatenate([np.asarray(l.get("dist_truth_to_out", []), float),
                           np.asarray(l.get("dist_out_to_truth", []), float)])
    f = {}
    f["dist_mean"], f["dist_p95"] = (float(both.mean()), float(np.percentile(both, 95))) if len(both) else (float("nan"),) * 2
    f["truth_to_out_mean"], f["truth_to_out_p95"] = stats("dist_truth_to_out")
    f["out_to_truth_mean"], f["out_to_truth_p95"] = stats("dist_out_to_truth")
    h, n = c.get("pieces", [0, 0])
    f["segments_per_element"] = h / n if n else float("nan")
    v = np.asarray(l.get("pieces_line", []), float)
    f["segments_per_line"] = float(v.mean()) if len(v) else float("nan")
    f["lines_10_or_more"] = int((v >= 10).sum())
    f["lines"] = len(v)
    for name in ("vertices_per_100px", "truth_vertices_per_100px"):
        h, n = c.get(name, [0, 0])
        f[name] = h / n if n else float("nan")
    for name in ("line_one", "line_one_free", "line_one_touched", "axis_exact", "near_axis_snapped",
                 "circle_one", "circle_one_free", "circle_one_touched", "circle_le4",
                 "arc_one", "arc_one_free", "arc_one_touched", "arc_le4",
                 "dashed_one", "dashed_line_one", "dashed_circle_one", "dashed_one_linetype", "dashed_layer",
                 "junction", "junction_L", "junction_T", "junction_X", "junction_Y", "text_on_text_layer"):
        f[name], f[name + "_n"] = share(name)
    dp = np.asarray(l.get("pieces_dashed", []), float)
    f["dashed_median_pieces"] = float(np.median(dp)) if len(dp) else float("nan")
    h, n = c.get("geometry_on_text_layer_px", [0, 0])
    f["geometry_on_text_layer"] = 100.0 * h / n if n else float("nan")
    for name in ("circle", "arc"):
        for what in ("radius_error", "centre_error"):
            v = np.asarray(l.get(name + "_" + what, []), float)
            f[name + "_" + what] = float(v.mean()) if len(v) else float("nan")
    h, n = c.get("spurious", [0, 0])
    f["spurious_pieces"] = h
    f["entities"] = dict(total["entities"])
    return f


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("truth")
    ap.add_argument("dxf")
    ap.add_argument("--json", action="store_true", help="print the figures as JSON")
    a = ap.parse_args()
    with open(a.truth) as f:
        truth = json.load(f)
    f = figures(merge([score(truth, a.dxf)]))
    if a.json:
        json.dump(f, sys.stdout, indent=1)
        print()
    else:
        for k, v in f.items():
            print("%-28s %s" % (k, round(v, 3) if isinstance(v, float) else v))


if __name__ == "__main__":
    main()
