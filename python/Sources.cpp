#include "python/Sources.h"

#include <optional>
#include <string>

namespace py = pybind11;

std::string FileName(const py::handle &name) {
    py::bytes bytes = py::module_::import("os").attr("fsencode")(name);
    return bytes.cast<std::string>();
}

py::str ShownName(const std::string &name) {
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeFSDefaultAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
}

py::str NamedText(const std::string &name, const std::string &text) {
    return py::str(ShownName(name) + py::str(": " + text));
}

bool IsBytes(const py::handle &source) {
    return PyBytes_Check(source.ptr()) || PyByteArray_Check(source.ptr()) || PyMemoryView_Check(source.ptr());
}

namespace {

bool IsPathLike(const py::handle &source) {
    return PyUnicode_Check(source.ptr()) || PyObject_HasAttrString(source.ptr(), "__fspath__");
}

// A picture of PIL (Pillow), told by its class's module without importing PIL.
bool IsImage(const py::handle &source) {
    const std::string module = py::str(py::type::of(source).attr("__module__")).cast<std::string>();
    return module.rfind("PIL.", 0) == 0 && py::hasattr(source, "save") && py::hasattr(source, "mode");
}

// The image as the bytes of a PNG file, with its resolution: read by the
// program's PNG reader, the image gives the drawing that its PNG file gives
// (palettes, transparency, 16-bit grey, two colours as the program reads
// them). Modes PNG cannot hold become RGB(A) first, as an editor saving
// them as PNG does.
py::bytes PngOfImage(const py::handle &image) {
    py::object picture = py::reinterpret_borrow<py::object>(image);
    const std::string mode = picture.attr("mode").cast<std::string>();
    bool png = false;
    for (const char *m : {"1", "L", "LA", "P", "RGB", "RGBA", "I", "I;16"})
        png = png || mode == m;
    if (!png)
        picture = picture.attr("convert")(mode.find_first_of("Aa") != std::string::npos ? "RGBA" : "RGB");
    py::object file = py::module_::import("io").attr("BytesIO")();
    py::dict info = picture.attr("info");
    if (info.contains("dpi"))
        picture.attr("save")(file, "PNG", py::arg("dpi") = info["dpi"]);
    else
        picture.attr("save")(file, "PNG");
    return file.attr("getvalue")();
}

// The descriptor to read an open file through, at the file object's
// position; none for an object without one (io.BytesIO) or that cannot be
// positioned (a pipe, whose object may hold bytes read ahead).
std::optional<int> DescriptorOf(const py::handle &file) {
    py::object fileno;
    try {
        if (!py::hasattr(file, "fileno") || !py::hasattr(file, "seekable") ||
            !file.attr("seekable")().cast<bool>())
            return std::nullopt;
        fileno = file.attr("fileno")();
    } catch (py::error_already_set &error) {
        // io.UnsupportedOperation is an OSError and a ValueError.
        if (!error.matches(PyExc_OSError) && !error.matches(PyExc_ValueError))
            throw;
        return std::nullopt;
    }
    const int fd = fileno.cast<int>();
    py::module_::import("os").attr("lseek")(fd, file.attr("tell")(), 0);
    return fd;
}

} // namespace

Source SourceOf(const py::handle &given) {
    Source source{py::reinterpret_borrow<py::object>(given), std::nullopt, std::nullopt};
    if (IsImage(given)) {
        // Floats of any range have no PNG form; 0..1 is the array's rule.
        if (py::str(given.attr("mode")).cast<std::string>() == "F")
            source.object = py::module_::import("numpy").attr("asarray")(given);
        else
            source.object = PngOfImage(given);
    } else if (!IsPathLike(given) && !IsBytes(given) && py::hasattr(given, "read")) {
        if (py::isinstance(given, py::module_::import("io").attr("TextIOBase")))
            throw py::type_error(
                "source: a file opened for reading bytes (\"rb\") is needed, not a text file");
        if (py::hasattr(given, "name") &&
            (PyUnicode_Check(given.attr("name").ptr()) || PyBytes_Check(given.attr("name").ptr())))
            source.path = FileName(given.attr("name"));
        source.fd = DescriptorOf(given);
        if (!source.fd) {
            source.object = given.attr("read")();
            if (!IsBytes(source.object))
                throw py::type_error(
                    "source: a file whose read() gives bytes is needed, not one that gives " +
                    py::str(py::type::of(source.object).attr("__name__")).cast<std::string>());
        }
    } else if (IsPathLike(given)) {
        source.path = FileName(given);
    } else if (!IsBytes(given) && !py::isinstance(given, py::module_::import("numpy").attr("ndarray"))) {
        throw py::type_error(
            "source: a path, an open binary file, the bytes of a picture file, a PIL image or a "
            "numpy array is needed, not " +
            py::str(py::type::of(given).attr("__name__")).cast<std::string>());
    }
    return source;
}
