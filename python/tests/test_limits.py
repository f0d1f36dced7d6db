"""Pictures too large for memory, given as arrays: the size is checked from
the array's shape before a pixel is copied, as the program checks a file's
header, and memory that runs out while an array is copied is a
MemoryError. Each case runs in an interpreter of its own whose address
space is capped (as on a small machine or in a container), so that a copy
made before the check fails instead of filling the machine."""

import os
import subprocess
import sys

import pytest

from conftest import program_reason

# Some 250 MB above what the interpreter with numpy and the module takes.
CAP_MB = 320

CASE = r"""
import resource, sys
import numpy as np
import linograph

cap = int(sys.argv[1]) << 20
resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
arrays = {
    "ink, broadcast": lambda: np.broadcast_to(np.array(True), (100000, 100000)),
    "grey, broadcast": lambda: np.broadcast_to(np.array(255, np.uint8), (100000, 100000)),
    "RGB, broadcast": lambda: np.broadcast_to(np.zeros(3, np.uint8), (100000, 100000, 3)),
    "grey, every other column": lambda: np.zeros((200, 200), np.uint8)[:, ::2],
    "ink, 900 megapixels": lambda: np.broadcast_to(np.array(True), (30000, 30000)),
    "grey, 900 megapixels": lambda: np.broadcast_to(np.array(0, np.uint8), (30000, 30000)),
    "uint16, 900 megapixels": lambda: np.broadcast_to(np.array(0, np.uint16), (30000, 30000)),
    "RGBA float, 900 megapixels": lambda: np.broadcast_to(np.zeros(4), (30000, 30000, 4)),
}
try:
    print("drawing of", len(linograph.convert(arrays[sys.argv[2]]())), "polylines")
except Exception as error:
    print(type(error).__name__, error)
"""

CASES = [
    ("ink, broadcast", "PictureError"),
    ("grey, broadcast", "PictureError"),
    ("RGB, broadcast", "PictureError"),
    ("grey, every other column", "drawing"),
    ("ink, 900 megapixels", "MemoryError"),
    ("grey, 900 megapixels", "MemoryError"),
    ("uint16, 900 megapixels", "MemoryError"),
    ("RGBA float, 900 megapixels", "MemoryError"),
]


def run_capped(case):
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    return subprocess.run([sys.executable, "-c", CASE, str(CAP_MB), case], capture_output=True, text=True,
                          timeout=100, env=env)


@pytest.mark.parametrize("case, outcome", CASES, ids=[c for c, _ in CASES])
def test_a_large_array_under_a_memory_cap(program, tmp_path, case, outcome):
    run = run_capped(case)
    assert run.returncode == 0, run.stderr
    line = run.stdout.strip()
    assert line.split()[0] == outcome, line
    if outcome == "PictureError":
        # The program's words for a file of that size, refused from its header.
        header = tmp_path / "huge.pgm"
        header.write_bytes(b"P5\n100000 100000\n255\n")
        reason = program_reason(program(header, tmp_path / "out.dxf", english=True).stderr)
        assert reason == "picture of 100000 x 100000 pixels is above the limit of 1000 megapixels"
        assert line == f"PictureError {reason}"
