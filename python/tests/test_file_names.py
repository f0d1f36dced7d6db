"""File names as Python hands them over: names that are not UTF-8 (as
os.listdir gives them, with surrogate escapes), bytes, any os.PathLike; and
the picture itself, which a drawing never replaces, under any name."""

import os
import pathlib
import pickle
import shutil

import pytest

import linograph
from conftest import EXAMPLES


class OwnPath:
    """An os.PathLike of a script's own, giving bytes or str."""

    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


def not_utf8_folder(tmp_path):
    """A folder holding the sample under a Latin-1 name, as old archives
    have them; the name as os.listdir gives it (surrogate escapes)."""
    folder = tmp_path / "scans"
    folder.mkdir()
    raw = os.fsencode(folder) + b"/Gr\xfcndung Stra\xdfe.png"
    with open(raw, "wb") as out:
        out.write((EXAMPLES / "drawing.png").read_bytes())
    [name] = os.listdir(folder)
    assert "\udcfc" in name  # not decodable: kept as a surrogate escape
    return folder, name, raw


def test_a_picture_whose_name_is_not_utf8_is_read_under_every_spelling(tmp_path):
    folder, name, raw = not_utf8_folder(tmp_path)
    expected = linograph.convert(EXAMPLES / "drawing.png").to_dxf()
    [entry] = list(os.scandir(os.fsencode(folder)))
    for spelling in [os.path.join(folder, name), folder / name, OwnPath(raw), OwnPath(str(folder / name)), entry]:
        assert linograph.convert(spelling).to_dxf() == expected, spelling


def test_a_drawing_is_written_under_a_name_that_is_not_utf8(tmp_path):
    folder, name, raw = not_utf8_folder(tmp_path)
    drawing = linograph.convert(os.path.join(folder, name))
    targets = {
        "str": os.path.join(folder, name[:-4] + ".dxf"),
        "bytes": raw[:-4] + b"-bytes.dxf",
        "Path": folder / (name[:-4] + "-path.svg"),
        "PathLike of bytes": OwnPath(raw[:-4] + b"-own.svg"),
    }
    for kind, target in targets.items():
        written = os.fsencode(target)
        if written.endswith(b".svg"):
            drawing.write_svg(target)
            assert open(written, "rb").read() == drawing.to_svg().encode(), kind
        else:
            drawing.write_dxf(target)
            assert open(written, "rb").read() == drawing.to_dxf().encode(), kind
    assert all(b"\xfc" in n for n in os.listdir(os.fsencode(folder)))


def test_a_failure_names_the_file_as_os_listdir_does(tmp_path):
    folder, name, raw = not_utf8_folder(tmp_path)
    missing = os.path.join(folder, "\udcff" + name)
    with pytest.raises(FileNotFoundError) as raised:
        linograph.convert(missing)
    assert raised.value.filename == missing
    (folder / "broken.png").write_bytes(b"no picture")
    os.rename(folder / "broken.png", os.fsencode(folder) + b"/\xff.png")
    with pytest.raises(linograph.PictureError) as raised:
        linograph.convert(os.path.join(folder, os.fsdecode(b"\xff.png")))
    assert raised.value.path == os.path.join(folder, os.fsdecode(b"\xff.png"))
    with pytest.raises(FileNotFoundError) as raised:
        linograph.convert(os.path.join(folder, name)).write_dxf(raw[:-4] + b"-\xfe/x.dxf")
    assert raised.value.filename == os.fsdecode(raw[:-4] + b"-\xfe/x.dxf")


def picture_copy(tmp_path):
    picture = tmp_path / "plan.png"
    shutil.copyfile(EXAMPLES / "drawing.png", picture)
    return picture


def same_file_targets(tmp_path, picture):
    """Names under which a drawing would replace its own picture."""
    link = tmp_path / "plan-link.dxf"
    link.symlink_to(picture)
    hard = tmp_path / "plan-hard.svg"
    os.link(picture, hard)
    return {"itself": picture, "bytes": os.fsencode(picture), "relative": os.path.relpath(picture),
            "symlink": link, "hard link": hard}


@pytest.mark.parametrize("write", ["write_dxf", "write_svg"])
def test_a_drawing_never_replaces_the_picture_it_was_made_from(tmp_path, monkeypatch, write):
    monkeypatch.chdir(tmp_path)
    picture = picture_copy(tmp_path)
    original = picture.read_bytes()
    with open(picture, "rb") as file:
        from_open_file = linograph.convert(file)
    for source in [linograph.convert(picture), linograph.convert(tmp_path / "plan.png"), from_open_file]:
        for kind, target in same_file_targets(tmp_path, picture).items():
            with pytest.raises(shutil.SameFileError, match="this is the picture itself"):
                getattr(source, write)(target)
            assert picture.read_bytes() == original, kind
        for made in (tmp_path / "plan-link.dxf", tmp_path / "plan-hard.svg"):
            made.unlink()
    # Another name beside it is written as usual.
    getattr(linograph.convert(picture), write)(tmp_path / "plan.out")
    assert (tmp_path / "plan.out").stat().st_size > 0


def test_a_drawing_of_bytes_or_an_array_may_be_written_anywhere(tmp_path):
    picture = picture_copy(tmp_path)
    linograph.convert(picture.read_bytes()).write_dxf(picture)
    assert picture.read_bytes().startswith(b" 0\r\nSECTION")


def test_the_picture_is_known_by_its_name_and_by_its_file(tmp_path):
    picture = picture_copy(tmp_path)
    drawing = linograph.convert(picture)
    # Saved anew by an editor (a new file renamed over the old): still the picture.
    replacement = tmp_path / "plan.png.new"
    shutil.copyfile(picture, replacement)
    os.replace(replacement, picture)
    with pytest.raises(shutil.SameFileError):
        drawing.write_dxf(picture)
    # Renamed since it was read: the file is still the picture.
    moved = tmp_path / "moved.png"
    os.link(picture, moved)
    os.replace(tmp_path / "plan.png", tmp_path / "old.png")
    drawing = linograph.convert(moved)
    os.replace(moved, tmp_path / "renamed.png")
    with pytest.raises(shutil.SameFileError):
        drawing.write_svg(tmp_path / "renamed.png")
    # And through a pickle, in another process as here.
    with pytest.raises(shutil.SameFileError):
        pickle.loads(pickle.dumps(linograph.convert(tmp_path / "old.png"))).write_dxf(tmp_path / "old.png")
