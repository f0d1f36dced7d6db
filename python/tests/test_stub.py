"""The type stub linograph.pyi, written from the option table beside the
module, against the module itself: the same keywords of convert() in the
same places with the same defaults, and every class member it names."""

import ast
import importlib.util
import os
import pathlib
import subprocess
import sys

import pytest

import linograph

STUB = pathlib.Path(linograph.__file__).with_name("linograph.pyi")


def stub_tree():
    assert STUB.exists(), f"{STUB} was not written beside the module"
    return ast.parse(STUB.read_text(encoding="utf-8"))


def parameters(function):
    """(positional names and defaults, keyword-only names and defaults) of
    an ast function, the defaults as Python values."""
    args = function.args
    positional = [a.arg for a in args.args]
    defaults = [None] * (len(positional) - len(args.defaults)) + [ast.literal_eval(d) for d in args.defaults]
    keyword_only = [a.arg for a in args.kwonlyargs]
    keyword_defaults = [ast.literal_eval(d) if d is not None else None for d in args.kw_defaults]
    return list(zip(positional, defaults)), list(zip(keyword_only, keyword_defaults))


def runtime_convert():
    """convert() as the module declares it: pybind11 writes its signature as
    the first line of the docstring, "convert(source: object, mode: object =
    'midline', ..., *, arc_tolerance: object = 0.1, ...) -> linograph.Drawing"."""
    line = linograph.convert.__doc__.splitlines()[0]
    head = line[: line.rindex(" -> ")]
    return ast.parse(f"def {head}: pass").body[0]


def stub_convert():
    return next(n for n in stub_tree().body if isinstance(n, ast.FunctionDef) and n.name == "convert")


def test_convert_takes_the_keywords_of_the_stub_in_their_places():
    stub_positional, stub_keywords = parameters(stub_convert())
    positional, keywords = parameters(runtime_convert())
    assert [name for name, _ in stub_positional] == [name for name, _ in positional]
    assert [name for name, _ in stub_keywords] == [name for name, _ in keywords]
    for (name, stub_default), (_, default) in zip(stub_positional + stub_keywords, positional + keywords):
        assert stub_default == default and type(stub_default) is type(default), name


def test_the_defaults_of_the_stub_give_the_drawing_of_no_options(tmp_path):
    positional, keywords = parameters(stub_convert())
    given = {name: value for name, value in positional[1:] + keywords}
    picture = pathlib.Path(__file__).resolve().parents[2] / "examples" / "drawing.png"
    linograph.convert(picture, **given).write_dxf(tmp_path / "given.dxf")
    linograph.convert(picture).write_dxf(tmp_path / "plain.dxf")
    assert (tmp_path / "given.dxf").read_bytes() == (tmp_path / "plain.dxf").read_bytes()


def test_every_member_of_the_stub_is_in_the_module():
    for node in stub_tree().body:
        if getattr(node, "name", "").startswith("_"):
            continue  # a typing helper of the stub alone (the protocol of a PIL image)
        if isinstance(node, ast.AnnAssign):
            assert hasattr(linograph, node.target.id), node.target.id
        elif isinstance(node, ast.ClassDef):
            cls = getattr(linograph, node.name)
            for member in node.body:
                name = getattr(member, "name", None) or getattr(getattr(member, "target", None), "id", None)
                if name is not None and name not in ("path", "reason"):
                    assert hasattr(cls, name), f"{node.name}.{name}"
        elif isinstance(node, ast.FunctionDef):
            assert callable(getattr(linograph, node.name)), node.name


@pytest.mark.skipif(importlib.util.find_spec("mypy") is None, reason="mypy (Debian mypy) is not installed")
def test_stubtest_finds_the_stub_true(tmp_path):
    config = tmp_path / "mypy.ini"
    config.write_text("[mypy]\n")
    allowlist = pathlib.Path(__file__).with_name("stubtest-allowlist.txt")
    # The module and its stub from the build folder; mypy's cache there too,
    # so that only the first run reads numpy's stubs.
    env = dict(os.environ, MYPYPATH=str(STUB.parent), PYTHONPATH=str(STUB.parent),
               MYPY_CACHE_DIR=str(STUB.parent / ".mypy_cache"))
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "linograph", "--mypy-config-file", str(config),
         "--allowlist", str(allowlist)],
        capture_output=True,
        text=True,
        cwd=tmp_path,
        env=env,
    )
    assert result.returncode == 0, result.stdout + result.stderr
