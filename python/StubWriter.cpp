// Writes linograph.pyi, the type stub of the Python module, to standard
// output: the keywords of convert() with their types and defaults come from
// the option table, so that the stub says what the module takes.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/OptionTable.h"

namespace {

using linograph::OptionKind;
using linograph::OptionRow;

// The Python spelling of a number: 1.0, 0.1, 100.
std::string PythonNumber(double value, bool integral) {
    // FormattedBound gives plain digits; a float option whose digits have no point gets ".0", so 1
    // becomes "1.0", while 0.1 stays and an integer 100 stays "100".
    std::string text = linograph::FormattedBound(value);
    if (!integral && text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

// {"mm", "cm"} gives Literal["mm", "cm"]: only the words after the first get a leading comma.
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
    // Choice and FrontEnd rows become a Literal of their choice names; the other kinds map to a
    // builtin type.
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
    // Rows with a word that share this row's Python keyword are switches typed as that word; their
    // words join the type, giving "int | Literal["auto"]" for threshold.
    for (const OptionRow &other : linograph::OptionRows())
        if (other.word != nullptr && other.python != nullptr && std::string(other.python) == row.python)
            spelled.push_back(other.word);
    if (!spelled.empty())
        type += " | " + Literal(spelled);
    std::string value;
    // A default that is not a plain value makes the keyword default to None, so the type admits
    // None too.
    if (row.defaultKind != linograph::OptionDefault::Value) {
        type += " | None";
        value = "None";
    } else if (row.kind == OptionKind::Switch) {
        value = row.defaultValue != 0 ? "True" : "False";
    } else if (row.kind == OptionKind::Choice) {
        // A choice's defaultValue is an index into its choices.
        value = std::string("\"") + row.choices[static_cast<std::size_t>(row.defaultValue)].name + "\"";
    } else {
        value = PythonNumber(row.defaultValue, row.kind == OptionKind::Integer);
    }
    return std::string(row.python) + ": " + type + " = " + value;
}

const char kHead[] = R"(# The type stub of the module linograph, made from the program's option table.
import os
from typing import Any, Callable, Literal

import numpy
import numpy.typing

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
    def write_dxf(self, path: str | os.PathLike[str]) -> None: ...
    def write_svg(self, path: str | os.PathLike[str]) -> None: ...
    def __len__(self) -> int: ...

def convert(
    source: str | os.PathLike[str] | bytes | bytearray | memoryview | numpy.typing.NDArray[Any],
)";

} // namespace

int main() {
    std::string text = kHead;
    std::vector<const OptionRow *> positional, keywordOnly;
    for (const OptionRow &row : linograph::OptionRows()) {
        // Rows without a keyword, word rows (which share another row's keyword) and front-end rows
        // get no parameter of their own, the same rows the module's IsKeyword leaves out.
        if (row.python == nullptr || row.word != nullptr || row.kind == OptionKind::FrontEnd)
            continue;
        if (row.pythonPosition < 0) {
            keywordOnly.push_back(&row);
            continue;
        }
        // The list grows to the highest position seen; places no row claims stay nullptr and are
        // skipped below.
        if (positional.size() <= static_cast<std::size_t>(row.pythonPosition))
            positional.resize(static_cast<std::size_t>(row.pythonPosition) + 1, nullptr);
        positional[static_cast<std::size_t>(row.pythonPosition)] = &row;
    }
    for (const OptionRow *row : positional)
        if (row != nullptr)
            text += "    " + Parameter(*row) + ",\n";
    // "*," is written in either case, so progress, added after it, is keyword-only even when the
    // table has no keyword-only options.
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
    // A failed write to standard output shows in the exit status as 1.
    return std::ferror(stdout) ? 1 : 0;
}
