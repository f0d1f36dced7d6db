#include "python/ArraySources.h"

#include <pybind11/numpy.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "libs/pixbank3/PixBankInternal.h"

namespace py = pybind11;

namespace {

enum class SampleKind { Ink, Byte, Word, Float };

struct ArrayShape {
    SampleKind kind = SampleKind::Byte;
    int height = 0, width = 0;
    int channels = 1;
};

[[noreturn]] void Refuse(const std::string &text) { throw py::value_error("source: " + text); }

const char kKinds[] = "a 2-D numpy array of bool (True: ink), uint8, uint16 or float (0 black .. 1 white) "
                      "samples, or a 3-D one of grey and alpha, RGB or RGBA samples";

// The kind of samples and the shape, from the array's header alone.
ArrayShape ShapeOf(const py::array &array) {
    const py::dtype type = array.dtype();
    const char kind = type.kind();
    const py::ssize_t size = type.itemsize();
    ArrayShape shape;
    if (kind == 'b')
        shape.kind = SampleKind::Ink;
    else if (kind == 'u' && size == 1)
        shape.kind = SampleKind::Byte;
    else if (kind == 'u' && size == 2)
        shape.kind = SampleKind::Word;
    else if (kind == 'f' && size <= 8)
        shape.kind = SampleKind::Float;
    else
        throw py::type_error(std::string("source: ") + kKinds + " is needed, not an array of " +
                             py::str(py::handle(type)).cast<std::string>());
    if (array.ndim() == 3 && shape.kind != SampleKind::Ink && array.shape(2) >= 2 && array.shape(2) <= 4)
        shape.channels = static_cast<int>(array.shape(2));
    else if (array.ndim() != 2)
        Refuse(std::string(kKinds) + ", not an array of shape " +
               py::str(py::tuple(array.attr("shape"))).cast<std::string>());
    if (array.shape(0) == 0 || array.shape(1) == 0)
        Refuse("an empty array (" + std::to_string(array.shape(0)) + " rows, " +
               std::to_string(array.shape(1)) + " columns) is no picture");
    if (array.shape(0) > INT_MAX || array.shape(1) > INT_MAX)
        Refuse("an array of at most " + std::to_string(INT_MAX) + " rows and columns is needed");
    shape.height = static_cast<int>(array.shape(0));
    shape.width = static_cast<int>(array.shape(1));
    return shape;
}

// A 16-bit sample to 8 bits as libpng's png_set_scale_16 does it for the
// program's PNG reader (rounded to nearest).
inline unsigned Scaled16(std::uint16_t v) {
    const int high = v >> 8, low = v & 0xFF;
    return static_cast<unsigned>(high + (((low - high + 128) * 65535) >> 24));
}

// The grey values of the picture, one byte per pixel, rows top down: each
// sample made 8 bits (16 bits as libpng scales them, floats times 255
// rounded), alpha laid over white paper as the reader lays it, and RGB
// made grey as the threshold sees a 24-bit pixel, (R + G + B) div 3.
// False when a float sample is no number from 0 to 1.
template <class Sample, class To8>
bool GreyOf(const ArrayShape &shape, const char *base, const py::ssize_t *strides, std::uint8_t *grey,
            To8 to8) {
    bool inRange = true;
    auto at = [&](const char *pixel, int channel) {
        Sample value;
        std::memcpy(&value, pixel + channel * strides[2], sizeof value);
        unsigned byte = 0;
        if (!to8(value, byte))
            inRange = false;
        return byte;
    };
    for (int y = 0; y < shape.height; ++y) {
        const char *row = base + y * strides[0];
        std::uint8_t *out = grey + static_cast<std::size_t>(y) * static_cast<std::size_t>(shape.width);
        for (int x = 0; x < shape.width; ++x) {
            const char *pixel = row + x * strides[1];
            switch (shape.channels) {
            case 1:
                out[x] = static_cast<std::uint8_t>(at(pixel, 0));
                break;
            case 2:
                out[x] = pixbank::overWhite(at(pixel, 0), at(pixel, 1));
                break;
            case 3:
                out[x] = static_cast<std::uint8_t>((at(pixel, 0) + at(pixel, 1) + at(pixel, 2)) / 3);
                break;
            default: {
                const unsigned a = at(pixel, 3);
                out[x] = static_cast<std::uint8_t>((pixbank::overWhite(at(pixel, 0), a) +
                                                    pixbank::overWhite(at(pixel, 1), a) +
                                                    pixbank::overWhite(at(pixel, 2), a)) /
                                                   3);
            }
            }
        }
    }
    return inRange;
}

bool FloatTo8(double v, unsigned &byte) {
    if (!(v >= 0.0 && v <= 1.0))
        return false;
    byte = static_cast<unsigned>(v * 255.0 + 0.5);
    return true;
}

// The grey picture of an array whose samples are not plain bytes of grey.
linograph::PictureResult PictureFromSamples(py::array array, const ArrayShape &shape,
                                            const linograph::ConversionOptions &options) {
    // Floats of other sizes and samples of the other byte order as the
    // machine's own (after the size check: a copy of the samples).
    const py::dtype type = array.dtype();
    if (shape.kind == SampleKind::Float && type.itemsize() != 4 && type.itemsize() != 8)
        array = array.attr("astype")("float32");
    else if (!type.attr("isnative").cast<bool>())
        array = array.attr("astype")(type.attr("newbyteorder")("="));
    std::unique_ptr<std::uint8_t[]> grey(
        new (std::nothrow)
            std::uint8_t[static_cast<std::size_t>(shape.width) * static_cast<std::size_t>(shape.height)]);
    if (!grey)
        throw std::bad_alloc(); // MemoryError
    const char *base = static_cast<const char *>(array.data());
    py::ssize_t strides[3] = {array.strides(0), array.strides(1), array.ndim() == 3 ? array.strides(2) : 0};
    const std::size_t itemsize = static_cast<std::size_t>(array.itemsize());
    bool inRange = true;
    linograph::PictureResult made;
    {
        py::gil_scoped_release unlocked;
        if (shape.kind == SampleKind::Byte)
            inRange = GreyOf<std::uint8_t>(shape, base, strides, grey.get(), [](std::uint8_t v, unsigned &b) {
                b = v;
                return true;
            });
        else if (shape.kind == SampleKind::Word)
            inRange =
                GreyOf<std::uint16_t>(shape, base, strides, grey.get(), [](std::uint16_t v, unsigned &b) {
                    b = Scaled16(v);
                    return true;
                });
        else if (itemsize == 4)
            inRange = GreyOf<float>(shape, base, strides, grey.get(),
                                    [](float v, unsigned &b) { return FloatTo8(v, b); });
        else
            inRange = GreyOf<double>(shape, base, strides, grey.get(), FloatTo8);
        if (inRange)
            made = linograph::PictureFromGrey(shape.width, shape.height, grey.get(),
                                              static_cast<std::size_t>(shape.width), options);
    }
    if (!inRange)
        Refuse("float samples from 0 (black) to 1 (white) are needed; the array holds others (NaN, or beyond "
               "0..1)");
    return made;
}

} // namespace

linograph::PictureResult PictureFromArray(const py::handle &source,
                                          const linograph::ConversionOptions &options) {
    py::array array = py::reinterpret_borrow<py::array>(source);
    const ArrayShape shape = ShapeOf(array);
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(shape.width) * static_cast<std::uint64_t>(shape.height);
    if (pixels > options.maxMegapixels * 1000000u) {
        linograph::PictureResult refused;
        refused.problem.failure = linograph::Failure::TooManyPixels;
        refused.problem.width = shape.width;
        refused.problem.height = shape.height;
        refused.problem.maxPixels = options.maxMegapixels * 1000000u;
        return refused;
    }
    if (shape.kind != SampleKind::Ink && (shape.kind != SampleKind::Byte || shape.channels != 1))
        return PictureFromSamples(array, shape, options);
    // Rows one after another, one byte per pixel. numpy raises MemoryError
    // when the copy of a strided view does not fit.
    array = py::module_::import("numpy").attr("ascontiguousarray")(array);
    const auto *pixels8 = static_cast<const std::uint8_t *>(array.data());
    const std::size_t stride = static_cast<std::size_t>(shape.width);
    // The array stays referenced here while the lock is released.
    py::gil_scoped_release unlocked;
    if (shape.kind == SampleKind::Byte)
        return linograph::PictureFromGrey(shape.width, shape.height, pixels8, stride, options);
    // Ink marks are a two-colour picture, read as the program reads a PBM file.
    return linograph::PictureFromTwoColours(shape.width, shape.height, pixels8, stride, options);
}
