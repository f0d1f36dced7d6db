// The conversion interface (engine/Linograph.h): the file WriteDxf writes is
// the one the stages glued one by one write (the way the program has always
// composed them, kept here as the oracle) and the one the program writes;
// failures come back as values; the drawing holds what the file holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "dxf/ArcFitting.h"
#include "dxf/ArcRecognition.h"
#include "dxf/DxfNumber.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfUnits.h"
#include "dxf/DxfWriter.h"
#include "engine/Linograph.h"
#include "engine/PictureBitmap.h"
#include "raster/AutoThreshold.h"
#include "raster/DustRemoval.h"
#include "raster/Threshold.h"
#include "recognize/MidlineConnecting.h"
#include "recognize/Recognition.h"
#include "recognize/ShapeKeeping.h"

namespace {

namespace fs = std::filesystem;
using linograph::ConversionOptions;
using linograph::Failure;
using linograph::Unit;

// Every sample picture is looked up under the source tree's examples folder, so the tests do not
// depend on the folder they are run from.
std::string Example(const std::string& name) { return std::string(LINOGRAPH_SOURCE_DIR) + "/examples/" + name; }

// Reads in binary so the DXF's CRLF line ends survive unchanged for byte-for-byte comparison; a
// file that cannot be opened yields an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A temporary folder that lives as long as one test, so each test writes its files apart from the
// others and leaves nothing behind.
class Folder {
public:
    Folder() {
        // mkdtemp replaces the trailing X's in place, so the pattern has to be a writable array
        // rather than a string literal.
        char pattern[] = "/tmp/linograph-enginetest-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path_ = pattern;
    }
    ~Folder() {
        // The error_code overload of remove_all does not throw, so the destructor cannot throw
        // while a failed assertion unwinds the test.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // Joins a file name onto the folder, e.g. folder / "engine.dxf" gives "<folder>/engine.dxf".
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The file of the stages glued one by one, as the program composed them
// before they had one interface: the picture opened whole and thresholded,
// recognised, written by SaveDxfFile, and its arcs put in from that file by
// KreisBogen or FitArcsInDxf.
std::string OracleFile(const std::string& picture, const ConversionOptions& o, const Folder& folder) {
    // The picture is opened whole with the older DIB calls, and d must be released by freedib
    // below once its last use is done.
    dib d{};
    DibOpenResult opened{};
    // Each marker string can never equal a real DXF file, so an oracle that fails makes the
    // comparison in the test fail instead of passing silently.
    if (OpenDibChecked(&d, picture.c_str(), nullptr, &opened) != DIBOPEN_OK) return "<not opened>";
    const double dpiX = DotsPerInchFromPelsPerMeter(d.pmi->bmiHeader.biXPelsPerMeter);
    const double dpiY = DotsPerInchFromPelsPerMeter(d.pmi->bmiHeader.biYPelsPerMeter);
    // The width is taken before DepthDownToAddBorder widens the picture, so the difference
    // computed further down is the added border.
    const int loadedWidth = dibwidth(d);
    // The automatic threshold is computed from the picture before it is thresholded.
    const int percent = o.thresholdAuto ? AutoThresholdPercent(d) : o.thresholdPercent;
    DepthDownToAddBorder(d, percent);
    // Despeckling only runs for values above 1.
    if (o.despeckle > 1) Despeckle(d, o.despeckle);
    LineStore store;
    QuietRecognitionHost host;
    // Fitted arcs use their own recognition pass; the tolerance, shape-keeping and connecting
    // branch below only applies without it.
    if (o.arcFit) {
        RecognizeForFittedArcs(d, store, o.midlines, o.tolerance, host);
    } else {
        // Shapes are only kept for outlines; recognition then runs at tolerance 0 and
        // SimplifyKeepingShapes does the simplifying with the absolute tolerance.
        const bool keepShapes = !o.midlines && o.keepShapes;
        RunRecognition(d, store, o.midlines, keepShapes ? 0.0 : o.tolerance, host);
        if (keepShapes) SimplifyKeepingShapes(store, std::fabs(o.tolerance), true);
        // Connecting only applies to midlines and needs the thresholded picture.
        if (o.midlines && o.connect) ConnectMidlines(store, d);
    }
    DxfExtras extras;
    // Fitted arcs of midlines always write closed polylines, whatever the closed option says.
    extras.closed = o.closed || (o.arcFit && o.midlines);
    if (o.units != Unit::None) {
        const DrawingUnit unit = o.units == Unit::Millimetre   ? DrawingUnit::Millimetre
                                 : o.units == Unit::Centimetre ? DrawingUnit::Centimetre
                                                               : DrawingUnit::Inch;
        // Drawing units per inch scaled by the output percentage; e.g. with UnitsPerInch giving u,
        // 200 % at dpi 150 gives 2u / 150 units per pixel.
        const double units = UnitsPerInch(unit) * o.outputScalePercent / 100;
        extras.insunits = InsUnitsCode(unit);
        // A given dpi overrides the resolution stored in the picture on both axes.
        extras.unitsPerPixelX = units / (o.dpi > 0 ? o.dpi : dpiX);
        extras.unitsPerPixelY = units / (o.dpi > 0 ? o.dpi : dpiY);
        // Half the growth in width is the border on one side, which the writer then has to take
        // off.
        extras.border = (dibwidth(d) - loadedWidth) / 2;
    }
    // Without a marked scale, has_value() is false and the 0 passed as the scale is not used as a
    // scale.
    const double factor =
        DxfOutputFactor(o.scale.has_value(), o.scale.value_or(0), o.outputScalePercent, dibwidth(d));
    const std::string plain = folder / "oracle-plain.dxf", arcs = folder / "oracle-arcs.dxf";
    const bool written = SaveDxfFile(plain, store, o.midlines, dibheight(d), factor, extras).ok;
    // The pixel frame depends on the widened width, so it has to be taken before freedib releases
    // d.
    const DxfPixelFrame frame = PixelFrameOfDxfFile(o.midlines, dibwidth(d), factor, extras);
    freedib(&d);
    if (!written) return "<not written>";
    // Without an arc mode the plain file is the expected output.
    if (!o.arcs && !o.arcFit) return ReadAll(plain);
    PolygonList polys;
    KreisBogenResult result;
    // Both arc modes read the polylines back from the plain file, so the arcs are found on the
    // rounded numbers that file holds.
    if (o.arcFit) {
        result = FitArcsInDxf(plain, arcs, o.arcFitTolerance, frame, FittedArcParameters(), polys);
    } else {
        ArcParameters p;
        p.tolerance = o.arcTolerance;
        p.arcSamples = o.arcSamples;
        p.lineSamples = o.lineSamples;
        ArcFit fit;
        result = KreisBogen(plain, arcs, p, fit, polys);
    }
    // A file without polylines gets no arcs, and then the plain file stands as the result.
    if (result.status == KreisBogenResult::NoPolylines) return ReadAll(plain);
    return result.ok() ? ReadAll(arcs) : "<arcs failed>";
}

// Wraps an argument in single quotes for the shell; this works because none of the arguments used
// here contain a quote.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

struct Case {
    const char* name;
    const char* picture;
    // Each case holds the same conversion twice, once as program arguments and once as engine
    // options, so that both routes can be compared.
    std::vector<std::string> args; // the program's options for the same conversion
    ConversionOptions options;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    // set is a generic lambda that changes a default ConversionOptions, so each case names only
    // the options it departs from.
    auto add = [&cases](const char* name, const char* picture, std::vector<std::string> args, auto set) {
        ConversionOptions o;
        set(o);
        cases.push_back({name, picture, std::move(args), o});
    };
    add("midlines (defaults)", "drawing.png", {}, [](ConversionOptions&) {});
    add("outlines", "drawing.png", {"--outline"}, [](ConversionOptions& o) { o.midlines = false; });
    add("outlines closed", "scan.jpg", {"--outline", "--closed"}, [](ConversionOptions& o) {
        o.midlines = false;
        o.closed = true;
    });
    add("midlines closed and connected", "drawing-g4.tif", {"--closed", "--connect"}, [](ConversionOptions& o) {
        o.closed = true;
        o.connect = true;
    });
    add("outlines keeping shapes", "drawing.png", {"--outline", "--keep-shapes", "--tolerance", "2"},
        [](ConversionOptions& o) {
            o.midlines = false;
            o.keepShapes = true;
            o.tolerance = 2;
        });
    add("millimetres at a given resolution", "drawing.png", {"--outline", "--units", "mm", "--dpi", "300"},
        [](ConversionOptions& o) {
            o.midlines = false;
            o.units = Unit::Millimetre;
            o.dpi = 300;
        });
    add("inches, output scale", "scan.jpg", {"--units", "in", "--dpi", "150", "--output-scale", "200"},
        [](ConversionOptions& o) {
            o.units = Unit::Inch;
            o.dpi = 150;
            o.outputScalePercent = 200;
        });
    add("sampled arcs", "drawing.png", {"--outline", "--arcs"}, [](ConversionOptions& o) {
        o.midlines = false;
        o.arcs = true;
    });
    add("sampled arcs of midlines", "drawing-g4.tif", {"--arcs", "--arc-tolerance", "0.05"},
        [](ConversionOptions& o) {
            o.arcs = true;
            o.arcTolerance = 0.05;
        });
    add("fitted arcs", "drawing.png", {"--outline", "--arc-fit"}, [](ConversionOptions& o) {
        o.midlines = false;
        o.arcFit = true;
    });
    add("fitted arcs of midlines", "drawing.png", {"--arc-fit"}, [](ConversionOptions& o) { o.arcFit = true; });
    add("fitted arcs in millimetres", "scan.jpg", {"--outline", "--arc-fit", "--units", "mm", "--dpi", "300"},
        [](ConversionOptions& o) {
            o.midlines = false;
            o.arcFit = true;
            o.units = Unit::Millimetre;
            o.dpi = 300;
        });
    // Every arc mode in both kinds of line, with and without real units:
    // the arcs are sought on the numbers the plain file holds.
    add("sampled arcs in centimetres", "scan.jpg", {"--outline", "--arcs", "--units", "cm", "--dpi", "200"},
        [](ConversionOptions& o) {
            o.midlines = false;
            o.arcs = true;
            o.units = Unit::Centimetre;
            o.dpi = 200;
        });
    add("sampled arcs of midlines in inches, closed", "drawing.png",
        {"--arcs", "--closed", "--units", "in", "--dpi", "300"}, [](ConversionOptions& o) {
            o.arcs = true;
            o.closed = true;
            o.units = Unit::Inch;
            o.dpi = 300;
        });
    add("fitted arcs of midlines in millimetres", "drawing-g4.tif", {"--arc-fit", "--units", "mm", "--dpi", "300"},
        [](ConversionOptions& o) {
            o.arcFit = true;
            o.units = Unit::Millimetre;
            o.dpi = 300;
        });
    add("fitted arcs at a marked scale", "scan.jpg",
        {"--outline", "--arc-fit", "--scale", "0.37", "--output-scale", "130"}, [](ConversionOptions& o) {
            o.midlines = false;
            o.arcFit = true;
            o.scale = 0.37;
            o.outputScalePercent = 130;
        });
    add("automatic threshold, despeckle", "scan.jpg", {"--outline", "--threshold", "auto", "--despeckle", "20"},
        [](ConversionOptions& o) {
            o.midlines = false;
            o.thresholdAuto = true;
            o.despeckle = 20;
        });
    add("marked scale", "drawing.png", {"--outline", "--scale", "0.5", "--output-scale", "50"},
        [](ConversionOptions& o) {
            o.midlines = false;
            o.scale = 0.5;
            o.outputScalePercent = 50;
        });
    return cases;
}

// The command-line program's path in the build tree; if it was not built, the comparison with the
// program is skipped.
std::string ProgramPath() { return std::string(LINOGRAPH_BINARY_DIR) + "/app/linograph"; }

TEST(ConversionTest, WriteDxfGivesTheFileOfTheStagesAndOfTheProgram) {
    Folder folder;
    // Checked once, so every case either runs the program or skips it.
    const bool program = fs::exists(ProgramPath());
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        linograph::PictureResult read = linograph::ReadPicture(Example(c.picture), c.options);
        ASSERT_TRUE(read.ok()) << static_cast<int>(read.failure());
        const linograph::ConversionResult converted = linograph::Convert(read.picture, c.options);
        ASSERT_TRUE(converted.ok()) << static_cast<int>(converted.failure());
        const std::string target = folder / "engine.dxf";
        ASSERT_TRUE(linograph::WriteDxf(converted.drawing, target).ok());
        const std::string written = ReadAll(target);
        // Writing to a file and asking for the text have to give the same bytes.
        EXPECT_EQ(written, linograph::DxfText(converted.drawing));
        // A plain true/false check keeps a mismatch from printing both whole files.
        EXPECT_TRUE(written == OracleFile(Example(c.picture), c.options, folder)) << "differs from the stages' file";
        if (c.options.arcs || c.options.arcFit) {
            // Group code 42 is a DXF vertex bulge; finding it between CRLF line ends shows that an
            // arc mode really wrote an arc.
            EXPECT_NE(written.find("\r\n42\r\n"), std::string::npos);
        }

        if (!program) continue;
        // HOME points at the temporary folder and XDG_DATA_HOME is empty, so anything the program
        // looks for under the user's home or data folder is looked for in the empty temporary
        // folder instead.
        std::string command = "HOME=" + Quoted(folder.path()) + " XDG_DATA_HOME= " + Quoted(ProgramPath());
        for (const std::string& a : c.args) command += " " + Quoted(a);
        // The program's output is discarded; only its exit status and the file it writes are
        // checked.
        command += " " + Quoted(Example(c.picture)) + " " + Quoted(folder / "program.dxf") + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        EXPECT_TRUE(written == ReadAll(folder / "program.dxf")) << "differs from the program's file";
    }
}

// The drawing's polylines are the file's: the same count, vertices, closed
// flags, coordinates as written, and a bulge exactly where the file has one.
TEST(ConversionTest, DrawingHoldsWhatTheFileHolds) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        linograph::PictureResult read = linograph::ReadPicture(Example(c.picture), c.options);
        ASSERT_TRUE(read.ok());
        const linograph::ConversionResult converted = linograph::Convert(read.picture, c.options);
        ASSERT_TRUE(converted.ok());
        const linograph::Drawing& drawing = converted.drawing;
        EXPECT_EQ(drawing.midlines, c.options.midlines);
        EXPECT_EQ(drawing.units, c.options.units);
        PolygonList polys;
        // The text is parsed back with the same reader the arc stages use.
        ParseDxfPolylines(linograph::DxfText(drawing), polys);
        ASSERT_EQ(static_cast<std::size_t>(polys.anzpoly), drawing.polylines.size());
        ASSERT_GT(polys.anzpoly, 0);
        int bulges = 0;
        for (std::size_t k = 0; k < drawing.polylines.size(); ++k) {
            const linograph::Polyline& line = drawing.polylines[k];
            const tpoly& read = polys.polys[k];
            // Each polyline has to match in vertex count, which is also what keeps ps[i] below
            // inside its bounds.
            ASSERT_EQ(static_cast<std::size_t>(read.anzp), line.vertices.size());
            EXPECT_EQ(read.isclosed, line.closed);
            for (std::size_t i = 0; i < line.vertices.size(); ++i) {
                const linograph::Vertex& v = line.vertices[i];
                const Tmypoi& p = read.ps[i];
                // Coordinates are compared in their written form, so a value that rounds the same
                // way counts as equal.
                EXPECT_EQ(FormatGeneral(p.x), FormatGeneral(v.x));
                EXPECT_EQ(FormatGeneral(p.y), FormatGeneral(v.y));
                EXPECT_GE(v.x, drawing.minX);
                EXPECT_LE(v.x, drawing.maxX);
                EXPECT_GE(v.y, drawing.minY);
                EXPECT_LE(v.y, drawing.maxY);
                bool hasBulge = false;
                // code holds alternating group codes and values; stepping by two and stopping
                // before a lone trailing code keeps code[j + 1] valid.
                for (std::size_t j = 0; j + 1 < p.code.size(); j += 2)
                    if (p.code[j] == "42") {
                        hasBulge = true;
                        EXPECT_EQ(p.code[j + 1], FormatGeneral(v.bulge));
                    }
                // A bulge is written exactly when it is non-zero, so the drawing and the file
                // agree on where arcs are.
                EXPECT_EQ(hasBulge, v.bulge != 0);
                bulges += hasBulge;
            }
        }
        // Bulges turn up in every arc case and in no other case.
        EXPECT_EQ(bulges > 0, c.options.arcs || c.options.arcFit);
    }
}

// Writes a file whose bytes are given.
void Put(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // anything reads the file.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The reflected CRC-32 that PNG chunks carry: starts all ones, shifts right with polynomial
// 0xEDB88320, and inverts the result at the end.
std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

void PutBe32(std::string& s, std::uint32_t v) {
    // Big-endian, most significant byte first, as PNG lengths and sizes are stored; e.g. 13
    // becomes the bytes 00 00 00 0D.
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>(v >> shift & 0xFF));
}

// A chunk is its length, type, data and a CRC; the CRC covers the type and data but not the
// length.
std::string PngChunk(const std::string& type, const std::string& data) {
    std::string s;
    PutBe32(s, static_cast<std::uint32_t>(data.size()));
    s += type + data;
    PutBe32(s, Crc32(type + data));
    return s;
}

// A 1-bit PNG of the given size whose pixels are missing: its header is
// judged before any pixel is read.
std::string PngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    std::string ihdr;
    PutBe32(ihdr, width);
    PutBe32(ihdr, height);
    ihdr += std::string("\x01\x00\x00\x00\x00", 5);
    const std::string idat("\x78\x01\x01\x04\x00\xfb\xff\x00\x00\x00\x00\x00\x04\x00\x01", 15);
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", idat) + PngChunk("IEND", "");
}

TEST(ConversionTest, FailuresAreValues) {
    Folder folder;
    const std::string png = ReadAll(Example("drawing.png"));
    Put(folder / "text.png", "this is no picture at all\n");
    // Half a real PNG keeps its signature, so it is known as a PNG but reported as damaged.
    Put(folder / "cut.png", png.substr(0, png.size() / 2));
    // 131000 x 131000 is about 1.7e10 pixels, far above the 1e9 limit checked below, so the header
    // alone is enough to refuse the file.
    Put(folder / "bomb.png", PngHeaderOnly(131000, 131000));
    // A folder named like a picture has to be reported as not a file, not as a missing one.
    fs::create_directories(folder / "folder.png");
    struct Row {
        const char* name;
        std::string path;
        Failure failure;
    };
    const std::vector<Row> rows = {
        {"missing file", folder / "missing.png", Failure::NoFile},
        {"a folder", folder / "folder.png", Failure::NotAFile},
        {"no picture", folder / "text.png", Failure::UnknownFormat},
        {"cut short", folder / "cut.png", Failure::Damaged},
        {"a bomb", folder / "bomb.png", Failure::TooManyPixels},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const linograph::PictureResult read = linograph::ReadPicture(row.path, ConversionOptions());
        EXPECT_EQ(read.failure(), row.failure);
        EXPECT_EQ(read.problem.step, linograph::Step::Reading);
        // On every failure the picture stays empty and the failure is placed in the reading step.
        EXPECT_TRUE(read.picture.empty());
    }
    const linograph::PictureResult cut = linograph::ReadPicture(folder / "cut.png", ConversionOptions());
    EXPECT_EQ(cut.problem.format, "PNG");
    const linograph::PictureResult bomb = linograph::ReadPicture(folder / "bomb.png", ConversionOptions());
    EXPECT_EQ(bomb.problem.width, 131000);
    EXPECT_EQ(bomb.problem.height, 131000);
    // The limit is 1000 megapixels, i.e. 1e9 pixels.
    EXPECT_EQ(bomb.problem.maxPixels, 1000u * 1000000u);

    // Real units of a picture without a resolution (the TIFF has none).
    ConversionOptions units;
    units.units = Unit::Millimetre;
    linograph::PictureResult fax = linograph::ReadPicture(Example("drawing-g4.tif"), units);
    ASSERT_TRUE(fax.ok());
    // The test only makes sense if the example has no resolution; should it gain one, the rest is
    // skipped instead of failing.
    if (fax.picture.dpiX > 0) GTEST_SKIP() << "the example states a resolution";
    // Millimetres need a resolution to convert pixels, so the conversion fails until a dpi is
    // given.
    EXPECT_EQ(linograph::Convert(fax.picture, units).failure(), Failure::UnknownResolution);
    units.dpi = 200;
    EXPECT_TRUE(linograph::Convert(fax.picture, units).ok());
}

TEST(ConversionTest, CancelledRunAndUnwritableFile) {
    Folder folder;
    linograph::PictureResult read = linograph::ReadPicture(Example("drawing.png"), ConversionOptions());
    ASSERT_TRUE(read.ok());
    int asked = 0;
    linograph::Progress progress;
    // The callback answers true from its 11th call on, so the run gets cancelled partway through.
    progress.cancelRequested = [&asked] { return ++asked > 10; };
    const linograph::ConversionResult cancelled = linograph::Convert(read.picture, ConversionOptions(), &progress);
    EXPECT_EQ(cancelled.failure(), Failure::Cancelled);
    EXPECT_TRUE(cancelled.drawing.polylines.empty());
    // The picture is as it was: a second run gives the whole drawing.
    const linograph::ConversionResult whole = linograph::Convert(read.picture, ConversionOptions());
    ASSERT_TRUE(whole.ok());

    // The parent folder does not exist, so opening the file fails with ENOENT and no file gets
    // created.
    const std::string target = folder / "no-such-folder/out.dxf";
    const linograph::WriteResult written = linograph::WriteDxf(whole.drawing, target);
    EXPECT_EQ(written.problem.failure, Failure::WriteFailed);
    EXPECT_EQ(written.problem.systemError, ENOENT);
    EXPECT_EQ(written.problem.path, target);
    EXPECT_FALSE(fs::exists(target));

    std::ostringstream stream;
    // The stream overload writes the same bytes as the file and the text.
    EXPECT_TRUE(linograph::WriteDxf(whole.drawing, stream).ok());
    EXPECT_EQ(stream.str(), linograph::DxfText(whole.drawing));
}

// Pictures from memory convert like the same picture read from a file.
TEST(ConversionTest, PicturesFromMemoryConvertLikeFiles) {
    Folder folder;
    const int w = 37, h = 23;
    // One byte per pixel in both buffers with no row padding, so the stride equals the width, 37.
    std::vector<std::uint8_t> ink(static_cast<std::size_t>(w * h)), grey(ink.size());
    std::string pgm = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A disc of radius just under 8 around (18, 11) and a one-pixel line along row 3 from
            // x = 3 to 29; the line crosses the disc.
            const bool on = (x - 18) * (x - 18) + (y - 11) * (y - 11) < 64 || (y == 3 && x > 2 && x < 30);
            ink[static_cast<std::size_t>(y * w + x)] = on;
            // Ink is dark grey 20 and paper light grey 230, which land on either side of the
            // threshold.
            grey[static_cast<std::size_t>(y * w + x)] = on ? 20 : 230;
            pgm.push_back(static_cast<char>(on ? 20 : 230));
        }
    Put(folder / "p.pgm", pgm);
    for (bool midlines : {false, true}) {
        SCOPED_TRACE(midlines ? "midlines" : "outlines");
        ConversionOptions o;
        o.midlines = midlines;
        auto text = [&o](linograph::PictureResult read) {
            EXPECT_TRUE(read.ok());
            const linograph::ConversionResult c = linograph::Convert(read.picture, o);
            EXPECT_TRUE(c.ok());
            return linograph::DxfText(c.drawing);
        };
        const std::string file = text(linograph::ReadPicture(folder / "p.pgm", o));
        EXPECT_NE(file.find("VERTEX"), std::string::npos);
        // The picture from grey, from ink flags and from the PGM bytes in memory have to give
        // exactly the text of the file read from disk.
        EXPECT_EQ(text(linograph::PictureFromGrey(w, h, grey.data(), w, o)), file);
        EXPECT_EQ(text(linograph::PictureFromInk(w, h, ink.data(), w, o)), file);
        EXPECT_EQ(text(linograph::ReadPictureFromMemory(pgm.data(), pgm.size(), o)), file);
    }
    // A zero width is refused as an invalid picture.
    EXPECT_EQ(linograph::PictureFromInk(0, h, ink.data(), w, ConversionOptions()).failure(), Failure::InvalidPicture);
    // A stride smaller than the width is refused, since rows would overlap.
    EXPECT_EQ(linograph::PictureFromInk(w, h, ink.data(), w - 1, ConversionOptions()).failure(), Failure::InvalidPicture);
}

} // namespace
