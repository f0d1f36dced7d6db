"""The module's DXF file is the program's, byte for byte: on the sample
pictures and every option, from a path, from the bytes of the file, and from
numpy arrays against the same pixels as a PNM file."""

import numpy as np
import pytest

import linograph
from conftest import EXAMPLES, SAMPLES, options_to_arguments

# Each option at a value other than its default, alone or with the mode it
# works in. Tolerances with more places than the program's edits hold show
# that both round them the same way.
OPTION_SETS = {
    "defaults": {},
    "outline": {"mode": "outline"},
    "midline": {"mode": "midline"},
    "threshold": {"threshold": 30},
    "threshold_auto": {"threshold": "auto"},
    "tolerance": {"mode": "outline", "tolerance": 2.345},
    "tolerance_zero": {"tolerance": 0},
    "output_scale": {"output_scale": 250},
    "scale": {"scale": 0.0254},
    "scale_and_output_scale": {"mode": "outline", "scale": 0.5, "output_scale": 40},
    "despeckle": {"despeckle": 30},
    "keep_shapes": {"mode": "outline", "keep_shapes": True, "tolerance": 3},
    "keep_shapes_default_tolerance": {"mode": "outline", "keep_shapes": True},
    "keep_shapes_arc_fit": {"mode": "outline", "keep_shapes": True, "arc_fit": True},
    "connect": {"mode": "midline", "connect": True},
    "closed_outline": {"mode": "outline", "closed": True},
    "closed_midline": {"mode": "midline", "closed": True},
    "arcs": {"mode": "outline", "arcs": True, "arc_tolerance": 0.0123456},
    "arcs_samples": {"arcs": True, "arc_samples": 20, "line_samples": 30},
    "arc_fit": {"mode": "midline", "arc_fit": True},
    "arc_fit_tolerance": {"mode": "outline", "arc_fit": True, "arc_fit_tolerance": 2.5},
    "units_dpi": {"units": "mm", "dpi": 300},
    "units_inch": {"mode": "outline", "units": "in", "dpi": 150.5, "closed": True},
    "max_megapixels": {"max_megapixels": 2},
}


def program_dxf(program, tmp_path, picture, options):
    out = tmp_path / "program.dxf"
    run = program(*options_to_arguments(options), picture, out)
    assert run.returncode == 0, run.stderr
    return out.read_bytes()


def module_dxf(tmp_path, source, options):
    out = tmp_path / "module.dxf"
    linograph.convert(source, **options).write_dxf(out)
    return out.read_bytes()


@pytest.mark.parametrize("sample", SAMPLES)
@pytest.mark.parametrize("options", OPTION_SETS.values(), ids=OPTION_SETS.keys())
def test_file_equals_the_programs(program, tmp_path, sample, options):
    picture = EXAMPLES / sample
    expected = program_dxf(program, tmp_path, picture, options)
    assert expected.count(b"POLYLINE") > 1, "the sample should give a drawing"
    assert module_dxf(tmp_path, str(picture), options) == expected


@pytest.mark.parametrize("sample", SAMPLES)
def test_bytes_of_the_file_and_a_path_object_give_the_same_file(program, tmp_path, sample):
    picture = EXAMPLES / sample
    options = {"mode": "outline", "arcs": True}
    expected = program_dxf(program, tmp_path, picture, options)
    assert module_dxf(tmp_path, picture.read_bytes(), options) == expected
    assert module_dxf(tmp_path, bytearray(picture.read_bytes()), options) == expected
    assert module_dxf(tmp_path, memoryview(picture.read_bytes()), options) == expected
    assert module_dxf(tmp_path, picture, options) == expected  # pathlib.Path


def sketch(height=120, width=160):
    """A small grey drawing: a ring, a slanted bar, a grey blot and specks."""
    y, x = np.mgrid[0:height, 0:width]
    grey = np.full((height, width), 255, np.uint8)
    ring = np.abs(np.hypot(x - 50, y - 60) - 30) < 3
    bar = (np.abs((y - 20) - 0.6 * (x - 90)) < 4) & (x > 90) & (x < 150)
    grey[ring] = 0
    grey[bar] = 40
    grey[95:110, 100:140] = 100  # dark grey: ink at 50 %, paper at 30 %
    grey[5, 5] = grey[7, 150] = 0
    return grey


def write_pnm(path, array):
    height, width = array.shape
    if array.dtype == np.bool_:
        rows = np.packbits(array, axis=1)  # PBM: 1 is black
        path.write_bytes(b"P4\n%d %d\n" % (width, height) + rows.tobytes())
    else:
        path.write_bytes(b"P5\n%d %d\n255\n" % (width, height) + array.tobytes())
    return path


ARRAY_OPTIONS = {
    "defaults": {},
    "outline_closed": {"mode": "outline", "closed": True},
    "threshold": {"threshold": 30},
    "threshold_auto": {"threshold": "auto"},
    "despeckle": {"despeckle": 5},
    "arc_fit": {"arc_fit": True},
    "units": {"units": "cm", "dpi": 96},
}


@pytest.mark.parametrize("options", ARRAY_OPTIONS.values(), ids=ARRAY_OPTIONS.keys())
def test_grey_array_equals_the_program_on_the_same_pixels(program, tmp_path, options):
    grey = sketch()
    expected = program_dxf(program, tmp_path, write_pnm(tmp_path / "sketch.pgm", grey), options)
    assert module_dxf(tmp_path, grey, options) == expected


@pytest.mark.parametrize("options", ARRAY_OPTIONS.values(), ids=ARRAY_OPTIONS.keys())
def test_ink_array_equals_the_program_on_the_same_pixels(program, tmp_path, options):
    ink = sketch() < 128
    expected = program_dxf(program, tmp_path, write_pnm(tmp_path / "sketch.pbm", ink), options)
    assert module_dxf(tmp_path, ink, options) == expected


def test_arrays_that_are_views_give_the_pixels_they_show(program, tmp_path):
    big = np.full((300, 400), 255, np.uint8)
    big[::2, ::2] = sketch(150, 200)  # every other row and column
    view = big[::2, ::2]
    assert not view.flags.c_contiguous
    expected = program_dxf(program, tmp_path, write_pnm(tmp_path / "view.pgm", np.ascontiguousarray(view)), {})
    assert module_dxf(tmp_path, view, {}) == expected
    transposed = np.ascontiguousarray(view.T).T  # rows strided in memory
    assert module_dxf(tmp_path, transposed, {}) == expected


def test_the_drawing_holds_what_the_file_holds(program, tmp_path):
    """The polylines, the closed flags and the extent as the program's file has them."""
    import ezdxf

    options = {"mode": "outline", "closed": True, "arcs": True, "units": "mm", "dpi": 200}
    drawing = linograph.convert(EXAMPLES / "drawing.png", **options)
    program_dxf(program, tmp_path, EXAMPLES / "drawing.png", options)
    document = ezdxf.readfile(tmp_path / "program.dxf")
    lines = [e for e in document.modelspace() if e.dxftype() in ("POLYLINE", "LWPOLYLINE")]
    assert len(drawing.polylines) == len(lines) > 0
    for ours, theirs in zip(drawing.polylines, lines):
        if theirs.dxftype() == "POLYLINE":
            expected = [(v.dxf.location.x, v.dxf.location.y, v.dxf.bulge) for v in theirs.vertices]
        else:
            expected = [(x, y, b) for x, y, _, _, b in theirs.get_points("xyseb")]
        assert ours.closed == theirs.is_closed
        # The file holds the numbers to its places; the arrays hold them whole.
        np.testing.assert_allclose(ours.vertices, np.array(expected), rtol=0, atol=1e-5)
    xy = np.concatenate([p.vertices[:, :2] for p in drawing.polylines])
    assert drawing.extent == pytest.approx((*xy.min(axis=0), *xy.max(axis=0)))
    assert drawing.units == "mm"
    assert drawing.mode == "outline"
    assert any(np.any(p.vertices[:, 2] != 0) for p in drawing.polylines), "arcs should give bulges"
