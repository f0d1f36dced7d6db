// A compressed A0 scan against its decoding, side by side in one run.
//
// The A0 drawing sheet (9933 x 14043, 300 dpi) as an 8-bit grey PNG, a grey
// and a colour JPEG of quality 90 and an LZW TIFF, with a little paper noise
// as from a scanner, and as a 1-bit G4 TIFF and PBM. Measured:
//   Decode/<format>   decoding alone into memory with the format's library
//                     (libpng, libjpeg, libtiff), the floor of any conversion;
//   Inflate/<library> the PNG's image data alone, inflated by zlib (what
//                     libpng uses), ISA-L (streaming, what the program's PNG
//                     reader uses where built with it) and libdeflate (whole
//                     buffer only: the 139 MB of raw rows at once), CPU time;
//   Convert/<format>  the batch conversion to DXF outline, the program run as
//                     a process (wall time; peak memory in counter peak_MiB,
//                     from /usr/bin/time). LINOGRAPH_PROGRAM names another
//                     build of the program to time instead.
// DECODECONVERT_KEEP=FOLDER keeps a copy of the sheet files there.
// At the end the ratios: conversion over decode alone, and the peak memory
// over the PBM conversion's.
#include "DrawingGenerator.h"
#include "TempFile.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>
#ifdef HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif
#ifdef HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kWidth = 9933;
constexpr int kHeight = 14043;

// The sheet in grey: ink 0..47, paper 240..255, from a fixed seed.
const std::vector<std::uint8_t> &GreySheet() {
    static const std::vector<std::uint8_t> grey = [] {
        drawing::Canvas canvas(kWidth, kHeight);
        drawing::Draw(canvas, 1);
        std::vector<std::uint8_t> g(static_cast<std::size_t>(kWidth) * kHeight);
        std::uint32_t lcg = 12345;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Each step advances a 32-bit linear congruential generator, and its top four bits
                // (lcg >> 28) give noise 0..15, so ink is 3 * noise, from 0 to 45, and paper is
                // 240 + noise, from 240 to 255. The fixed seed gives the same sheet in every run,
                // so files and timings stay comparable.
                lcg = lcg * 1664525u + 1013904223u;
                const auto noise = static_cast<std::uint8_t>(lcg >> 28);
                g[static_cast<std::size_t>(y) * kWidth + x] =
                    canvas.Ink(x, y) ? static_cast<std::uint8_t>(3 * noise) : static_cast<std::uint8_t>(240 + noise);
            }
        return g;
    }();
    return grey;
}

// Rows are stored one after another with no padding, so row y starts at y * kWidth bytes. The
// first call builds the whole grey sheet, about 139 MB.
const std::uint8_t *GreyRow(int y) { return GreySheet().data() + static_cast<std::size_t>(y) * kWidth; }

bool WritePng(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    // No error or warning callbacks are given, so a libpng error jumps back to the setjmp below.
    // The file is then closed and false is returned.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // 11811 pixels per metre is 300 dpi (300 / 0.0254 = 11811), so a reader that honours the
    // resolution sees the sheet at its real size.
    png_set_pHYs(png, info, 11811, 11811, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (int y = 0; y < kHeight; ++y)
        png_write_row(png, GreyRow(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// The colour scan: the grey sheet on slightly yellow paper, the ink a little blue.
void ColourRow(int y, std::vector<std::uint8_t> &rgb) {
    const std::uint8_t *g = GreyRow(y);
    // Three bytes per pixel, interleaved R, G, B, as JCS_RGB expects in WriteJpeg.
    rgb.resize(static_cast<std::size_t>(kWidth) * 3);
    for (int x = 0; x < kWidth; ++x) {
        const int v = g[x];
        rgb[3 * static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(v);
        // Paper (above 128) loses a little green and more blue, which makes it yellowish. Ink
        // gains blue instead. For example, paper 245 becomes (245, 241, 225) and ink 30 becomes
        // (30, 30, 60).
        rgb[3 * static_cast<std::size_t>(x) + 1] = static_cast<std::uint8_t>(v > 128 ? v - 4 : v);
        rgb[3 * static_cast<std::size_t>(x) + 2] = static_cast<std::uint8_t>(v > 128 ? v - 20 : v + 30);
    }
}

bool WriteJpeg(const std::string &path, bool colour) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = colour ? 3 : 1;
    c.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
    // jpeg_set_defaults reads in_color_space and input_components, so both are set before it is
    // called. Quality 90 follows it, since set_defaults would reset it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> rgb;
    while (c.next_scanline < c.image_height) {
        const int y = static_cast<int>(c.next_scanline);
        if (colour)
            ColourRow(y, rgb);
        // The grey row is passed straight from the sheet. libjpeg takes a non-const row pointer
        // here and only reads through it.
        JSAMPROW row = colour ? rgb.data() : const_cast<JSAMPROW>(GreyRow(y));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(f) == 0;
}

// A TIFF of the sheet's size, one sample per pixel, for writing row by row.
TIFF *OpenSheetTiff(const std::string &path, int bits, int photometric, int compression, int rowsPerStrip) {
    // Each caller sets the sample layout, the compression and the strip height. Width, height and
    // one sample per pixel are shared by all of them.
    TIFF *t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr)
        return nullptr;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    return t;
}

bool WriteTiff(const std::string &path) {
    // With 16 rows per strip, the 14043 rows fill 878 LZW strips, the last one partial.
    TIFF *t = OpenSheetTiff(path, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 16);
    if (t == nullptr)
        return false;
    bool ok = true;
    // The loop stops at the first row that libtiff refuses. The file is closed in either case.
    for (int y = 0; y < kHeight && ok; ++y)
        ok = TIFFWriteScanline(t, const_cast<std::uint8_t *>(GreyRow(y)), static_cast<std::uint32_t>(y), 0) == 1;
    TIFFClose(t);
    return ok;
}

// The drawing alone, 1 bit, as a fax scanner stores it: one strip, G4.
bool WriteG4Tiff(const std::string &path, const drawing::Canvas &canvas) {
    // Under MINISWHITE a set bit is black, so only ink pixels set bits. Rows per strip equals the
    // height, which puts the whole page in a single G4 strip.
    TIFF *t = OpenSheetTiff(path, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, kHeight);
    if (t == nullptr)
        return false;
    // At 1 bit per pixel a row takes (9933 + 7) / 8 = 1242 bytes.
    std::vector<std::uint8_t> row((kWidth + 7) / 8);
    bool ok = true;
    for (int y = 0; y < kHeight && ok; ++y) {
        // The row is cleared each time, because only ink bits are ORed in below.
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < kWidth; ++x)
            if (canvas.Ink(x, y))
                row[static_cast<std::size_t>(x) / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        ok = TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
    }
    TIFFClose(t);
    return ok;
}

struct Files {
    TempFile png{"decodeconvert", ".png"};
    TempFile jpeg{"decodeconvert", ".jpg"};
    TempFile colourJpeg{"decodeconvert", "-colour.jpg"};
    TempFile tiff{"decodeconvert", ".tif"};
    TempFile g4{"decodeconvert", "-g4.tif"};
    TempFile pbm{"decodeconvert", ".pbm"};
};

const Files &SheetFiles() {
    // The unique_ptr lives in a function-local static, so the temporary files are written only
    // once, on the first call. They then stay on disk until the program exits, for every benchmark
    // that reads them.
    static const std::unique_ptr<Files> files = [] {
        auto f = std::make_unique<Files>();
        drawing::Canvas canvas(kWidth, kHeight);
        drawing::Draw(canvas, 1);
        // The writes short-circuit at the first failure. Any failure ends the program, since no
        // benchmark can run without every file.
        if (!canvas.WritePbm(f->pbm.path) || !WritePng(f->png.path) || !WriteJpeg(f->jpeg.path, false) ||
            !WriteJpeg(f->colourJpeg.path, true) || !WriteTiff(f->tiff.path) || !WriteG4Tiff(f->g4.path, canvas)) {
            std::fprintf(stderr, "DecodeConvertBench: cannot write the sheet files\n");
            std::exit(1);
        }
        // A copy to convert by hand (and compare the DXF of two builds).
        if (const char *keep = std::getenv("DECODECONVERT_KEEP"); keep != nullptr && *keep != '\0')
            for (const auto &[t, name] : {std::pair{&f->png, "sheet.png"}, std::pair{&f->jpeg, "sheet.jpg"},
                                          std::pair{&f->colourJpeg, "sheet-colour.jpg"},
                                          std::pair{&f->tiff, "sheet.tif"}, std::pair{&f->g4, "sheet-g4.tif"},
                                          std::pair{&f->pbm, "sheet.pbm"}})
                std::filesystem::copy_file(t->path, std::filesystem::path(keep) / name,
                                           std::filesystem::copy_options::overwrite_existing);
        // The files on disk before anything is timed: the kernel's write-back
        // of some 270 MB, some 30 s later, would otherwise fall into a run.
        ::sync();
        return f;
    }();
    return *files;
}

// Any name not matched here, "PBM" included, gets the PBM file.
const std::string &PathOf(const std::string &format) {
    const Files &f = SheetFiles();
    if (format == "PNG")
        return f.png.path;
    if (format == "JPEG")
        return f.jpeg.path;
    if (format == "JPEG-colour")
        return f.colourJpeg.path;
    if (format == "TIFF")
        return f.tiff.path;
    if (format == "TIFF-G4")
        return f.g4.path;
    return f.pbm.path;
}

// Best wall and CPU times (s) and peaks (MiB) seen, for the ratios at the
// end. The machine is shared: CPU time shows the work when others load it.
std::map<std::string, double> bestTime, bestCpu, peakMiB;

// Keeps the smallest value per name across iterations and benchmarks. A name seen for the first
// time is always stored.
void Keep(std::map<std::string, double> &best, const std::string &name, double seconds) {
    auto it = best.find(name);
    if (it == best.end() || seconds < it->second)
        best[name] = seconds;
}

// CLOCK_PROCESS_CPUTIME_ID counts the CPU time of all threads of this process only. The converter
// that Convert starts in a child process is not counted, which is why Convert takes its CPU time
// from /usr/bin/time instead.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Decoding into one whole block of pixels, as a program that reads the
// picture first and works on it afterwards would.
std::size_t DecodePng(const std::string &path, std::vector<std::uint8_t> &pixels) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    // On a libpng error control returns to the setjmp below with 0. Decode takes that as a failed
    // decode because 0 differs from the pixel count it expects.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return 0;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    const std::size_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // For this 8-bit grey PNG rowbytes equals the width, 9933, and the block holds about 139 MB.
    const std::size_t rowbytes = png_get_rowbytes(png, info);
    pixels.assign(rowbytes * h, 0);
    for (std::size_t y = 0; y < h; ++y)
        png_read_row(png, pixels.data() + rowbytes * y, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    // This is the pixel count, not the byte count, so Decode checks every format against kWidth *
    // kHeight.
    return w * h;
}

std::size_t DecodeJpeg(const std::string &path, std::vector<std::uint8_t> &pixels) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    jpeg_start_decompress(&c);
    // output_components is 1 for the grey JPEG and 3 for the colour one, so the colour block is
    // three times the grey one while n stays the pixel count.
    const std::size_t rowbytes = static_cast<std::size_t>(c.output_width) * c.output_components;
    pixels.assign(rowbytes * c.output_height, 0);
    while (c.output_scanline < c.output_height) {
        // Reading one scanline at a time puts each row straight into its place in the block, with
        // no copy.
        JSAMPROW row = pixels.data() + rowbytes * c.output_scanline;
        jpeg_read_scanlines(&c, &row, 1);
    }
    const std::size_t n = static_cast<std::size_t>(c.output_width) * c.output_height;
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    std::fclose(f);
    return n;
}

std::size_t DecodeTiff(const std::string &path, std::vector<std::uint8_t> &pixels) {
    TIFF *t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr)
        return 0;
    std::uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    // TIFFScanlineSize follows the bit depth: 9933 bytes per row for the 8-bit LZW file and 1242
    // for the 1-bit G4 file, which stays packed here.
    const std::size_t rowbytes = static_cast<std::size_t>(TIFFScanlineSize(t));
    pixels.assign(rowbytes * h, 0);
    for (std::uint32_t y = 0; y < h; ++y)
        TIFFReadScanline(t, pixels.data() + rowbytes * y, y, 0);
    TIFFClose(t);
    return static_cast<std::size_t>(w) * h;
}

void Decode(benchmark::State &state, const std::string &format) {
    const std::string &path = PathOf(format);
    std::vector<std::uint8_t> pixels;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = CpuSeconds();
        // The swap frees the previous iteration's memory. Without it, assign would reuse the
        // capacity and the allocation would drop out of every run but the first.
        std::vector<std::uint8_t>().swap(pixels); // each run allocates its block anew
        const std::size_t n = format == "PNG"                               ? DecodePng(path, pixels)
                              : format == "JPEG" || format == "JPEG-colour" ? DecodeJpeg(path, pixels)
                                                                            : DecodeTiff(path, pixels);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = CpuSeconds() - cpuStart;
        // Failing to open the file or a libpng error gives 0 pixels here, and the benchmark is
        // then stopped with an error.
        if (n != static_cast<std::size_t>(kWidth) * kHeight) {
            state.SkipWithError("decoding failed");
            return;
        }
        benchmark::DoNotOptimize(pixels.data());
        // The benchmarks use manual time, so the time reported is this wall time. The CPU time is
        // only recorded for the ratios at the end.
        state.SetIterationTime(s);
        Keep(bestTime, "decode " + format, s);
        Keep(bestCpu, "decode " + format, cpu);
    }
}

// The zlib stream of the PNG's IDAT chunks, and the size of its raw rows.
struct ImageData {
    // All IDAT payloads joined in file order, which together form one zlib stream.
    std::vector<std::uint8_t> stream;
    // Size of the inflated data: one filter byte plus width bytes per row, (9933 + 1) * 14043 =
    // 139503162.
    std::size_t raw = 0;
};

const ImageData &PngImageData() {
    static const ImageData data = [] {
        ImageData d;
        std::FILE *f = std::fopen(PathOf("PNG").c_str(), "rb");
        std::vector<std::uint8_t> bytes;
        if (f != nullptr) {
            std::uint8_t buf[1 << 16];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                bytes.insert(bytes.end(), buf, buf + n);
            std::fclose(f);
        }
        auto be32 = [&](std::size_t p) {
            return (std::uint32_t{bytes[p]} << 24) | (std::uint32_t{bytes[p + 1]} << 16) |
                   (std::uint32_t{bytes[p + 2]} << 8) | bytes[p + 3];
        };
        // Chunks start after the 8-byte PNG signature. Each chunk has 4 bytes of length, 4 of
        // type, the data and a 4-byte CRC, hence the step of 12 + length.
        for (std::size_t p = 8; p + 12 <= bytes.size();) {
            const std::uint32_t length = be32(p);
            if (std::memcmp(&bytes[p + 4], "IHDR", 4) == 0)
                d.raw = (static_cast<std::size_t>(be32(p + 8)) + 1) * be32(p + 12); // 8-bit grey rows
            if (std::memcmp(&bytes[p + 4], "IDAT", 4) == 0)
                d.stream.insert(d.stream.end(), bytes.begin() + static_cast<std::ptrdiff_t>(p + 8),
                                bytes.begin() + static_cast<std::ptrdiff_t>(p + 8 + length));
            p += 12 + length;
        }
        // If the file cannot be read, bytes stays empty and the loop does nothing. Raw stays 0,
        // and Inflate reports an error.
        return d;
    }();
    return data;
}

// Streaming inflaters write into a stripe of this size again and again.
constexpr std::size_t kStripe = std::size_t{256} << 10;

std::size_t InflateZlib(const ImageData &d) {
    // Output goes to one 256 KiB stripe that is overwritten on every call, so only the inflating
    // is measured, not storing 139 MB.
    std::vector<std::uint8_t> out(kStripe);
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<Bytef *>(d.stream.data());
    z.avail_in = static_cast<uInt>(d.stream.size());
    std::size_t total = 0;
    int ret = Z_OK;
    // inflate returns Z_OK while it can still make progress. Z_STREAM_END ends the stream with
    // success. Anything else, including Z_BUF_ERROR on a truncated stream, counts as a failure and
    // returns 0.
    while (ret == Z_OK) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        ret = inflate(&z, Z_NO_FLUSH);
        total += out.size() - z.avail_out;
    }
    inflateEnd(&z);
    return ret == Z_STREAM_END ? total : 0;
}

#ifdef HAVE_ISAL
std::size_t InflateIsal(const ImageData &d) {
    std::vector<std::uint8_t> out(kStripe);
    inflate_state s;
    isal_inflate_init(&s);
    // ISAL_ZLIB makes ISA-L parse the zlib header and Adler-32 trailer around the deflate data, as
    // zlib does.
    s.crc_flag = ISAL_ZLIB;
    s.next_in = const_cast<std::uint8_t *>(d.stream.data());
    s.avail_in = static_cast<std::uint32_t>(d.stream.size());
    std::size_t total = 0;
    while (s.block_state != ISAL_BLOCK_FINISH) {
        s.next_out = out.data();
        s.avail_out = static_cast<std::uint32_t>(out.size());
        if (isal_inflate(&s) != ISAL_DECOMP_OK)
            return 0;
        total += out.size() - s.avail_out;
        // If a call has produced nothing, has no input left and the stream is not finished, the
        // input is truncated. Returning 0 stops the loop from spinning forever.
        if (s.avail_out == out.size() && s.avail_in == 0 && s.block_state != ISAL_BLOCK_FINISH)
            return 0;
    }
    return total;
}
#endif

#ifdef HAVE_LIBDEFLATE
std::size_t InflateLibdeflate(const ImageData &d) {
    // libdeflate inflates only into one buffer that must hold the whole result, so it needs d.raw,
    // about 139 MB, given in advance.
    std::vector<std::uint8_t> out(d.raw);
    libdeflate_decompressor *dec = libdeflate_alloc_decompressor();
    std::size_t got = 0;
    const libdeflate_result r =
        libdeflate_zlib_decompress(dec, d.stream.data(), d.stream.size(), out.data(), out.size(), &got);
    libdeflate_free_decompressor(dec);
    return r == LIBDEFLATE_SUCCESS ? got : 0;
}
#endif

void Inflate(benchmark::State &state, std::size_t (*inflater)(const ImageData &), const std::string &name) {
    const ImageData &d = PngImageData();
    for (auto _ : state) {
        const double cpuStart = CpuSeconds();
        const std::size_t n = inflater(d);
        const double cpu = CpuSeconds() - cpuStart;
        // The count must match the IHDR size exactly. The n == 0 test also covers a PNG that could
        // not be read, where raw is 0 too.
        if (n != d.raw || n == 0) {
            state.SkipWithError("inflating failed");
            return;
        }
        // Only CPU time is reported for inflating, so load from other work on a shared machine
        // does not enter it.
        state.SetIterationTime(cpu);
        Keep(bestCpu, "inflate " + name, cpu);
    }
}

// The program of this build, or another one (an older build to compare
// with) named by LINOGRAPH_PROGRAM.
std::string Program() {
    const char *other = std::getenv("LINOGRAPH_PROGRAM");
    // The default is the program's path under the build's binary directory, LINOGRAPH_BINARY_DIR,
    // joined to the string literal at compile time.
    return other != nullptr && *other != '\0' ? other : LINOGRAPH_BINARY_DIR "/app/linograph";
}

// The program converts the file; /usr/bin/time gives its wall time and peak.
void Convert(benchmark::State &state, const std::string &format, const std::string &options) {
    const std::string &path = PathOf(format);
    TempFile out("decodeconvert", ".dxf");
    TempFile times("decodeconvert", ".txt");
    // The /usr/bin/time format writes, on one line, elapsed seconds, peak resident size in KiB,
    // user seconds and system seconds. The program's own output is discarded.
    const std::string command = "/usr/bin/time -o '" + times.path + "' -f '%e %M %U %S' '" + Program() + "' --outline " +
                                options + " '" + path + "' '" + out.path + "' >/dev/null 2>&1";
    double peak = 0, cpuBest = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The measured wall time includes starting the shell and /usr/bin/time as well as the
        // program itself.
        const int status = std::system(command.c_str());
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != 0) {
            state.SkipWithError("the conversion failed");
            return;
        }
        double elapsed = 0, kib = 0, user = 0, sys = 0;
        if (std::FILE *f = std::fopen(times.path.c_str(), "r")) {
            // If the four values cannot be read, the peak and CPU are zeroed, while the wall time
            // measured here still counts.
            if (std::fscanf(f, "%lf %lf %lf %lf", &elapsed, &kib, &user, &sys) != 4)
                kib = user = sys = 0;
            std::fclose(f);
        }
        // The child's CPU time keeps its best (lowest) value, while peak memory keeps its worst
        // (highest).
        cpuBest = cpuBest == 0 ? user + sys : std::min(cpuBest, user + sys);
        peak = std::max(peak, kib / 1024.0);
        state.SetIterationTime(s);
        // The key is the format plus the options, for example "convert PNG --threshold auto", and
        // the ratios in main look it up by exactly this string.
        Keep(bestTime, "convert " + format + (options.empty() ? "" : " " + options), s);
        Keep(bestCpu, "convert " + format + (options.empty() ? "" : " " + options), user + sys);
    }
    state.counters["peak_MiB"] = peak;
    state.counters["child_cpu_s"] = cpuBest;
    peakMiB["convert " + format + (options.empty() ? "" : " " + options)] = peak;
}

void Ratio(const char *what, const std::string &a, const std::string &b, std::map<std::string, double> &m) {
    // A ratio is printed only when both entries exist and the denominator is positive, so
    // benchmarks that were filtered out or skipped just drop their lines. count is tested first
    // because operator[] would insert a zero. For example, convert 2.4 s over decode 0.8 s prints
    // 3.00.
    if (m.count(a) && m.count(b) && m[b] > 0)
        std::printf("%-46s %6.2f  (%.3f / %.3f)\n", what, m[a] / m[b], m[a], m[b]);
}

} // namespace

int main(int argc, char **argv) {
    // The files are written and synced before any benchmark is registered or run. Otherwise the
    // first benchmark to call PathOf would write them inside its own timing.
    SheetFiles();
    for (const char *format : {"PNG", "JPEG", "JPEG-colour", "TIFF", "TIFF-G4"})
        benchmark::RegisterBenchmark((std::string("Decode/") + format).c_str(), Decode, std::string(format))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    // zlib is always on the list. ISA-L and libdeflate join it only when the build defines their
    // macros.
    const std::pair<const char *, std::size_t (*)(const ImageData &)> inflaters[] = {
        {"zlib", InflateZlib},
#ifdef HAVE_ISAL
        {"ISA-L", InflateIsal},
#endif
#ifdef HAVE_LIBDEFLATE
        {"libdeflate-whole", InflateLibdeflate},
#endif
    };
    for (const auto &[name, inflater] : inflaters)
        benchmark::RegisterBenchmark((std::string("Inflate/") + name).c_str(), Inflate, inflater, std::string(name))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    for (const char *format : {"PBM", "PNG", "JPEG", "JPEG-colour", "TIFF", "TIFF-G4"})
        benchmark::RegisterBenchmark((std::string("Convert/") + format).c_str(), Convert, std::string(format),
                                     std::string())
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    benchmark::RegisterBenchmark("Convert/PNG/threshold_auto", Convert, std::string("PNG"),
                                 std::string("--threshold auto"))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    // Initialize comes after registration and reads flags such as --benchmark_filter from argv.
    // Benchmarks it filters out leave their entries empty in the maps.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nA0 sheet, best of the runs: wall time, CPU time (s), peak (MiB)\n");
    // The same ratios are printed twice, once from the best wall times and once from the best CPU
    // times.
    for (auto *best : {&bestTime, &bestCpu}) {
        const char *kind = best == &bestTime ? "wall" : "CPU";
        std::printf("-- %s time\n", kind);
        Ratio("PNG conversion / PNG decode alone", "convert PNG", "decode PNG", *best);
        Ratio("JPEG conversion / JPEG decode alone", "convert JPEG", "decode JPEG", *best);
        Ratio("JPEG colour conversion / its decode alone", "convert JPEG-colour", "decode JPEG-colour", *best);
        Ratio("TIFF conversion / TIFF decode alone", "convert TIFF", "decode TIFF", *best);
        Ratio("TIFF G4 conversion / its decode alone", "convert TIFF-G4", "decode TIFF-G4", *best);
        Ratio("PNG --threshold auto / PNG decode alone", "convert PNG --threshold auto", "decode PNG", *best);
        Ratio("PNG conversion / PBM conversion", "convert PNG", "convert PBM", *best);
    }
    std::printf("-- inflating the PNG's image data (CPU time)\n");
    Ratio("ISA-L / zlib", "inflate ISA-L", "inflate zlib", bestCpu);
    Ratio("libdeflate (whole buffer) / zlib", "inflate libdeflate-whole", "inflate zlib", bestCpu);
    std::printf("-- peak memory\n");
    for (const char *format : {"PBM", "PNG", "JPEG", "JPEG-colour", "TIFF", "TIFF-G4"}) {
        struct stat st {};
        // The size on disk of each sheet file, in MiB, shown next to the ratios of peak memory.
        if (stat(PathOf(format).c_str(), &st) == 0)
            std::printf("%-11s file: %.1f MiB\n", format, static_cast<double>(st.st_size) / (1 << 20));
    }
    Ratio("PNG conversion / PBM conversion", "convert PNG", "convert PBM", peakMiB);
    Ratio("JPEG conversion / PBM conversion", "convert JPEG", "convert PBM", peakMiB);
    Ratio("JPEG colour conversion / PBM conversion", "convert JPEG-colour", "convert PBM", peakMiB);
    Ratio("TIFF conversion / PBM conversion", "convert TIFF", "convert PBM", peakMiB);
    Ratio("TIFF G4 conversion / PBM conversion", "convert TIFF-G4", "convert PBM", peakMiB);
    Ratio("PNG --threshold auto / PBM conversion", "convert PNG --threshold auto", "convert PBM", peakMiB);
    return 0;
}
