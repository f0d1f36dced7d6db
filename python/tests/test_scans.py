"""Scans and photographs: threshold="adaptive" and deskew=True give the
program's DXF file with --threshold adaptive and --deskew, byte for byte,
from a path and from a numpy array."""

import math

import numpy as np
import pytest

import linograph
from conftest import EXAMPLES


def shadowed_page(degrees, shadow_depth=0.5):
    """A frame and level and upright lines turned counter-clockwise by
    degrees, under a shadow band at half the light: at 50 % the shadow is
    ink. uint8 grey, rows from the top."""
    h, w = 220, 300
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    a = math.radians(degrees)
    px, py = x + 0.5 - w / 2, -(y + 0.5 - h / 2)
    dx = px * math.cos(a) + py * math.sin(a) + w / 2
    dy = h / 2 - (-px * math.sin(a) + py * math.cos(a))
    inside = lambda v, lo, hi: (v >= lo) & (v < hi)
    ink = (((inside(dx, 12, 16) | inside(dx, w - 16, w - 12)) & inside(dy, 12, h - 12))
           | ((inside(dy, 12, 16) | inside(dy, h - 16, h - 12)) & inside(dx, 12, w - 12))
           | (inside(dy, 80, 83) & inside(dx, 40, w - 40)) | (inside(dx, 150, 153) & inside(dy, 40, h - 40)))
    shadow = 1 / (1 + np.exp(-(h / 6 - np.abs(y - h / 2)) / 6))
    level = 235 * (1 - shadow_depth * shadow) * np.where(ink, 0.12, 1.0)
    return np.rint(level).astype(np.uint8)


def write_pgm(path, grey):
    h, w = grey.shape
    path.write_bytes(b"P5\n%d %d\n255\n" % (w, h) + grey.tobytes())


CASES = {
    "adaptive": ({"threshold": "adaptive"}, ["--threshold", "adaptive"]),
    "adaptive_deskew": ({"threshold": "adaptive", "deskew": True}, ["--threshold", "adaptive", "--deskew"]),
    "deskew_alone": ({"mode": "outline", "deskew": True}, ["--outline", "--deskew"]),
}


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_same_as_the_program(program, tmp_path, case):
    keywords, arguments = case
    grey = shadowed_page(1.7)
    picture = tmp_path / "page.pgm"
    write_pgm(picture, grey)
    out = tmp_path / "program.dxf"
    run = program(*arguments, picture, out)
    assert run.returncode == 0, run.stderr
    expected = out.read_bytes()
    for source in (picture, grey):
        linograph.convert(source, **keywords).write_dxf(tmp_path / "module.dxf")
        assert (tmp_path / "module.dxf").read_bytes() == expected


def test_the_shadowed_page_gives_the_drawing_of_the_page_evenly_lit():
    lit = linograph.convert(shadowed_page(0, shadow_depth=0), mode="outline")
    plain = linograph.convert(shadowed_page(0), mode="outline")
    adaptive = linograph.convert(shadowed_page(0), mode="outline", threshold="adaptive")

    def vertices(drawing):
        return [p.vertices.tolist() for p in drawing.polylines]

    assert vertices(adaptive) == vertices(lit)
    # The plain threshold takes the shadow band for ink.
    assert vertices(plain) != vertices(lit)


def test_a_sample_scan_converts(tmp_path):
    drawing = linograph.convert(EXAMPLES / "scan.jpg", threshold="adaptive", deskew=True)
    assert len(drawing.polylines) > 0


def test_bad_words_are_refused():
    with pytest.raises(ValueError):
        linograph.convert(shadowed_page(0), threshold="adaptiv")
