"""Conversions in threads: the interpreter lock is released while a picture
is converted, and pictures converted side by side come out as they do one
after another."""

import concurrent.futures
import sys
import threading

import numpy as np

import linograph
from conftest import EXAMPLES, SAMPLES

JOBS = [(sample, options) for sample in SAMPLES
        for options in ({"mode": "outline"}, {"mode": "midline", "connect": True}, {"arcs": True},
                        {"mode": "outline", "arc_fit": True, "closed": True})]


def summary(drawing):
    return [(p.closed, p.vertices.tobytes()) for p in drawing.polylines]


def convert_and_write(folder, index, sample, options):
    drawing = linograph.convert(EXAMPLES / sample, **options)
    path = folder / f"{index}.dxf"
    drawing.write_dxf(path)
    return summary(drawing), path.read_bytes()


def test_a_thread_pool_gives_what_one_after_another_gives(tmp_path):
    serial_folder, pool_folder = tmp_path / "serial", tmp_path / "pool"
    serial_folder.mkdir()
    pool_folder.mkdir()
    serial = [convert_and_write(serial_folder, i, s, o) for i, (s, o) in enumerate(JOBS)]
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        futures = [pool.submit(convert_and_write, pool_folder, i, s, o) for i, (s, o) in enumerate(JOBS)]
        pooled = [f.result() for f in futures]
    assert pooled == serial


def test_another_thread_runs_while_a_picture_is_converted():
    """With forced switches out of the way, the main thread can run while the
    worker is inside convert() only if convert() let go of the lock."""
    big = np.tile(np.where(np.indices((400, 400)).sum(axis=0) % 37 < 3, 0, 255).astype(np.uint8), (4, 4))
    started, finished = threading.Event(), threading.Event()
    seen_during = []

    def worker():
        started.set()
        linograph.convert(big, mode="midline")
        finished.set()

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    try:
        thread = threading.Thread(target=worker)
        thread.start()
        started.wait()
        # Here only when the worker waits for nothing but the conversion.
        seen_during.append(not finished.is_set())
        thread.join()
    finally:
        sys.setswitchinterval(interval)
    assert seen_during == [True]


def test_errors_in_threads_stay_with_their_own_call(tmp_path):
    bad = tmp_path / "bad.png"
    bad.write_bytes(b"no picture")
    sources = [EXAMPLES / "drawing.png", bad] * 4
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        futures = [pool.submit(linograph.convert, s) for s in sources]
    for source, future in zip(sources, futures):
        if source == bad:
            assert isinstance(future.exception(), linograph.PictureError)
        else:
            assert len(future.result().polylines) > 0


def test_threads_that_are_the_first_to_need_numpy_do_not_deadlock():
    """A script that never imports numpy itself: the module's first arrays
    are made in two threads at once."""
    code = """
import concurrent.futures, sys
import linograph
def vertices(picture):
    return sum(len(p.vertices) for p in linograph.convert(picture).polylines)
with concurrent.futures.ThreadPoolExecutor(2) as pool:
    print(list(pool.map(vertices, [sys.argv[1]] * 4)))
"""
    import subprocess

    result = subprocess.run([sys.executable, "-c", code, str(EXAMPLES / "drawing.png")],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    counts = eval(result.stdout)
    assert len(counts) == 4 and len(set(counts)) == 1 and counts[0] > 0
