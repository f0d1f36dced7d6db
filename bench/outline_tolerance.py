#!/usr/bin/python3
"""How close the kept-shape outlines lie to the ink, by tolerance, beside potrace.

    bench/outline_tolerance.py [--only NAME,...] [--kinds diagram,line-art]
                               [--tolerances 0,0.25,0.5,0.7,1] [--jobs N]

For each picture of bench/real/pictures.tsv of the given kinds (line art
and diagrams by default), and each tolerance, the program converts it in
outline mode with --keep-shapes and with --keep-shapes --arc-fit, at one
drawing unit per pixel; potrace (default options) traces the same
thresholded bitmap. Per set: the median IoU (even-odd fill of the rings at
pixel centres against the thresholded picture, as bench/real_pictures.py
measures it), the vertices written (DXF VERTEX entities) and the file size,
summed over the pictures, and how many pictures reach potrace's IoU.
Run it through bench/real/run's environment:

    LINOGRAPH=build/app/linograph PIXBANK3=build/libs/pixbank3/libpixbank3.so \
        /usr/bin/python3 bench/outline_tolerance.py
"""
import concurrent.futures
import os
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cad_quality as cq  # noqa: E402
import real_pictures as rp  # noqa: E402

SETS = [("--keep-shapes", ["--keep-shapes"]), ("--keep-shapes --arc-fit", ["--keep-shapes", "--arc-fit"])]


def vertices(name):
    with open(name, "r", encoding="latin-1") as f:
        lines = [line.strip() for line in f.read().splitlines()]
    # Group code 0 followed by VERTEX; LWPOLYLINE vertices are their 10 codes.
    count = sum(1 for k in range(0, len(lines) - 1, 2) if lines[k] == "0" and lines[k + 1] == "VERTEX")
    in_lw = False
    for k in range(0, len(lines) - 1, 2):
        if lines[k] == "0":
            in_lw = lines[k + 1] == "LWPOLYLINE"
        elif in_lw and lines[k] == "10":
            count += 1
    return count


def measure(args):
    entry, tolerances = args
    name, kind, package, path, licence = entry
    picture = path if os.path.isabs(path) else os.path.join(cq.ROOT, path)
    with tempfile.TemporaryDirectory(prefix="outline-tolerance-") as work:
        ink = cq.ink_bitmap(picture, 50)
        pbm = os.path.join(work, "in.pbm")
        cq.write_pbm(ink, pbm)
        out = os.path.join(work, "out.dxf")

        def one(dxf):
            rings, _, _ = rp.rings_and_lines(rp.read_dxf(dxf))
            return (cq.overlap(rp.fill(rings, ink.shape), ink), vertices(dxf), os.path.getsize(dxf))

        rp.run(["potrace", "-b", "dxf", pbm, "-o", out])
        result = {"potrace": one(out)}
        for label, extra in SETS:
            for t in tolerances:
                rp.run([cq.LINOGRAPH, "--outline", *rp.UNIT, "--tolerance", str(t), *extra, picture, out])
                result[(label, t)] = one(out)
        return name, result


def main(argv):
    jobs, only, kinds = 2, None, {"diagram", "line-art"}
    tolerances = [0, 0.25, 0.5, 0.7, 1]
    while argv:
        if argv[0] == "--jobs":
            jobs, argv = int(argv[1]), argv[2:]
        elif argv[0] == "--only":
            only, argv = set(argv[1].split(",")), argv[2:]
        elif argv[0] == "--kinds":
            kinds, argv = set(argv[1].split(",")), argv[2:]
        elif argv[0] == "--tolerances":
            tolerances, argv = [float(t) for t in argv[1].split(",")], argv[2:]
        else:
            raise SystemExit(f"unknown argument {argv[0]}")
    entries = [e for e in rp.load_manifest() if e[1] in kinds and (only is None or e[0] in only)]
    results = {}
    with concurrent.futures.ProcessPoolExecutor(max_workers=jobs) as pool:
        for name, r in pool.map(measure, [(e, tolerances) for e in entries]):
            results[name] = r
            print(f"{name}: potrace {r['potrace'][0]:.3f} " + " ".join(
                f"{label.replace('--keep-shapes', 'ks')}@{t}={r[(label, t)][0]:.3f}"
                for label, _ in SETS for t in tolerances), flush=True)
    names = list(results)
    pot = [results[n]["potrace"] for n in names]
    print()
    print(f"{len(names)} pictures ({', '.join(sorted(kinds))}): median IoU, pictures at or above potrace's IoU, "
          "vertices and bytes written (sums)")
    print()
    print("| Set | tolerance | median IoU | at least potrace | vertices | bytes |")
    print("|---|---|---|---|---|---|")
    for label, _ in SETS:
        for t in tolerances:
            r = [results[n][(label, t)] for n in names]
            reach = sum(1 for a, p in zip(r, pot) if a[0] >= p[0])
            print(f"| {label} | {t:g} | {np.median([a[0] for a in r]):.3f} | {reach}/{len(names)} | "
                  f"{sum(a[1] for a in r)} | {sum(a[2] for a in r)} |")
    print(f"| potrace | | {np.median([p[0] for p in pot]):.3f} | | {sum(p[1] for p in pot)} | "
          f"{sum(p[2] for p in pot)} |")


if __name__ == "__main__":
    main(sys.argv[1:])
