"""Fixtures of the module's tests: the sample pictures, and the real program
run as a process with a home of its own (its stored settings and language
are the user's, and must not be)."""

import os
import pathlib
import subprocess

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("LINOGRAPH_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
EXAMPLES = SOURCE_DIR / "examples"
SAMPLES = ["drawing.png", "drawing-g4.tif", "scan.jpg"]


def program_path():
    path = os.environ.get("LINOGRAPH_PROGRAM", "")
    return pathlib.Path(path) if path else None


@pytest.fixture
def program(tmp_path):
    """Runs build/app/linograph with the arguments given, in a home of its
    own; english=True sets its interface language to English as the
    language menu does."""
    path = program_path()
    if path is None or not path.exists():
        pytest.skip("the program is not built (LINOGRAPH_GUI=OFF)")

    def run(*args, english=False):
        home = tmp_path / "program-home"
        data = home / ".local" / "share"
        (data / "Brovik" / "Linograph").mkdir(parents=True, exist_ok=True)
        (home / ".config").mkdir(parents=True, exist_ok=True)
        options = data / "Brovik" / "Linograph" / "options.dat"
        if english:
            options.write_bytes(b"\x01\x00\x00\x00")
        elif options.exists():
            options.unlink()
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(HOME=str(home), XDG_DATA_HOME=str(data), XDG_CONFIG_HOME=str(home / ".config"),
                   QT_QPA_PLATFORM="offscreen")
        # Names that are not UTF-8 come back as os.listdir gives them.
        return subprocess.run([str(path), *map(str, args)], env=env, capture_output=True, text=True,
                              errors="surrogateescape", timeout=300)

    return run


def program_reason(stderr):
    """The reason at the end of the program's one-line message: the text in
    its last parentheses."""
    line = stderr.strip().splitlines()[-1]
    assert line.endswith(")"), line
    return line[line.rindex("(") + 1:-1]


def options_to_arguments(options):
    """The command line that asks the program for what convert() gets as
    keyword arguments."""
    names = {"output_scale": "--output-scale", "arc_fit_tolerance": "--arc-fit-tolerance",
             "arc_tolerance": "--arc-tolerance", "arc_samples": "--arc-samples",
             "line_samples": "--line-samples", "max_megapixels": "--max-megapixels"}
    flags = {"keep_shapes": "--keep-shapes", "connect": "--connect", "closed": "--closed", "arcs": "--arcs",
             "arc_fit": "--arc-fit"}
    args = []
    for name, value in options.items():
        if name == "mode":
            args.append("--" + value)
        elif name in flags:
            if value:
                args.append(flags[name])
        else:
            args += [names.get(name, "--" + name), str(value)]
    return args


def write_png(path, samples):
    """Writes a numpy array as a plain PNG file, the way any program saves
    such a picture: 2-D grey, or 3-D grey and alpha, RGB or RGBA; uint8 or
    uint16 samples (16-bit ones big-endian, as PNG stores them)."""
    import struct
    import zlib

    import numpy as np

    samples = np.asarray(samples)
    channels = 1 if samples.ndim == 2 else samples.shape[2]
    colour_type = {1: 0, 2: 4, 3: 2, 4: 6}[channels]
    depth = 16 if samples.dtype == np.uint16 else 8
    height, width = samples.shape[:2]
    rows = samples.astype(">u2" if depth == 16 else np.uint8).reshape(height, -1)
    raw = b"".join(b"\0" + row.tobytes() for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    pathlib.Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                                   chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
