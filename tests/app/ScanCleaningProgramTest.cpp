// Scans and photographs as a user meets them: the real program with
// --threshold adaptive and --deskew on a shadowed, skewed page (its
// success line says what was done, the DXF file is read back by ezdxf),
// and the window's check boxes, which make the open picture anew through
// the engine.
#include <cmath>
#include <fstream>
#include <regex>

#include <QCheckBox>

#include "AppTestSupport.h"
#include "app/CommandLine.h"
#include "forms/MainUnit.h"
#include "tests/dxf/EzdxfReport.h"

using namespace apptest;
using linograph::Option;

namespace {

constexpr double kPi = 3.14159265358979323846;

// What ezdxf reads of a file: no errors, and the box round its vertices.
struct Read {
    bool ok = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

Read ReadWithEzdxf(const std::string &file, const std::string &script) {
    Read r;
    const std::string python = ezdxftest::PythonWithEzdxf();
    EXPECT_FALSE(python.empty()) << ezdxftest::kNoEzdxf;
    if (python.empty())
        return r;
    const std::vector<ezdxftest::Report> reports =
        ezdxftest::ReadWithEzdxf(python, script, std::vector<std::string>{file});
    if (reports.size() != 1 || reports[0].errors != 0 || reports[0].polylines.empty())
        return r;
    bool first = true;
    for (const ezdxftest::Polyline &p : reports[0].polylines)
        for (const ezdxftest::Vertex &v : p.vertices) {
            if (first) {
                r.minX = r.maxX = v.x;
                r.minY = r.maxY = v.y;
                first = false;
            }
            r.minX = std::min(r.minX, v.x);
            r.maxX = std::max(r.maxX, v.x);
            r.minY = std::min(r.minY, v.y);
            r.maxY = std::max(r.maxY, v.y);
        }
    r.ok = true;
    return r;
}

// A page of a frame, two level lines and an upright one, turned
// counter-clockwise by degrees, under a shadow band across its middle at
// half the light: at 50 % the shadow is ink.
void WritePage(const std::string &path, double degrees) {
    const int w = 360, h = 260;
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << w << " " << h << "\n255\n";
    const double a = degrees * kPi / 180, c = std::cos(a), s = std::sin(a);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double px = x + 0.5 - w / 2.0, py = -(y + 0.5 - h / 2.0);
            const double dx = px * c + py * s + w / 2.0, dy = h / 2.0 - (-px * s + py * c);
            const auto in = [](double v, double lo, double hi) { return v >= lo && v < hi; };
            const bool ink = ((in(dx, 12, 16) || in(dx, w - 16, w - 12)) && in(dy, 12, h - 12)) ||
                             ((in(dy, 12, 16) || in(dy, h - 16, h - 12)) && in(dx, 12, w - 12)) ||
                             ((in(dy, 70, 73) || in(dy, 180, 183)) && in(dx, 40, w - 40)) ||
                             (in(dx, 180, 183) && in(dy, 40, h - 40));
            const double shadow = 1 / (1 + std::exp(-(h / 6.0 - std::abs(y - h / 2.0)) / 6.0));
            const double level = 235 * (1 - 0.5 * shadow) * (ink ? 0.12 : 1.0);
            out.put(static_cast<char>(std::lround(level)));
        }
}

TEST(ScanCleaningParse, TheWordsOfTheOptions) {
    const CommandLineParse p = ParseCommandLine({"--threshold", "adaptive", "--deskew", "a", "b"});
    ASSERT_TRUE(p.error.empty()) << p.error;
    EXPECT_TRUE(p.options.On(Option::ThresholdAdaptive));
    EXPECT_TRUE(p.options.On(Option::Deskew));
    EXPECT_FALSE(p.options.Has(Option::ThresholdAuto));
    const CommandLineParse q = ParseCommandLine({"--threshold=adaptive", "a", "b"});
    ASSERT_TRUE(q.error.empty()) << q.error;
    EXPECT_TRUE(q.options.On(Option::ThresholdAdaptive));
    EXPECT_FALSE(q.options.Has(Option::Deskew));
    EXPECT_FALSE(ParseCommandLine({"--threshold", "Adaptive", "a", "b"}).error.empty());
}

class ScanCleaningProgramTest : public AppTest {};

TEST_F(ScanCleaningProgramTest, TheSuccessLineSaysWhatWasDoneAndTheDrawingIsStraight) {
    const std::string picture = Work("page.pgm");
    WritePage(picture, 1.6);
    const std::string plain = Work("plain.dxf"), done = Work("done.dxf");
    const RunResult before = RunProgram(
        {"--outline", "--scale", "1", QString::fromStdString(picture), QString::fromStdString(plain)});
    ASSERT_EQ(before.exitCode, 0) << before.err;
    EXPECT_EQ(before.out.find("Schwellwert dem Papier"), std::string::npos) << before.out;
    EXPECT_EQ(before.out.find("Schräglage"), std::string::npos) << before.out;

    const RunResult after = RunProgram({"--outline", "--scale", "1", "--threshold", "adaptive", "--deskew",
                                        QString::fromStdString(picture), QString::fromStdString(done)});
    ASSERT_EQ(after.exitCode, 0) << after.err;
    EXPECT_NE(after.out.find("Schwellwert dem Papier angepasst"), std::string::npos) << after.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(after.out, m, std::regex("Schräglage (-?[0-9]+\\.[0-9]+)° zurückgedreht")))
        << after.out;
    EXPECT_NEAR(std::stod(m[1].str()), 1.6, 0.05);

    // The plain threshold takes the shadow for ink: its outlines enclose far
    // more than the drawing; the adaptive one's are the drawing's, level:
    // the frame's outer ring spans the page's 336 x 236 units.
    const Read plainReport = ReadWithEzdxf(plain, Work("read.py"));
    const Read report = ReadWithEzdxf(done, Work("read.py"));
    ASSERT_TRUE(report.ok);
    ASSERT_TRUE(plainReport.ok);
    EXPECT_NEAR(report.maxX - report.minX, 336, 1.5);
    EXPECT_NEAR(report.maxY - report.minY, 236, 1.5);
    EXPECT_NE(ReadFile(plain), ReadFile(done));
}

TEST_F(ScanCleaningProgramTest, AStraightPageIsSaidToBeLeftAlone) {
    const std::string picture = Work("straight.pgm");
    WritePage(picture, 0);
    const RunResult r =
        RunProgram({"--outline", "--threshold", "adaptive", "--deskew", QString::fromStdString(picture),
                    QString::fromStdString(Work("out.dxf"))});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("gerade gelassen"), std::string::npos) << r.out;
}

// The two-colour picture, one character a pixel.
std::string Pixels(const dib &d) {
    std::string s = std::to_string(dibwidth(d)) + "x" + std::to_string(dibheight(d)) + ":";
    for (int y = 0; y < dibheight(d); ++y)
        for (int x = 0; x < dibwidth(d); ++x)
            s += getpixel(d, x, y) == 0 ? '#' : '.';
    return s;
}

TEST_F(ScanCleaningProgramTest, TheWindowsChoiceMakesTheOpenPictureAnew) {
    const std::string picture = Work("page.pgm");
    WritePage(picture, 0);
    TestMainForm expected;
    expected.show();
    ASSERT_NE(expected.AdaptiveThresholdCheck, nullptr);
    EXPECT_EQ(expected.AdaptiveThresholdCheck->objectName(), "AdaptiveThresholdCheck");
    EXPECT_EQ(expected.AdaptiveThresholdCheck->text(), QString("Schwellwert dem Papier anpassen"));
    EXPECT_EQ(expected.DeskewCheck->text(), QString("Schräglage der Seite ausgleichen"));
    expected.AdaptiveThresholdCheck->setChecked(true);
    ASSERT_TRUE(expected.OpenPic(QString::fromStdString(picture)));

    TestMainForm form;
    form.show();
    form.AutoThresholdCheck->setChecked(true);
    ASSERT_TRUE(form.OpenPic(QString::fromStdString(picture)));
    const std::string before = Pixels(form.di);
    form.ErkennenBtn1Click();
    ASSERT_GT(form.plines.count, 0u);
    form.AdaptiveThresholdCheck->setChecked(true);
    // One threshold at a time.
    EXPECT_FALSE(form.AutoThresholdCheck->isChecked());
    EXPECT_NE(Pixels(form.di), before);
    EXPECT_EQ(Pixels(form.di), Pixels(expected.di));
    EXPECT_EQ(form.plines.count, 0u);
    form.AutoThresholdCheck->setChecked(true);
    EXPECT_FALSE(form.AdaptiveThresholdCheck->isChecked());
    EXPECT_EQ(Pixels(form.di), before);
    EXPECT_TRUE(boxes.empty()) << boxes.front().text;
}

TEST_F(ScanCleaningProgramTest, TheWindowSavesTheSkewedPageTurnedBack) {
    const std::string straight = Work("straight.pgm"), skewed = Work("skewed.pgm");
    WritePage(straight, 0);
    WritePage(skewed, -2.2);
    struct Save {
        const std::string &picture;
        bool deskew;
        const char *name;
    };
    const Save saves[] = {
        {straight, false, "level.dxf"}, {skewed, false, "plain.dxf"}, {skewed, true, "turned.dxf"}};
    Read read[3];
    for (int i = 0; i < 3; ++i) {
        TestMainForm form;
        form.show();
        form.AdaptiveThresholdCheck->setChecked(true);
        form.DeskewCheck->setChecked(saves[i].deskew);
        ASSERT_TRUE(form.OpenPic(QString::fromStdString(saves[i].picture)));
        form.ErkennenBtn1Click();
        ASSERT_TRUE(form.SaveAsDXF(QString::fromStdString(Work(saves[i].name))));
        read[i] = ReadWithEzdxf(Work(saves[i].name), Work("read.py"));
        ASSERT_TRUE(read[i].ok);
    }
    // The page turned back is as tall as the straight one; without the turn
    // taller by the skew (360 pixels across at 2.2 degrees: about 14). The
    // picture is 10 units wide.
    const double unit = 10.0 / 360;
    const auto tall = [&](const Read &r) { return (r.maxY - r.minY) / unit; };
    EXPECT_NEAR(tall(read[2]), tall(read[0]), 1.5);
    EXPECT_GT(tall(read[1]), tall(read[0]) + 8);
    EXPECT_TRUE(boxes.empty()) << boxes.front().text;
}

} // namespace
