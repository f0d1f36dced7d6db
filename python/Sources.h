// What convert() reads, told apart: a file by its name (str, bytes of a
// name through os.PathLike, names that are not UTF-8 included), an open
// binary file, the bytes of a file, a PIL image, or a numpy array; and file
// names between Python and the system.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

// The file name of a str, bytes or os.PathLike: the bytes the system gets,
// as os.fsencode makes them, so that a name that is not UTF-8 (from
// os.listdir, with surrogate escapes) names its file.
std::string FileName(const pybind11::handle &name);

// The name back as Python shows it: os.fsdecode's str.
pybind11::str ShownName(const std::string &name);

// "name: text", as Python shows the name.
pybind11::str NamedText(const std::string &name, const std::string &text);

bool IsBytes(const pybind11::handle &source);

// A source made ready to read: a name (path), an open file's descriptor
// (fd, with its name in path when it has one), or an object that is bytes
// or a numpy array.
struct Source {
    pybind11::object object;
    std::optional<int> fd;
    std::optional<std::string> path;
};

// Raises TypeError for a source of no kind convert() reads. A PIL image
// becomes the bytes of its PNG file; an open file without a descriptor to
// read from its position becomes the bytes its read() gives.
Source SourceOf(const pybind11::handle &given);
