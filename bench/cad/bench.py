#!/usr/bin/python3
"""The CAD drawing bench: generated sheets scored against their truth, real
pictures judged by what can be judged without one, and the time on A0.

    bench/cad/run                                   # installs what is missing, then this
    bench/cad/bench.py [--linograph BIN] [--set 'NAME[@PROGRAM]=OPTIONS']... [--sheets N]
                       [--real] [--a0] [--markdown FILE] [--work DIR]

Each --set is one column: a name and the options given to every conversion
(besides --scale 1, one unit per pixel), run by --linograph or by the
PROGRAM named after an @ (to compare builds). Without --set the columns are
today's `--midline --connect --arc-fit` and plain `--midline`. --real adds
the pictures of bench/real/pictures.tsv (those present), --a0 the time of
every set on the A0 sheet of bench/MakeDrawing.cpp (9933 x 14043 pixels,
the best of three runs), as a ratio to the first set. Every file is also
read by ezdxf (its audit), GDAL (ogrinfo) and, where it is installed,
LibreCAD (printed to PDF). Scoring is described in bench/cad/score.py, the
sheets in bench/cad/sheets.py.
"""
import argparse
import concurrent.futures
import json
import math
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

import ezdxf

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import score as scoring  # noqa: E402
import sheets  # noqa: E402

DEFAULT_SETS = ["connect, arc-fit=--midline --connect --arc-fit", "midline=--midline"]


def convert(linograph, picture, out, options):
    """Runs the program; the wall time in seconds, or raises with its words."""
    t = time.monotonic()
    r = subprocess.run([linograph, picture, out, "--scale", "1", "--quiet"] + options,
                       capture_output=True, text=True)
    if r.returncode != 0 or not os.path.exists(out):
        raise RuntimeError("%s %s: %s" % (os.path.basename(linograph), " ".join(options), r.stderr.strip()))
    return time.monotonic() - t


def readers(path):
    """ezdxf's audit (errors, fixes) and whether GDAL's ogrinfo reads it."""
    try:
        doc = ezdxf.readfile(path)
        auditor = doc.audit()
        audit = (len(auditor.errors), len(auditor.fixes))
    except Exception as e:  # a file ezdxf cannot read at all
        audit = (1, 0)
        print("ezdxf: %s: %s" % (path, e), file=sys.stderr)
    r = subprocess.run(["ogrinfo", "-ro", "-al", "-so", path], capture_output=True, text=True)
    ogr = r.returncode == 0 and "Feature Count" in r.stdout and "ERROR" not in r.stderr
    return audit, ogr


def librecad_prints(path):
    """Whether LibreCAD prints the file to PDF (its dxf2pdf command, without
    a display): None when LibreCAD is not installed. A file it cannot read
    leaves it waiting in its window, so a time-out is a failure."""
    if not shutil.which("librecad"):
        return None
    folder, name = os.path.split(os.path.abspath(path))
    pdf = os.path.join(folder, os.path.splitext(name)[0] + ".pdf")
    if os.path.exists(pdf):
        os.remove(pdf)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    try:
        r = subprocess.run(["librecad", "dxf2pdf", "-a", name], cwd=folder, env=env,
                           capture_output=True, text=True, timeout=120)
    except subprocess.TimeoutExpired:
        return False
    ok = r.returncode == 0 and "DONE" in r.stdout + r.stderr and os.path.exists(pdf) and os.path.getsize(pdf) > 1000
    if os.path.exists(pdf):
        os.remove(pdf)
    return ok


def entity_counts(path):
    """Entities by type, and those on layer TEXT."""
    counts, text = {}, 0
    for e in ezdxf.readfile(path).modelspace():
        counts[e.dxftype()] = counts.get(e.dxftype(), 0) + 1
        text += e.dxf.get("layer", "0").upper() == "TEXT"
    return counts, text


def run_sheets(sets, names, sheet_dir, work):
    """Per set: the merged figures of all sheets, time, readers."""
    result = {}
    for key, (set_name, linograph, options) in enumerate(sets):
        scores, seconds, audit_errors, ogr_ok = [], 0.0, 0, 0
        jobs = []
        for name in names:
            out = os.path.join(work, "%s-%d-%s.dxf" % (name, key, slug(set_name)))
            seconds += convert(linograph, os.path.join(sheet_dir, name + ".png"), out, options)
            jobs.append((os.path.join(sheet_dir, name + ".json"), out))
        with concurrent.futures.ProcessPoolExecutor(max_workers=2) as pool:
            scores = list(pool.map(score_one, jobs))
        lc_ok, lc_n = 0, 0
        for _, out in jobs:
            (errors, _), ogr = readers(out)
            audit_errors += errors
            ogr_ok += ogr
            lc = librecad_prints(out)
            if lc is not None:
                lc_n += 1
                lc_ok += lc
        f = scoring.figures(scoring.merge(scores))
        f["seconds"] = seconds
        f["audit_errors"] = audit_errors
        f["ogrinfo_ok"] = "%d/%d" % (ogr_ok, len(jobs))
        f["librecad_ok"] = "%d/%d" % (lc_ok, lc_n) if lc_n else "-"
        result[key] = f
    return result


def score_one(job):
    truth_path, dxf = job
    with open(truth_path) as f:
        return scoring.score(json.load(f), dxf)


def slug(name):
    return "".join(ch if ch.isalnum() else "-" for ch in name).strip("-")


def real_pictures(sets, work):
    """Per picture present and per set: entity counts, readers, time."""
    rows = []
    with open(os.path.join(ROOT, "bench", "real", "pictures.tsv")) as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            name, kind, package, path, licence = line.rstrip("\n").split("\t")
            full = path if os.path.isabs(path) else os.path.join(ROOT, path)
            row = {"name": name, "kind": kind, "package": package, "licence": licence, "sets": {}}
            if not os.path.exists(full):
                row["missing"] = True
                rows.append(row)
                continue
            for key, (set_name, linograph, options) in enumerate(sets):
                out = os.path.join(work, "real-%s-%d-%s.dxf" % (name, key, slug(set_name)))
                try:
                    seconds = convert(linograph, full, out, options)
                except RuntimeError as e:
                    row["sets"][key] = {"failed": str(e)}
                    continue
                (errors, fixes), ogr = readers(out)
                counts, text = entity_counts(out)
                row["sets"][key] = {"seconds": seconds, "counts": counts, "text": text,
                                         "audit_errors": errors, "audit_fixes": fixes, "ogrinfo": ogr,
                                         "librecad": librecad_prints(out)}
            rows.append(row)
    return rows


def a0_times(sets, work):
    maker = os.path.join(work, "make-drawing")
    if not os.path.exists(maker):
        subprocess.run(["g++", "-O2", "-std=c++20", os.path.join(ROOT, "bench", "MakeDrawing.cpp"), "-o", maker],
                       check=True)
    pbm = os.path.join(work, "drawing-a0.pbm")
    if not os.path.exists(pbm):
        subprocess.run([maker, "9933", "14043", pbm, "1"], check=True)
    times = {}
    for key, (set_name, linograph, options) in enumerate(sets):
        out = os.path.join(work, "a0-%d-%s.dxf" % (key, slug(set_name)))
        times[key] = min(convert(linograph, pbm, out, options) for _ in range(3))
    return times


# -- the tables ------------------------------------------------------------
ROWS = [
    ("distance to the truth and back: mean / 95 % (px)", lambda f: "%.2f / %.2f" % (f["dist_mean"], f["dist_p95"])),
    ("  true lines to the output: mean / 95 %", lambda f: "%.2f / %.2f" % (f["truth_to_out_mean"], f["truth_to_out_p95"])),
    ("  output to the true lines: mean / 95 %", lambda f: "%.2f / %.2f" % (f["out_to_truth_mean"], f["out_to_truth_p95"])),
    ("segments per true element", lambda f: "%.2f" % f["segments_per_element"]),
    ("segments per line (lines in 10 or more)", lambda f: "%.2f (%d of %d)" % (f["segments_per_line"], f["lines_10_or_more"], f["lines"])),
    ("vertices per 100 px of line (the drawing needs)", lambda f: "%.2f (%.2f)" % (f["vertices_per_100px"], f["truth_vertices_per_100px"])),
    ("spurious pieces (near no true element)", lambda f: "%d" % f["spurious_pieces"]),
    ("lines as one segment", lambda f: pct(f, "line_one")),
    ("  free lines", lambda f: pct(f, "line_one_free")),
    ("  touched or crossed lines", lambda f: pct(f, "line_one_touched")),
    ("horizontal/vertical lines exactly so", lambda f: pct(f, "axis_exact")),
    ("lines 0.3-1 degree off drawn exactly axis-parallel (wrong)", lambda f: pct(f, "near_axis_snapped")),
    ("circles as one CIRCLE", lambda f: pct(f, "circle_one")),
    ("  free circles", lambda f: pct(f, "circle_one_free")),
    ("  touched circles", lambda f: pct(f, "circle_one_touched")),
    ("  radius / centre error of those (px)", lambda f: err(f, "circle")),
    ("circles as at most four arcs", lambda f: pct(f, "circle_le4")),
    ("arcs as one ARC", lambda f: pct(f, "arc_one")),
    ("  free arcs", lambda f: pct(f, "arc_one_free")),
    ("  fillets and touched arcs", lambda f: pct(f, "arc_one_touched")),
    ("  radius / centre error of those (px)", lambda f: err(f, "arc")),
    ("arcs as at most four arcs", lambda f: pct(f, "arc_le4")),
    ("dashed lines and circles as one entity (median pieces)", lambda f: pct(f, "dashed_one") + " (%g)" % f["dashed_median_pieces"]),
    ("  straight ones as one LINE", lambda f: pct(f, "dashed_line_one")),
    ("  circles as one CIRCLE", lambda f: pct(f, "dashed_circle_one")),
    ("  with the right linetype", lambda f: pct(f, "dashed_one_linetype")),
    ("junctions met", lambda f: pct(f, "junction")),
    ("  L", lambda f: pct(f, "junction_L")),
    ("  T", lambda f: pct(f, "junction_T")),
    ("  X", lambda f: pct(f, "junction_X")),
    ("  Y", lambda f: pct(f, "junction_Y")),
    ("text pieces on layer TEXT", lambda f: pct(f, "text_on_text_layer")),
    ("geometry on layer TEXT (share of length)", lambda f: "%.1f %%" % f["geometry_on_text_layer"]),
    ("entities", lambda f: ", ".join("%s %d" % kv for kv in sorted(f["entities"].items()))),
    ("ezdxf audit errors / GDAL reads / LibreCAD prints", lambda f: "%d / %s / %s" % (f["audit_errors"], f["ogrinfo_ok"], f["librecad_ok"])),
    ("time of all sheets (s)", lambda f: "%.2f" % f["seconds"]),
]


def pct(f, name):
    v, n = f[name], f[name + "_n"]
    return "-" if not n else "%.1f %% of %d" % (v, n)


def err(f, name):
    r, c = f[name + "_radius_error"], f[name + "_centre_error"]
    return "-" if math.isnan(r) else "%.2f / %.2f" % (r, c)


def title(s):
    """A column's title: the options, and the set's name where two sets
    have the same options (two builds)."""
    name, _, options = s
    return "%s `%s`" % (name, " ".join(options)) if name not in DEFAULT_NAMES else "`%s`" % " ".join(options)


DEFAULT_NAMES = {s.partition("=")[0] for s in DEFAULT_SETS}


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


def real_table(rows, sets):
    out = []
    for row in rows:
        if row.get("missing"):
            continue
        cells = [row["name"], row["package"]]
        for key in range(len(sets)):
            s = row["sets"].get(key)
            if not s or "failed" in s:
                cells.append("failed")
                continue
            c = s["counts"]
            n = sum(c.values())
            lac = sum(c.get(k, 0) for k in ("LINE", "ARC", "CIRCLE"))
            cells.append("%d (%d %%) %s, %s%s, %.2f s" % (
                n, round(100 * lac / n) if n else 0,
                "audit clean" if not s["audit_errors"] else "audit %d" % s["audit_errors"],
                "GDAL ok" if s["ogrinfo"] else "GDAL fails",
                {None: "", True: ", LibreCAD ok", False: ", LibreCAD fails"}[s["librecad"]], s["seconds"]))
        out.append(cells)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--linograph", default=os.environ.get("LINOGRAPH", os.path.join(ROOT, "build", "app", "linograph")))
    ap.add_argument("--set", action="append", dest="sets", metavar="NAME=OPTIONS")
    ap.add_argument("--sheets", type=int, default=6, help="0: no sheets (with --a0 or --real)")
    ap.add_argument("--real", action="store_true")
    ap.add_argument("--a0", action="store_true")
    ap.add_argument("--markdown", help="write the tables to this file too")
    ap.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "linograph-cad-bench"))
    a = ap.parse_args()
    sets = []
    for s in a.sets or DEFAULT_SETS:
        name, _, options = s.partition("=")
        name, _, program = name.partition("@")
        sets.append((name, program or a.linograph, shlex.split(options)))
    os.makedirs(a.work, exist_ok=True)
    out = []
    if a.sheets > 0:
        sheet_dir = os.path.join(a.work, "sheets")
        names = sheets.write_sheets(sheet_dir, a.sheets)
        figures = run_sheets(sets, names, sheet_dir, a.work)
        out.append(table(["%d sheets" % len(names)] + [title(s) for s in sets],
                         [[label] + [fn(figures[k]) for k in range(len(sets))] for label, fn in ROWS]))
    if a.a0:
        times = a0_times(sets, a.work)
        out.append(table(["A0 sheet, 300 dpi", "seconds", "ratio"],
                         [[title(s), "%.2f" % times[k], "%.2f" % (times[k] / times[0])] for k, s in enumerate(sets)]))
    if a.real:
        rows = real_pictures(sets, a.work)
        present = [r for r in rows if not r.get("missing")]
        summary = []
        for key, one_set in enumerate(sets):
            runs = [r["sets"].get(key, {}) for r in present]
            ok = [s for s in runs if s and "failed" not in s]
            counts = {}
            for s in ok:
                for k, v in s["counts"].items():
                    counts[k] = counts.get(k, 0) + v
            n = sum(counts.values())
            lac = sum(counts.get(k, 0) for k in ("LINE", "ARC", "CIRCLE"))
            summary.append([title(one_set), "%d of %d" % (len(ok), len(present)),
                            ", ".join("%s %d" % kv for kv in sorted(counts.items())),
                            "%.1f %%" % (100.0 * lac / n if n else 0),
                            "%.1f %%" % (100.0 * sum(s["text"] for s in ok) / n if n else 0),
                            "%d" % sum(1 for s in ok if not s["audit_errors"]),
                            "%d" % sum(1 for s in ok if s["ogrinfo"]),
                            "-" if any(s["librecad"] is None for s in ok) else "%d" % sum(1 for s in ok if s["librecad"]),
                            "%.2f" % sum(s["seconds"] for s in ok)])
        out.append(table(["real pictures", "converted", "entities", "LINE/ARC/CIRCLE", "on layer TEXT", "ezdxf audit clean",
                          "GDAL reads", "LibreCAD prints", "seconds"], summary))
        out.append(table(["picture", "package"] + [title(s) + ": entities (LINE/ARC/CIRCLE), readers, time"
                                                   for s in sets], real_table(rows, sets)))
        missing = [r["name"] + " (" + r["package"] + ")" for r in rows if r.get("missing")]
        if missing:
            out.append("Not installed here: " + ", ".join(missing))
    text = "\n\n".join(out)
    print(text)
    if a.markdown:
        with open(a.markdown, "w") as f:
            f.write(text + "\n")


if __name__ == "__main__":
    main()
