#!/usr/bin/python3
"""Writes the truth of a sheet as the DXF file a draftsman would have made
(LINE, ARC, CIRCLE on the layers LINES, ARCS, DASHED with linetypes, each
word as a rectangle on TEXT), at one unit per picture pixel as linograph
--scale 1 writes: the scorer's reference for a perfect answer.

    bench/cad/truth_dxf.py sheet.json out.dxf [--split N] [--shift PX] [--trim PX]
                           [--text-layer NAME] [--no-linetypes]

--split N cuts every line into N pieces and writes them as one polyline,
--shift moves everything right by PX pixels, --trim shortens every line by
PX pixels at both ends (no junction's ends meet), --text-layer puts the
words on another layer, --no-linetypes writes dashed lines continuous:
answers the scorer must find worse.
"""
import argparse
import json
import math

import ezdxf


def write(truth, path, split=1, shift=0.0, text_layer="TEXT", trim=0.0, linetypes=True):
    doc = ezdxf.new("R12")
    for name, pattern in (("DASHED", [0.75, 0.5, -0.25]), ("DASHDOT", [1.0, 0.5, -0.25, 0.0, -0.25])):
        if name not in doc.linetypes:
            doc.linetypes.add(name, pattern=pattern)
    for name, colour in (("LINES", 7), ("ARCS", 1), ("DASHED", 3), ("TEXT", 2), ("OTHER", 8)):
        doc.layers.add(name, color=colour)
    if text_layer not in doc.layers:
        doc.layers.add(text_layer)
    msp = doc.modelspace()
    h = truth["height"]

    def dxf(p):
        return (p[0] + 0.5 + shift, h + 1.5 - p[1])

    def trimmed(p, q):
        n = math.dist(p, q)
        f = min(trim / n, 0.45) if n else 0.0
        return ((p[0] + (q[0] - p[0]) * f, p[1] + (q[1] - p[1]) * f),
                (q[0] + (p[0] - q[0]) * f, q[1] + (p[1] - q[1]) * f))

    for e in truth["elements"]:
        k = e["kind"]
        if k == "line" and split > 1:
            p, q = trimmed(e["p1"], e["p2"])
            pts = [dxf((p[0] + (q[0] - p[0]) * i / split, p[1] + (q[1] - p[1]) * i / split)) for i in range(split + 1)]
            msp.add_polyline2d(pts, dxfattribs={"layer": "0"})
        elif k == "line":
            p, q = trimmed(e["p1"], e["p2"])
            msp.add_line(dxf(p), dxf(q), dxfattribs={"layer": "LINES"})
        elif k == "dashed" and e["shape"] == "circle":
            msp.add_circle(dxf(e["centre"]), e["radius"],
                           dxfattribs={"layer": "DASHED", "linetype": e["linetype"] if linetypes else "CONTINUOUS"})
        elif k == "dashed":
            msp.add_line(dxf(e["p1"]), dxf(e["p2"]),
                         dxfattribs={"layer": "DASHED", "linetype": e["linetype"] if linetypes else "CONTINUOUS"})
        elif k == "circle":
            msp.add_circle(dxf(e["centre"]), e["radius"], dxfattribs={"layer": "ARCS"})
        elif k == "arc":
            # y flips: the picture's clockwise arc from start to end is the
            # DXF's counter-clockwise one from -end to -start
            msp.add_arc(dxf(e["centre"]), e["radius"], -e["end"] % 360.0, -e["start"] % 360.0,
                        dxfattribs={"layer": "ARCS"})
        elif k == "text":
            x0, y0, x1, y1 = e["box"]
            m = min(2.0, (x1 - x0) / 4, (y1 - y0) / 4)
            pts = [dxf(p) for p in ((x0 + m, y0 + m), (x1 - m, y0 + m), (x1 - m, y1 - m), (x0 + m, y1 - m))]
            msp.add_polyline2d(pts, close=True, dxfattribs={"layer": text_layer})
    doc.saveas(path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("truth")
    ap.add_argument("out")
    ap.add_argument("--split", type=int, default=1)
    ap.add_argument("--shift", type=float, default=0.0)
    ap.add_argument("--trim", type=float, default=0.0)
    ap.add_argument("--text-layer", default="TEXT")
    ap.add_argument("--no-linetypes", action="store_true")
    a = ap.parse_args()
    with open(a.truth) as f:
        write(json.load(f), a.out, a.split, a.shift, a.text_layer, a.trim, not a.no_linetypes)


if __name__ == "__main__":
    main()
