"""The examples of docs/python.md run as written, on the sample pictures,
and do what the page says."""

import os
import re
import shutil
import subprocess
import sys

import pytest

from conftest import EXAMPLES, SOURCE_DIR

PAGE = SOURCE_DIR / "docs" / "python.md"


def examples():
    return re.findall(r"```python\n(.*?)```", PAGE.read_text(encoding="utf-8"), re.S)


def run(code, folder):
    return subprocess.run([sys.executable, "-c", code], cwd=folder, capture_output=True, text=True, timeout=300,
                          env=dict(os.environ))


@pytest.fixture
def folder(tmp_path):
    shutil.copytree(EXAMPLES, tmp_path / "examples")
    scans = tmp_path / "scans"
    scans.mkdir()
    for name in ("drawing.png", "drawing-g4.tif", "scan.jpg"):
        shutil.copy(EXAMPLES / name, scans / name)
    (scans / "notes.txt").write_text("no picture")
    return tmp_path


def example(word):
    found = [code for code in examples() if word in code]
    assert len(found) == 1, f"one example with {word!r} expected on the page"
    return found[0]


def test_the_page_has_its_examples():
    assert len(examples()) == 7


def test_one_picture(folder):
    result = run(example('"examples/drawing.png"'), folder)
    assert result.returncode == 0, result.stderr
    assert re.search(r"<linograph.Drawing: \d+ outline polylines>", result.stdout)
    assert (folder / "drawing.dxf").stat().st_size > 0
    assert (folder / "drawing.svg").read_text().startswith("<?xml")


def test_a_folder_with_a_thread_pool(folder):
    result = run(example("ThreadPoolExecutor"), folder)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert len(lines) == 4
    for name in ("drawing.png", "drawing-g4.tif", "scan.jpg"):
        assert re.search(rf"scans/{re.escape(name)}: \d+ polylines$", result.stdout, re.M)
        assert (folder / "scans" / name).with_suffix(".dxf").exists()
    assert "scans/notes.txt: not converted: " in result.stdout
    assert "not a picture this program reads" in result.stdout


def test_read_back_with_ezdxf(folder):
    result = run(example("ezdxf.readfile"), folder)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("units: Millimeters\n")
    assert re.search(r"^\d+ vertices, closed: True$", result.stdout, re.M)


def test_the_error_example(folder):
    result = run(example("except linograph.PictureError"), folder)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "not a picture this program reads\n"


def test_an_array(folder):
    result = run(example("np.mgrid"), folder)
    assert result.returncode == 0, result.stderr
    assert re.fullmatch(r"\[\(\d+, True\)\]\n", result.stdout)


def test_a_folder_in_worker_processes(folder, program):
    result = run(example("ProcessPoolExecutor"), folder)
    assert result.returncode == 0, result.stderr
    for name in ("drawing.png",):
        single = folder / "single.dxf"
        assert program("--outline", "--arcs", folder / "scans" / name, single).returncode == 0
        assert (folder / "scans" / name).with_suffix(".dxf").read_bytes() == single.read_bytes()
    assert not (folder / "scans" / "scan.dxf").exists()  # *.png only


def test_pil_a_colour_array_and_the_text(folder):
    pytest.importorskip("PIL", reason="PIL (Debian python3-pil) is not installed")
    import linograph

    result = run(example("to_dxf()"), folder)
    assert result.returncode == 0, result.stderr
    assert result.stdout == f"[' 0', 'SECTION'] {linograph.__version__}\n"
