"""What convert() reads besides a path and 8-bit grey or ink arrays: 16-bit,
float and colour arrays (with alpha), PIL images, open files. Each gives the
drawing that the same picture saved as a PNG file gives, read by the
program's own reader."""

import io
import pathlib

import numpy as np
import pytest

import linograph
from conftest import EXAMPLES, write_png


def colour_drawing(seed=7):
    """A small drawing in colour: a ring and two strokes of dark, different
    hues on light, uneven paper, with alpha that fades parts of it; RGBA,
    16 bits a sample (the 8-bit forms are its high bytes)."""
    rng = np.random.default_rng(seed)
    height, width = 90, 120
    y, x = np.mgrid[0:height, 0:width]
    ink = (np.abs(np.hypot(x - 45, y - 45) - 28) < 3) | ((np.abs(y - x + 20) < 2) & (x > 50)) | (
        (np.abs(y - 70) < 3) & (x > 20) & (x < 110))
    paper = rng.integers(150 * 257, 65535, (height, width, 3))
    dark = rng.integers(0, 110 * 257, (height, width, 3))
    # Pure hues, so that the grey of a colour is not the grey of its luma.
    dark[..., 0][x > 80] = rng.integers(200 * 257, 65535, (height, width))[x > 80]
    rgb = np.where(ink[..., None], dark, paper)
    alpha = np.full((height, width), 65535)
    alpha[:, 100:] = rng.integers(0, 65535, (height, 20))
    return np.dstack([rgb, alpha]).astype(np.uint16)


def grey_of(rgba):
    return (rgba[..., :3].astype(np.int64).sum(axis=2) // 3).astype(np.uint16)


def forms():
    """(name, array, the same picture as the samples of a PNG file)."""
    rgba16 = colour_drawing()
    rgba8 = (rgba16 >> 8).astype(np.uint8)
    grey16 = grey_of(rgba16)
    grey8 = (grey16 >> 8).astype(np.uint8)
    floats = np.linspace(0.0, 1.0, grey8.size).reshape(grey8.shape)[::-1] * 0.2 + grey8 / 255.0 * 0.8
    grey_alpha8 = np.dstack([grey8, rgba8[..., 3]])
    return [
        ("uint16 grey", grey16, grey16),
        ("uint16 grey, big-endian", grey16.astype(">u2"), grey16),
        ("float16 grey", (grey8 / 255.0).astype(np.float16), grey8),
        ("uint16 grey and alpha", np.dstack([grey16, rgba16[..., 3]]), np.dstack([grey16, rgba16[..., 3]])),
        ("uint16 RGB", rgba16[..., :3], rgba16[..., :3]),
        ("uint16 RGBA", rgba16, rgba16),
        ("uint8 grey and alpha", grey_alpha8, grey_alpha8),
        ("uint8 RGB", rgba8[..., :3], rgba8[..., :3]),
        ("uint8 RGBA", rgba8, rgba8),
        ("float64 grey", floats, np.round(floats * 255).astype(np.uint8)),
        ("float32 RGB", (rgba8[..., :3] / 255.0).astype(np.float32), rgba8[..., :3]),
        ("float64 RGBA, columns reversed (a view)", (rgba8 / 255.0)[:, ::-1], rgba8[:, ::-1]),
    ]


FORMS = forms()
OPTIONS = [
    {"mode": "outline"},
    {"mode": "midline", "threshold": 35},
    {"mode": "outline", "threshold": 65, "despeckle": 4},
    {"mode": "midline", "threshold": "auto"},
]


@pytest.mark.parametrize("name, array, png_samples", FORMS, ids=[f[0] for f in FORMS])
def test_an_array_gives_the_drawing_of_the_same_picture_saved_as_png(tmp_path, name, array, png_samples):
    png = tmp_path / "same.png"
    write_png(png, png_samples)
    for options in OPTIONS:
        from_file = linograph.convert(png, **options)
        from_array = linograph.convert(array, **options)
        assert from_array.threshold == from_file.threshold, options
        assert from_array.to_dxf() == from_file.to_dxf(), options
    assert len(from_file) > 0


def test_the_drawings_of_the_colour_forms_differ_from_one_another():
    # The comparison above would hold for a rule that ignored colour or
    # alpha; these show that the forms are different pictures.
    drawings = {name: linograph.convert(array, mode="outline").to_dxf() for name, array, _ in FORMS}
    assert drawings["uint16 RGB"] != drawings["uint16 RGBA"]
    assert drawings["uint8 RGB"] != drawings["uint8 RGBA"]


PIL = pytest.importorskip  # keeps the PIL tests below apart


def pil_image_module():
    return pytest.importorskip("PIL.Image", reason="PIL (Debian python3-pil) is not installed")


PIL_MODES = ["1", "L", "LA", "P", "RGB", "RGBA", "I;16", "CMYK"]


@pytest.mark.parametrize("mode", PIL_MODES)
def test_a_pil_image_gives_the_drawing_of_its_png_file(tmp_path, mode):
    Image = pil_image_module()
    rgba8 = (colour_drawing() >> 8).astype(np.uint8)
    image = Image.fromarray(rgba8, "RGBA")
    if mode == "I;16":
        image = Image.fromarray(grey_of(colour_drawing()))
        assert image.mode in ("I;16", "I")
    elif mode == "P":
        image = image.convert("RGB").quantize(16)
    else:
        image = image.convert(mode)
    saved = tmp_path / "image.png"
    (image.convert("RGB") if mode == "CMYK" else image).save(saved)
    for options in OPTIONS[:2]:
        assert linograph.convert(image, **options).to_dxf() == linograph.convert(saved, **options).to_dxf()


def test_a_pil_image_keeps_its_resolution(tmp_path):
    Image = pil_image_module()
    with Image.open(EXAMPLES / "drawing.png") as image:
        image.load()
    image.info["dpi"] = (200, 200)
    image.save(tmp_path / "200dpi.png", dpi=(200, 200))
    expected = linograph.convert(tmp_path / "200dpi.png", units="mm").to_dxf()
    assert linograph.convert(image, units="mm").to_dxf() == expected


def open_files(path):
    """Open binary files of the picture: a file (read through its
    descriptor), one opened without a buffer, one whose first bytes were
    looked at already, and bytes in memory."""
    yield "open(rb)", open(path, "rb")
    yield "open(rb, buffering=0)", open(path, "rb", buffering=0)
    looked_at = open(path, "rb")
    assert looked_at.read(8) == b"\x89PNG\r\n\x1a\n"
    looked_at.seek(0)
    yield "looked at and rewound", looked_at
    yield "io.BytesIO", io.BytesIO(path.read_bytes())


@pytest.mark.parametrize("which", ["open(rb)", "open(rb, buffering=0)", "looked at and rewound", "io.BytesIO"])
def test_an_open_binary_file_gives_the_drawing_of_its_path(which):
    picture = EXAMPLES / "drawing.png"
    expected = linograph.convert(picture, mode="outline").to_dxf()
    for name, file in open_files(picture):
        with file:
            if name == which:
                assert linograph.convert(file, mode="outline").to_dxf() == expected


def test_a_text_file_is_refused(tmp_path):
    with open(EXAMPLES / "drawing.png", encoding="latin-1") as text, pytest.raises(TypeError, match="rb"):
        linograph.convert(text)


def test_a_pathlib_path_is_read_as_its_name():
    picture = EXAMPLES / "drawing.png"
    assert isinstance(picture, pathlib.Path)
    assert linograph.convert(picture).to_dxf() == linograph.convert(str(picture)).to_dxf()
