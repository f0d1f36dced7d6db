"""A picture cut short by another program while the module reads it: the
interpreter gets linograph.PictureError with the program's reason, and goes
on. Before, the map of the file raised SIGBUS and the interpreter died.

The converting interpreter runs under ptrace, stopped at each system call
it makes; at the first stop where the picture is mapped (the call right
after the mmap, nothing of it read yet) the file is cut to 1000 bytes.
Nothing depends on timing."""

import ctypes
import os
import random
import signal
import struct
import subprocess
import sys
import zlib

import pytest

from conftest import EXAMPLES

PTRACE_TRACEME = 0
PTRACE_SYSCALL = 24
PTRACE_SETOPTIONS = 0x4200
PTRACE_O_TRACESYSGOOD = 0x1
PTRACE_O_EXITKILL = 0x100000

CONVERTING = """
import ctypes, os, signal, sys
import linograph
libc = ctypes.CDLL(None, use_errno=True)
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
if libc.ptrace(0, 0, None, None) != 0:
    sys.exit(90)
os.kill(os.getpid(), signal.SIGSTOP)  # the tracer takes over here
try:
    linograph.convert(sys.argv[1], mode=sys.argv[2])
    print("converted")
except linograph.PictureError as error:
    print("PictureError:", error.reason)
print("alive")
"""


def noise_png(width, height):
    """A grey PNG of noise: its image data run to the end of the file."""
    rng = random.Random(7)
    raw = b"".join(b"\0" + bytes(rng.getrandbits(8) for _ in range(width)) for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def mapped(pid, path):
    with open(f"/proc/{pid}/maps") as maps:
        return any(line.rstrip("\n").endswith(path) for line in maps)


def convert_cutting(picture, mode):
    """Converts picture in an interpreter of its own, cutting the file once
    it is mapped; returns (whether it was cut, waitpid status, output)."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
    child = subprocess.Popen([sys.executable, "-X", "faulthandler", "-c", CONVERTING, str(picture), mode],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    _, status = os.waitpid(child.pid, 0)
    assert os.WIFSTOPPED(status) and os.WSTOPSIG(status) == signal.SIGSTOP, status
    assert libc.ptrace(PTRACE_SETOPTIONS, child.pid, None, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) == 0
    assert libc.ptrace(PTRACE_SYSCALL, child.pid, None, None) == 0
    cut = False
    while True:
        _, status = os.waitpid(child.pid, 0)
        if os.WIFEXITED(status) or os.WIFSIGNALED(status):
            break
        sent = os.WSTOPSIG(status)
        if sent == signal.SIGTRAP | 0x80:
            sent = 0  # a system call
            if not cut and mapped(child.pid, str(picture)):
                os.truncate(picture, 1000)
                cut = True
        libc.ptrace(PTRACE_SYSCALL, child.pid, None, sent)
    output = child.stdout.read().decode()
    child.stdout.close()
    child.returncode = 0  # reaped above
    return cut, status, output


@pytest.mark.parametrize("name", ["noise.png", "scan.jpg", "drawing-g4.tif"])
@pytest.mark.parametrize("mode", ["outline", "midline"])
def test_a_picture_cut_while_read_raises_picture_error_and_the_interpreter_lives_on(tmp_path, name, mode):
    picture = tmp_path / name
    picture.write_bytes(noise_png(700, 600) if name == "noise.png" else (EXAMPLES / name).read_bytes())
    assert picture.stat().st_size > 8192
    cut, status, output = convert_cutting(picture, mode)
    assert cut
    assert not os.WIFSIGNALED(status), f"killed by signal {os.WTERMSIG(status)}: {output}"
    assert os.WEXITSTATUS(status) == 0, output
    assert output.splitlines() == ["PictureError: the file changed while it was read", "alive"]
