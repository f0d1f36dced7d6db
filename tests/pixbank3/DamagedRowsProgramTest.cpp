// The batch conversion thresholds rows as they are decoded; a file whose
// damage is found only after many rows were handed on must still fail as a
// whole: the same status and message as when the picture is read whole
// (--threshold auto reads it whole), nothing written, an old DXF untouched.
#include "PictureWriters.h"
#include "libs/pixbank3/DibOwner.h"
#include "libs/pixbank3/PixBank3.h"
#include "raster/Threshold.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace testpics;
namespace fs = std::filesystem;

namespace {

const std::string kProgram = LINOGRAPH_BINARY_DIR "/app/linograph";

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

struct ProgramRun {
    int status = -1;
    std::string err;
};

// The program with its own empty home, as a user without settings.
ProgramRun convert(const fs::path& home, const std::string& options, const fs::path& picture, const fs::path& dxf) {
    const fs::path err = home / "stderr.txt";
    const std::string command = "HOME='" + home.string() + "' XDG_CONFIG_HOME='" + (home / "config").string() +
                                "' XDG_DATA_HOME='" + (home / "data").string() + "' QT_QPA_PLATFORM=offscreen '" +
                                kProgram + "' " + options + " '" + picture.string() + "' '" + dxf.string() +
                                "' >/dev/null 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    ProgramRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = readFile(err);
    return r;
}

// Grey and colour noise over a few dark strokes: every row differs, so the
// compressed data goes on to the end of the file.
Image scan(int width, int height) {
    Image img = blankImage(width, height);
    std::mt19937 rng(3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t v = (x / 7 + y / 5) % 9 == 0 ? 20 + rng() % 30 : 200 + rng() % 56;
            img.set(x, y, 0xFF000000u | (v << 16) | (((v + rng() % 9) & 0xFF) << 8) | v);
        }
    return img;
}

TEST(DamagedRowsProgram, FailsAsWhenReadWhole) {
    if (!fs::exists(kProgram))
        GTEST_SKIP() << "the program is built only with the window (LINOGRAPH_GUI)";
    const fs::path home = fs::temp_directory_path() / ("damagedrows-" + std::to_string(::getpid()));
    fs::create_directories(home);
    const Image img = scan(300, 200);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const std::vector<Case> cases = {{"grey.png", writePng(img, PngKind::Grey8)},
                                     {"colour.png", writePng(img, PngKind::Rgb8)},
                                     {"grey.jpg", writeJpeg(img, true, 95)},
                                     {"colour.jpg", writeJpeg(img, false, 95)},
                                     {"grey.tif", writeTiff(img, TiffKind::DeflateGrey8)},
                                     {"colour.tif", writeTiff(img, TiffKind::LzwRgb)}};
    int checked = 0;
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, Bytes>> damaged;
        damaged.push_back({"cut", Bytes(c.bytes.begin(), c.bytes.begin() + c.bytes.size() * 7 / 10)});
        Bytes spoilt = c.bytes;
        for (size_t i = spoilt.size() * 7 / 10; i < spoilt.size() * 7 / 10 + 16; ++i)
            spoilt[i] = static_cast<uint8_t>(spoilt[i] ^ 0xA5);
        damaged.push_back({"spoilt", spoilt});
        for (const auto& [how, bytes] : damaged) {
            const std::string what = std::string(c.name) + " " + how;
            // Only files that fail after rows were handed on tell anything here.
            RowThreshold rows(50);
            DibOpenLimits limits{};
            limits.rowSink = rows.Sink();
            DibOwner opened;
            const int32_t status = OpenDibFromMemoryChecked(opened.fill(), bytes.data(), bytes.size(), &limits, nullptr);
            if (status == DIBOPEN_OK || !rows.Took())
                continue;
            ++checked;
            const fs::path picture = home / (how + "-" + c.name), dxf = home / "old.dxf";
            writeFile(picture, std::string(bytes.begin(), bytes.end()));
            writeFile(dxf, "an older drawing\n");
            const ProgramRun streamed = convert(home, "--outline", picture, dxf);
            EXPECT_EQ(1, streamed.status) << what;
            EXPECT_NE(std::string::npos, streamed.err.find(picture.string())) << what << ": " << streamed.err;
            EXPECT_EQ("an older drawing\n", readFile(dxf)) << what;
            const ProgramRun whole = convert(home, "--outline --threshold auto", picture, dxf);
            EXPECT_EQ(whole.status, streamed.status) << what;
            EXPECT_EQ(whole.err, streamed.err) << what;
            EXPECT_EQ("an older drawing\n", readFile(dxf)) << what;
        }
    }
    // Nothing else was written beside the pictures, the old DXF and the messages.
    for (const auto& entry : fs::directory_iterator(home)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "old.dxf" || name == "stderr.txt" || name.rfind("cut-", 0) == 0 ||
                    name.rfind("spoilt-", 0) == 0 || entry.is_directory())
            << name;
    }
    fs::remove_all(home);
    EXPECT_GE(checked, 8);
}

} // namespace
