"""The progress of a conversion and its stop: progress=(fraction, stage) is
called on the calling thread with a fraction that goes from 0 to 1 and
never back; an exception of the callback stops the conversion and comes out
of convert(); Ctrl-C (SIGINT) to a real Python process converting a big
picture raises KeyboardInterrupt before the conversion ends."""

import os
import pathlib
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import linograph
from conftest import EXAMPLES, SAMPLES

STAGES = {"reading", "cleaning", "outlines", "simplifying", "keeping-shapes", "joining-corners", "thinning",
          "pruning", "tracing", "polylines", "connecting", "drawing", "arcs"}

MODES = [{"mode": "outline"}, {"mode": "midline", "connect": True}, {"mode": "outline", "keep_shapes": True},
         {"mode": "outline", "arc_fit": True}, {"mode": "midline", "arcs": True}, {"despeckle": 4}]


def summary(drawing):
    return [(p.closed, p.vertices.tobytes()) for p in drawing.polylines]


@pytest.mark.parametrize("options", MODES)
@pytest.mark.parametrize("sample", SAMPLES)
def test_progress_runs_from_nought_to_one_on_the_calling_thread_and_changes_nothing(sample, options):
    told = []
    caller = threading.get_ident()

    def progress(fraction, stage):
        told.append((fraction, stage, threading.get_ident()))

    quiet = linograph.convert(EXAMPLES / sample, **options)
    shown = linograph.convert(EXAMPLES / sample, progress=progress, **options)
    assert summary(shown) == summary(quiet)
    assert told, "the callback was never called"
    fractions = [f for f, _, _ in told]
    assert fractions == sorted(fractions)
    assert 0 <= fractions[0] and fractions[-1] == 1.0
    assert {s for _, s, _ in told} <= STAGES
    assert told[-1][1] in ("drawing", "arcs")
    assert {t for _, _, t in told} == {caller}


@pytest.mark.parametrize("source", ["path", "bytes", "array"])
def test_an_exception_of_the_callback_stops_the_conversion_and_comes_out(source):
    class Enough(Exception):
        pass

    calls = []

    def progress(fraction, stage):
        calls.append(stage)
        raise Enough(stage)

    picture = EXAMPLES / "drawing.png"
    if source == "bytes":
        picture = picture.read_bytes()
    elif source == "array":
        import numpy as np
        picture = np.full((400, 600), 255, dtype=np.uint8)
        picture[100:110, 50:550] = 0
    with pytest.raises(Enough):
        linograph.convert(picture, progress=progress)
    # Stopped at once: the callback is not called again after it raised.
    assert len(calls) == 1


def test_a_progress_that_cannot_be_called_is_refused():
    with pytest.raises(TypeError, match="progress"):
        linograph.convert(EXAMPLES / "drawing.png", progress=42)


def big_picture(path):
    """A 1-bit PBM of 7000 x 9000 pixels: a grid of strokes whose midlines
    take seconds to find."""
    width, height = 7000, 9000
    row_bytes = width // 8
    plain = bytearray(row_bytes)
    for x in range(0, width, 40):
        plain[x // 8] |= 0xC0 >> (x % 8)
    ruled = bytes([0xFF] * row_bytes)
    rows = [ruled if y % 60 < 3 else bytes(plain) for y in range(height)]
    path.write_bytes(b"P4\n%d %d\n" % (width, height) + b"".join(rows))
    return path


# The child converts with a progress callback that runs no Python code (a
# dict's __setitem__: fraction -> stage), so that nothing but the module
# itself can notice the signal while the conversion goes; or with one in
# Python, which gets the KeyboardInterrupt itself.
CHILD = textwrap.dedent("""
    import sys, time
    import linograph
    seen = {}
    def progress(fraction, stage):
        seen[fraction] = stage
    callback = progress if sys.argv[2] == "python" else seen.__setitem__
    print("converting", flush=True)
    try:
        drawing = linograph.convert(sys.argv[1], mode="midline", progress=callback)
    except KeyboardInterrupt:
        print("interrupted", max(seen, default=0.0), flush=True)
        sys.exit(3)
    print("finished", len(drawing), flush=True)
""")


@pytest.mark.parametrize("callback", ["builtin", "python"])
def test_ctrl_c_raises_keyboard_interrupt_during_a_conversion(tmp_path, callback):
    picture = big_picture(tmp_path / "big.pbm")
    child = subprocess.Popen([sys.executable, "-c", CHILD, str(picture), callback], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=dict(os.environ))
    try:
        assert child.stdout.readline().strip() == "converting"
        # The conversion of the 63 million pixels takes seconds; the signal comes well within.
        time.sleep(0.3)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=100)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 3, (out, err)
    word, last = out.split()
    assert word == "interrupted"
    # Raised while the conversion went, not after its end.
    assert float(last) < 1.0
