// The DXF writer: the exact text, the output factor, and failed writes.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>

#include "dxf/DxfWriter.h"
#include "tests/dxf/DxfTestFiles.h"

using namespace dxftest;

namespace {

// Flattens the parts in the order given, so an expected file reads from top to bottom like the
// file itself.
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Every vertex is these 8 lines: layer "0", then the x and y as the values of groups 10 and 20,
// spelled as the writer prints them.
std::vector<std::string> Vertex(const std::string& x, const std::string& y) {
    return {"0", "VERTEX", "8", "0", "10", x, "20", y};
}

// A polyline head is 6 lines and its end is 2; the flag pair 70/1 follows the head only in outline
// mode.
const std::vector<std::string> kHead = {"0", "POLYLINE", "8", "0", "66", "1"};
const std::vector<std::string> kClosed = {"70", "1"};
const std::vector<std::string> kSeqend = {"0", "SEQEND"};

// Two polylines in a picture 20 x 5 pixels without a marked scale: the factor
// is 10 / 20 = 0.5 drawing units per pixel.
const std::vector<Polyline> kTwoPolylines = {
    {{0, 0}, {10, 0}, {10, 5}, {0, 0}},
    {{3, 4}, {5, 5}},
};
// The height turns the y axis over: a written y is (height - y) times the factor, so with height 5
// and factor 0.5 the vertex (0, 0) becomes (0, 2.5).
constexpr int kWidth = 20, kHeight = 5;

// Every call writes to out.dxf in the same folder, so calls in a loop replace one file; the
// contents are read back even when the save fails, and the errno from the result is printed.
std::string Write(const ScratchFolder& dir, const std::vector<Polyline>& polylines, bool midlines, int height,
                  double factor) {
    LineStore store;
    FillStore(store, polylines);
    const std::string path = dir / "out.dxf";
    const DxfWriteResult r = SaveDxfFile(path, store, midlines, height, factor);
    EXPECT_TRUE(r.ok) << "errno " << r.error;
    return ReadFile(path);
}

} // namespace

TEST(DxfWriterTest, MidlineModeWritesEveryVertexOpen) {
    ScratchFolder dir;
    // Width 20 and SkaleOut 100 without a marked scale give the factor 0.5: (10, 5) maps to (5, 0)
    // and (3, 4) maps to (1.5, 0.5).
    const double factor = DxfOutputFactor(false, 0, 100, kWidth);
    const std::string expected = JoinLines(Concat({
        HeaderLines(),
        kHead,
        Vertex("0", "2.5"),
        Vertex("5", "2.5"),
        Vertex("5", "0"),
        Vertex("0", "2.5"),
        kSeqend,
        kHead,
        Vertex("1.5", "0.5"),
        Vertex("2.5", "0"),
        kSeqend,
        TrailerLines(),
    }));
    EXPECT_EQ(Write(dir, kTwoPolylines, true, kHeight, factor), expected);
}

TEST(DxfWriterTest, OutlineModeClosesAndLeavesOutTheRepeatedLastVertex) {
    ScratchFolder dir;
    const double factor = DxfOutputFactor(false, 0, 100, kWidth);
    // The expected text drops the last vertex of each polyline, including (5, 5), which does not
    // repeat the first one.
    const std::string expected = JoinLines(Concat({
        HeaderLines(),
        kHead,
        kClosed,
        Vertex("0", "2.5"),
        Vertex("5", "2.5"),
        Vertex("5", "0"),
        kSeqend,
        kHead,
        kClosed,
        Vertex("1.5", "0.5"),
        kSeqend,
        TrailerLines(),
    }));
    EXPECT_EQ(Write(dir, kTwoPolylines, false, kHeight, factor), expected);
}

TEST(DxfWriterTest, EmptyStoreGivesHeaderAndTrailerOnly) {
    ScratchFolder dir;
    for (bool midlines : {true, false}) {
        const std::string text = Write(dir, {}, midlines, kHeight, 1.0);
        EXPECT_EQ(text, JoinLines(Concat({HeaderLines(), TrailerLines()})));
        // Each of the 54 lines ends in "\r\n", so the text holds exactly one newline per line.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 54);
    }
}

TEST(DxfWriterTest, OneVertexOutlineHasHeadAndSeqendOnly) {
    ScratchFolder dir;
    // In outline mode a single vertex is also the last one, so only the head, the flag and the end
    // remain.
    EXPECT_EQ(Write(dir, {{{7, 2}}}, false, kHeight, 1.0),
              JoinLines(Concat({HeaderLines(), kHead, kClosed, kSeqend, TrailerLines()})));
    // An empty vertex array in either mode writes no vertex either.
    EXPECT_EQ(Write(dir, {{}}, true, kHeight, 1.0),
              JoinLines(Concat({HeaderLines(), kHead, kSeqend, TrailerLines()})));
}

// The picture edges, the mapping of the width, and SkaleOut.
TEST(DxfWriterTest, OutputFactorCases) {
    // x and y are the expected spellings. Without a marked scale the factor is 10 / width times
    // SkaleOut / 100; with one, it is scalezoom times SkaleOut / 100. For width 1000 and height
    // 300, the vertex (500, 100) gives x = 500 * 0.01 = 5 and y = (300 - 100) * 0.01 = 2. With
    // factor 1/3, (1, 299) gives 1/3 for both coordinates, printed to 15 significant digits.
    struct Case {
        const char* name;
        bool scalesetted;
        double scalezoom, skaleOut;
        int width, height;
        std::pair<int, int> vertex;
        const char* x;
        const char* y;
    } cases[] = {
        {"top edge maps to the height", false, 0, 100, 1000, 300, {0, 0}, "0", "3"},
        {"bottom edge maps to 0", false, 0, 100, 1000, 300, {1000, 300}, "10", "0"},
        {"width 1000 maps x 500 to 5", false, 0, 100, 1000, 300, {500, 100}, "5", "2"},
        {"SkaleOut 200 without scale", false, 0, 200, 1000, 300, {500, 100}, "10", "4"},
        {"SkaleOut 10 without scale", false, 0, 10, 1000, 300, {500, 100}, "0.5", "0.2"},
        {"marked scale at 100 %", true, 0.25, 100, 1000, 300, {500, 100}, "125", "50"},
        {"marked scale at 200 % doubles", true, 0.25, 200, 1000, 300, {500, 100}, "250", "100"},
        {"marked scale ignores the width", true, 0.25, 100, 0, 300, {500, 100}, "125", "50"},
        {"no picture counts as width 1", false, 0, 100, 0, 0, {2, 0}, "20", "0"},
        {"vertex beyond the picture goes negative", false, 0, 100, 1000, 300, {-10, 310}, "-0.1", "-0.1"},
        {"a third of a unit",
         true,
         1.0 / 3,
         100,
         1000,
         300,
         {1, 299},
         "0.333333333333333",
         "0.333333333333333"},
    };
    ScratchFolder dir;
    for (const Case& c : cases) {
        const double factor = DxfOutputFactor(c.scalesetted, c.scalezoom, c.skaleOut, c.width);
        // Each case is a single vertex in midline mode, so its file differs from an empty one only
        // by that vertex's 8 lines.
        const std::string text = Write(dir, {{c.vertex}}, true, c.height, factor);
        const std::string expected =
            JoinLines(Concat({HeaderLines(), kHead, Vertex(c.x, c.y), kSeqend, TrailerLines()}));
        EXPECT_EQ(text, expected) << c.name;
    }
}

TEST(DxfWriterTest, ReplacesAnExistingFile) {
    ScratchFolder dir;
    // The old file is 100000 bytes, far longer than the new text, so a match shows it was replaced
    // whole and not written over in place.
    WriteFile(dir / "out.dxf", std::string(100000, 'x'));
    const std::string text = Write(dir, {}, true, kHeight, 1.0);
    EXPECT_EQ(text, JoinLines(Concat({HeaderLines(), TrailerLines()})));
    // Only out.dxf is left, so no temporary file stays beside it.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.dxf"});
}

TEST(DxfWriterTest, MissingFolderFailsAndCreatesNothing) {
    ScratchFolder dir;
    LineStore store;
    FillStore(store, kTwoPolylines);
    // The parent folder does not exist, so the save fails with ENOENT and nothing appears in the
    // scratch folder.
    const DxfWriteResult r = SaveDxfFile(dir / "missing/out.dxf", store, true, kHeight, 1.0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, ENOENT);
    EXPECT_TRUE(dir.Entries().empty());
}

TEST(DxfWriterTest, TargetThatIsAFolderStaysAndNoTemporaryFileRemains) {
    ScratchFolder dir;
    // A folder sits where the file should go; the save must fail and leave both the folder and the
    // file inside it as they were.
    std::filesystem::create_directory(dir / "out.dxf");
    WriteFile(dir / "out.dxf/inside", "keep");
    LineStore store;
    FillStore(store, kTwoPolylines);
    const DxfWriteResult r = SaveDxfFile(dir / "out.dxf", store, true, kHeight, 1.0);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error, 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "out.dxf"));
    EXPECT_EQ(ReadFile(dir / "out.dxf/inside"), "keep");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.dxf"});
}

// A disk that fills up in the middle of the file: the file size limit makes
// the writes fail as a full disk would.
TEST(DxfWriterTest, WriteFailureKeepsTheOldFileAndLeavesNoTemporaryFile) {
    ScratchFolder dir;
    const std::string path = dir / "out.dxf";
    const std::string old = "the drawing of yesterday\r\n";
    WriteFile(path, old);
    LineStore store;
    // 2000 polylines of 3 vertices make 2000 * (6 + 24 + 2) lines, far more than the 4096-byte
    // limit allows.
    std::vector<Polyline> many(2000, Polyline{{1, 2}, {3, 4}, {5, 6}});
    FillStore(store, many);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit shrinks, which leaves the hard limit in place so the saved values can be
    // restored afterwards.
    small.rlim_cur = 4096;
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process;
    // the previous handler is kept so it can be restored.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const DxfWriteResult r = SaveDxfFile(path, store, true, kHeight, 1.0);
    // The limit and the handler are restored before any check, so the test's own output and the
    // later tests are not bound by them.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, EFBIG);
    // The old text is unchanged and out.dxf is the only entry, so the failed write left no partial
    // or temporary file.
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.dxf"});
}

TEST(DxfWriterTest, FactorWithoutSpellingWritesNothing) {
    ScratchFolder dir;
    const std::string path = dir / "out.dxf";
    WriteFile(path, "old");
    LineStore store;
    FillStore(store, kTwoPolylines);
    // Infinity and NaN have no decimal spelling, so the save refuses with EDOM and the old file
    // keeps its content.
    for (double factor :
         {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        const DxfWriteResult r = SaveDxfFile(path, store, true, kHeight, factor);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, EDOM);
        EXPECT_EQ(ReadFile(path), "old");
    }
}

// A drawing larger than the writer's block size comes out whole.
TEST(DxfWriterTest, LargeStoreIsWrittenCompletely) {
    ScratchFolder dir;
    LineStore store;
    std::vector<Polyline> polylines;
    // Polyline i holds the vertices (i, k) for k from 0 to 39; with height 100 and factor 1, each
    // vertex is written as x = i and y = 100 - k.
    for (int i = 0; i < 3000; ++i) {
        Polyline p;
        for (int k = 0; k < 40; ++k) p.push_back({i, k});
        polylines.push_back(p);
    }
    FillStore(store, polylines);
    ASSERT_TRUE(SaveDxfFile(dir / "big.dxf", store, true, 100, 1.0).ok);
    const std::string text = ReadFile(dir / "big.dxf");
    EXPECT_GT(text.size(), std::size_t{4} << 20);
    // 50 header lines, 6 + 40 * 8 + 2 lines per polyline and 4 trailer lines give 984054 newlines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 50 + 3000 * (6 + 40 * 8 + 2) + 4);
    // The last vertex, (2999, 39), comes out as 2999 and 100 - 39 = 61, followed by SEQEND and the
    // trailer.
    const std::string tail =
        "0\r\nVERTEX\r\n8\r\n0\r\n10\r\n2999\r\n20\r\n61\r\n0\r\nSEQEND\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}
