// SVG output end to end: the real program writes an SVG picture of the
// sample drawing, and a real renderer (rsvg-convert, Debian librsvg2-bin;
// headless Chromium too when it is installed) draws it at one pixel per
// picture pixel. What it paints must cover the thresholded picture at least
// as well as the DXF file written with the same options, filled even-odd
// (outlines) or stroked one pixel wide (midlines) by Qt's painter, and the
// two renderings must agree with each other.
//
// Overlaps are measured on coverage, not on pixels cut at a grey level: a
// pixel's ink from a renderer is its coverage from 0 to 1 (a one-pixel
// stroke along pixel edges half covers two rows), and the overlap of two
// pictures is sum(min) / sum(max).
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QStandardPaths>
#include <QTransform>
#include <cmath>
#include <fstream>
#include <numbers>
#include <regex>

#include "AppTestSupport.h"
#include "dxf/DxfNumber.h"
#include "dxf/DxfReader.h"

using namespace apptest;

namespace {

// Ink from 0 to 1 per pixel, rows from the top.
struct Coverage {
    int width = 0, height = 0;
    std::vector<float> ink;
    float at(int x, int y) const {
        return ink[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)];
    }
};

// A rendering composed over white paper: ink is how dark a pixel came out.
Coverage CoverageOf(const QImage &rendered) {
    const QImage image = rendered.convertToFormat(QImage::Format_ARGB32);
    Coverage c{image.width(), image.height(), {}};
    c.ink.resize(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height));
    for (int y = 0; y < c.height; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < c.width; ++x) {
            const double alpha = qAlpha(row[x]) / 255.0;
            const double onWhite = alpha * qGray(row[x]) + (1 - alpha) * 255;
            c.ink[static_cast<std::size_t>(y) * static_cast<std::size_t>(c.width) +
                  static_cast<std::size_t>(x)] = static_cast<float>(1 - onWhite / 255);
        }
    }
    return c;
}

// The picture cut at the program's threshold of 50 %: darker than 127 is ink.
Coverage Thresholded(const std::string &path) {
    const QImage grey = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_Grayscale8);
    Coverage c{grey.width(), grey.height(), {}};
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            c.ink.push_back(grey.constScanLine(y)[x] < 127 ? 1.0f : 0.0f);
    return c;
}

double Overlap(const Coverage &a, const Coverage &b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    if (a.ink.size() != b.ink.size())
        return 0;
    double both = 0, either = 0;
    for (std::size_t i = 0; i < a.ink.size(); ++i) {
        both += std::min(a.ink[i], b.ink[i]);
        either += std::max(a.ink[i], b.ink[i]);
    }
    return either > 0 ? both / either : 0;
}

// Where a picture pixel went in the files: x = (px + offsetX) * units,
// y = (height - py + offsetY) * units, px and py from the top left.
struct Frame {
    double units, offsetX = 0, offsetY = 0;
};

// The DXF file's polylines painted by Qt on a picture of width x height.
Coverage PaintDxf(const std::string &path, bool midlines, const Frame &frame, int width, int height) {
    PolygonList polys;
    EXPECT_TRUE(LoadDxf(path, polys, true)) << path;
    QPainterPath painted;
    painted.setFillRule(Qt::OddEvenFill);
    for (std::int32_t k = 0; k < polys.anzpoly; ++k) {
        const tpoly &poly = polys.polys[static_cast<std::size_t>(k)];
        if (poly.anzp == 0)
            continue;
        auto bulgeOf = [&](const Tmypoi &v) {
            for (std::size_t i = 0; i + 1 < v.code.size(); i += 2)
                if (TrimDxf(v.code[i]) == "42")
                    return std::stod(std::string(TrimDxf(v.code[i + 1])));
            return 0.0;
        };
        painted.moveTo(poly.ps[0].x, poly.ps[0].y);
        const std::int32_t segments = poly.isclosed ? poly.anzp : poly.anzp - 1;
        if (poly.anzp == 1)
            painted.lineTo(poly.ps[0].x, poly.ps[0].y);
        for (std::int32_t i = 0; i < segments; ++i) {
            const Tmypoi &a = poly.ps[static_cast<std::size_t>(i)];
            const Tmypoi &b = poly.ps[static_cast<std::size_t>((i + 1) % poly.anzp)];
            const double bulge = bulgeOf(a);
            if (bulge == 0) {
                painted.lineTo(b.x, b.y);
                continue;
            }
            // The circle through a and b on which the arc turns by 4 atan(bulge).
            const double sweep = 4 * std::atan(bulge);
            const double chord = std::hypot(b.x - a.x, b.y - a.y);
            const double radius = chord / (2 * std::sin(std::abs(sweep) / 2));
            const double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
            const double toCentre = radius * std::cos(sweep / 2) * (sweep > 0 ? 1 : -1);
            const double cx = mx - (b.y - a.y) / chord * toCentre, cy = my + (b.x - a.x) / chord * toCentre;
            const double start = std::atan2(a.y - cy, a.x - cx);
            // Qt's angles turn the other way round in a y-upward space.
            painted.arcTo(QRectF(cx - radius, cy - radius, 2 * radius, 2 * radius),
                          -start * 180 / std::numbers::pi, -sweep * 180 / std::numbers::pi);
        }
        if (poly.isclosed)
            painted.closeSubpath();
    }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(
        QTransform(1 / frame.units, 0, 0, -1 / frame.units, -frame.offsetX, height + frame.offsetY));
    if (midlines) {
        painter.setPen(QPen(Qt::black, frame.units, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
    }
    painter.drawPath(painted);
    painter.end();
    return CoverageOf(image);
}

// The place of the SVG's viewBox on the picture, in picture pixels.
struct Placement {
    double left = 0, top = 0, width = 0, height = 0;
};

Placement PlacementOf(const std::string &svg, const Frame &frame, int pictureHeight) {
    std::smatch m;
    Placement p;
    if (!std::regex_search(svg, m, std::regex("viewBox=\"(\\S+) (\\S+) (\\S+) (\\S+)\""))) {
        ADD_FAILURE() << "no viewBox";
        return p;
    }
    const double x = std::stod(m[1]), y = std::stod(m[2]), w = std::stod(m[3]), h = std::stod(m[4]);
    p.left = x / frame.units - frame.offsetX;
    p.top = pictureHeight + frame.offsetY + y / frame.units;
    p.width = w / frame.units;
    p.height = h / frame.units;
    return p;
}

std::string Number(double v) { return QString::number(v, 'g', 17).toStdString(); }

// rsvg-convert draws the SVG where its viewBox lies on the picture.
bool RenderWithRsvg(const std::string &svg, const Placement &p, int width, int height,
                    const std::string &png) {
    QProcess rsvg;
    rsvg.start("rsvg-convert",
               {"--page-width", QString::number(width), "--page-height", QString::number(height),
                // Joined to their option: a negative number would read as an option of its own.
                QString::fromStdString("--left=" + Number(p.left)),
                QString::fromStdString("--top=" + Number(p.top)), "-w",
                QString::fromStdString(Number(p.width)), "-h", QString::fromStdString(Number(p.height)), "-f",
                "png", "-o", QString::fromStdString(png), QString::fromStdString(svg)});
    if (!rsvg.waitForFinished(60000) || rsvg.exitStatus() != QProcess::NormalExit || rsvg.exitCode() != 0) {
        ADD_FAILURE() << "rsvg-convert: " << rsvg.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

std::string Chromium() {
    for (const char *name : {"chromium", "chromium-browser"}) {
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty())
            return found.toStdString();
    }
    return std::string();
}

// Headless Chromium opens the SVG and takes a screenshot of it. A page
// places an image at whole pixels only, and a midline drawing's viewBox
// starts half a pixel off the picture's grid; so the SVG is opened itself,
// its size made the picture's and its viewBox the picture's frame.
bool RenderWithChromium(const std::string &chromium, const std::string &svg, const Placement &p, int width,
                        int height, const std::string &png, const std::string &profile) {
    std::string text = ReadFile(svg);
    std::smatch m;
    const std::regex root("width=\"[^\"]*\" height=\"[^\"]*\" viewBox=\"(\\S+) (\\S+) (\\S+) (\\S+)\"");
    if (!std::regex_search(text, m, root)) {
        ADD_FAILURE() << "no size and viewBox in " << svg;
        return false;
    }
    const double unitsPerPixel = std::stod(m[3]) / p.width;
    const std::string frame = "width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
                              "\" viewBox=\"" + Number(std::stod(m[1]) - p.left * unitsPerPixel) + " " +
                              Number(std::stod(m[2]) - p.top * unitsPerPixel) + " " +
                              Number(width * unitsPerPixel) + " " + Number(height * unitsPerPixel) + "\"";
    text.replace(static_cast<std::size_t>(m.position(0)), static_cast<std::size_t>(m.length(0)), frame);
    const std::string framed = png + ".svg";
    std::ofstream(framed, std::ios::binary) << text;
    QProcess browser;
    browser.start(
        QString::fromStdString(chromium),
        {"--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--force-device-scale-factor=1",
         QString::fromStdString("--user-data-dir=" + profile),
         QString::fromStdString("--window-size=" + std::to_string(width) + "," + std::to_string(height)),
         QString::fromStdString("--screenshot=" + png), QString::fromStdString("file://" + framed)});
    if (!browser.waitForFinished(90000) || browser.exitStatus() != QProcess::NormalExit ||
        browser.exitCode() != 0) {
        ADD_FAILURE() << "chromium: " << browser.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// Chromium antialiases edges a little unlike Qt's painter: its overlap with
// the picture came out up to 0.0002 below the DXF's (rsvg-convert's was
// never below).
constexpr double kBrowserSlack = 0.001;
// How closely a renderer's painting of the SVG and Qt's painting of the DXF
// agree: one-pixel strokes differ much more between antialiasing renderers
// than fills do (measured: fills 0.963..0.996, strokes 0.895..0.898).
constexpr double kSameOutlines = 0.95, kSameMidlines = 0.85;

struct SvgCase {
    const char *name;
    QStringList options;
    bool midlines;
    Frame frame;
    bool arcs;             // the SVG must hold arc commands
    const char *unit = ""; // width and height end in it
    // The picture converted as 8-bit grey, which is read with a light
    // border of one pixel round it (the plain drawing is 1202 pixels wide).
    bool grey = false;
};

void PrintTo(const SvgCase &c, std::ostream *os) { *os << c.name; }

// drawing.png is 1200 x 900 pixels, 1-bit (so read without a light border).
constexpr int kWidth = 1200, kHeight = 900;
constexpr double kPlain = 10.0 / kWidth;
constexpr double kPlainGrey = 10.0 / (kWidth + 2);

const std::vector<SvgCase> &Cases() {
    static const std::vector<SvgCase> cases = {
        {"Outlines", {"--outline"}, false, {kPlain}, false},
        {"Midlines", {"--midline"}, true, {kPlain}, false},
        {"OutlinesWithFittedArcs", {"--outline", "--arc-fit"}, false, {kPlain}, true},
        {"MidlinesWithFittedArcs", {"--midline", "--arc-fit"}, true, {kPlain}, true},
        {"OutlinesWithRecognisedArcs", {"--outline", "--arcs"}, false, {kPlain}, true},
        // 254 dpi: a pixel is a tenth of a millimetre.
        {"OutlinesInMillimetres", {"--outline", "--units", "mm", "--dpi", "254"}, false, {0.1}, false, "mm"},
        {"MidlinesInMillimetres",
         {"--midline", "--units", "mm", "--dpi", "254"},
         true,
         {0.1, 0.5, -0.5},
         false,
         "mm"},
    };
    return cases;
}

// Whose canvas differs from the ink's extent: midlines by half a pixel, a
// grey picture by its border.
const std::vector<SvgCase> &FrameCases() {
    static const std::vector<SvgCase> cases = {
        Cases()[0],
        Cases()[1],
        Cases()[2],
        Cases()[6],
        {"GreyOutlines", {"--outline"}, false, {kPlainGrey, 1, 1}, false, "", true},
        {"GreyMidlines", {"--midline"}, true, {kPlainGrey, 1, 1}, false, "", true},
        {"GreyOutlinesInMillimetres",
         {"--outline", "--units", "mm", "--dpi", "254"},
         false,
         {0.1},
         false,
         "mm",
         true},
    };
    return cases;
}

class SvgProgramTest : public AppTest, public ::testing::WithParamInterface<SvgCase> {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(std::filesystem::exists(ProgramPath())) << ProgramPath();
        picture = std::string(LINOGRAPH_SOURCE_DIR) + "/examples/drawing.png";
        if (GetParam().grey) {
            const std::string grey = Work("drawing-grey.png");
            ASSERT_TRUE(QImage(QString::fromStdString(picture))
                            .convertToFormat(QImage::Format_Grayscale8)
                            .save(QString::fromStdString(grey)));
            picture = grey;
        }
    }

    // Converts the picture with the case's options into name.
    void Convert(const std::string &name) {
        QStringList args = GetParam().options;
        args << QString::fromStdString(picture) << QString::fromStdString(Work(name));
        const RunResult r = RunProgram(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    std::string picture;
};

TEST_P(SvgProgramTest, RenderingCoversThePictureAsTheDxfDoes) {
    const SvgCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Convert("drawing.svg"));
    ASSERT_NO_FATAL_FAILURE(Convert("drawing.dxf"));
    const std::string svg = ReadFile(Work("drawing.svg"));
    ASSERT_EQ(svg.rfind("<?xml", 0), 0u) << svg.substr(0, 200);
    EXPECT_EQ(svg.find(" A") != std::string::npos, c.arcs) << "arc commands";
    if (*c.unit != 0) {
        std::smatch m;
        ASSERT_TRUE(
            std::regex_search(svg, m,
                              std::regex("width=\"([0-9.e+-]+)([a-z]*)\" height=\"([0-9.e+-]+)([a-z]*)\" "
                                         "viewBox=\"\\S+ \\S+ (\\S+) (\\S+)\"")));
        EXPECT_EQ(m[2], c.unit);
        EXPECT_EQ(m[4], c.unit);
        // The viewBox's extent in the unit, to ten digits.
        EXPECT_NEAR(std::stod(m[1]), std::stod(m[5]), 1e-9 * std::stod(m[5]));
        EXPECT_NEAR(std::stod(m[3]), std::stod(m[6]), 1e-9 * std::stod(m[6]));
    }

    const Coverage ink = Thresholded(picture);
    ASSERT_EQ(ink.width, kWidth);
    ASSERT_EQ(ink.height, kHeight);
    const Coverage dxf = PaintDxf(Work("drawing.dxf"), c.midlines, c.frame, kWidth, kHeight);
    const Placement placement = PlacementOf(svg, c.frame, kHeight);
    ASSERT_TRUE(RenderWithRsvg(Work("drawing.svg"), placement, kWidth, kHeight, Work("rsvg.png")));
    const Coverage rsvg = CoverageOf(QImage(QString::fromStdString(Work("rsvg.png"))));

    const double dxfOverlap = Overlap(dxf, ink), rsvgOverlap = Overlap(rsvg, ink);
    RecordProperty("dxf_overlap", Number(dxfOverlap));
    RecordProperty("rsvg_overlap", Number(rsvgOverlap));
    std::printf("%s: overlap with the picture: DXF %.5f, rsvg-convert %.5f; rsvg with DXF %.5f\n", c.name,
                dxfOverlap, rsvgOverlap, Overlap(rsvg, dxf));
    const double same = c.midlines ? kSameMidlines : kSameOutlines;
    EXPECT_GE(rsvgOverlap, dxfOverlap);
    EXPECT_GE(Overlap(rsvg, dxf), same);
    // The DXF's painting is on the picture (the frame is right): the one
    // pixel midlines cover a part of the strokes, the outlines most of the
    // ink (the default tolerance and the sampled arcs' 0.1 units cut corners).
    EXPECT_GE(dxfOverlap, c.midlines ? 0.2 : 0.6);

    const std::string chromium = Chromium();
    if (chromium.empty()) {
        std::printf(
            "headless Chromium is not installed (Debian chromium): only rsvg-convert rendered the SVG\n");
        return;
    }
    ASSERT_TRUE(RenderWithChromium(chromium, Work("drawing.svg"), placement, kWidth, kHeight,
                                   Work("chromium.png"), root + "/chromium-profile"));
    const Coverage browser = CoverageOf(QImage(QString::fromStdString(Work("chromium.png"))));
    const double browserOverlap = Overlap(browser, ink);
    std::printf("%s: headless Chromium %.5f; with DXF %.5f\n", c.name, browserOverlap, Overlap(browser, dxf));
    EXPECT_GE(browserOverlap, dxfOverlap - kBrowserSlack);
    EXPECT_GE(Overlap(browser, dxf), same);
}

class SvgFrameTest : public SvgProgramTest {};

// An SVG shown at the picture's size, with nothing moved, lies on the
// picture: its canvas is the picture's frame, not the extent of its ink (a
// drawing whose ink keeps off the edges, a grey picture's light border, the
// half pixel of a midline drawing). As a user lays it over the scan: drawn
// by rsvg-convert at the picture's size, and as an image of the picture's
// size at the top left of a page in headless Chromium.
TEST_P(SvgFrameTest, ShownAtThePicturesSizeItLiesOnThePicture) {
    const SvgCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Convert("drawing.svg"));
    ASSERT_NO_FATAL_FAILURE(Convert("drawing.dxf"));
    const std::string svg = ReadFile(Work("drawing.svg"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        svg, m, std::regex("width=\"([0-9.e+-]+)([a-z]*)\" height=\"([0-9.e+-]+)([a-z]*)\"")))
        << svg.substr(0, 300);
    // The picture's size: in pixels, or at 254 dpi a tenth of a millimetre each.
    const double perPixel = *c.unit != 0 ? 0.1 : 1;
    EXPECT_EQ(m[2], c.unit);
    EXPECT_NEAR(std::stod(m[1]), kWidth * perPixel, 1e-9 * kWidth);
    EXPECT_NEAR(std::stod(m[3]), kHeight * perPixel, 1e-9 * kHeight);

    const Coverage ink = Thresholded(picture);
    const Coverage dxf = PaintDxf(Work("drawing.dxf"), c.midlines, c.frame, kWidth, kHeight);
    const double dxfOverlap = Overlap(dxf, ink);
    ASSERT_TRUE(RenderWithRsvg(Work("drawing.svg"), Placement{0, 0, kWidth, kHeight}, kWidth, kHeight,
                               Work("rsvg.png")));
    const double rsvgOverlap = Overlap(CoverageOf(QImage(QString::fromStdString(Work("rsvg.png")))), ink);
    std::printf("%s at the picture's size: rsvg-convert %.5f, DXF %.5f\n", c.name, rsvgOverlap, dxfOverlap);
    EXPECT_GE(rsvgOverlap, dxfOverlap - kBrowserSlack);

    const std::string chromium = Chromium();
    if (chromium.empty()) {
        std::printf(
            "headless Chromium is not installed (Debian chromium): rsvg-convert alone drew the SVG\n");
        return;
    }
    const std::string page = Work("page.html");
    std::ofstream(page, std::ios::binary) << "<!DOCTYPE html><html><body style=\"margin:0\"><img "
                                             "src=\"drawing.svg\" style=\"display:block;width:"
                                          << kWidth << "px;height:" << kHeight << "px\"></body></html>\n";
    QProcess browser;
    browser.start(
        QString::fromStdString(chromium),
        {"--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--force-device-scale-factor=1",
         QString::fromStdString("--user-data-dir=" + root + "/chromium-profile"),
         QString::fromStdString("--window-size=" + std::to_string(kWidth) + "," + std::to_string(kHeight)),
         QString::fromStdString("--screenshot=" + Work("page.png")),
         QString::fromStdString("file://" + page)});
    ASSERT_TRUE(browser.waitForFinished(90000) && browser.exitStatus() == QProcess::NormalExit &&
                browser.exitCode() == 0)
        << browser.readAllStandardError().toStdString();
    const double browserOverlap = Overlap(CoverageOf(QImage(QString::fromStdString(Work("page.png")))), ink);
    std::printf("%s at the picture's size: headless Chromium %.5f\n", c.name, browserOverlap);
    EXPECT_GE(browserOverlap, dxfOverlap - kBrowserSlack);
}

INSTANTIATE_TEST_SUITE_P(Drawing, SvgProgramTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SvgCase> &info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Drawing, SvgFrameTest, ::testing::ValuesIn(FrameCases()),
                         [](const ::testing::TestParamInfo<SvgCase> &info) { return info.param.name; });

} // namespace
