// A damaged translate.dat in the application-data folder: the program keeps
// it aside (renamed beside it), says so once, and goes on with the prepared
// store shipped beside it, so that a chosen English stays English.
#include <QPushButton>
#include <random>

#include "AppTestSupport.h"
#include "lang/translateunit.h"
#include "../lang/StoreBytes.h"

using namespace apptest;

namespace {

// The prepared store the build puts beside the program.
std::string PreparedStore() {
    return ReadFile((std::filesystem::path(ProgramPath()).parent_path().parent_path() / "share/linograph/translate.dat")
                        .string());
}

std::string RandomBytes(unsigned seed, std::size_t size) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

struct Damage {
    const char* name;
    std::string bytes;
};

// The ways a store was found damaged: random bytes whatever their counts
// say, and a good store whose first bytes were overwritten.
std::vector<Damage> Damages() {
    const std::string good = PreparedStore();
    std::vector<Damage> rows;
    for (unsigned seed : {1u, 2u, 3u, 4u})
        rows.push_back({"random bytes", RandomBytes(seed, 4000)});
    rows.push_back({"first eight bytes zero", std::string(8, '\0') + good.substr(8)});
    rows.push_back({"first eight bytes 0xFF", std::string(8, '\xFF') + good.substr(8)});
    rows.push_back({"slot count 5 instead of 30", Le32(5) + good.substr(4)});
    const std::int32_t entries = static_cast<std::int32_t>(static_cast<unsigned char>(good[4]) |
                                                           static_cast<unsigned char>(good[5]) << 8 |
                                                           static_cast<unsigned char>(good[6]) << 16);
    rows.push_back({"entry count one less", good.substr(0, 4) + Le32(entries - 1) + good.substr(8)});
    return rows;
}

class DamagedStoreTest : public AppTest {
protected:
    void Prepare(const std::string& damaged) {
        std::filesystem::create_directories(DataFolder());
        std::ofstream(DataFolder() + "options.dat", std::ios::binary) << Le32(1);
        std::ofstream(StoreFile(), std::ios::binary).write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
    }
    std::string StoreFile() const { return DataFolder() + "translate.dat"; }
    static int Count(const std::string& text, const std::string& part) {
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
};

TEST_F(DamagedStoreTest, BatchKeepsTheFileAsideSaysSoOnceAndStaysEnglish) {
    ASSERT_FALSE(PreparedStore().empty());
    for (const Damage& row : Damages()) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(DataFolder());
        Prepare(row.bytes);
        const QStringList args = {QString::fromStdString(Work("missing.png")), QString::fromStdString(Work("out.dxf"))};

        RunResult first = RunProgram(args);
        EXPECT_EQ(first.exitCode, 1);
        const std::string aside = StoreFile() + ".damaged";
        EXPECT_EQ(Count(first.err, "The file translate.dat was damaged and has been kept aside as: " + aside + "\n"), 1)
            << first.err;
        EXPECT_EQ(Count(first.err, "\n"), 2) << first.err;
        EXPECT_EQ(Count(first.err, "Could not open this file:"), 1) << first.err;
        EXPECT_EQ(ReadFile(aside), row.bytes) << "the damaged file is kept as it was";

        // The next run reads the store the first one wrote: English, no word
        // of damage, and nothing more put aside.
        RunResult second = RunProgram(args);
        EXPECT_EQ(second.exitCode, 1);
        EXPECT_EQ(Count(second.err, "damaged"), 0) << second.err;
        EXPECT_EQ(Count(second.err, "Could not open this file:"), 1) << second.err;
        EXPECT_FALSE(std::filesystem::exists(aside + "-2"));
    }
}

TEST_F(DamagedStoreTest, WindowShowsOneBoxInEnglishAndAnEarlierFileStaysAside) {
    Prepare(std::string(8, '\0') + PreparedStore().substr(8));
    // A file put aside before is not replaced.
    std::ofstream(StoreFile() + ".damaged", std::ios::binary) << "earlier";
    {
        TMainForm form;
        form.show();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "The file translate.dat was damaged and has been kept aside as: " + StoreFile() +
                                     ".damaged-2");
        EXPECT_EQ(boxes[0].icon, MsgIcon::Warning);
        EXPECT_EQ(form.OpenPicsBtn->text().toStdString(), "Open picture file...");
    }
    EXPECT_EQ(ReadFile(StoreFile() + ".damaged"), "earlier");
    boxes.clear();
    TMainForm again;
    again.show();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(again.OpenPicsBtn->text().toStdString(), "Open picture file...");
}

} // namespace
