"""The CAD drawing (--cad, cad=True): small drawings rendered as a scanner
would see them (anti-aliased strokes) are converted by the program, and the
DXF file it writes is read back with ezdxf and GDAL: a T's bar one LINE, an
X two LINEs, a circle with a centre line through it one CIRCLE, ends that
meet at one point, near-axis lines snapped only where the ink allows."""

import math
import subprocess

import ezdxf
import numpy
import pytest

import linograph

SIZE = 200


def distance_to_segment(x, y, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = numpy.clip(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0, 1)
    return numpy.hypot(x - (ax + t * dx), y - (ay + t * dy))


def distance_to_arc(x, y, centre, radius, start=0.0, sweep=360.0):
    """Angles in degrees, counter-clockwise as the picture shows it (y down)."""
    cx, cy = centre
    on_circle = numpy.abs(numpy.hypot(x - cx, y - cy) - radius)
    if sweep >= 360:
        return on_circle
    angle = numpy.degrees(numpy.arctan2(-(y - cy), x - cx))
    inside = numpy.mod(angle - start, 360) <= sweep
    ends = [(cx + radius * math.cos(math.radians(a)), cy - radius * math.sin(math.radians(a)))
            for a in (start, start + sweep)]
    to_end = numpy.minimum(numpy.hypot(x - ends[0][0], y - ends[0][1]), numpy.hypot(x - ends[1][0], y - ends[1][1]))
    return numpy.where(inside, on_circle, to_end)


def render(path, strokes, blur=0.0):
    """Strokes (distance function, width in pixels) as an 8-bit PGM, each
    pixel's grey the share of its 4 x 4 samples on ink; blur > 0 spreads it
    as a scanner's optics do (a Gaussian of that sigma, pixels)."""
    samples = (numpy.arange(SIZE * 4) + 0.5) / 4
    x, y = numpy.meshgrid(samples, samples)
    ink = numpy.zeros(x.shape, dtype=bool)
    for distance, width in strokes:
        ink |= distance(x, y) <= width / 2
    cover = ink.reshape(SIZE, 4, SIZE, 4).mean(axis=(1, 3))
    if blur > 0:
        reach = int(math.ceil(3 * blur))
        kernel = numpy.exp(-0.5 * (numpy.arange(-reach, reach + 1) / blur) ** 2)
        kernel /= kernel.sum()
        for axis in (0, 1):
            cover = numpy.apply_along_axis(lambda row: numpy.convolve(row, kernel, mode="same"), axis, cover)
    grey = numpy.round(255 * (1 - cover)).astype(numpy.uint8)
    path.write_bytes(b"P5\n%d %d\n255\n" % (SIZE, SIZE) + grey.tobytes())


def segment(a, b):
    return lambda x, y: distance_to_segment(x, y, a, b)


def arc(centre, radius, start=0.0, sweep=360.0):
    return lambda x, y: distance_to_arc(x, y, centre, radius, start, sweep)


def slanted(start, length, degrees):
    """A segment from start at the angle (counter-clockwise as shown)."""
    a = math.radians(degrees)
    return segment(start, (start[0] + length * math.cos(a), start[1] - length * math.sin(a)))


class Entities:
    """The model space of a DXF file the program wrote, in picture pixels
    (y down: the file's y is the picture's height less the row)."""

    def __init__(self, path):
        self.doc = ezdxf.readfile(path)
        self.all = list(self.doc.modelspace())

    def of(self, kind):
        return [e for e in self.all if e.dxftype() == kind]

    @staticmethod
    def ends(line):
        return (line.dxf.start.x, line.dxf.start.y), (line.dxf.end.x, line.dxf.end.y)

    @staticmethod
    def angle(line):
        (x1, y1), (x2, y2) = Entities.ends(line)
        return math.degrees(math.atan2(y2 - y1, x2 - x1)) % 180


def convert(program, tmp_path, name, strokes, *options):
    picture = tmp_path / (name + ".pgm")
    render(picture, strokes)
    out = tmp_path / (name + ".dxf")
    result = program(picture, out, "--scale", "1", *options)
    assert result.returncode == 0, result.stderr
    return Entities(out)


# name, strokes (distance, width), LINEs, CIRCLEs, ARCs expected
SHAPES = [
    ("T", [(segment((20, 40), (180, 40)), 3), (segment((100, 40), (100, 170)), 3)], 2, 0, 0),
    ("X", [(segment((20, 30), (180, 170)), 3), (segment((20, 170), (180, 30)), 3)], 2, 0, 0),
    ("X thick", [(segment((30, 20), (170, 180)), 5), (segment((20, 110), (180, 90)), 5)], 2, 0, 0),
    ("circle and centre line", [(arc((100, 100), 58), 3), (segment((10, 100), (190, 100)), 3)], 1, 1, 0),
    ("circle and two centre lines", [(arc((100, 100), 50), 2), (segment((30, 100), (170, 100)), 2),
                                     (segment((100, 30), (100, 170)), 2)], 2, 1, 0),
    ("slant of 17.5 degrees, 5 px wide", [(slanted((20, 150), 170, 17.5), 5)], 1, 0, 0),
    ("L corner", [(segment((30, 170), (30, 30)), 3), (segment((30, 170), (170, 170)), 3)], 2, 0, 0),
    ("arc", [(arc((100, 120), 70, 20, 140), 3)], 0, 0, 1),
    ("free circle", [(arc((100, 100), 40), 2)], 0, 1, 0),
]


@pytest.mark.parametrize("name,strokes,lines,circles,arcs", SHAPES, ids=[s[0] for s in SHAPES])
def test_entities_through_junctions(program, tmp_path, name, strokes, lines, circles, arcs):
    drawing = convert(program, tmp_path, "shape", strokes, "--cad")
    found = (len(drawing.of("LINE")), len(drawing.of("CIRCLE")), len(drawing.of("ARC")))
    assert found == (lines, circles, arcs), name
    assert not drawing.of("POLYLINE"), name
    for line in drawing.of("LINE"):
        assert line.dxf.layer == "LINES"
    for round_one in drawing.of("CIRCLE") + drawing.of("ARC"):
        assert round_one.dxf.layer == "ARCS"


def test_t_bar_and_stem_meet_exactly(program, tmp_path):
    drawing = convert(program, tmp_path, "t", SHAPES[0][1], "--cad")
    stem, bar = sorted(drawing.of("LINE"), key=lambda e: abs(Entities.angle(e) - 90))
    (bx1, by1), (bx2, by2) = Entities.ends(bar)
    (sx1, sy1), (sx2, sy2) = Entities.ends(stem)
    # Exactly horizontal and vertical, and the stem ends exactly on the bar.
    assert by1 == by2 and sx1 == sx2
    assert by1 in (sy1, sy2)
    # Where the ink is: the picture is 200 rows high, the bar on row 40.
    assert abs(by1 - (SIZE - 40)) <= 1 and abs(sx1 - 100) <= 1
    assert min(bx1, bx2) <= 22 and max(bx1, bx2) >= 178


def test_l_corner_shares_one_point(program, tmp_path):
    drawing = convert(program, tmp_path, "l", SHAPES[6][1], "--cad")
    ends = [Entities.ends(line) for line in drawing.of("LINE")]
    shared = set(ends[0]) & set(ends[1])
    assert len(shared) == 1, ends


def test_x_crossing_lines_follow_the_ink(program, tmp_path):
    drawing = convert(program, tmp_path, "x", SHAPES[1][1], "--cad")
    angles = sorted(Entities.angle(line) for line in drawing.of("LINE"))
    slope = math.degrees(math.atan2(140, 160))
    assert angles == pytest.approx([slope, 180 - slope], abs=1)
    for line in drawing.of("LINE"):
        (x1, y1), (x2, y2) = Entities.ends(line)
        assert math.hypot(x2 - x1, y2 - y1) > 200


def test_circle_through_its_centre_line(program, tmp_path):
    drawing = convert(program, tmp_path, "cc", SHAPES[3][1], "--cad")
    (circle,) = drawing.of("CIRCLE")
    assert circle.dxf.radius == pytest.approx(58, abs=1)
    assert circle.dxf.center.x == pytest.approx(100, abs=1.5)
    assert circle.dxf.center.y == pytest.approx(SIZE - 100, abs=1.5)


def test_slanted_line_is_one_line_at_its_angle(program, tmp_path):
    drawing = convert(program, tmp_path, "slant", SHAPES[5][1], "--cad")
    (line,) = drawing.of("LINE")
    assert Entities.angle(line) == pytest.approx(17.5, abs=0.5)


# name, degrees off horizontal, length, width, options, whether exactly horizontal
SNAPS = [
    ("a quarter degree over 90 (0.4 px): snapped", 0.25, 90, 4, [], True),
    ("1 degree over 20 (0.35 px): snapped", 1.0, 20, 2, [], True),
    ("1.5 degrees over 160 (4 px): the ink says otherwise", 1.5, 160, 2, [], False),
    ("0.6 degrees over 120 (1.3 px): the ink says otherwise", 0.6, 120, 3, [], False),
    ("snapping off", 0.25, 90, 4, ["--snap-angle", "0"], False),
    ("1 degree over 20, snap angle 0.5: too steep", 1.0, 20, 2, ["--snap-angle", "0.5"], False),
]


@pytest.mark.parametrize("name,degrees,length,width,options,exact", SNAPS, ids=[s[0] for s in SNAPS])
def test_snapping_to_the_axes(program, tmp_path, name, degrees, length, width, options, exact):
    strokes = [(slanted((100 - length / 2, 100), length, degrees), width)]
    drawing = convert(program, tmp_path, "snap", strokes, "--cad", *options)
    (line,) = drawing.of("LINE")
    (x1, y1), (x2, y2) = Entities.ends(line)
    assert (y1 == y2) == exact, (name, y1, y2)
    if not exact:
        assert Entities.angle(line) == pytest.approx(degrees, abs=0.4)


def test_file_tables_and_readers(program, tmp_path):
    drawing = convert(program, tmp_path, "tables", SHAPES[3][1], "--cad")
    auditor = drawing.doc.audit()
    assert not auditor.errors
    colours = {layer.dxf.name: layer.dxf.color for layer in drawing.doc.layers}
    assert {"LINES": 7, "ARCS": 1, "DASHED": 3, "TEXT": 2, "OTHER": 8}.items() <= colours.items()
    assert drawing.doc.layers.get("DASHED").dxf.linetype == "DASHED"
    dashed = drawing.doc.linetypes.get("DASHED")
    dash_dot = drawing.doc.linetypes.get("DASHDOT")
    assert dashed is not None and dash_dot is not None
    # Real lengths in drawing units: a dash, a gap (negative), ...
    assert len(dashed.pattern_tags.tags) > 0
    result = subprocess.run(["ogrinfo", "-ro", "-al", "-so", str(tmp_path / "tables.dxf")], capture_output=True,
                            text=True)
    assert result.returncode == 0 and "Feature Count: 2" in result.stdout, result.stdout + result.stderr


def test_without_cad_only_polylines(program, tmp_path):
    drawing = convert(program, tmp_path, "plain", SHAPES[3][1])
    assert drawing.of("POLYLINE") and not drawing.of("LINE") and not drawing.of("CIRCLE")
    assert "LINES" not in {layer.dxf.name for layer in drawing.doc.layers}


def test_svg_groups_per_layer(program, tmp_path):
    picture = tmp_path / "cc.pgm"
    render(picture, SHAPES[3][1])
    out = tmp_path / "cc.svg"
    result = program(picture, out, "--cad")
    assert result.returncode == 0, result.stderr
    text = out.read_text()
    assert '<g id="LINES">' in text and '<g id="ARCS">' in text and "<circle " in text


def test_module_entities_as_the_file(program, tmp_path):
    picture = tmp_path / "cc.pgm"
    render(picture, SHAPES[4][1])
    drawing = linograph.convert(picture, cad=True, scale=1)
    kinds = sorted(e["kind"] for e in drawing.entities)
    assert kinds == ["CIRCLE", "LINE", "LINE"]
    drawing.write_dxf(tmp_path / "module.dxf")
    result = program(picture, tmp_path / "program.dxf", "--cad", "--scale", "1")
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "module.dxf").read_bytes() == (tmp_path / "program.dxf").read_bytes()
    # Its length and its name count what it writes, not its (empty) polylines.
    assert drawing.polylines == []
    assert len(drawing) == 3
    assert repr(drawing) == "<linograph.Drawing: 3 CAD entities>"


# name, the bar's row, scanner blur (sigma): a 2.5 px bar that a 1.5 px
# line crosses at a slant. The skeleton makes two corners of the crossing;
# one half of the bar ends alone on the thin line's ink, bent towards the
# nearer corner, and must still be joined with the other half and snapped.
CROSSED_BARS = [
    ("on a row", 100.1, 0.0),
    ("between two rows", 100.793, 0.0),
    ("blurred", 100.3, 0.6),
]


@pytest.mark.parametrize("name,row,blur", CROSSED_BARS, ids=[s[0] for s in CROSSED_BARS])
def test_bar_crossed_by_a_thin_line(program, tmp_path, name, row, blur):
    picture = tmp_path / "crossed.pgm"
    render(picture, [(segment((10, row), (190, row)), 2.5), (segment((40.8, 42.7), (159.5, 158.9)), 1.5)], blur)
    out = tmp_path / "crossed.dxf"
    result = program(picture, out, "--scale", "1", "--cad")
    assert result.returncode == 0, result.stderr
    lines = Entities(out).of("LINE")
    bars = [line for line in lines if min(Entities.angle(line), 180 - Entities.angle(line)) < 2]
    assert len(lines) == 2 and len(bars) == 1, (name, [Entities.ends(line) for line in lines])
    (x1, y1), (x2, y2) = Entities.ends(bars[0])
    assert y1 == y2 and abs(y1 - (SIZE - row + 0.5)) < 1, (name, Entities.ends(bars[0]))
    assert min(x1, x2) < 15 and max(x1, x2) > 185, name
