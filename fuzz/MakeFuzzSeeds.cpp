// Writes the seed corpus of OpenDibFuzzer: one small file per format and
// depth the readers handle, and tall pictures of several stripes of the
// outline recognition. Given a second folder, it writes there the seeds of
// ReadConvertFuzzer too: each of these files after two bytes of options.
// Usage: MakeFuzzSeeds <folder> [<read-convert folder>]
#include "PictureWriters.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

using namespace testpics;

namespace {

// 19 x 13 with ink strokes, a grey ramp and a colour band, so that every
// writer has something to compress.
Image seedImage(bool colour, bool withAlpha) {
    Image img = asciiImage({
        "##.................",
        "##....#######......",
        "......#.....#......",
        "......#.....#...#..",
        "......#######..##..",
        "..............###..",
        "...................",
        "#.#.#.#.#.#.#.#.#.#",
        ".#.#.#.#.#.#.#.#.#.",
        "...................",
        "......#####........",
        ".........#.........",
        "........#..........",
    });
    if (colour)
        for (int x = 0; x < img.width; ++x) {
            img.set(x, 6, 0xFF000000u | (static_cast<uint32_t>(x * 13) << 16) | 0x4080u);
            if (withAlpha)
                img.set(x, 9, (static_cast<uint32_t>(x * 13) << 24) | 0x203040u);
        }
    return img;
}

Image fourColours() {
    Image img = seedImage(false, false);
    for (int x = 0; x < img.width; ++x)
        img.set(x, 6, x % 2 ? 0xFFFF0000u : 0xFF0000FFu);
    return img;
}

void saveAs(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// The folder of ReadConvertFuzzer's seeds, empty when none is written.
std::string readConvertFolder;

// ReadConvertFuzzer's option bytes, taken in turn: plain outlines at
// tolerance 1, kept shapes at 0.9, fitted arcs at 1, closed outlines at 0.5;
// the threshold at 50 %, 30 % and 70 %.
const uint8_t kOptionBytes[][2] = {{10 << 3, 49}, {9 << 3 | 1, 29}, {10 << 3 | 2, 69}, {5 << 3 | 4, 49}};
size_t nextOptions = 0;

void save(const std::string& folder, const std::string& name, const Bytes& bytes) {
    saveAs(folder + "/" + name, bytes);
    // The large ones are beyond the fuzzer's block limit, refused from their header.
    if (readConvertFolder.empty() || bytes.size() > 32768)
        return;
    const uint8_t* options = kOptionBytes[nextOptions++ % std::size(kOptionBytes)];
    Bytes prefixed(options, options + 2);
    prefixed.insert(prefixed.end(), bytes.begin(), bytes.end());
    saveAs(readConvertFolder + "/" + name, prefixed);
}

// 40 x 300, three stripes of the outline recognition and then some: a ring
// and a bar across the first seam, a slanted stroke and a frame with a hole
// across the second, a grey ramp the threshold cuts in different places.
Image tallImage(bool colour) {
    Image img = blankImage(40, 300);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const int dx = x - 22, dy = y - 100;
            const int r2 = dx * dx + dy * dy;
            bool ink = r2 >= 12 * 12 && r2 <= 16 * 16;  // the ring
            ink = ink || (x >= 3 && x <= 5 && y >= 40 && y <= 230);                         // the bar
            ink = ink || (y >= 150 && y <= 260 && std::abs(x - 8 - (y - 150) * 30 / 110) <= 1); // the stroke
            ink = ink || (y >= 185 && y <= 215 && x >= 20 && x <= 36 && !(y >= 192 && y <= 208 && x >= 26 && x <= 31));
            if (ink)
                img.set(x, y, colour ? 0xFF200010u | static_cast<uint32_t>(x * 3) << 8 : kBlack);
            else if (y >= 270 && y <= 290)
                img.set(x, y, 0xFF000000u | static_cast<uint32_t>(x * 6) * (colour ? 0x010203u : 0x010101u));
        }
    return img;
}

// The first `percent` of the file: a reading that fails after some rows.
Bytes cut(const Bytes& bytes, int percent) { return Bytes(bytes.begin(), bytes.begin() + bytes.size() * percent / 100); }

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: MakeFuzzSeeds <folder> [<read-convert folder>]\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (argc == 3)
        readConvertFolder = argv[2];
    const Image bw = seedImage(false, false), rgb = seedImage(true, false), rgba = seedImage(true, true);
    const Image four = fourColours();

    save(dir, "grey1.png", writePng(bw, PngKind::Grey1));
    save(dir, "grey2.png", writePng(bw, PngKind::Grey2));
    save(dir, "grey16.png", writePng(rgb, PngKind::Grey16));
    save(dir, "greyalpha.png", writePng(rgba, PngKind::GreyAlpha8));
    save(dir, "rgb16.png", writePng(rgb, PngKind::Rgb16));
    save(dir, "rgba-interlaced.png", writePng(rgba, PngKind::Rgba8, true));
    save(dir, "pal2.png", writePng(four, PngKind::Palette2));
    save(dir, "pal8-interlaced.png", writePng(rgb, PngKind::Palette8, true));
    save(dir, "grey8.png", writePng(rgb, PngKind::Grey8));
    save(dir, "rgb8.png", writePng(rgb, PngKind::Rgb8));
    save(dir, "pal8.png", writePng(rgb, PngKind::Palette8));
    // Rows enough for several stripes of the inflating thread, in small IDAT
    // chunks; mostly paper, so the file stays small.
    {
        Image tall = blankImage(700, 400);
        for (int y = 0; y < tall.height; ++y)
            for (int x = 0; x < tall.width; x += 1 + (y % 37))
                tall.set(x, y, 0xFF000000u | static_cast<uint32_t>((x * y) & 0xFF) * 0x010101u);
        PngWriteOptions small;
        small.idatBytes = 2000;
        save(dir, "grey8-stripes.png", writePng(tall, PngKind::Grey8, false, small));
        save(dir, "grey8-strips.tif", writeTiff(tall, TiffKind::LzwWhiteGrey8));
    }

    // Several stripes of the outline recognition, read row by row, whole and
    // cut short.
    {
        const Image grey = tallImage(false), colour = tallImage(true);
        PngWriteOptions small;
        small.idatBytes = 300;
        const Bytes png = writePng(grey, PngKind::Grey8, false, small);
        save(dir, "tall-grey8.png", png);
        save(dir, "tall-grey8-cut.png", cut(png, 60));
        save(dir, "tall-rgb8.png", writePng(colour, PngKind::Rgb8, false, small));
        save(dir, "tall-pal8.png", writePng(colour, PngKind::Palette8));
        const Bytes jpeg = writeJpeg(colour, false, 90);
        save(dir, "tall-colour.jpg", jpeg);
        save(dir, "tall-colour-cut.jpg", cut(jpeg, 60));
        save(dir, "tall-grey.jpg", writeJpeg(grey, true, 90));
        const Bytes tiff = writeTiff(grey, TiffKind::LzwWhiteGrey8);
        save(dir, "tall-lzw-grey8.tif", tiff);
        save(dir, "tall-lzw-grey8-cut.tif", cut(tiff, 70));
        save(dir, "tall-raw-grey8.tif", writeTiff(grey, TiffKind::RawGrey8));
        save(dir, "tall-deflate-grey8.tif", writeTiff(colour, TiffKind::DeflateGrey8));
        save(dir, "tall-rgb.tif", writeTiff(colour, TiffKind::LzwRgb));
        save(dir, "tall-tiled.tif", writeTiff(colour, TiffKind::TiledRgb));
        save(dir, "tall-pal8.tif", writeTiff(colour, TiffKind::Palette8));
    }

    save(dir, "g4.tif", writeTiff(bw, TiffKind::G4));
    save(dir, "g3.tif", writeTiff(bw, TiffKind::G3));
    save(dir, "lzw1.tif", writeTiff(bw, TiffKind::Lzw1));
    save(dir, "packbits1.tif", writeTiff(bw, TiffKind::PackBits1));
    save(dir, "deflate-grey.tif", writeTiff(rgb, TiffKind::DeflateGrey8));
    save(dir, "grey16.tif", writeTiff(rgb, TiffKind::LzwGrey16));
    save(dir, "pal4.tif", writeTiff(four, TiffKind::Palette4));
    save(dir, "raw-grey8.tif", writeTiff(rgb, TiffKind::RawGrey8));
    save(dir, "rgb.tif", writeTiff(rgb, TiffKind::LzwRgb));
    save(dir, "rgba.tif", writeTiff(rgba, TiffKind::Rgba));
    save(dir, "tiled.tif", writeTiff(rgb, TiffKind::TiledRgb));

    save(dir, "grey.jpg", writeJpeg(rgb, true, 80));
    save(dir, "colour.jpg", writeJpeg(rgb, false, 80));

    save(dir, "bw.gif", writeGif(bw, 1));
    save(dir, "interlaced-transparent.gif", writeGif(rgb, 5, true, 0xFFFFFFFF));

    save(dir, "bits1.bmp", writeBmp(bw, BmpKind::Bits1));
    save(dir, "bits4-topdown.bmp", writeBmp(four, BmpKind::Bits4, true));
    save(dir, "rle4.bmp", writeBmp(four, BmpKind::Rle4));
    save(dir, "rle8.bmp", writeBmp(rgb, BmpKind::Rle8));
    save(dir, "bits16-565.bmp", writeBmp(rgb, BmpKind::Bits16Fields565));
    save(dir, "bits32-fields.bmp", writeBmp(rgb, BmpKind::Bits32Fields));
    save(dir, "core8.bmp", writeBmp(rgb, BmpKind::Core8));

    save(dir, "plain.pbm", writePnm(bw, 1));
    save(dir, "raw.pbm", writePnm(bw, 4));
    save(dir, "plain.pgm", writePnm(rgb, 2, 1000));
    save(dir, "raw16.pgm", writePnm(rgb, 5, 65535));
    save(dir, "plain.ppm", writePnm(rgb, 3, 15));
    save(dir, "raw.ppm", writePnm(rgb, 6));
    return 0;
}
