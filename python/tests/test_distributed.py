"""A folder converted on Dask's distributed scheduler (Debian
python3-distributed) with data/linograph-dask.py: a cluster of several
worker processes on this machine, each picture a task, every file byte for
byte the one a single run of the program writes, and each picture that
fails reported with its reason while the others are converted."""

import os
import pathlib
import runpy
import shutil
import subprocess
import sys
import types

import pytest

import linograph
from conftest import EXAMPLES, SAMPLES, SOURCE_DIR, program_reason

distributed = pytest.importorskip("distributed", reason="Dask's distributed scheduler (Debian python3-distributed) "
                                                        "is not installed")

# The installed one where the install test says so.
SCRIPT = pathlib.Path(os.environ.get("LINOGRAPH_DASK_SCRIPT") or SOURCE_DIR / "data" / "linograph-dask.py")
WORKERS = 3


@pytest.fixture(scope="module")
def cluster():
    """A local cluster of worker processes; the tests skip only when it
    cannot start here."""
    try:
        cluster = distributed.LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True,
                                           dashboard_address=None)
    except Exception as error:  # the engine, not the module under test
        pytest.skip(f"a Dask cluster of {WORKERS} worker processes cannot start here: {error}")
    with cluster, distributed.Client(cluster) as client:
        yield cluster, client


def script_module():
    return types.SimpleNamespace(**runpy.run_path(str(SCRIPT)))


def scans(tmp_path):
    """The samples, one under a name that is not UTF-8, a file that is no
    picture, and a folder (left alone)."""
    folder = tmp_path / "scans"
    folder.mkdir()
    for name in SAMPLES:
        shutil.copyfile(EXAMPLES / name, folder / name)
    with open(os.fsencode(folder) + b"/Stra\xdfe.png", "wb") as out:
        out.write((EXAMPLES / "drawing.png").read_bytes())
    (folder / "broken.png").write_bytes(b"not a picture")
    (folder / "older").mkdir()
    return folder


def single_runs(program, folder, tmp_path, *arguments):
    """{output name: bytes} of the program run once a picture."""
    out = tmp_path / "single"
    out.mkdir()
    expected = {}
    for picture in os.listdir(folder):
        path = os.path.join(folder, picture)
        if os.path.isdir(path) or picture == "broken.png":
            continue
        target = os.path.join(out, os.path.splitext(picture)[0] + ".dxf")
        run = program(*arguments, path, target)
        assert run.returncode == 0, run.stderr
        expected[os.path.basename(target)] = open(target, "rb").read()
    return expected


def written(folder):
    return {name: open(os.path.join(folder, name), "rb").read() for name in os.listdir(folder)}


def test_the_cluster_has_several_worker_processes(cluster):
    _, client = cluster
    pids = client.run(os.getpid)
    assert len(set(pids.values())) == WORKERS and os.getpid() not in pids.values()


def test_a_folder_on_the_cluster_gives_the_files_of_single_runs(cluster, program, tmp_path):
    _, client = cluster
    folder = scans(tmp_path)
    reported = []
    failures = script_module().convert_folder(client, str(folder), str(tmp_path / "dxf"), "dxf",
                                              lambda p, r: reported.append((p, r)), mode="outline", arcs=True)
    expected = single_runs(program, folder, tmp_path, "--outline", "--arcs")
    assert written(tmp_path / "dxf") == expected
    assert len(expected) == 4
    broken = str(folder / "broken.png")
    reason = program_reason(program(broken, tmp_path / "b.dxf", english=True).stderr)
    assert failures == {broken: f"{broken}: {reason}"}
    assert sorted(p for p, _ in reported) == sorted(os.path.join(folder, n) for n in os.listdir(folder)
                                                    if n != "older")


def test_the_script_joins_a_running_scheduler_and_reports_each_failure(cluster, program, tmp_path):
    local, _ = cluster
    folder = scans(tmp_path)
    run = subprocess.run([sys.executable, str(SCRIPT), str(folder), str(tmp_path / "dxf"),
                          "--scheduler", local.scheduler_address, "-o", "mode=midline", "-o", "connect=True",
                          "-o", "threshold=auto"], capture_output=True, timeout=100)
    assert run.returncode == 1, run.stderr
    expected = single_runs(program, folder, tmp_path, "--midline", "--connect", "--threshold", "auto")
    assert written(tmp_path / "dxf") == expected
    errors = run.stderr.decode(errors="surrogateescape").splitlines()
    assert errors == [f"linograph-dask: {folder / 'broken.png'}: {folder / 'broken.png'}: "
                      "not a picture this program reads"]
    assert sorted(run.stdout.splitlines()) == sorted(os.fsencode(folder) + b"/" + os.fsencode(name) + b": converted"
                                                     for name in os.listdir(folder)
                                                     if name not in ("broken.png", "older"))


def test_the_script_starts_a_cluster_of_its_own(cluster, tmp_path):
    # After the fixture's cluster started (else skipped): one can start here.
    folder = tmp_path / "scans"
    folder.mkdir()
    shutil.copyfile(EXAMPLES / "scan.jpg", folder / "scan.jpg")
    run = subprocess.run([sys.executable, str(SCRIPT), str(folder), str(tmp_path / "svg"), "--workers", "2",
                          "--format", "svg"], capture_output=True, timeout=100)
    assert run.returncode == 0, run.stderr
    linograph.convert(EXAMPLES / "scan.jpg").write_svg(tmp_path / "single.svg")
    assert (tmp_path / "svg" / "scan.svg").read_bytes() == (tmp_path / "single.svg").read_bytes()
