"""Failures as Python exceptions: the file that is not there, the picture that
cannot be read (with the program's own words for why), the option out of its
range, the file that cannot be written."""

import errno

import numpy as np
import pytest

import linograph
from conftest import EXAMPLES, program_reason


def damaged_pictures(folder):
    png = (EXAMPLES / "drawing.png").read_bytes()
    jpeg = (EXAMPLES / "scan.jpg").read_bytes()
    broken_crc = bytearray(png)
    broken_crc[29] ^= 0xFF  # inside the header chunk, whose checksum then fails
    cases = {
        "text.png": b"this is no picture at all\n",
        "empty.png": b"",
        "truncated.png": png[: len(png) // 2],
        "crc.png": bytes(broken_crc),
        "truncated.jpg": jpeg[:4000],
        "header-only.tif": (EXAMPLES / "drawing-g4.tif").read_bytes()[:8],
        "huge.pgm": b"P5\n200000 200000\n255\n" + b"\0" * 64,
    }
    paths = {}
    for name, data in cases.items():
        paths[name] = folder / name
        paths[name].write_bytes(data)
    return paths


@pytest.mark.parametrize("name", ["text.png", "empty.png", "truncated.png", "crc.png", "truncated.jpg",
                                  "header-only.tif", "huge.pgm"])
def test_unreadable_picture_raises_picture_error_with_the_programs_reason(program, tmp_path, name):
    picture = damaged_pictures(tmp_path)[name]
    run = program(picture, tmp_path / "out.dxf", english=True)
    assert run.returncode == 1, run.stderr
    reason = program_reason(run.stderr)

    with pytest.raises(linograph.PictureError) as raised:
        linograph.convert(str(picture))
    assert raised.value.reason == reason
    assert raised.value.path == str(picture)
    assert str(raised.value) == f"{picture}: {reason}"

    # From the bytes the same reason, without a path.
    with pytest.raises(linograph.PictureError) as raised:
        linograph.convert(picture.read_bytes())
    assert raised.value.reason == reason
    assert raised.value.path is None


def test_a_picture_above_max_megapixels_is_refused_as_the_program_refuses_it(program, tmp_path):
    run = program("--max-megapixels", "1", EXAMPLES / "drawing.png", tmp_path / "out.dxf", english=True)
    assert run.returncode == 1
    with pytest.raises(linograph.PictureError) as raised:
        linograph.convert(EXAMPLES / "drawing.png", max_megapixels=1)
    assert raised.value.reason == program_reason(run.stderr)
    assert "1200 x 900" in raised.value.reason


def test_missing_file_raises_file_not_found(program, tmp_path):
    missing = tmp_path / "no such picture.png"
    run = program(missing, tmp_path / "out.dxf", english=True)
    with pytest.raises(FileNotFoundError) as raised:
        linograph.convert(missing)
    assert raised.value.errno == errno.ENOENT
    assert raised.value.filename == str(missing)
    assert raised.value.strerror == program_reason(run.stderr)


def test_folder_raises_is_a_directory(tmp_path):
    with pytest.raises(IsADirectoryError) as raised:
        linograph.convert(tmp_path)
    assert raised.value.filename == str(tmp_path)


def test_a_path_named_dash_is_a_file_not_standard_input(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(FileNotFoundError):
        linograph.convert("-")
    (tmp_path / "-").write_bytes((EXAMPLES / "drawing.png").read_bytes())
    linograph.convert("-").write_dxf("from-dash.dxf")
    linograph.convert(EXAMPLES / "drawing.png").write_dxf("expected.dxf")
    assert (tmp_path / "from-dash.dxf").read_bytes() == (tmp_path / "expected.dxf").read_bytes()
    # Written to "-": the file of that name, not standard output.
    linograph.convert(EXAMPLES / "drawing.png").write_dxf("-")
    assert (tmp_path / "-").read_bytes() == (tmp_path / "expected.dxf").read_bytes()


PICTURE = np.full((20, 20), 255, np.uint8)

BAD_OPTIONS = [
    ({"mode": "outlines"}, "mode"),
    ({"mode": ""}, "mode"),
    ({"threshold": 0}, "threshold"),
    ({"threshold": 100}, "threshold"),
    ({"threshold": "automatic"}, "threshold"),
    ({"tolerance": -0.1}, "tolerance"),
    ({"tolerance": 100.5}, "tolerance"),
    ({"tolerance": float("nan")}, "tolerance"),
    ({"output_scale": 9}, "output_scale"),
    ({"output_scale": 1001}, "output_scale"),
    ({"scale": 0}, "scale"),
    ({"scale": -1.5}, "scale"),
    ({"scale": float("inf")}, "scale"),
    ({"despeckle": -1}, "despeckle"),
    ({"despeckle": 1000001}, "despeckle"),
    ({"arc_fit_tolerance": 0.001}, "arc_fit_tolerance"),
    ({"arc_fit_tolerance": 101}, "arc_fit_tolerance"),
    ({"arc_tolerance": -1}, "arc_tolerance"),
    ({"arc_samples": 0}, "arc_samples"),
    ({"line_samples": 1001}, "line_samples"),
    ({"max_megapixels": 0}, "max_megapixels"),
    ({"units": "m"}, "units"),
    ({"units": "mm", "dpi": 0.05}, "dpi"),
    ({"units": "mm", "dpi": 100001}, "dpi"),
    ({"dpi": 300}, "dpi needs units"),
    ({"units": "mm", "scale": 0.1}, "units and scale cannot go together"),
]


@pytest.mark.parametrize("options, said", BAD_OPTIONS, ids=[repr(o) for o, _ in BAD_OPTIONS])
def test_bad_option_raises_value_error_naming_it(options, said):
    with pytest.raises(ValueError) as raised:
        linograph.convert(PICTURE, **options)
    assert str(raised.value).startswith(said)


def test_a_range_is_told_as_the_command_line_tells_it():
    with pytest.raises(ValueError) as raised:
        linograph.convert(PICTURE, arc_tolerance=2e6)
    assert str(raised.value) == "arc_tolerance: a number from 0 to 1000000 is needed, not 2000000.0"
    with pytest.raises(ValueError) as raised:
        linograph.convert(PICTURE, arc_fit_tolerance=0)
    assert str(raised.value) == "arc_fit_tolerance: a number from 0.01 to 100 is needed, not 0"


WRONG_TYPES = [
    {"threshold": 50.0},
    {"threshold": True},
    {"output_scale": "100"},
    {"despeckle": 2.5},
    {"tolerance": "1"},
    {"closed": 1},
    {"arcs": "yes"},
]


@pytest.mark.parametrize("options", WRONG_TYPES, ids=[repr(o) for o in WRONG_TYPES])
def test_option_of_the_wrong_type_raises_type_error(options):
    with pytest.raises(TypeError):
        linograph.convert(PICTURE, **options)


def test_numpy_numbers_are_taken_as_numbers():
    drawing = linograph.convert(PICTURE, threshold=np.int64(40), tolerance=np.float32(0.5), closed=np.bool_(True))
    assert len(drawing.polylines) == 0


def test_unknown_keyword_raises_type_error():
    with pytest.raises(TypeError):
        linograph.convert(PICTURE, tolerence=2)


BAD_SOURCES = [
    (np.zeros((4, 4), np.int32), TypeError),
    (np.zeros((4, 4), np.complex64), TypeError),
    (np.full((4, 4), 1.5), ValueError),
    (np.full((4, 4), np.nan, np.float32), ValueError),
    (np.zeros((4, 4, 5), np.uint8), ValueError),
    (np.zeros((4, 4, 3), bool), ValueError),
    (np.zeros(16, np.uint8), ValueError),
    (np.zeros((0, 5), np.uint8), ValueError),
    (np.zeros((0, 5), bool), ValueError),
    (np.zeros((5, 0), bool), ValueError),
    (np.zeros((0, 5), np.uint16), ValueError),
    (12, TypeError),
    (None, TypeError),
]


@pytest.mark.parametrize("source, error", BAD_SOURCES, ids=[f"{type(s).__name__}-{getattr(s, 'shape', '')}-{getattr(s, 'dtype', '')}"
                                                             for s, _ in BAD_SOURCES])
def test_bad_source_raises(source, error):
    with pytest.raises(error):
        linograph.convert(source)


def test_units_without_a_resolution_raise_value_error(program, tmp_path):
    # A PNM file states no resolution, nor does an array.
    pgm = tmp_path / "sketch.pgm"
    pgm.write_bytes(b"P5\n8 8\n255\n" + bytes(64))
    run = program("--units", "mm", pgm, tmp_path / "out.dxf")
    assert run.returncode == 2  # the program takes it as a bad option too
    with pytest.raises(ValueError, match="resolution is unknown"):
        linograph.convert(pgm, units="mm")
    with pytest.raises(ValueError, match="resolution is unknown"):
        linograph.convert(PICTURE, units="mm")
    assert linograph.convert(PICTURE, units="mm", dpi=300).units == "mm"


WRITE_FAILURES = [
    ("missing-folder/out.dxf", FileNotFoundError, errno.ENOENT),
    ("a-file/out.dxf", NotADirectoryError, errno.ENOTDIR),
    ("a-folder", IsADirectoryError, errno.EISDIR),
]


@pytest.mark.parametrize("target, error, number", WRITE_FAILURES, ids=[t for t, _, _ in WRITE_FAILURES])
def test_write_failure_raises_os_error_and_leaves_nothing(tmp_path, target, error, number):
    (tmp_path / "a-file").write_text("kept")
    (tmp_path / "a-folder").mkdir()
    before = sorted(p.name for p in tmp_path.rglob("*"))
    drawing = linograph.convert(EXAMPLES / "drawing.png")
    with pytest.raises(error) as raised:
        drawing.write_dxf(tmp_path / target)
    assert raised.value.errno == number
    assert raised.value.filename == str(tmp_path / target)
    assert sorted(p.name for p in tmp_path.rglob("*")) == before
    assert (tmp_path / "a-file").read_text() == "kept"


def test_a_scale_whose_coordinates_cannot_be_written_is_a_value_error_with_the_programs_reason(program, tmp_path):
    run = program("--scale", "1e308", EXAMPLES / "drawing.png", tmp_path / "out.dxf", english=True)
    assert run.returncode == 1
    reason = program_reason(run.stderr)
    assert reason == "the scale gives coordinates that cannot be written"
    for options in [{"scale": 1e308}, {"scale": 1e306, "output_scale": 1000}]:
        with pytest.raises(ValueError) as raised:
            linograph.convert(EXAMPLES / "drawing.png", **options)
        assert str(raised.value) == f"scale: {reason}", options
        assert not isinstance(raised.value, linograph.PictureError)


def test_an_empty_array_is_the_same_value_error_for_every_kind():
    messages = set()
    for dtype in (np.uint8, bool, np.uint16, np.float32):
        with pytest.raises(ValueError) as raised:
            linograph.convert(np.zeros((0, 7), dtype))
        messages.add(str(raised.value))
    assert messages == {"source: an empty array (0 rows, 7 columns) is no picture"}


def keywords_with_a_default():
    """The keywords of convert() whose default is a value, not None (from
    the signature pybind11 writes as the first line of the docstring)."""
    import ast

    line = linograph.convert.__doc__.splitlines()[0]
    function = ast.parse(f"def {line[: line.rindex(' -> ')]}: pass").body[0]
    args = function.args
    named = list(zip(args.args[len(args.args) - len(args.defaults):], args.defaults))
    named += list(zip(args.kwonlyargs, args.kw_defaults))
    return [a.arg for a, d in named if d is not None and ast.literal_eval(d) is not None]


def test_none_is_refused_where_a_keyword_has_a_default():
    names = keywords_with_a_default()
    assert {"mode", "closed", "threshold", "arc_tolerance", "max_megapixels"} <= set(names)
    for name in names:
        with pytest.raises(TypeError, match=f"^{name}: .* is needed, not None"):
            linograph.convert(PICTURE, **{name: None})
    # None stays the default where the default is None.
    linograph.convert(PICTURE, tolerance=None, scale=None, units=None, dpi=None, progress=None)
