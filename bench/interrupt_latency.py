#!/usr/bin/env python3
"""How soon Ctrl-C ends a conversion, as a person meets it: the time from
SIGINT (or SIGTERM) to the end of
  - convert() of the Python module (KeyboardInterrupt raised),
  - one conversion by the program (linograph picture out.dxf),
  - a folder run of the program (linograph -O folder a.pbm b.pbm, two at once),
each on the A0 drawing sheet (9933 x 14043) in midline mode, the signal sent
at several points of the run. Prints the worst and the median per case.

    bench/interrupt_latency.py [BUILD]        # BUILD: the build folder (build)
"""

import os
import pathlib
import signal
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
SOURCE = pathlib.Path(__file__).resolve().parents[1]
DELAYS = [0.3, 1.0, 2.0, 3.5]

CHILD = """
import sys, time, linograph
print("start", flush=True)
try:
    linograph.convert(sys.argv[1], mode="midline")
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
    sys.exit(3)
print("finished", flush=True)
"""


def make_sheet(folder):
    tool = folder / "make-drawing"
    subprocess.run(["g++", "-O2", "-std=c++20", "-iquote", str(SOURCE / "bench"), str(SOURCE / "bench/MakeDrawing.cpp"),
                    "-o", str(tool)], check=True)
    sheet = folder / "a0.pbm"
    subprocess.run([str(tool), "9933", "14043", str(sheet)], check=True)
    return sheet


def python_case(sheet, delay):
    env = dict(os.environ, PYTHONPATH=str(BUILD / "python"))
    child = subprocess.Popen([sys.executable, "-c", CHILD, str(sheet)], stdout=subprocess.PIPE, text=True, env=env)
    child.stdout.readline()
    time.sleep(delay)
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    out = child.stdout.read()
    child.wait()
    if not out.startswith("interrupted"):
        return None
    return float(out.split()[1]) - sent


def process_case(args, delay, sig=signal.SIGINT):
    child = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(delay)
    if child.poll() is not None:
        return None
    sent = time.monotonic()
    child.send_signal(sig)
    child.wait()
    return time.monotonic() - sent


def report(name, figures):
    done = [f for f in figures if f is not None]
    if not done:
        print(f"{name:34} every run ended before the signal")
        return
    print(f"{name:34} worst {max(done) * 1000:7.1f} ms   median {statistics.median(done) * 1000:7.1f} ms"
          f"   ({len(done)} runs)")


def main():
    program = BUILD / "app" / "linograph"
    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp)
        sheet = make_sheet(folder)
        second = folder / "b0.pbm"
        second.write_bytes(sheet.read_bytes())
        out = folder / "out"
        out.mkdir()
        report("Python convert(), SIGINT", [python_case(sheet, d) for d in DELAYS])
        report("program, one picture, SIGINT",
               [process_case([str(program), "--midline", str(sheet), str(folder / "a0.dxf")], d) for d in DELAYS])
        for sig in (signal.SIGINT, signal.SIGTERM):
            report(f"program, folder run, {signal.Signals(sig).name}",
                   [process_case([str(program), "--midline", "-j", "2", "-O", str(out), str(sheet), str(second)], d, sig)
                    for d in DELAYS])


if __name__ == "__main__":
    main()
