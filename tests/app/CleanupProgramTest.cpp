// The options for drawings a CAD program can use as they come, parsed and run
// as the real program on real files; what they write is read back by ezdxf.
#include <cmath>

#include "AppTestSupport.h"
#include "app/CommandLine.h"
#include "forms/MainUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include "tests/dxf/EzdxfReport.h"

using namespace apptest;
using linograph::Option;

namespace {

// Both spellings, "--units=cm" and "--dpi 299.5", are read, and the two paths after the options
// land in paths. "--threshold auto" sets only the ThresholdAuto flag and leaves Threshold unset.
TEST(CleanupOptionsParse, GoodValuesAreKept) {
    const CommandLineParse p = ParseCommandLine({"--despeckle", "10", "--threshold", "auto", "--units=cm", "--dpi",
                                                 "299.5", "--closed", "--keep-shapes", "--connect", "a", "b"});
    ASSERT_TRUE(p.error.empty()) << p.error;
    const CommandLineOptions& c = p.options;
    EXPECT_EQ(c.Given(Option::Despeckle), std::optional<double>(10));
    EXPECT_TRUE(c.On(Option::ThresholdAuto));
    EXPECT_EQ(c.Given(Option::Units), std::optional<double>(1)); // cm
    EXPECT_EQ(c.Given(Option::Dpi), std::optional<double>(299.5));
    EXPECT_TRUE(c.On(Option::Closed) && c.On(Option::KeepShapes) && c.On(Option::Connect));
    EXPECT_FALSE(p.options.Has(Option::Threshold));
    EXPECT_EQ(p.options.paths, (std::vector<std::string>{"a", "b"}));

    // A number after --threshold is still the plain threshold.
    const CommandLineParse q = ParseCommandLine({"--threshold", "40", "--threshold=auto", "a", "b"});
    // The plain threshold and the automatic flag are kept side by side rather than one replacing
    // the other, so 40 survives the later "--threshold=auto".
    ASSERT_TRUE(q.error.empty()) << q.error;
    EXPECT_EQ(q.options.Given(Option::Threshold), std::optional<double>(40));
    EXPECT_TRUE(q.options.On(Option::ThresholdAuto));
    // With only two paths, no row of OptionRows() may report Has(). Each failure is labelled with
    // the row's python name, so a new option that defaults to set shows up here by name.
    const CommandLineOptions none = ParseCommandLine({"a", "b"}).options;
    for (const linograph::OptionRow& row : linograph::OptionRows()) EXPECT_FALSE(none.Has(row.id)) << row.python;
}

TEST(CleanupOptionsParse, BadValuesAreErrorsThatSayWhy) {
    const GermanLookups german;
    struct Row {
        std::vector<std::string> args;
        const char* says;
    };
    // Each row fails for one reason, and its message must contain the text in says. Despeckle
    // takes only whole numbers of at least 0, so -1, "ten" and 2.5 fail. Units are case sensitive,
    // so "MM" fails, and so does "Auto" for the threshold. A dpi of 0, -300 or 100001 is out of
    // range. --dpi without --units is refused by naming the option it needs, and --scale is
    // refused when --units is given.
    const Row rows[] = {
        {{"--despeckle", "-1", "a", "b"}, "--despeckle"},   {{"--despeckle", "ten", "a", "b"}, "--despeckle"},
        {{"--despeckle", "2.5", "a", "b"}, "--despeckle"},  {{"--despeckle"}, "--despeckle"},
        {{"--units", "m", "a", "b"}, "--units"},            {{"--units", "MM", "a", "b"}, "--units"},
        {{"--units", "mm", "--dpi", "0", "a", "b"}, "--dpi"}, {{"--units", "mm", "--dpi", "-300", "a", "b"}, "--dpi"},
        {{"--units", "mm", "--dpi", "100001", "a", "b"}, "--dpi"}, {{"--units", "mm", "--dpi", "x", "a", "b"}, "--dpi"},
        {{"--dpi", "300", "a", "b"}, "--dpi braucht --units"},  {{"--units", "mm", "--scale", "0.1", "a", "b"}, "--scale"},
        {{"--threshold", "Auto", "a", "b"}, "--threshold"},
    };
    for (const Row& row : rows) {
        const CommandLineParse p = ParseCommandLine(row.args);
        EXPECT_NE(p.error.find(row.says), std::string::npos) << row.args[0] << " " << row.args[1] << ": " << p.error;
        // Every message must fit on a single line.
        EXPECT_EQ(p.error.find('\n'), std::string::npos);
    }
}

// Runs the real program on generated pictures and reads its DXF output, either through ezdxf or as
// raw CRLF text.
class CleanupProgramTest : public AppTest {
protected:
    // A sheet with a square of side pixels drawn 3 pixels wide, 50 pixels in,
    // as a grey picture, saved by ImageMagick with the convert options.
    std::string Square(int side, const std::string& options, const std::string& name) {
        // The sheet is side+100 pixels square, which leaves a 50-pixel margin on every side. With
        // side 30, k = 0..2 inks rows and columns 50..52 and 77..79, so the square spans pixels
        // 50..79, exactly side pixels across.
        Art art = Blank(side + 100, side + 100);
        for (int i = 50; i < 50 + side; ++i)
            for (int k = 0; k < 3; ++k) {
                art[static_cast<std::size_t>(50 + k)][static_cast<std::size_t>(i)] = '#';
                art[static_cast<std::size_t>(49 + side - k)][static_cast<std::size_t>(i)] = '#';
                art[static_cast<std::size_t>(i)][static_cast<std::size_t>(50 + k)] = '#';
                art[static_cast<std::size_t>(i)][static_cast<std::size_t>(49 + side - k)] = '#';
            }
        const std::string ppm = Work(name + ".ppm");
        WritePpm(ppm, art);
        const std::string out = Work(name);
        // With empty options, convert only changes the format, which ImageMagick picks from the
        // output file's extension (.png, .tif, .pgm).
        const std::string command = "convert '" + ppm + "' " + options + " '" + out + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return out;
    }

    // Faint strokes (grey 150) on grey paper (grey 215): a cross, with dark
    // dust beside it if asked, and on a sheet wide enough a square drawn one
    // pixel wide right of the dust.
    static void FaintSheet(const std::string& path, int w, int h, bool dust) {
        // Writes a binary PGM (P5): the header is followed by one byte per pixel, row by row.
        std::ofstream out(path, std::ios::binary);
        out << "P5\n" << w << " " << h << "\n255\n";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int grey = 215;
                // The cross is a bar in rows 20..22 across x 10..109 and a bar in columns 58..60
                // down y 10..79.
                if ((y >= 20 && y < 23 && x >= 10 && x < 110) || (x >= 58 && x < 61 && y >= 10 && y < 80)) grey = 150;
                // The square covers x 120..149 and y 80..109, so it only appears on sheets at
                // least 150 by 110. The 120 by 90 sheets have none.
                if (x >= 120 && x < 150 && y >= 80 && y < 110 && (x == 120 || x == 149 || y == 80 || y == 109))
                    grey = 150;
                // Dust is single pixels where x % 17 == 3 and y % 13 == 5. Columns 55..63 are
                // skipped so no speck touches the vertical bar, and x < 115 keeps dust off the
                // square. On a 120 by 90 sheet that gives 7 columns (3, 20, …, 105) times 7 rows
                // (5, 18, …, 83), which is 49 specks. The rows miss the horizontal bar.
                if (dust && x % 17 == 3 && y % 13 == 5 && !(x >= 55 && x < 64) && x < 115) grey = 40;
                out.put(static_cast<char>(grey));
            }
    }

    // Width and height of the largest polyline's bounding box, and the
    // $INSUNITS ezdxf reads.
    struct Measured {
        double width = 0, height = 0;
        int insunits = -1;
        bool closed = false;
    };
    // Writes a small ezdxf script and runs it on the file, then reads back four
    // whitespace-separated values. The polyline kept is the one with the widest x extent, so
    // specks and inner rings do not win.
    Measured Measure(const std::string& dxf) {
        const std::string python = ezdxftest::PythonWithEzdxf();
        // Without a Python that has ezdxf, the test fails here and gets default values: zero size,
        // units -1 and open.
        if (python.empty()) {
            ADD_FAILURE() << ezdxftest::kNoEzdxf;
            return {};
        }
        const std::string script = Work("measure.py");
        {
            std::ofstream s(script);
            // The script prints the unit code as -1 when the header has no $INSUNITS, and
            // is_closed as 0 or 1 so the stream can read it as an int.
            s << "import sys, ezdxf\n"
                 "d = ezdxf.readfile(sys.argv[1])\n"
                 "best = None\n"
                 "for p in d.modelspace().query('POLYLINE'):\n"
                 "    xs = [v.dxf.location.x for v in p.vertices]; ys = [v.dxf.location.y for v in p.vertices]\n"
                 "    box = (max(xs) - min(xs), max(ys) - min(ys), int(p.is_closed))\n"
                 "    if best is None or box[0] > best[0]: best = box\n"
                 "print(repr(best[0]), repr(best[1]), d.header.get('$INSUNITS', -1), best[2])\n";
        }
        std::istringstream in(ezdxftest::RunCommand(python + " '" + script + "' '" + dxf + "'"));
        Measured m;
        int closed = 0;
        in >> m.width >> m.height >> m.insunits >> closed;
        m.closed = closed != 0;
        return m;
    }
};

TEST_F(CleanupProgramTest, AHundredMillimetreSquareAt300DpiMeasuresAHundredMillimetres) {
    // 100 mm at 300 dpi are 1181.1 pixels: 1181 pixels are 99.99 mm.
    const double pixel = 25.4 / 300;
    for (const char* name : {"square.png", "square.tif"}) {
        // ImageMagick's -units and -density store 300 dpi in the PNG and the TIFF. That stored
        // resolution is the only source of scale, since no --dpi is given.
        const std::string picture = Square(1181, "-units PixelsPerInch -density 300", name);
        for (const char* mode : {"--outline", "--midline"}) {
            const std::string dxf = Work(std::string(name) + mode + ".dxf");
            const RunResult r = RunProgram({mode, "--units", "mm", QString::fromStdString(picture), QString::fromStdString(dxf)});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            // Standard output has to name both the unit and the resolution read from the file.
            EXPECT_NE(r.out.find("in mm bei 300 dpi"), std::string::npos) << r.out;
            const Measured m = Measure(dxf);
            // 4 is the DXF header code for millimetres.
            EXPECT_EQ(m.insunits, 4);
            // The outline runs along the outer pixel edges; the midline through the stroke's middle pixels.
            const double expected = std::string(mode) == "--outline" ? 1181 * pixel : (1181 - 3) * pixel;
            EXPECT_NEAR(m.width, expected, pixel) << name << " " << mode;
            EXPECT_NEAR(m.height, expected, pixel) << name << " " << mode;
            if (std::string(mode) == "--outline") {
                EXPECT_NEAR(m.width, 100, pixel) << name;
            }
        }
    }
    // --dpi overrides the file's resolution; --output-scale composes; inches.
    const std::string picture = Work("square.png");
    // Reuses square.png from the loop above, which is stored at 300 dpi.
    const std::string dxf = Work("override.dxf");
    const RunResult r = RunProgram({"--outline", "--units", "in", "--dpi", "600", "--output-scale", "200",
                             QString::fromStdString(picture), QString::fromStdString(dxf)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Measured m = Measure(dxf);
    EXPECT_EQ(m.insunits, 1);
    // --dpi 600 replaces the stored 300, and --output-scale 200 doubles the result. So 1181 pixels
    // give 1181/600 ≈ 1.968 inches, doubled to about 3.937, in unit code 1 (inches).
    EXPECT_NEAR(m.width, 1181.0 / 600 * 2, 1e-9);
}

TEST_F(CleanupProgramTest, UnitsWithoutAKnownResolutionFailWithStatus2AndNameDpi) {
    // The picture is written by convert from a PPM with no options, so it stays PNM and has no
    // resolution for --units to use.
    const std::string picture = Square(40, "", "square.pgm"); // PNM keeps no resolution
    const std::string dxf = Work("none.dxf");
    const RunResult r = RunProgram({"--units", "mm", QString::fromStdString(picture), QString::fromStdString(dxf)});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--dpi"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dxf));
    // Bad option values: status 2, nothing written.
    for (const QStringList& args : {QStringList{"--despeckle", "-3"}, QStringList{"--units", "yd"},
                                    QStringList{"--units", "mm", "--dpi", "0"}, QStringList{"--units", "mm", "--dpi", "1e6"}}) {
        // Each bad value must stop the run before the DXF is created.
        const RunResult bad = RunProgram(args + QStringList{QString::fromStdString(picture), QString::fromStdString(dxf)});
        EXPECT_EQ(bad.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_FALSE(std::filesystem::exists(dxf));
    }
    // With --dpi it converts.
    const RunResult given = RunProgram({"--units", "mm", "--dpi", "254", QString::fromStdString(picture), QString::fromStdString(dxf)});
    // 254 dpi makes each pixel exactly 0.1 mm.
    EXPECT_EQ(given.exitCode, 0) << given.err;
}

TEST_F(CleanupProgramTest, ClosedOutlinesAreWrittenAsBefore) {
    // Outlines were closed polylines already; --closed keeps them as they were.
    const std::string picture = Square(30, "", "small.pgm");
    const std::string plain = Work("plain.dxf");
    const std::string closed = Work("closed.dxf");
    // An outline is already a closed polyline, so adding --closed must give a byte-identical file.
    ASSERT_EQ(RunProgram({"--outline", QString::fromStdString(picture), QString::fromStdString(plain)}).exitCode, 0);
    ASSERT_EQ(RunProgram({"--outline", "--closed", QString::fromStdString(picture), QString::fromStdString(closed)}).exitCode, 0);
    EXPECT_TRUE(Measure(closed).closed);
    EXPECT_EQ(ReadFile(plain), ReadFile(closed));
}

TEST_F(CleanupProgramTest, ConnectAndClosedMakeTheMidlineOfASquareOneClosedPolyline) {
    const std::string picture = Square(30, "", "ring.pgm");
    const std::string open = Work("open.dxf"), ring = Work("ring.dxf");
    // Both runs use --closed. Only the second adds --connect, which joins the traced ends of the
    // square's midline into one closed polyline.
    ASSERT_EQ(RunProgram({"--midline", "--closed", QString::fromStdString(picture), QString::fromStdString(open)}).exitCode, 0);
    ASSERT_EQ(RunProgram({"--midline", "--closed", "--connect", QString::fromStdString(picture), QString::fromStdString(ring)}).exitCode, 0);
    EXPECT_FALSE(Measure(open).closed); // traced, the ring stops a pixel short
    EXPECT_TRUE(Measure(ring).closed);
    // Outline mode: --connect changes nothing.
    const std::string a = Work("a.dxf"), b = Work("b.dxf");
    // An outline has no open ends to join, so --connect must leave the bytes unchanged.
    ASSERT_EQ(RunProgram({"--outline", QString::fromStdString(picture), QString::fromStdString(a)}).exitCode, 0);
    ASSERT_EQ(RunProgram({"--outline", "--connect", QString::fromStdString(picture), QString::fromStdString(b)}).exitCode, 0);
    EXPECT_EQ(ReadFile(a), ReadFile(b));
}

TEST_F(CleanupProgramTest, KeepShapesKeepsOnePixelStrokesAsShapes) {
    // A one-pixel-wide frame and bars: at tolerance 1 their outlines collapse.
    Art art = Blank(60, 40);
    // A one-pixel frame in rows 5 and 30 and columns 5 and 54, plus a bar in column 20, rows
    // 10..24. Blank takes width then height, so the drawing fits in 60 by 40.
    for (int x = 5; x < 55; ++x) art[5][static_cast<std::size_t>(x)] = art[30][static_cast<std::size_t>(x)] = '#';
    for (int y = 5; y < 31; ++y) art[static_cast<std::size_t>(y)][5] = art[static_cast<std::size_t>(y)][54] = '#';
    for (int y = 10; y < 25; ++y) art[static_cast<std::size_t>(y)][20] = '#';
    const std::string picture = Work("thin.ppm");
    WritePpm(picture, art);
    // Runs the program into thin.dxf and returns the smallest vertex count of any polyline. Each
    // VERTEX between a POLYLINE and its SEQEND is counted. The lines end in '\r' because getline
    // strips only the '\n' of the CRLF pairs.
    auto fewest = [&](const QStringList& options) {
        const std::string dxf = Work("thin.dxf");
        EXPECT_EQ(RunProgram(options + QStringList{QString::fromStdString(picture), QString::fromStdString(dxf)}).exitCode, 0);
        // The fewest vertices of a polyline in the file.
        std::istringstream in(ReadFile(dxf));
        std::string line;
        // 1 << 30 stays as the answer when the file holds no polyline, which fails both checks
        // below.
        int fewestVertices = 1 << 30, vertices = -1;
        while (std::getline(in, line)) {
            if (line == "POLYLINE\r") vertices = 0;
            else if (line == "VERTEX\r") ++vertices;
            else if (line == "SEQEND\r") fewestVertices = std::min(fewestVertices, vertices);
        }
        return fewestVertices;
    };
    EXPECT_LT(fewest({"--outline"}), 3); // the fault: an outline of two vertices
    EXPECT_GE(fewest({"--outline", "--keep-shapes"}), 3);
}

TEST_F(CleanupProgramTest, TheWindowKeepsItsTicksAndAConversionIgnoresThem) {
    const std::string picture = Square(30, "", "stored.pgm");
    const std::string before = Work("before.dxf"), after = Work("after.dxf");
    // The reference file is written before any window runs, with no options.
    ASSERT_EQ(RunProgram({QString::fromStdString(picture), QString::fromStdString(before)}).exitCode, 0);
    {
        TMainForm form;
        form.show();
        // Ticking the boxes and closing the window stores them, and the fresh form below must show
        // them ticked.
        for (QCheckBox* box : {form.AutoThresholdCheck, form.UnitsCheck, form.ClosedCheck, form.KeepShapesCheck,
                               form.ConnectCheck})
            box->setChecked(true);
        form.close();
    }
    TMainForm form;
    for (QCheckBox* box : {form.AutoThresholdCheck, form.UnitsCheck, form.ClosedCheck, form.KeepShapesCheck,
                           form.ConnectCheck})
        EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
    // The command line's conversion does what its options say: the same file as before.
    const RunResult r = RunProgram({QString::fromStdString(picture), QString::fromStdString(after)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(after), ReadFile(before));
}

TEST_F(CleanupProgramTest, DespeckleAndAutomaticThresholdCleanAScanLikeSheet) {
    const std::string clean = Work("clean.pgm"), dusty = Work("dusty.pgm");
    FaintSheet(clean, 120, 90, false);
    FaintSheet(dusty, 120, 90, true);
    // Converts one picture into sheet.dxf and returns the number of POLYLINE entities. When asked,
    // it also returns the program's standard output.
    auto polylines = [&](const QStringList& options, const std::string& picture, std::string* out = nullptr) {
        const std::string dxf = Work("sheet.dxf");
        const RunResult r = RunProgram(options + QStringList{QString::fromStdString(picture), QString::fromStdString(dxf)});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        if (out != nullptr) *out = r.out;
        const std::string text = ReadFile(dxf);
        int n = 0;
        for (std::size_t at = text.find("\r\nPOLYLINE\r\n"); at != std::string::npos; at = text.find("\r\nPOLYLINE\r\n", at + 1)) ++n;
        return n;
    };
    // At 50 % (grey 127) the faint strokes are paper: only the dust is ink.
    EXPECT_EQ(polylines({"--outline"}, clean), 0);
    std::string line;
    // The automatic threshold finds a level between grey 150 and grey 215, so the strokes become
    // ink. The two bars touch and give a single outline.
    const int strokes = polylines({"--outline", "--threshold", "auto"}, clean, &line);
    EXPECT_EQ(strokes, 1); // the cross is one outline
    EXPECT_NE(line.find("% (automatisch)"), std::string::npos) << line;
    // Each of the 49 specks adds an outline of its own, well past strokes + 20.
    EXPECT_GT(polylines({"--outline", "--threshold", "auto"}, dusty), strokes + 20);
    // The specks are single pixels, and --despeckle 10 removes all of them, which brings the count
    // back to the clean sheet's.
    EXPECT_EQ(polylines({"--outline", "--threshold", "auto", "--despeckle", "10"}, dusty, &line), strokes);
    EXPECT_NE(line.find("Flecken entfernt"), std::string::npos) << line;
}

TEST_F(CleanupProgramTest, TheWindowsSettingsWriteWhatTheOptionsWrite) {
    // Faint strokes on grey paper with dust, and a square drawn one pixel wide,
    // stored at 300 dpi: every setting of the group box changes this file.
    const std::string pgm = Work("window.pgm");
    // At 160 by 120, the sheet also holds the one-pixel square, so the --keep-shapes setting
    // affects the file.
    FaintSheet(pgm, 160, 120, true);
    const std::string picture = Work("window.png");
    const std::string convert = "convert '" + pgm + "' -units PixelsPerInch -density 300 '" + picture + "'";
    ASSERT_EQ(std::system(convert.c_str()), 0) << convert;

    struct Case {
        bool midlines;
        bool autoThreshold;
        int despeckle;
        // The index in UnitsCombo: 0 is mm, 1 is cm and 2 is in, matching each case's --units.
        int unitIndex; // -1: no units
        double dpi;    // 0: the picture's own
        bool closed, keepShapes, connect;
        QStringList options;
        const char* insunits; // the header's unit code, nullptr for no header
        double tolerance = 1; // what a conversion with these options simplifies at
    };
    const Case cases[] = {
        {false, true, 10, 0, 0, true, true, false,
         {"--outline", "--threshold", "auto", "--despeckle", "10", "--units", "mm", "--closed", "--keep-shapes"}, "4",
         0.9},
        {true, true, 10, 1, 600, true, false, true,
         {"--midline", "--threshold", "auto", "--despeckle", "10", "--units", "cm", "--dpi", "600", "--closed",
          "--connect"},
         "5"},
        {true, false, 0, 2, 0, false, false, true, {"--midline", "--units", "in", "--connect"}, "1"},
    };
    for (const Case& c : cases) {
        const std::string label = c.options.join(' ').toStdString();
        const std::string batch = Work("batch.dxf"), window = Work("window.dxf");
        // The batch file is made first. The window, given the same settings, must then write the
        // same bytes into window.dxf.
        const RunResult r = RunProgram(c.options + QStringList{QString::fromStdString(picture), QString::fromStdString(batch)});
        ASSERT_EQ(r.exitCode, 0) << label << ": " << r.err;
        {
            TMainForm form;
            form.show();
            form.CreateMidLinesCheck->setChecked(c.midlines);
            form.AutoThresholdCheck->setChecked(c.autoThreshold);
            form.DespeckleEd->setValue(c.despeckle);
            form.UnitsCheck->setChecked(c.unitIndex >= 0);
            if (c.unitIndex >= 0) form.UnitsCombo->setCurrentIndex(c.unitIndex);
            // A dpi of 0 leaves the picture's stored 300 dpi in force, as a conversion without
            // --dpi does.
            form.DpiEd->setValue(c.dpi);
            form.ClosedCheck->setChecked(c.closed);
            form.KeepShapesCheck->setChecked(c.keepShapes);
            form.ConnectCheck->setChecked(c.connect);
            // The window's tolerance is set explicitly so it matches the value the command-line
            // conversion simplifies at.
            form.AbwEd->setValue(c.tolerance);
            ASSERT_TRUE(form.OpenPic(QString::fromStdString(picture))) << label;
            ASSERT_TRUE(form.SaveAsDXF(QString::fromStdString(window))) << label;
            form.close();
        }
        const std::string written = ReadFile(window);
        EXPECT_EQ(written, ReadFile(batch)) << label;
        // The settings took effect: the unit is in the header.
        EXPECT_NE(written.find(std::string("$INSUNITS\r\n 70\r\n") + c.insunits + "\r\n"), std::string::npos)
            << label << "\n" << written.substr(0, 300);
    }
    EXPECT_TRUE(boxes.empty()) << boxes.front().text;
}

TEST_F(CleanupProgramTest, ASettingChangedOnTheOpenPictureWritesWhatTheOptionsWrite) {
    // The picture is opened with one setting and made anew with another: the
    // window's file is the one a conversion with the other setting writes,
    // for a grey and a colour picture that states its resolution.
    const std::string pgm = Work("changed.pgm");
    FaintSheet(pgm, 150, 110, true);
    const std::string grey = Work("changed-grey.png"), colour = Work("changed-colour.png");
    // The grey copy is converted unchanged. The colour copy is tinted and forced to TrueColor, so
    // the program reads RGB pixels. Both store 200 dpi.
    for (const auto& [target, extra] : {std::pair{grey, ""}, std::pair{colour, " -fill '#8060c0' -tint 60 -type TrueColor"}}) {
        const std::string convert =
            "convert '" + pgm + "'" + extra + " -units PixelsPerInch -density 200 '" + target + "'";
        ASSERT_EQ(std::system(convert.c_str()), 0) << convert;
    }
    struct Case {
        bool midlines;
        int threshold;      // opened with 50 %, no automatic threshold, no speck removal
        bool autoThreshold; // then changed to these
        int despeckle;
        QStringList options;
    };
    const Case cases[] = {
        {false, 70, false, 0, {"--outline", "--threshold", "70"}},
        {true, 35, false, 0, {"--midline", "--threshold", "35"}},
        {false, 50, true, 0, {"--outline", "--threshold", "auto"}},
        {true, 60, false, 12, {"--midline", "--threshold", "60", "--despeckle", "12"}},
        {false, 50, true, 8, {"--outline", "--threshold", "auto", "--despeckle", "8", "--units", "mm"}},
    };
    for (const std::string& picture : {grey, colour})
        for (const Case& c : cases) {
            const std::string label = picture + " " + c.options.join(' ').toStdString();
            const std::string batch = Work("batch.dxf"), window = Work("window.dxf");
            const RunResult r =
                RunProgram(c.options + QStringList{QString::fromStdString(picture), QString::fromStdString(batch)});
            ASSERT_EQ(r.exitCode, 0) << label << ": " << r.err;
            {
                TMainForm form;
                form.show();
                form.CreateMidLinesCheck->setChecked(c.midlines);
                // Units have to be ticked before the picture is opened, because the only case with
                // --units mm leaves the unit to the window's setting.
                form.UnitsCheck->setChecked(c.options.contains("--units"));
                ASSERT_TRUE(form.OpenPic(QString::fromStdString(picture))) << label;
                // The threshold, automatic flag and despeckle value are changed only after the
                // picture is opened and ErkennenBtn1Click has run at the opening settings. The
                // saved file must therefore come from the later values, not the ones the picture
                // was first made with.
                form.ErkennenBtn1Click();
                form.SchwellEd->setValue(c.threshold);
                form.AutoThresholdCheck->setChecked(c.autoThreshold);
                form.DespeckleEd->setValue(c.despeckle);
                ASSERT_TRUE(form.SaveAsDXF(QString::fromStdString(window))) << label;
                form.close();
            }
            // Each case writes over batch.dxf and window.dxf, so every comparison sees only its
            // own pair.
            EXPECT_EQ(ReadFile(window), ReadFile(batch)) << label;
        }
    EXPECT_TRUE(boxes.empty()) << boxes.front().text;
}

} // namespace
