// The pieces both DXF writers share: the buffered text that goes to the file
// in blocks, and the walk over a file's pairs that tells the ENTITIES
// section apart.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/AtomicFile.h"
#include "dxf/DxfNumber.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfTextOut.h"
#include "tests/dxf/DxfTestFiles.h"

namespace {

TEST(DxfTextOutTest, WritesEveryByteAcrossTheBlocks) {
    dxftest::ScratchFolder folder;
    const std::string path = folder / "big.dxf";
    std::string expected;
    {
        AtomicFile file(path);
        ASSERT_TRUE(file.Open());
        DxfTextOut out(file);
        // Well past the size at which the buffer goes to the file, with
        // lines, pieces and numbers mixed as the writers mix them.
        for (int k = 0; expected.size() < 9'500'000; ++k) {
            out.Line("10");
            out.Put("x");
            out.PutNumber(k * 0.25);
            out.Put("\r\n");
            out.FlushIfFull();
            const std::string code = std::to_string(k % 7);
            std::string value = std::to_string(k);
            value.insert(value.begin(), 'V');
            out.Pair({code, value, code, value});
            for (const std::string &piece :
                 {std::string("10\r\nx"), FormatGeneral(k * 0.25), std::string("\r\n"), code,
                  std::string("\r\n"), value, std::string("\r\n")})
                expected.append(piece);
        }
        out.Flush();
        ASSERT_TRUE(file.Commit());
    }
    const std::string written = dxftest::ReadFile(path);
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

struct Walked {
    std::string code, value;
    bool inEntities;
};

std::vector<Walked> Walk(std::string_view text) {
    std::vector<Walked> seen;
    DxfEntityWalk walk(text);
    DxfPair p;
    while (walk.Next(p))
        seen.push_back({std::string(p.code), std::string(p.value), walk.InEntities()});
    return seen;
}

TEST(DxfEntityWalkTest, TellsTheEntitiesSectionApart) {
    const std::vector<Walked> seen = Walk("  0\r\nSECTION\r\n  2\r\nHEADER\r\n  0\r\nENDSEC\r\n"
                                          "0\nSECTION\n2\nENTITIES\n0\nPOLYLINE\n8\n0\n0\nENDSEC\n"
                                          "0\nSECTION\n2\nBLOCKS\n0\nPOLYLINE\n0\nEOF\nlone");
    const std::vector<Walked> expected{
        {"0", "SECTION", false}, {"2", "HEADER", false},  {"0", "ENDSEC", false},   {"0", "SECTION", false},
        {"2", "ENTITIES", true}, {"0", "POLYLINE", true}, {"8", "0", true},         {"0", "ENDSEC", false},
        {"0", "SECTION", false}, {"2", "BLOCKS", false},  {"0", "POLYLINE", false}, {"0", "EOF", false},
        {"lone", "", false}};
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k].code, expected[k].code) << k;
        EXPECT_EQ(seen[k].value, expected[k].value) << k;
        EXPECT_EQ(seen[k].inEntities, expected[k].inEntities) << k;
    }
}

TEST(DxfEntityWalkTest, AHeldPairComesNextEvenAtTheEnd) {
    DxfEntityWalk walk("0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n10\n1\n0\nSEQEND\n");
    DxfPair p;
    ASSERT_TRUE(walk.Next(p));
    ASSERT_TRUE(walk.Next(p));
    ASSERT_TRUE(walk.Next(p));
    EXPECT_TRUE(walk.AtEntity(p, "LWPOLYLINE"));
    EXPECT_FALSE(walk.AtEntity(p, "POLYLINE"));
    // An entity read on from the reader ends at the next "0" pair, the last
    // of the text, and hands it back.
    DxfPairReader &in = walk.Reader();
    DxfPair read = in.Read();
    EXPECT_EQ(read.code, "10");
    read = in.Read();
    EXPECT_EQ(read.value, "SEQEND");
    EXPECT_TRUE(in.AtEnd());
    walk.Hold(read);
    ASSERT_TRUE(walk.Next(p));
    EXPECT_EQ(p.code, "0");
    EXPECT_EQ(p.value, "SEQEND");
    EXPECT_FALSE(walk.Next(p));
}

} // namespace
