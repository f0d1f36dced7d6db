#include "app/OutputTarget.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/OutputFormats.h"

namespace {

bool StartsWith(const unsigned char *data, std::size_t size, const char *magic, std::size_t n) {
    return size >= n && std::memcmp(data, magic, n) == 0;
}

std::uint32_t Le32(const unsigned char *p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool IsSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// "P1".."P6" with the width after blanks and comments, or "P7" and its
// header lines. The picture reader takes any "P1".."P6"; a text that merely
// begins with "P2" is no picture to keep, so this asks for more.
bool IsPnm(const unsigned char *data, std::size_t size) {
    if (size < 3 || data[0] != 'P' || data[1] < '1' || data[1] > '7' || !IsSpace(data[2]))
        return false;
    if (data[1] == '7')
        return data[2] == '\n';
    for (std::size_t i = 2; i < size; ++i) {
        if (data[i] == '#') {
            while (i < size && data[i] != '\n')
                ++i;
        } else if (!IsSpace(data[i])) {
            return data[i] >= '0' && data[i] <= '9';
        }
    }
    return false;
}

// "BM" and a bitmap-info header of one of the sizes the format has had;
// two letters alone begin too many texts.
bool IsBmp(const unsigned char *data, std::size_t size) {
    if (!StartsWith(data, size, "BM", 2) || size < 18)
        return false;
    const std::uint32_t header = Le32(data + 14);
    for (const std::uint32_t known : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u})
        if (header == known)
            return true;
    return false;
}

// The ISO base media file of a still picture: HEIC, HEIF, AVIF.
bool IsHeif(const unsigned char *data, std::size_t size) {
    if (size < 12 || std::memcmp(data + 4, "ftyp", 4) != 0)
        return false;
    for (const char *brand : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif", "avis"})
        if (std::memcmp(data + 8, brand, 4) == 0)
            return true;
    return false;
}

const char *KindOf(const unsigned char *data, std::size_t size) {
    // The formats the picture readers take (libs/pixbank3/PixBankOpen.cpp), then others.
    if (StartsWith(data, size, "\x89PNG\r\n\x1a\n", 8))
        return "PNG";
    if (StartsWith(data, size, "\xff\xd8\xff", 3))
        return "JPEG";
    if (StartsWith(data, size, "II*\0", 4) || StartsWith(data, size, "MM\0*", 4) ||
        StartsWith(data, size, "II+\0", 4) || StartsWith(data, size, "MM\0+", 4))
        return "TIFF";
    if (StartsWith(data, size, "GIF87a", 6) || StartsWith(data, size, "GIF89a", 6))
        return "GIF";
    if (IsBmp(data, size))
        return "BMP";
    if (IsPnm(data, size))
        return "PNM";
    if (size >= 12 && StartsWith(data, size, "RIFF", 4) && std::memcmp(data + 8, "WEBP", 4) == 0)
        return "WebP";
    if (StartsWith(data, size, "\0\0\0\x0cjP  \r\n\x87\n", 12) ||
        StartsWith(data, size, "\xff\x4f\xff\x51", 4))
        return "JPEG 2000";
    if (StartsWith(data, size, "\0\0\0\x0cJXL \r\n\x87\n", 12) || StartsWith(data, size, "\xff\x0a", 2))
        return "JPEG XL";
    if (IsHeif(data, size))
        return "HEIF";
    if (StartsWith(data, size, "8BPS", 4))
        return "PSD";
    if (StartsWith(data, size, "qoif", 4))
        return "QOI";
    if (StartsWith(data, size, "v/1\x01", 4))
        return "OpenEXR";
    return nullptr;
}

// The extensions of kinds of files this program does not write, lower case.
// A name ending in one of them asks for that kind: writing a DXF under it
// gives a file its name lies about.
// clang-format off
constexpr const char *kForeignEndings[] = {
    // pictures
    "apng", "arw", "avif", "bmp", "cr2", "cur", "dds", "dib", "dng", "exr", "gif", "hdr", "heic", "heif", "icns",
    "ico", "j2k", "jfif", "jp2", "jpe", "jpeg", "jpf", "jpg", "jpm", "jpx", "jxl", "kra", "nef", "ora", "pam", "pbm",
    "pcx", "pfm", "pgm", "png", "pnm", "ppm", "psb", "psd", "qoi", "raw", "sgi", "tga", "tif", "tiff", "wbmp", "webp",
    "xbm", "xcf", "xpm",
    // print and vector formats, documents
    "ai", "cdr", "cgm", "djv", "djvu", "doc", "docx", "emf", "eps", "epsf", "epsi", "fig", "hpg", "hpgl", "odg",
    "odt", "oxps", "pdf", "plt", "ps", "rtf", "svgz", "vsd", "vsdx", "wmf", "xps",
    // other CAD, machine and map formats
    "3dm", "3ds", "3mf", "dgn", "dwf", "dwfx", "dwg", "dwt", "dxb", "fcstd", "gcode", "geojson", "gml", "gpx", "iges",
    "igs", "kml", "kmz", "ngc", "shp", "skp", "step", "stl", "stp",
    // compressed files and archives
    "7z", "bz2", "gz", "lz", "lz4", "lzma", "rar", "tar", "tgz", "xz", "z", "zip", "zst",
};
// clang-format on

} // namespace

std::string PictureKindOfFile(const std::string &path) {
    struct stat st {};
    // A pipe or a device is written straight into and is never read here:
    // reading would take what its other end sends.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    unsigned char head[64];
    std::size_t size = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        while (size < sizeof head) {
            const ssize_t n = ::read(fd, head + size, sizeof head - size);
            if (n <= 0)
                break;
            size += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    const char *kind = KindOf(head, size);
    return kind != nullptr ? std::string(kind) : std::string();
}

std::string ForeignFormatEnding(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    // ".png" alone is a hidden file's name, not an extension.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == base.size())
        return std::string();
    const std::string_view ending = base.substr(dot + 1);
    // The endings of the formats written (engine/OutputFormats.h) are ours.
    if (linograph::OutputFormatOfEnding(base) != nullptr)
        return std::string();
    std::string lower(ending);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    const bool foreign = std::any_of(std::begin(kForeignEndings), std::end(kForeignEndings),
                                     [&](const char *known) { return lower == known; });
    return foreign ? std::string(ending) : std::string();
}
