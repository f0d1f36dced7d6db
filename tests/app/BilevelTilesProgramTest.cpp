// A two-colour TIFF stored in tiles, through the real program: its drawing is
// that of the same picture stored in strips, to the byte of the DXF text, in
// both modes. Read as grey, it got the light border of grey pictures: a
// drawing one pixel wider on each side, shifted against the strips' one.
#include <QProcess>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "PictureWriters.h"

using namespace apptest;

namespace {

using namespace testpics;

// Rings and bars over the whole picture, touching every edge, with specks:
// a drawing whose outlines run along the borders of the tiles too.
Image Sheet(int width, int height) {
    Image img = blankImage(width, height);
    std::mt19937 rng(31);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int dx = x % 40 - 20, dy = y % 36 - 18;
            const int r2 = dx * dx + dy * dy;
            const bool ink = (r2 > 64 && r2 < 144) || x % 29 < 2 || y == height - 1 || x == 0 || rng() % 97 == 0;
            img.set(x, y, ink ? kBlack : kWhite);
        }
    return img;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class BilevelTilesProgramTest : public AppTest {};

TEST_F(BilevelTilesProgramTest, TilesGiveTheDrawingOfStrips) {
    // Tiles of 32 x 16: widths that are, and are not, multiples of the tile and of 8.
    const int sizes[][2] = {{64, 48}, {77, 50}, {123, 61}, {200, 33}};
    const std::pair<TiffKind, TiffKind> kinds[] = {{TiffKind::TiledG4, TiffKind::G4},
                                                   {TiffKind::TiledRaw1, TiffKind::Raw1}};
    for (const auto& size : sizes) {
        const Image img = Sheet(size[0], size[1]);
        for (const auto& [tiled, strips] : kinds) {
            const std::string tiles = Work("tiles.tif"), stripes = Work("strips.tif");
            WriteBytes(tiles, writeTiff(img, tiled));
            WriteBytes(stripes, writeTiff(img, strips));
            for (const char* mode : {"--outline", "--midline"}) {
                SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]) + " " + mode +
                             (tiled == TiffKind::TiledG4 ? " G4" : " raw"));
                const RunResult fromTiles =
                    RunProgram({mode, QString::fromStdString(tiles), QString::fromStdString(Work("tiles.dxf"))});
                const RunResult fromStrips =
                    RunProgram({mode, QString::fromStdString(stripes), QString::fromStdString(Work("strips.dxf"))});
                ASSERT_EQ(0, fromTiles.exitCode) << fromTiles.err;
                ASSERT_EQ(0, fromStrips.exitCode) << fromStrips.err;
                const std::string expected = ReadFile(Work("strips.dxf"));
                EXPECT_NE(std::string::npos, expected.find("POLYLINE"));
                EXPECT_TRUE(ReadFile(Work("tiles.dxf")) == expected);
            }
        }
    }
}

} // namespace
