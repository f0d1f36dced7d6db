// The table of output formats (engine/OutputFormats.h): every format found
// by its name and by each of its endings in any case, its three writers
// giving the same text, its dialog filter; DXF the default.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "engine/OutputFormats.h"

namespace {

namespace fs = std::filesystem;

// Uppercases ASCII letters only and leaves every other byte as it is; the tests use it to check
// that lookups ignore case and that each title is its name in capitals.
std::string Upper(std::string_view text) {
    std::string s(text);
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A small drawing with a closed polyline and an arc, in millimetres.
linograph::Drawing SampleDrawing() {
    linograph::Drawing d;
    d.units = linograph::Unit::Millimetre;
    linograph::Polyline square;
    square.closed = true;
    square.vertices = {{0, 0, 0}, {10, 0, 0.5}, {10, 10, 0}, {0, 10, 0}};
    linograph::Polyline stroke;
    stroke.vertices = {{1.25, 2.5, 0}, {7.125, 3.0625, 0}};
    d.polylines = {square, stroke};
    d.minX = d.minY = 0;
    d.maxX = d.maxY = 10;
    return d;
}

TEST(OutputFormatsTest, NamesAndEndingsFindTheirFormat) {
    ASSERT_FALSE(linograph::OutputFormats().empty());
    EXPECT_EQ(linograph::DefaultOutputFormat().name, "dxf");
    // The default is the very first entry of the table, the same object and not a copy.
    EXPECT_EQ(&linograph::OutputFormats().front(), &linograph::DefaultOutputFormat());
    std::set<std::string_view> names, endings;
    for (const linograph::OutputFormat &format : linograph::OutputFormats()) {
        SCOPED_TRACE(std::string(format.name));
        EXPECT_TRUE(names.insert(format.name).second) << "a name twice";
        EXPECT_EQ(Upper(format.name), format.title);
        // Lookups hand back a pointer into the table itself, so identity is compared rather than
        // equal contents.
        EXPECT_EQ(linograph::OutputFormatNamed(format.name), &format);
        EXPECT_EQ(linograph::OutputFormatNamed(Upper(format.name)), &format);
        ASSERT_FALSE(format.endings.empty());
        for (std::string_view ending : format.endings) {
            EXPECT_TRUE(endings.insert(ending).second) << "an ending twice";
            // Each ending is tried in lower case on a bare name and in upper case after folders
            // whose names hold dots, so only the last part of the path decides the format.
            for (const std::string &name : {"plan." + std::string(ending), "x/y.z/PLAN." + Upper(ending)}) {
                EXPECT_EQ(linograph::OutputFormatOfEnding(name), &format) << name;
                EXPECT_EQ(&linograph::OutputFormatForName(name), &format) << name;
            }
        }
        EXPECT_NE(format.writeFile, nullptr);
        EXPECT_NE(format.writeStream, nullptr);
        EXPECT_NE(format.text, nullptr);
        EXPECT_FALSE(format.mediaType.empty());
        EXPECT_FALSE(format.description.empty());
    }
    EXPECT_EQ(linograph::OutputFormatNamed("pdf"), nullptr);
    EXPECT_EQ(linograph::OutputFormatNamed(""), nullptr);
    // None of these names ends in a known ending: no ending, an unknown one, a known ending
    // followed by another such as ".dxf.gz", a bare ending without a dot, an empty name, or the
    // ending in a folder part; OutputFormatForName then falls back to the default.
    for (const char *name : {"plan", "plan.pdf", "plan.dxf.gz", "plan.svgz", "dxf", "-", "", "a.dxf/b"}) {
        EXPECT_EQ(linograph::OutputFormatOfEnding(name), nullptr) << name;
        EXPECT_EQ(&linograph::OutputFormatForName(name), &linograph::DefaultOutputFormat()) << name;
    }
}

TEST(OutputFormatsTest, DialogFiltersAreTheWindowsWords) {
    std::string filters;
    for (const linograph::OutputFormat &format : linograph::OutputFormats())
        filters += (filters.empty() ? "" : ";;") + linograph::DialogFilter(format);
    // One line of the translation store holds them all.
    EXPECT_EQ(filters, "DXF-Dateien (*.dxf);;SVG-Dateien (*.svg)");
}

TEST(OutputFormatsTest, FileStreamAndTextWritersAgree) {
    const linograph::Drawing drawing = SampleDrawing();
    // mkdtemp fills the XXXXXX in place, so afterwards pattern holds the created folder's name.
    char pattern[] = "/tmp/linograph-formats-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    for (const linograph::OutputFormat &format : linograph::OutputFormats()) {
        SCOPED_TRACE(std::string(format.name));
        const std::string text = format.text(drawing);
        EXPECT_GT(text.size(), 100u);
        const fs::path path = folder / ("out." + std::string(format.endings.front()));
        ASSERT_TRUE(format.writeFile(drawing, path.string()).ok());
        // Read in binary mode so that the file's bytes are compared exactly with the text writer's
        // output.
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), text);
        std::ostringstream stream;
        ASSERT_TRUE(format.writeStream(drawing, stream).ok());
        EXPECT_EQ(stream.str(), text);
    }
    // The DXF entry's text writer gives exactly what DxfText gives.
    EXPECT_EQ(linograph::OutputFormatNamed("dxf")->text(drawing), linograph::DxfText(drawing));
    fs::remove_all(folder);
}

} // namespace
