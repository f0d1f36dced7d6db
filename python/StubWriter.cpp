// Writes linograph.pyi, the type stub of the Python module, to standard
// output: the keywords of convert() with their types and defaults come from
// the option table, so that the stub says what the module takes.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/Linograph.h"
#include "engine/OptionTable.h"
#include "engine/OutputFormats.h"

namespace {

using linograph::OptionKind;
using linograph::OptionRow;

// The Python spelling of a number: 1.0, 0.1, 100.
std::string PythonNumber(double value, bool integral) {
    std::string text = linograph::FormattedBound(value);
    if (!integral && text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

std::string Literal(const std::vector<std::string> &words) {
    std::string text = "Literal[";
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i > 0 ? ", \"" : "\"") + words[i] + "\"";
    return text + "]";
}

// "threshold: int | Literal["auto"] = 50"
std::string Parameter(const OptionRow &row) {
    std::string type;
    std::vector<std::string> words;
    switch (row.kind) {
    case OptionKind::Switch:
        type = "bool";
        break;
    case OptionKind::Integer:
        type = "int";
        break;
    case OptionKind::Decimal:
        type = "float";
        break;
    case OptionKind::Choice:
    case OptionKind::FrontEnd:
        for (const linograph::OptionChoice &choice : row.choices)
            words.push_back(choice.name);
        type = Literal(words);
        break;
    }
    std::vector<std::string> spelled;
    for (const OptionRow &other : linograph::OptionRows())
        if (other.word != nullptr && other.python != nullptr && std::string(other.python) == row.python)
            spelled.push_back(other.word);
    if (!spelled.empty())
        type += " | " + Literal(spelled);
    std::string value;
    if (row.defaultKind != linograph::OptionDefault::Value) {
        type += " | None";
        value = "None";
    } else if (row.kind == OptionKind::Switch) {
        value = row.defaultValue != 0 ? "True" : "False";
    } else if (row.kind == OptionKind::Choice) {
        value = std::string("\"") + row.choices[static_cast<std::size_t>(row.defaultValue)].name + "\"";
    } else {
        value = PythonNumber(row.defaultValue, row.kind == OptionKind::Integer);
    }
    return std::string(row.python) + ": " + type + " = " + value;
}

const char kHead[] = R"(# The type stub of the module linograph, made from the program's option table.
import os
from typing import Any, BinaryIO, Callable, Literal, Protocol

import numpy
import numpy.typing

__version__: str

# A picture of PIL (Pillow), which the module takes without importing PIL.
class _Image(Protocol):
    @property
    def mode(self) -> str: ...
    @property
    def info(self) -> dict[str, Any]: ...
    def save(self, fp: Any, format: str | None = ..., **params: Any) -> None: ...

class PictureError(Exception):
    path: str | None
    reason: str

class Polyline:
    @property
    def vertices(self) -> numpy.typing.NDArray[numpy.float64]: ...
    @property
    def closed(self) -> bool: ...
    def __len__(self) -> int: ...

class Drawing:
    @property
    def polylines(self) -> list[Polyline]: ...
    @property
    def entities(self) -> list[dict[str, Any]]: ...
    @property
    def units(self) -> Literal["mm", "cm", "in"] | None: ...
    @property
    def mode(self) -> Literal["midline", "outline"]: ...
    @property
    def extent(self) -> tuple[float, float, float, float]: ...
    @property
    def threshold(self) -> int: ...
    def __len__(self) -> int: ...
    def __getstate__(self) -> tuple[bytes, int, tuple[int, int] | None, bytes]: ...
    def __setstate__(self, state: tuple[bytes, int, tuple[int, int] | None, bytes], /) -> None: ...
    def __reduce__(self) -> tuple[Any, ...]: ...
)";

const char kConvert[] = R"(
def convert(
    source: str | os.PathLike[str] | os.PathLike[bytes] | bytes | bytearray | memoryview | BinaryIO | _Image
    | numpy.typing.NDArray[Any],
)";

} // namespace

int main() {
    std::string text = kHead;
    // The writers of every output format, and their text.
    for (const linograph::OutputFormat &format : linograph::OutputFormats()) {
        const std::string name(format.name);
        text += "    def write_" + name + "(self, path: str | bytes | os.PathLike[str] | os.PathLike[bytes]) -> None: ...\n";
        text += "    def to_" + name + "(self) -> str: ...\n";
    }
    text += kConvert;
    std::vector<const OptionRow *> positional, keywordOnly;
    for (const OptionRow &row : linograph::OptionRows()) {
        if (row.python == nullptr || row.word != nullptr || row.kind == OptionKind::FrontEnd)
            continue;
        if (row.pythonPosition < 0) {
            keywordOnly.push_back(&row);
            continue;
        }
        if (positional.size() <= static_cast<std::size_t>(row.pythonPosition))
            positional.resize(static_cast<std::size_t>(row.pythonPosition) + 1, nullptr);
        positional[static_cast<std::size_t>(row.pythonPosition)] = &row;
    }
    for (const OptionRow *row : positional)
        if (row != nullptr)
            text += "    " + Parameter(*row) + ",\n";
    if (!keywordOnly.empty()) {
        text += "    *,\n";
        for (const OptionRow *row : keywordOnly)
            text += "    " + Parameter(*row) + ",\n";
    } else {
        text += "    *,\n";
    }
    // The module's own keyword, beside the conversion's options.
    text += "    progress: Callable[[float, str], object] | None = None,\n";
    text += ") -> Drawing: ...\n";
    std::fputs(text.c_str(), stdout);
    return std::ferror(stdout) ? 1 : 0;
}
