// Fitted arcs whatever the units and scales: the tolerance is in picture
// pixels, so real units, a marked scale and the output scale move and
// enlarge the drawing but must not change which runs become arcs or how
// much they bend. The real program converts the sample drawing.
#include <cstdint>
#include <sstream>

#include "AppTestSupport.h"

using namespace apptest;

namespace {

const std::string kDrawing = std::string(LINOGRAPH_SOURCE_DIR) + "/examples/drawing.png";

// The arcs of a DXF file: per polyline, how many vertices it has and, for
// each vertex that starts an arc, its place and its bulge as written.
// "The same arcs" is the same list: the same runs and the bulges equal to
// the last digit written.
struct Arcs {
    std::vector<std::size_t> vertices;
    std::vector<std::string> bulges; // "polyline.vertex=bulge"
    bool operator==(const Arcs&) const = default;
};

Arcs ArcsOf(const std::string& dxf) {
    std::istringstream in(dxf);
    std::string code, value;
    Arcs arcs;
    while (std::getline(in, code) && std::getline(in, value)) {
        if (!code.empty() && code.back() == '\r') code.pop_back();
        if (!value.empty() && value.back() == '\r') value.pop_back();
        const std::string c = code.substr(code.find_first_not_of(' '));
        if (c == "0" && value == "POLYLINE") arcs.vertices.push_back(0);
        if (c == "0" && value == "VERTEX") ++arcs.vertices.back();
        if (c == "42")
            arcs.bulges.push_back(std::to_string(arcs.vertices.size() - 1) + "." +
                                  std::to_string(arcs.vertices.back() - 1) + "=" + value);
    }
    return arcs;
}

// A copy of a PNG with a pHYs chunk: the resolution the file states.
std::string WithResolution(const std::string& png, std::uint32_t pelsPerMetreX, std::uint32_t pelsPerMetreY) {
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    const std::string body = "pHYs" + be32(pelsPerMetreX) + be32(pelsPerMetreY) + std::string(1, '\1');
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : body) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // After the signature (8 bytes) and the IHDR chunk (25 bytes).
    return png.substr(0, 33) + be32(9) + body + be32(crc ^ 0xFFFFFFFFu) + png.substr(33);
}

class FittedArcScaleTest : public AppTest {
protected:
    Arcs Convert(const QStringList& options, const std::string& picture = kDrawing) {
        const std::string dxf = Work("out.dxf");
        std::filesystem::remove(dxf);
        QStringList args = options;
        args << QString::fromStdString(picture) << QString::fromStdString(dxf);
        const RunResult r = RunProgram(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return ArcsOf(ReadFile(dxf));
    }
};

TEST_F(FittedArcScaleTest, EveryUnitAndScaleGivesThePlainFilesArcs) {
    for (const char* mode : {"--outline", "--midline"}) {
        SCOPED_TRACE(mode);
        const Arcs plain = Convert({mode, "--arc-fit"});
        ASSERT_GT(plain.bulges.size(), 10u);
        const std::vector<QStringList> cases = {
            {"--units", "mm", "--dpi", "300"},
            {"--units", "cm", "--dpi", "300"},
            {"--units", "in", "--dpi", "300"},
            {"--units", "mm", "--dpi", "127"},
            {"--units", "mm", "--dpi", "300", "--output-scale", "250"},
            {"--units", "in", "--dpi", "72", "--output-scale", "35"},
            {"--output-scale", "300"},
            {"--output-scale", "15"},
            {"--scale", "0.37"},
            {"--scale", "25.4", "--output-scale", "120"},
        };
        for (const QStringList& c : cases) {
            SCOPED_TRACE(c.join(' ').toStdString());
            const Arcs scaled = Convert(QStringList{mode, "--arc-fit"} + c);
            EXPECT_EQ(scaled.vertices, plain.vertices);
            EXPECT_EQ(scaled.bulges, plain.bulges);
        }
    }
}

TEST_F(FittedArcScaleTest, TheResolutionInTheFileCountsAsTheGivenOne) {
    // 11811 pixels per metre is 300 dpi.
    const std::string square = Work("square.png");
    std::ofstream(square, std::ios::binary) << WithResolution(ReadFile(kDrawing), 11811, 11811);
    EXPECT_EQ(Convert({"--arc-fit", "--units", "mm"}, square), Convert({"--arc-fit", "--units", "mm", "--dpi", "300"}));
}

TEST_F(FittedArcScaleTest, PixelsTallerThanWideStillGiveArcs) {
    // 300 dpi across, 150 down: the drawing is twice as tall on paper, its
    // circles ellipses, fitted in millimetres to half a pixel's height.
    const std::string tall = Work("tall.png");
    std::ofstream(tall, std::ios::binary) << WithResolution(ReadFile(kDrawing), 11811, 5906);
    const Arcs arcs = Convert({"--arc-fit", "--units", "mm"}, tall);
    const Arcs plain = Convert({"--arc-fit"});
    EXPECT_EQ(arcs.vertices.size(), plain.vertices.size());
    EXPECT_GT(arcs.bulges.size(), 0u);
}

} // namespace
