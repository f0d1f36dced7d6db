/*
 * Turns a dib into PNG bytes held in memory, then puts those bytes into an existing file.
 * EncodePng drives libpng with a write callback that appends every encoded chunk to the caller's
 * vector. A 24-bit dib becomes RGB, and 1-, 4- or 8-bit dibs become palette images. WriteFileBytes
 * is separate and takes any byte vector, such as the one EncodePng fills.
 */
#include "libs/scanport2/DibPng.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <fcntl.h>
#include <unistd.h>

namespace scanport2 {

namespace {

// libpng calls this for each piece of encoded output; the io pointer is the vector handed to
// png_set_write_fn.
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Output stays in memory, so a flush has nothing to push.
void NoFlush(png_structp) {}

} // namespace

bool EncodePng(const dib& picture, std::vector<std::uint8_t>& png) {
    png.clear();
    if (picture.poi == nullptr || picture.pmi == nullptr) return false;
    const int bits = dibbitcount(picture);
    const int w = dibwidth(picture), h = dibheight(picture);
    if ((bits != 1 && bits != 4 && bits != 8 && bits != 24) || w <= 0 || h <= 0) return false;

    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (writer == nullptr) return false;
    png_infop info = png_create_info_struct(writer);
    if (info == nullptr) {
        png_destroy_write_struct(&writer, nullptr);
        return false;
    }
    // Any libpng error jumps back here, where both structs are freed and partial output is
    // dropped, so failure always leaves png empty.
    if (setjmp(png_jmpbuf(writer))) {
        png_destroy_write_struct(&writer, &info);
        png.clear();
        return false;
    }
    png_set_write_fn(writer, &png, AppendBytes, NoFlush);
    // Scans are large and written once to be read back at once: speed over size.
    png_set_compression_level(writer, 1);
    if (bits == 24) {
        png_set_IHDR(writer, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    } else {
        png_set_IHDR(writer, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), bits,
                     PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_color palette[256];
        // 4 bits gives 16 entries read from bmiColors; only 8 bits fills all 256.
        const int colours = 1 << bits;
        for (int i = 0; i < colours; ++i) {
            const RgbQuad& q = picture.pmi->bmiColors[i];
            palette[i] = {q.rgbRed, q.rgbGreen, q.rgbBlue};
        }
        png_set_PLTE(writer, info, palette, colours);
    }
    // The resolution goes with the picture (pHYs, pixels per metre): a scan
    // passed through the file keeps its scale.
    const std::int32_t perMetreX = picture.pmi->bmiHeader.biXPelsPerMeter;
    const std::int32_t perMetreY = picture.pmi->bmiHeader.biYPelsPerMeter;
    // The pHYs chunk is written only when both axes are positive.
    if (perMetreX > 0 && perMetreY > 0)
        png_set_pHYs(writer, info, static_cast<png_uint_32>(perMetreX), static_cast<png_uint_32>(perMetreY),
                     PNG_RESOLUTION_METER);
    png_write_info(writer, info);
    // The dib stores blue, green, red.
    if (bits == 24) png_set_bgr(writer);
    for (int y = 0; y < h; ++y) png_write_row(writer, dibrow(&picture, y));
    png_write_end(writer, info);
    png_destroy_write_struct(&writer, &info);
    return true;
}

bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // Without O_CREAT the file must already exist, and O_NOFOLLOW makes a link at path fail.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            // An interrupted write is retried, and a short one resumes after its last byte.
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    // A write error can surface only at close, so its result decides success.
    return ::close(fd) == 0;
}

} // namespace scanport2
