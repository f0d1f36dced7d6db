// A conversion from the command line leaves the user's folders alone: it
// reads the stored interface language and translations, but writes no
// translate.dat, no settings and no folder of its own; only the DXF file.
#include <algorithm>

#include "AppTestSupport.h"
#include "tests/golden/GoldenFile.h"

using namespace apptest;

namespace {

namespace fs = std::filesystem;

// Every file and folder below root, with the bytes of each file.
std::vector<std::pair<std::string, std::string>> Tree(const std::string& root) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& e : fs::recursive_directory_iterator(root))
        entries.emplace_back(fs::relative(e.path(), root).string(),
                             e.is_regular_file() ? ReadFile(e.path().string()) : std::string("<folder>"));
    std::sort(entries.begin(), entries.end());
    return entries;
}

class BatchDataFolderTest : public AppTest {
protected:
    std::string Drawing() const { return std::string(LINOGRAPH_SOURCE_DIR) + "/examples/drawing.png"; }
    // The folders a conversion might write into: home, data, config, temporary.
    std::vector<std::pair<std::string, std::string>> UserFolders() const {
        std::vector<std::pair<std::string, std::string>> all;
        for (const char* sub : {"home", "data", "config", "tmp"})
            for (auto& entry : Tree(root + "/" + sub)) all.emplace_back(std::string(sub) + "/" + entry.first, entry.second);
        return all;
    }
};

TEST_F(BatchDataFolderTest, ConversionsWriteOnlyTheirDxfFile) {
    struct Row {
        const char* name;
        QStringList options;
        const char* golden; // the file it must give; null: any DXF
        int status;
    };
    const std::vector<Row> rows = {
        {"midlines (default)", {}, "drawing-midline.dxf", 0},
        {"outlines", {"--outline"}, "drawing-outline.dxf", 0},
        {"fitted arcs through a temporary file", {"--outline", "--arc-fit"}, nullptr, 0},
        {"sampled arcs, automatic threshold", {"--arcs", "--threshold", "auto"}, nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string dxf = Work("out.dxf");
        fs::remove(dxf);
        const RunResult r = RunProgram(row.options + QStringList{QString::fromStdString(Drawing()), QString::fromStdString(dxf)});
        ASSERT_EQ(r.exitCode, row.status) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(fs::exists(DataFolder() + "translate.dat"));
        EXPECT_EQ(UserFolders(), (std::vector<std::pair<std::string, std::string>>{})) << "something was written";
        const std::string written = ReadFile(dxf);
        EXPECT_NE(written.find("POLYLINE"), std::string::npos);
        if (row.golden != nullptr) {
            EXPECT_TRUE(golden::MatchesGolden(written, row.golden, std::string(row.golden) + ".batch.out.dxf"));
        }
    }
}

// With a stored language and store, the messages are in that language and
// both files stay as they were, texts the store does not hold included.
TEST_F(BatchDataFolderTest, StoredLanguageIsReadAndNothingIsWritten) {
    fs::create_directories(DataFolder());
    std::ofstream(DataFolder() + "options.dat", std::ios::binary).write("\x01\0\0\0", 4);
    const fs::path prepared = fs::path(ProgramPath()).parent_path().parent_path() / "share/linograph/translate.dat";
    fs::copy_file(prepared, DataFolder() + "translate.dat");
    const auto before = UserFolders();

    const RunResult r = RunProgram({QString::fromStdString(Work("missing.png")), QString::fromStdString(Work("out.dxf"))});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("linograph: Could not open this file: " + Work("missing.png") + "!", 0), 0u) << r.err;
    EXPECT_EQ(UserFolders(), before);
    EXPECT_FALSE(fs::exists(Work("out.dxf")));
}

} // namespace
