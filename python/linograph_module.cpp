// The Python module `linograph`: the conversion of engine/Linograph.h for
// scripts.
//
//     import linograph
//     drawing = linograph.convert("scan.png", mode="outline", tolerance=0.5)
//     for line in drawing.polylines:      # line.vertices: (n, 3) x, y, bulge
//         ...
//     drawing.write_dxf("scan.dxf")        # the program's file, byte for byte
//
// The options are the command line's, with its defaults and ranges; the
// numbers are taken as the program's window holds them (a tolerance to two
// places), so that the same options give the same file. The interpreter
// lock is released while a picture is read, converted or written: threads
// convert side by side.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <atomic>
#include <csignal>
#include <exception>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/brovik.h"
#include "engine/EditRounding.h"
#include "engine/Linograph.h"
#include "engine/OptionTable.h"
#include "engine/OutputFormats.h"
#include "python/ProblemText.h"

namespace py = pybind11;

namespace {

// linograph.PictureError, made when the module is loaded.
PyObject *pictureErrorType = nullptr;

// ---------------------------------------------------------------------------
// Options

[[noreturn]] void BadOption(const std::string &text) { throw py::value_error(text); }

std::string Shown(const py::handle &value) { return py::repr(value).cast<std::string>(); }

bool IsBool(const py::handle &value) {
    // Python's bool is an int; numpy's is not, but means a flag all the same.
    return PyBool_Check(value.ptr()) || py::str(py::type::of(value).attr("__name__")).cast<std::string>() == "bool_";
}

// A whole number from min to max: a Python int or anything with __index__
// (numpy integers), not a flag and not a float.
long long WholeOption(const char *name, const py::handle &value, long long min, long long max) {
    const std::string needed = std::string(name) + ": a whole number from " + std::to_string(min) + " to " +
                               std::to_string(max) + " is needed";
    if (IsBool(value) || !PyIndex_Check(value.ptr()))
        throw py::type_error(needed + ", not " + Shown(value));
    py::int_ number = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
    if (!number)
        throw py::error_already_set();
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (overflow != 0 || n < min || n > max)
        BadOption(needed + ", not " + Shown(value));
    return n;
}

// A finite number (int or float, not a flag).
double NumberOption(const char *name, const py::handle &value, const std::string &needed) {
    if (IsBool(value) || !(PyFloat_Check(value.ptr()) || PyIndex_Check(value.ptr()) ||
                           PyObject_HasAttrString(value.ptr(), "__float__")))
        throw py::type_error(std::string(name) + ": " + needed + ", not " + Shown(value));
    const double number = PyFloat_AsDouble(value.ptr());
    if (number == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    if (!std::isfinite(number))
        BadOption(std::string(name) + ": " + needed + ", not " + Shown(value));
    return number;
}

// As the command line's messages print bounds: plain digits (1000000, 0.01).
std::string FormatBound(double bound) { return linograph::FormattedBound(bound); }

double RangeOption(const char *name, const py::handle &value, double min, double max) {
    const std::string needed = "a number from " + FormatBound(min) + " to " + FormatBound(max) + " is needed";
    const double number = NumberOption(name, value, needed);
    if (number < min || number > max)
        BadOption(std::string(name) + ": " + needed + ", not " + Shown(value));
    return number;
}

bool FlagOption(const char *name, const py::handle &value) {
    if (!IsBool(value))
        throw py::type_error(std::string(name) + ": True or False is needed, not " + Shown(value));
    return PyObject_IsTrue(value.ptr()) == 1;
}

std::optional<std::string> TextOf(const py::handle &value) {
    if (!PyUnicode_Check(value.ptr()))
        return std::nullopt;
    return value.cast<std::string>();
}

// ---------------------------------------------------------------------------
// The keywords of convert(): one for each option of the table (a switch typed
// as a word of another option, threshold="auto", shares its keyword), the
// positional ones in their places, then the keyword-only ones in the order
// of the table.

using linograph::Option;
using linograph::OptionKind;
using linograph::OptionRow;

constexpr bool IsKeyword(const OptionRow &row) {
    return row.python != nullptr && row.word == nullptr && row.kind != OptionKind::FrontEnd;
}

constexpr std::size_t CountKeywords(bool positional) {
    std::size_t n = 0;
    for (const OptionRow &row : linograph::kOptionRows)
        if (IsKeyword(row) && (row.pythonPosition >= 0) == positional)
            ++n;
    return n;
}
constexpr std::size_t kPositionalKeywords = CountKeywords(true);
constexpr std::size_t kKeywords = kPositionalKeywords + CountKeywords(false);

constexpr std::array<Option, kKeywords> KeywordOrder() {
    std::array<Option, kKeywords> order{};
    std::size_t next = kPositionalKeywords;
    for (const OptionRow &row : linograph::kOptionRows) {
        if (!IsKeyword(row))
            continue;
        if (row.pythonPosition >= 0)
            order[static_cast<std::size_t>(row.pythonPosition)] = row.id;
        else
            order[next++] = row.id;
    }
    return order;
}
constexpr std::array<Option, kKeywords> kKeywordOrder = KeywordOrder();

constexpr bool PositionsAreDistinct() {
    for (std::size_t i = 0; i < kPositionalKeywords; ++i)
        if (linograph::RowOf(kKeywordOrder[i]).pythonPosition != static_cast<int>(i))
            return false;
    return true;
}
static_assert(PositionsAreDistinct(), "the positional keywords need the places 0, 1, 2 ... each once");

// The default of a keyword: the option's own, or None where the option has
// no value until one is given or its default depends on other options.
py::object KeywordDefault(const OptionRow &row) {
    if (row.defaultKind != linograph::OptionDefault::Value)
        return py::none();
    switch (row.kind) {
    case OptionKind::Switch:
        return py::bool_(row.defaultValue != 0);
    case OptionKind::Integer:
        return py::int_(static_cast<long long>(row.defaultValue));
    case OptionKind::Choice:
        return py::str(row.choices[static_cast<std::size_t>(row.defaultValue)].name);
    default:
        return py::float_(row.defaultValue);
    }
}

py::arg_v KeywordArgument(std::size_t place) {
    const OptionRow &row = linograph::RowOf(kKeywordOrder[place]);
    return py::arg(row.python) = KeywordDefault(row);
}

// "\"mm\", \"cm\" or \"in\""
std::string QuotedChoices(const OptionRow &row) {
    std::string text;
    for (std::size_t i = 0; i < row.choices.size(); ++i) {
        if (i > 0)
            text += i + 1 == row.choices.size() ? " or " : ", ";
        text += std::string("\"") + row.choices[i].name + "\"";
    }
    return text;
}

// The switch typed as the word `text` of this keyword's option; nullptr: none.
const OptionRow *WordRow(const OptionRow &row, const std::string &text) {
    for (const OptionRow &other : linograph::OptionRows())
        if (other.word != nullptr && other.python != nullptr && std::string_view(other.python) == row.python &&
            text == other.word)
            return &other;
    return nullptr;
}

// The words a keyword may take in place of a number: ' or "auto"'.
std::string WordsOf(const OptionRow &row) {
    std::string words;
    for (const OptionRow &other : linograph::OptionRows())
        if (other.word != nullptr && other.python != nullptr && std::string_view(other.python) == row.python)
            words += std::string(" or \"") + other.word + "\"";
    return words;
}

// Reads one keyword's value into values, as its row says.
void ReadKeyword(const OptionRow &row, const py::handle &value, linograph::OptionValues &values) {
    const char *name = row.python;
    if (PyUnicode_Check(value.ptr()) && row.kind != OptionKind::Choice && !WordsOf(row).empty()) {
        const OptionRow *word = WordRow(row, value.cast<std::string>());
        if (word == nullptr)
            BadOption(std::string(name) + ": a whole number from " + FormatBound(row.min) + " to " +
                      FormatBound(row.max) + WordsOf(row) + " is needed, not " + Shown(value));
        values[word->id] = 1;
        return;
    }
    switch (row.kind) {
    case OptionKind::Switch:
        values[row.id] = FlagOption(name, value) ? 1 : 0;
        return;
    case OptionKind::Integer:
        values[row.id] = static_cast<double>(WholeOption(name, value, static_cast<long long>(row.min),
                                                         static_cast<long long>(row.max)));
        return;
    case OptionKind::Decimal:
        if (row.pythonNeeds == nullptr) {
            values[row.id] = RangeOption(name, value, row.min, row.max);
        } else {
            const std::string needed = std::string(row.pythonNeeds) + " is needed";
            const double number = NumberOption(name, value, needed);
            if (!linograph::InRange(row, number))
                BadOption(std::string(name) + ": " + needed + ", not " + Shown(value));
            values[row.id] = number;
        }
        return;
    case OptionKind::Choice: {
        const std::optional<std::string> text = TextOf(value);
        for (std::size_t i = 0; i < row.choices.size(); ++i)
            if (text == row.choices[i].name) {
                values[row.id] = static_cast<double>(i);
                return;
            }
        BadOption(std::string(name) + ": " + QuotedChoices(row) + " is needed, not " + Shown(value));
    }
    case OptionKind::FrontEnd:
        return;
    }
}

using GivenOptions = std::array<py::object, kKeywords>;

linograph::ConversionOptions OptionsOf(const GivenOptions &given) {
    linograph::OptionValues values;
    for (std::size_t i = 0; i < kKeywords; ++i)
        if (!given[i].is_none())
            ReadKeyword(linograph::RowOf(kKeywordOrder[i]), given[i], values);
    // The program's defaults for what is None; a switch given False is off.
    const linograph::ConversionOptions o = linograph::OptionsOf(values);
    // The command line's rules for options that cannot go together.
    if (o.units != linograph::Unit::None && o.scale)
        BadOption("units and scale cannot go together: units take the scale from the picture's resolution");
    if (o.dpi > 0 && o.units == linograph::Unit::None)
        BadOption("dpi needs units (\"mm\", \"cm\" or \"in\")");
    return o;
}

// ---------------------------------------------------------------------------
// Failures as Python exceptions

[[noreturn]] void RaiseOSError(int error, const std::string &text, const std::string &path) {
    // OSError(errno, ...) becomes FileNotFoundError, PermissionError ... by errno.
    py::object exception = py::reinterpret_borrow<py::object>(PyExc_OSError)(error, text, path);
    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(exception.ptr())), exception.ptr());
    throw py::error_already_set();
}

[[noreturn]] void RaisePictureError(const std::optional<std::string> &path, const std::string &reason) {
    const std::string message = path ? *path + ": " + reason : reason;
    py::object type = py::reinterpret_borrow<py::object>(pictureErrorType);
    py::object exception = type(message);
    exception.attr("path") = path ? py::cast(*path) : py::none();
    exception.attr("reason") = reason;
    PyErr_SetObject(pictureErrorType, exception.ptr());
    throw py::error_already_set();
}

// A picture that could not be read or made.
[[noreturn]] void RaiseReadFailure(const linograph::Problem &problem, const std::optional<std::string> &path) {
    using linograph::Failure;
    const std::string reason = PictureFailureReasonEnglish(problem);
    const std::string where = path.value_or(problem.path);
    switch (problem.failure) {
    case Failure::NoFile:
        RaiseOSError(ENOENT, reason, where);
    case Failure::NoAccess:
        RaiseOSError(EACCES, reason, where);
    case Failure::NotAFile:
        if (std::error_code unused; std::filesystem::is_directory(where, unused))
            RaiseOSError(EISDIR, FileErrorTextEnglish(EISDIR), where);
        RaisePictureError(path, reason);
    case Failure::ReadError:
        RaiseOSError(problem.systemError != 0 ? problem.systemError : EIO, reason, where);
    case Failure::InvalidPicture:
        BadOption(reason);
    default:
        RaisePictureError(path, reason);
    }
}

[[noreturn]] void RaiseConversionFailure(const linograph::Problem &problem, const std::optional<std::string> &path) {
    using linograph::Failure;
    switch (problem.failure) {
    case Failure::UnknownResolution:
        // The command line treats it as a bad option: the drawing cannot be what was asked.
        BadOption((path ? *path + ": " : std::string()) + UnknownResolutionTextEnglish());
    case Failure::InvalidPicture:
        BadOption(PictureFailureReasonEnglish(problem));
    case Failure::OutOfMemory:
    case Failure::NotEnoughMemory:
        PyErr_SetString(PyExc_MemoryError, PictureFailureReasonEnglish(problem).c_str());
        throw py::error_already_set();
    default:
        RaiseReadFailure(problem, path);
    }
}

// ---------------------------------------------------------------------------
// The drawing

struct PyPolyline {
    py::array_t<double> vertices; // (n, 3): x, y, bulge; read-only
    bool closed = false;
};

class PyDrawing {
public:
    PyDrawing(linograph::Drawing drawing, int threshold)
        : drawing_(std::make_shared<linograph::Drawing>(std::move(drawing))), threshold_(threshold) {}

    const linograph::Drawing &drawing() const { return *drawing_; }
    int threshold() const { return threshold_; }

    // Made on the first look: a drawing written straight to a file needs no arrays.
    py::list polylines() {
        if (!polylines_) {
            py::list list;
            for (const linograph::Polyline &line : drawing_->polylines) {
                const py::ssize_t n = static_cast<py::ssize_t>(line.vertices.size());
                py::array_t<double> vertices({n, py::ssize_t{3}});
                auto out = vertices.mutable_unchecked<2>();
                for (py::ssize_t i = 0; i < n; ++i) {
                    const linograph::Vertex &v = line.vertices[static_cast<std::size_t>(i)];
                    out(i, 0) = v.x;
                    out(i, 1) = v.y;
                    out(i, 2) = v.bulge;
                }
                // The file is written from the drawing, not from these.
                vertices.attr("flags").attr("writeable") = false;
                list.append(PyPolyline{std::move(vertices), line.closed});
            }
            polylines_ = std::move(list);
        }
        return *polylines_;
    }

    // The entities of a drawing converted with cad=True, as dicts named as
    // the DXF file's entities and groups.
    py::list entities() const {
        static const char *const kKinds[] = {"LINE", "ARC", "CIRCLE", "POLYLINE"};
        py::list list;
        for (const linograph::Entity &e : drawing_->entities) {
            py::dict d;
            d["kind"] = kKinds[static_cast<int>(e.kind)];
            d["layer"] = linograph::LayerName(e.layer);
            d["linetype"] = linograph::LinetypeName(e.linetype);
            if (e.kind == linograph::EntityKind::Line) {
                d["start"] = py::make_tuple(e.x1, e.y1);
                d["end"] = py::make_tuple(e.x2, e.y2);
            } else if (e.kind == linograph::EntityKind::Polyline) {
                py::list vertices;
                for (const linograph::Vertex &v : e.polyline.vertices)
                    vertices.append(py::make_tuple(v.x, v.y, v.bulge));
                d["vertices"] = vertices;
                d["closed"] = e.polyline.closed;
            } else {
                d["center"] = py::make_tuple(e.cx, e.cy);
                d["radius"] = e.radius;
                if (e.kind == linograph::EntityKind::Arc) {
                    d["start_angle"] = e.startAngle;
                    d["end_angle"] = e.endAngle;
                }
            }
            list.append(d);
        }
        return list;
    }

    std::shared_ptr<const linograph::Drawing> shared() const { return drawing_; }

private:
    std::shared_ptr<const linograph::Drawing> drawing_;
    int threshold_ = 0;
    std::optional<py::list> polylines_;
};

const char *UnitName(linograph::Unit unit) {
    switch (unit) {
    case linograph::Unit::Millimetre:
        return "mm";
    case linograph::Unit::Centimetre:
        return "cm";
    case linograph::Unit::Inch:
        return "in";
    default:
        return nullptr;
    }
}

// A path from str or os.PathLike; "-" is a file of that name, not standard output.
std::string OutputPath(const py::handle &path) {
    py::object text = py::module_::import("os").attr("fsdecode")(path);
    std::string name = text.cast<std::string>();
    if (name.empty())
        RaiseOSError(ENOENT, FileErrorTextEnglish(ENOENT), name);
    if (name == "-")
        name = "./-";
    return name;
}

// Writes the drawing with a writer of the engine (DXF, SVG).
void WriteFile(const PyDrawing &drawing, const py::handle &pathObject,
               linograph::WriteResult (*write)(const linograph::Drawing &, const std::string &)) {
    const std::string path = OutputPath(pathObject);
    std::shared_ptr<const linograph::Drawing> held = drawing.shared();
    linograph::WriteResult written;
    {
        py::gil_scoped_release unlocked;
        written = write(*held, path);
    }
    if (!written.ok())
        RaiseOSError(written.problem.systemError != 0 ? written.problem.systemError : EIO,
                     WriteFailureReasonEnglish(written.problem), path);
}

// ---------------------------------------------------------------------------
// The source: a path, the bytes of a picture file, or a 2-D array

bool IsPathLike(const py::handle &source) {
    return PyUnicode_Check(source.ptr()) || PyObject_HasAttrString(source.ptr(), "__fspath__");
}

linograph::PictureResult PictureFromArray(const py::handle &source, const linograph::ConversionOptions &options) {
    py::module_ numpy = py::module_::import("numpy");
    if (!py::isinstance(source, numpy.attr("ndarray")))
        throw py::type_error("source: a path, the bytes of a picture file or a 2-D numpy array (uint8 grey or "
                             "bool ink) is needed, not " +
                             py::str(py::type::of(source).attr("__name__")).cast<std::string>());
    py::array array = py::reinterpret_borrow<py::array>(source);
    const std::string kind = py::str(array.dtype()).cast<std::string>();
    const bool grey = kind == "uint8";
    if (!grey && kind != "bool")
        throw py::type_error("source: a uint8 (grey, 0 black .. 255 white) or bool (True: ink) array is needed, "
                             "not " + kind);
    if (array.ndim() != 2)
        BadOption("source: a 2-D array (rows, columns) is needed, not " + std::to_string(array.ndim()) + "-D");
    if (array.shape(0) > INT_MAX || array.shape(1) > INT_MAX)
        BadOption("source: an array of at most " + std::to_string(INT_MAX) + " rows and columns is needed");
    // Rows one after another, one byte per pixel.
    array = py::array::ensure(array, py::array::c_style);
    if (!array)
        throw py::error_already_set();
    const int width = static_cast<int>(array.shape(1)), height = static_cast<int>(array.shape(0));
    const auto *pixels = static_cast<const std::uint8_t *>(array.data());
    const std::size_t stride = static_cast<std::size_t>(width);
    // The array stays referenced here while the lock is released.
    py::gil_scoped_release unlocked;
    if (grey)
        return linograph::PictureFromGrey(width, height, pixels, stride, options);
    // Ink marks are a two-colour picture, read as the program reads a PBM file.
    return linograph::PictureFromTwoColours(width, height, pixels, stride, options);
}

// Ctrl-C during a conversion. Python's own handler of SIGINT only notes the
// signal; the KeyboardInterrupt comes when the interpreter runs again, which
// is after the conversion. So a handler of ours goes before Python's: it
// counts the signal, which the conversion asks about at every step, and
// hands it on to Python's, whose exception is raised once the conversion
// has stopped.
std::atomic<unsigned> sigints{0};
struct sigaction pythonSigint {};

void OnSigint(int signal, siginfo_t *info, void *context) {
    sigints.fetch_add(1, std::memory_order_relaxed);
    if ((pythonSigint.sa_flags & SA_SIGINFO) != 0)
        pythonSigint.sa_sigaction(signal, info, context);
    else if (pythonSigint.sa_handler != SIG_DFL && pythonSigint.sa_handler != SIG_IGN)
        pythonSigint.sa_handler(signal);
}

// Puts OnSigint before the handler of SIGINT there is now (Python's, or
// one a script set through the signal module), unless it is there already;
// false when SIGINT is ignored or ends the process as it comes.
bool WatchSigint() {
    struct sigaction now {};
    if (::sigaction(SIGINT, nullptr, &now) != 0)
        return false;
    if ((now.sa_flags & SA_SIGINFO) != 0 && now.sa_sigaction == OnSigint)
        return true;
    if ((now.sa_flags & SA_SIGINFO) == 0 && (now.sa_handler == SIG_DFL || now.sa_handler == SIG_IGN))
        return false;
    pythonSigint = now;
    struct sigaction mine = now;
    mine.sa_flags |= SA_SIGINFO;
    mine.sa_sigaction = OnSigint;
    return ::sigaction(SIGINT, &mine, nullptr) == 0;
}

// A conversion without the interpreter lock that the script follows and
// stops: the callback gets the progress (fraction, stage) on the calling
// thread with the lock taken, and an exception it raises stops the run; on
// the main thread, Ctrl-C stops the run and raises KeyboardInterrupt.
class WatchedRun {
public:
    explicit WatchedRun(const py::object &callback) : callback_(callback) {
        const bool mainThread = py::module_::import("threading").attr("current_thread")().is(
            py::module_::import("threading").attr("main_thread")());
        if (mainThread && WatchSigint()) {
            const unsigned before = sigints.load(std::memory_order_relaxed);
            progress_.cancelRequested = [before] { return sigints.load(std::memory_order_relaxed) != before; };
        }
        if (!callback_.is_none())
            progress_.advanced = [this](double fraction, const char *stage) { Tell(fraction, stage); };
    }
    const linograph::Progress *progress() const { return &progress_; }

    // Runs work (which must not touch Python) without the lock; raises what
    // the callback raised, or KeyboardInterrupt after Ctrl-C.
    template <class Work> void Run(Work &&work) {
        {
            py::gil_scoped_release unlocked;
            work();
        }
        if (error_)
            std::rethrow_exception(error_);
        if (progress_.cancelRequested && progress_.cancelRequested()) {
            // Python's handler of the signal raises; should a script's handler
            // raise nothing, the conversion was stopped all the same.
            if (PyErr_CheckSignals() != 0)
                throw py::error_already_set();
            PyErr_SetNone(PyExc_KeyboardInterrupt);
            throw py::error_already_set();
        }
    }

private:
    // On the calling thread, without the lock.
    void Tell(double fraction, const char *stage) {
        if (error_)
            return;
        py::gil_scoped_acquire locked;
        try {
            callback_(fraction, stage);
        } catch (py::error_already_set &) {
            error_ = std::current_exception();
            progress_.cancel.Cancel();
        }
    }

    py::object callback_;
    linograph::Progress progress_;
    std::exception_ptr error_;
};

PyDrawing Convert(const py::handle &source, const GivenOptions &given, const py::object &progress) {
    const linograph::ConversionOptions options = OptionsOf(given);
    if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
        throw py::type_error("progress: a callable taking (fraction, stage) or None is needed, not " + Shown(progress));
    WatchedRun run(progress);
    std::optional<std::string> path;
    // Files and bytes are read and converted in one (outlines are recognised
    // while the picture is still being read); arrays are pictures already.
    linograph::ReadConversionResult done;
    if (IsPathLike(source)) {
        path = py::module_::import("os").attr("fsdecode")(source).cast<std::string>();
        // "-" would be standard input to the engine; here it is a file of that name.
        const std::string name = *path == "-" ? "./-" : *path;
        run.Run([&] { done = linograph::ReadAndConvert(name, options, run.progress()); });
    } else if (PyBytes_Check(source.ptr()) || PyByteArray_Check(source.ptr()) || PyMemoryView_Check(source.ptr())) {
        // Held as a buffer: a bytearray cannot be resized while the lock is released.
        py::buffer_info bytes = py::reinterpret_borrow<py::buffer>(source).request();
        if (bytes.ndim != 1 || bytes.strides[0] != bytes.itemsize)
            BadOption("source: the bytes of a picture file are needed as one contiguous run");
        const std::size_t size = static_cast<std::size_t>(bytes.size * bytes.itemsize);
        run.Run([&] { done = linograph::ReadAndConvertFromMemory(bytes.ptr, size, options, run.progress()); });
    } else {
        done.read = PictureFromArray(source, options);
        if (done.read.ok())
            run.Run([&] { done.converted = linograph::Convert(done.read.picture, options, run.progress()); });
    }
    if (!done.read.ok())
        RaiseReadFailure(done.read.problem, path);
    if (!done.converted.ok())
        RaiseConversionFailure(done.converted.problem, path);
    return PyDrawing(std::move(done.converted.drawing), done.read.picture.thresholdPercent);
}

// The convert() of the module: the source, then one parameter for each
// keyword, positional ones and keyword-only ones apart.
template <std::size_t> using Keyword = py::object;

template <std::size_t... I> auto ConvertFunction(std::index_sequence<I...>) {
    return [](const py::object &source, Keyword<I>... given, const py::object &progress) {
        return Convert(source, GivenOptions{given...}, progress);
    };
}

template <std::size_t... P, std::size_t... K>
void DefineConvert(py::module_ &m, std::index_sequence<P...>, std::index_sequence<K...>) {
    m.def("convert", ConvertFunction(std::make_index_sequence<kKeywords>()), py::arg("source"),
          KeywordArgument(P)..., py::kw_only(), KeywordArgument(kPositionalKeywords + K)...,
          py::arg("progress") = py::none(),
          R"(Recognises the lines of a picture. source: a path (str or os.PathLike), the
bytes of a picture file (PNG, JPEG, TIFF, GIF, BMP, PNM), or a 2-D numpy array,
uint8 grey (0 black .. 255 white) or bool ink (True: ink). The options are the
command line's, with its defaults and ranges (threshold: 1..99 or "auto").
progress: None, or a callable called as progress(fraction, stage) on the
calling thread while the conversion goes: fraction 0..1 of the whole run,
never going back, and the stage's English key ("reading", "outlines",
"thinning", ... "drawing"); an exception it raises stops the conversion and
is raised by convert(). Ctrl-C stops a conversion on the main thread at
once and raises KeyboardInterrupt.
Raises FileNotFoundError (and other OSErrors) for a file that cannot be
opened, linograph.PictureError for a picture that cannot be read, ValueError
for a bad option.)");
}

} // namespace

PYBIND11_MODULE(linograph, m) {
    m.doc() = "Line drawings from raster pictures: polylines, DXF files (the linograph program as a module).";

    // A conversion that runs out of memory raises MemoryError; the module
    // prints nothing of its own to the script's standard error.
    SetDynaArrayOutOfMemoryReporter([](const std::string &) {});

    // pybind11 finds numpy's functions on first use, in a static whose
    // initialisation imports numpy: two threads that got there first at once
    // would deadlock (one waits for the other's import, holding the lock the
    // import needs). Done here, while the module is imported, it is done once.
    // Without numpy the module still loads; arrays then raise ImportError.
    try {
        py::array_t<double> first(0);
    } catch (py::error_already_set &error) {
        if (!error.matches(PyExc_ImportError))
            throw;
    }

    pictureErrorType = PyErr_NewExceptionWithDoc(
        "linograph.PictureError",
        "A picture that cannot be read: its file's format is unknown, the file is damaged, or the picture is too "
        "large. `path` is the file (None for bytes or an array), `reason` why, in the program's words.",
        nullptr, nullptr);
    if (pictureErrorType == nullptr)
        throw py::error_already_set();
    m.add_object("PictureError", py::handle(pictureErrorType));

    py::class_<PyPolyline>(m, "Polyline", "One polyline of a drawing.")
        .def_readonly("vertices", &PyPolyline::vertices,
                      "numpy array of shape (n, 3), read-only: x, y in drawing units (y upward) and the bulge of "
                      "the segment to the next vertex (tan of a quarter of its sweep, positive counter-clockwise)")
        .def_readonly("closed", &PyPolyline::closed, "whether the last vertex joins the first")
        .def("__len__", [](const PyPolyline &p) { return p.vertices.shape(0); })
        .def("__repr__", [](const PyPolyline &p) {
            return "<linograph.Polyline of " + std::to_string(p.vertices.shape(0)) + " vertices" +
                   (p.closed ? ", closed>" : ">");
        });

    py::class_<PyDrawing> drawingClass(m, "Drawing",
                                       "The polylines recognised in a picture, as the DXF file holds them.");
    // write_<name> for every output format of the engine.
    for (const linograph::OutputFormat &format : linograph::OutputFormats()) {
        const auto write = format.writeFile;
        drawingClass.def(
            ("write_" + std::string(format.name)).c_str(),
            [write](const PyDrawing &d, const py::object &path) { WriteFile(d, path, write); }, py::arg("path"),
            ("Writes the drawing as " + std::string(format.description) +
             ". The file is replaced only when the new one is complete.")
                .c_str());
    }
    drawingClass
        .def_property_readonly("polylines", &PyDrawing::polylines,
                               "list of Polyline, in the order they are written")
        .def_property_readonly("entities", &PyDrawing::entities,
                               "with cad=True: the LINE, ARC, CIRCLE and POLYLINE entities as dicts (kind, layer, "
                               "linetype, start/end, center/radius/start_angle/end_angle, vertices/closed)")
        .def_property_readonly(
            "units", [](const PyDrawing &d) -> py::object {
                const char *name = UnitName(d.drawing().units);
                return name != nullptr ? py::object(py::str(name)) : py::object(py::none());
            },
            "\"mm\", \"cm\" or \"in\"; None for drawing units without a unit")
        .def_property_readonly(
            "mode", [](const PyDrawing &d) { return d.drawing().midlines ? "midline" : "outline"; },
            "\"midline\" or \"outline\": the kind of lines recognised")
        .def_property_readonly(
            "extent",
            [](const PyDrawing &d) {
                const linograph::Drawing &g = d.drawing();
                return py::make_tuple(g.minX, g.minY, g.maxX, g.maxY);
            },
            "(min_x, min_y, max_x, max_y): the rectangle that holds every vertex; all 0 without vertices")
        .def_property_readonly("threshold", &PyDrawing::threshold,
                               "the black/white threshold in percent the picture was made with (the one chosen for "
                               "threshold=\"auto\")")
        .def("__len__", [](const PyDrawing &d) { return d.drawing().polylines.size(); })
        .def("__repr__", [](const PyDrawing &d) {
            const char *unit = UnitName(d.drawing().units);
            return "<linograph.Drawing: " + std::to_string(d.drawing().polylines.size()) + " " +
                   (d.drawing().midlines ? "midline" : "outline") + " polylines" +
                   (unit != nullptr ? std::string(", in ") + unit : std::string()) + ">";
        });

    DefineConvert(m, std::make_index_sequence<kPositionalKeywords>(),
                  std::make_index_sequence<kKeywords - kPositionalKeywords>());
}

