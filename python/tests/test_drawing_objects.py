"""The Drawing as Python objects are: pickled (process pools hand drawings
to and fro), copied, its files as text; and the module's version."""

import concurrent.futures
import copy
import pickle

import numpy as np
import pytest

import linograph
from conftest import EXAMPLES

CASES = [
    ("drawing.png", {"mode": "outline", "arcs": True}),
    ("drawing.png", {"mode": "midline", "arc_fit": True, "closed": True}),
    ("scan.jpg", {"mode": "outline", "units": "mm", "dpi": 300, "threshold": "auto"}),
    ("drawing-g4.tif", {"mode": "midline", "connect": True, "scale": 0.125}),
    ("drawing.png", {"mode": "midline", "cad": True, "units": "mm", "dpi": 300}),
]


def same_drawing(a, b):
    assert (a.units, a.mode, a.extent, a.threshold, len(a)) == (b.units, b.mode, b.extent, b.threshold, len(b))
    for p, q in zip(a.polylines, b.polylines):
        assert p.closed == q.closed
        assert np.array_equal(p.vertices, q.vertices)  # bit for bit, not to 15 digits
    assert a.entities == b.entities
    assert a.to_dxf() == b.to_dxf()
    assert a.to_svg() == b.to_svg()


@pytest.mark.parametrize("name, options", CASES, ids=[f"{n}-{o['mode']}" for n, o in CASES])
def test_a_pickled_drawing_is_the_same_drawing(name, options):
    drawing = linograph.convert(EXAMPLES / name, **options)
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        same_drawing(pickle.loads(pickle.dumps(drawing, protocol)), drawing)
    same_drawing(copy.deepcopy(drawing), drawing)
    same_drawing(copy.copy(drawing), drawing)


def test_a_damaged_pickle_is_refused():
    drawing = linograph.convert(EXAMPLES / "drawing.png")
    make, arguments, state = drawing.__reduce_ex__(pickle.HIGHEST_PROTOCOL)[:3]
    damaged = [
        (state[0][: len(state[0]) // 2],) + state[1:],  # cut short
        (state[0] + b"\0",) + state[1:],  # more than a drawing
        (b"linograph drawing 9" + state[0][19:],) + state[1:],  # another layout
        (state[0][:19] + b"\xff" * 8 + state[0][27:],) + state[1:],  # a count beyond what follows
    ]
    for bad in damaged:
        with pytest.raises(ValueError, match="not the state of a linograph.Drawing"):
            make(*arguments).__setstate__(bad)
    restored = make(*arguments)
    restored.__setstate__(state)
    same_drawing(restored, drawing)


def convert_in_worker(name, options):
    return linograph.convert(EXAMPLES / name, **options)


def write_in_worker(drawing, path):
    drawing.write_dxf(path)
    return path


def test_a_process_pool_converts_and_writes(tmp_path):
    with concurrent.futures.ProcessPoolExecutor(max_workers=2) as pool:
        made = list(pool.map(convert_in_worker, *zip(*[(n, o) for n, o in CASES])))
        for (name, options), drawing in zip(CASES, made):
            same_drawing(drawing, linograph.convert(EXAMPLES / name, **options))
        # A drawing made here, written by a worker: the file a single run writes.
        drawing = linograph.convert(EXAMPLES / "scan.jpg", mode="outline")
        written = pool.submit(write_in_worker, drawing, tmp_path / "worker.dxf").result()
    drawing.write_dxf(tmp_path / "here.dxf")
    assert written.read_bytes() == (tmp_path / "here.dxf").read_bytes()


@pytest.mark.parametrize("name, options", CASES, ids=[f"{n}-{o['mode']}" for n, o in CASES])
def test_the_text_is_the_file_byte_for_byte(tmp_path, name, options):
    drawing = linograph.convert(EXAMPLES / name, **options)
    drawing.write_dxf(tmp_path / "out.dxf")
    drawing.write_svg(tmp_path / "out.svg")
    assert isinstance(drawing.to_dxf(), str) and isinstance(drawing.to_svg(), str)
    assert drawing.to_dxf().encode() == (tmp_path / "out.dxf").read_bytes()
    assert drawing.to_svg().encode() == (tmp_path / "out.svg").read_bytes()


def test_the_version_is_the_programs(program):
    run = program("--version")
    assert run.returncode == 0
    assert linograph.__version__ == run.stdout.split()[2], run.stdout
    assert linograph.__version__.count(".") == 2
