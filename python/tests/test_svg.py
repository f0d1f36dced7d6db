"""drawing.write_svg(): the drawing's own polylines as an SVG picture."""

import re
import xml.etree.ElementTree as ElementTree

import numpy as np
import pytest

import linograph
from conftest import EXAMPLES

SVG = "{http://www.w3.org/2000/svg}"


def paths(svg_file):
    root = ElementTree.parse(svg_file).getroot()
    assert root.tag == SVG + "svg"
    return root, [p.get("d") for p in root.iter(SVG + "path")]


def subpaths(d):
    """Each M ... of a path's data as a list of (x, y)."""
    found = []
    for part in re.findall(r"M[^M]*", d):
        numbers = [float(n) for n in re.findall(r"-?[\d.]+(?:e-?\d+)?", part)]
        found.append(list(zip(numbers[0::2], numbers[1::2])))
    return found


def test_midlines_are_one_path_each_through_the_vertices(tmp_path):
    """One path per polyline, through its vertices."""
    drawing = linograph.convert(EXAMPLES / "drawing.png", mode="midline")
    drawing.write_svg(tmp_path / "drawing.svg")
    root, ds = paths(tmp_path / "drawing.svg")
    assert len(ds) == len(drawing.polylines) > 0
    for d, polyline in zip(ds, drawing.polylines):
        (points,) = subpaths(d)
        # y negated: the drawing's y grows upward, SVG's downward.
        expected = [(x, -y) for x, y, _ in polyline.vertices]
        assert points == expected


def test_outlines_are_filled_with_every_polyline_as_a_subpath(tmp_path):
    drawing = linograph.convert(EXAMPLES / "drawing.png", mode="outline")
    drawing.write_svg(tmp_path / "drawing.svg")
    root, ds = paths(tmp_path / "drawing.svg")
    assert sum(len(subpaths(d)) for d in ds) == len(drawing.polylines)
    group = root.find(SVG + "g")
    assert group.get("fill-rule") == "evenodd"


def test_arcs_become_arc_commands_and_units_the_size(tmp_path):
    drawing = linograph.convert(EXAMPLES / "drawing.png", mode="outline", arcs=True, units="mm", dpi=100)
    assert any(np.any(p.vertices[:, 2] != 0) for p in drawing.polylines)
    drawing.write_svg(tmp_path / "drawing.svg")
    root, ds = paths(tmp_path / "drawing.svg")
    assert any("A" in d for d in ds)
    assert root.get("width").endswith("mm")
    # The SVG is the picture's size, 1200 x 900 pixels at 100 dpi, and holds
    # the drawing (the size has ten significant digits).
    min_x, _, max_x, _ = drawing.extent
    assert float(root.get("width")[:-2]) == pytest.approx(1200 / 100 * 25.4, rel=1e-9)
    assert float(root.get("height")[:-2]) == pytest.approx(900 / 100 * 25.4, rel=1e-9)
    assert max_x - min_x <= float(root.get("width")[:-2]) * (1 + 1e-9)


def test_write_svg_failure_raises_os_error(tmp_path):
    drawing = linograph.convert(EXAMPLES / "drawing.png")
    with pytest.raises(FileNotFoundError):
        drawing.write_svg(tmp_path / "missing" / "drawing.svg")
    assert list(tmp_path.iterdir()) == []


SVG_OPTION_SETS = {
    "midline": {},
    "outline": {"mode": "outline"},
    "outline_arcs": {"mode": "outline", "arcs": True},
    "arc_fit_closed": {"arc_fit": True, "closed": True},
    "units": {"mode": "outline", "units": "mm", "dpi": 300},
}


@pytest.mark.parametrize("options", SVG_OPTION_SETS.values(), ids=SVG_OPTION_SETS.keys())
def test_svg_equals_the_programs(program, tmp_path, options):
    from conftest import options_to_arguments

    run = program("--format", "svg", *options_to_arguments(options), EXAMPLES / "scan.jpg", tmp_path / "p.svg")
    if run.returncode == 2 and "--format" in run.stderr:
        pytest.skip("this build's program writes no SVG")
    assert run.returncode == 0, run.stderr
    linograph.convert(EXAMPLES / "scan.jpg", **options).write_svg(tmp_path / "m.svg")
    assert (tmp_path / "m.svg").read_bytes() == (tmp_path / "p.svg").read_bytes()
