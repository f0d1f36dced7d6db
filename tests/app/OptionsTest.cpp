// options.dat, the application-data folder and the stored check boxes.
#include <QAction>
#include <QCheckBox>
#include <csignal>
#include <sys/resource.h>

#include "AppTestSupport.h"

using namespace apptest;

namespace {

class OptionsTest : public AppTest {
protected:
    void WriteOptions(const std::string& bytes) {
        std::filesystem::create_directories(DataFolder());
        std::ofstream(DataFolder() + "options.dat", std::ios::binary).write(bytes.data(),
                                                                            static_cast<std::streamsize>(bytes.size()));
    }
};

// With no folder beforehand, building the form creates it; with no options.dat, both slots start
// at 3 with the German menu ticked, and boxes stays empty.
TEST_F(OptionsTest, FirstRunCreatesTheFolderAndTakesSlot3) {
    ASSERT_FALSE(std::filesystem::exists(DataFolder()));
    TMainForm form;
    EXPECT_TRUE(std::filesystem::is_directory(DataFolder()));
    form.show();
    EXPECT_EQ(form.languagesetto, 3);
    EXPECT_EQ(form.language, 3);
    EXPECT_TRUE(form.Deutsch1->isChecked());
    EXPECT_TRUE(boxes.empty());
}

// XDG_DATA_HOME is used while it is set and absolute. A relative value counts as unset and falls
// back to .local/share under HOME, and with neither variable set the folder is progpath.
TEST_F(OptionsTest, FolderFollowsXdgDataHomeThenHome) {
    TMainForm form;
    EXPECT_EQ(form.GetProgramDir(false), DataFolder());
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(form.GetProgramDir(false), root + "/home/.local/share/Brovik/Linograph/");
    setenv("XDG_DATA_HOME", "relative/path", 1);
    EXPECT_EQ(form.GetProgramDir(false), root + "/home/.local/share/Brovik/Linograph/");
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    EXPECT_EQ(form.GetProgramDir(false), form.progpath);
}

TEST_F(OptionsTest, StoredSlotSetsLanguageAndMenu) {
    struct Row {
        std::string bytes;
        int slot;
        bool english;
    };
    // Four bytes are read low byte first. So "\x01\x01\0\0" is 1 + 256 = 257, which is not below
    // 30; language therefore falls back to 0 while languagesetto keeps 257. Only slot 1 ticks
    // English.
    const Row rows[] = {
        {std::string("\x01\0\0\0", 4), 1, true},
        {std::string("\0\0\0\0", 4), 0, false},
        {std::string("\x02\0\0\0", 4), 2, false},
        {std::string("\x03\0\0\0", 4), 3, false},
        {std::string("\x01\0\0\0\x07\x07", 6), 1, true},            // only the first four bytes count
        {std::string("\x01\0", 2), 3, false},                        // too short: the defaults stand
        {std::string("\x01\x01\0\0", 4), 257, false},                // little-endian
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.slot);
        WriteOptions(row.bytes);
        TMainForm form;
        form.FormShow();
        EXPECT_EQ(form.languagesetto, row.slot);
        // A slot outside 0..29 is set back to 0 by the translation store at
        // the first text of the windows it knows.
        EXPECT_EQ(form.language, row.slot < 30 ? row.slot : 0);
        EXPECT_EQ(form.English1->isChecked(), row.english);
        EXPECT_EQ(form.Deutsch1->isChecked(), !row.english);
        // After FormShow, dontchlang must be false for every slot in the table.
        EXPECT_FALSE(form.dontchlang);
    }
}

// With noconfig, a stored slot of 1 is ignored and the first-run slot 3 stands.
TEST_F(OptionsTest, NoconfigSkipsTheFile) {
    WriteOptions(std::string("\x01\0\0\0", 4));
    CommandLineOptions options;
    options.noconfig = true;
    TMainForm form(options);
    form.FormShow();
    EXPECT_EQ(form.language, 3);
    EXPECT_TRUE(form.Deutsch1->isChecked());
    // -noconfig is no picture: nothing was opened, nothing reported.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(OptionsTest, SaveOptionsWritesFourLittleEndianBytes) {
    TMainForm form;
    // 0x01020304 must come out as 04 03 02 01, low byte first. The second save must replace the
    // file whole rather than add to it.
    form.language = 0x01020304;
    form.SaveOptions();
    EXPECT_EQ(ReadFile(DataFolder() + "options.dat"), std::string("\x04\x03\x02\x01", 4));
    form.language = 1;
    form.SaveOptions();
    EXPECT_EQ(ReadFile(DataFolder() + "options.dat"), std::string("\x01\0\0\0", 4));
}

TEST_F(OptionsTest, FailedWriteKeepsTheOldFile) {
    TMainForm form;
    form.language = 1;
    form.SaveOptions();
    const std::string target = DataFolder() + "options.dat";
    ASSERT_EQ(ReadFile(target), std::string("\x01\0\0\0", 4));

    // No byte may be written (a full disk, for root as for anyone).
    struct rlimit old {};
    // A soft file-size limit of 0 makes any write fail. SIGXFSZ would otherwise end the test
    // process, so it is ignored while the limit holds, and both are restored right after
    // SaveOptions.
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit none = old;
    none.rlim_cur = 0;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &none);
    form.language = 0;
    form.SaveOptions();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(ReadFile(target), std::string("\x01\0\0\0", 4));
    // Only options.dat may remain in the folder, so a count above 1 means a leftover file.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(DataFolder())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1) << "a temporary file was left behind";
    EXPECT_TRUE(boxes.empty()) << "the failure is silent";
}

// The first form is destroyed at the end of its block before the second is built. ViewPicCheck is
// cleared but not stored, so it comes back ticked.
TEST_F(OptionsTest, CheckBoxesSurviveARestart) {
    {
        TMainForm form;
        form.show();
        form.KreisBogenCheck->setChecked(true);
        form.ShowLinesCheck->setChecked(false);
        form.ScanUsingWIAChecked->setChecked(false);
        form.ViewPicCheck->setChecked(false); // not stored
        form.close();
    }
    TMainForm form;
    EXPECT_TRUE(form.KreisBogenCheck->isChecked());
    EXPECT_FALSE(form.ShowLinesCheck->isChecked());
    EXPECT_FALSE(form.ScanUsingWIAChecked->isChecked());
    EXPECT_TRUE(form.ViewPicCheck->isChecked());
}

// The check marks are kept under keys made of the window's and the boxes'
// object names. Marks that earlier versions stored under these keys must
// still be read, and written back under the same keys: renaming a box or the
// window would silently drop every user's stored choice.
struct StoredBox {
    const char* key;
    // This is a pointer to member, so form.*s.box picks that box out of any given form.
    QCheckBox* TMainForm::*box;
    // The mark a fresh form shows when nothing is stored.
    bool atFirstStart;
};

const StoredBox kStoredBoxes[] = {
    {"MainForm/KreisBogenCheck.Checked", &TMainForm::KreisBogenCheck, false},
    {"MainForm/ShowLinesCheck.Checked", &TMainForm::ShowLinesCheck, true},
    {"MainForm/ScanUsingWIAChecked.Checked", &TMainForm::ScanUsingWIAChecked, true},
    {"MainForm/FittedArcsCheck.Checked", &TMainForm::FittedArcsCheck, false},
    {"MainForm/AutoThresholdCheck.Checked", &TMainForm::AutoThresholdCheck, false},
    {"MainForm/UnitsCheck.Checked", &TMainForm::UnitsCheck, false},
    {"MainForm/ClosedCheck.Checked", &TMainForm::ClosedCheck, false},
    {"MainForm/KeepShapesCheck.Checked", &TMainForm::KeepShapesCheck, false},
    {"MainForm/ConnectCheck.Checked", &TMainForm::ConnectCheck, false},
};

TEST_F(OptionsTest, StoredMarksKeepTheirKeys) {
    {
        QSettings settings("Brovik", "Linograph");
        // Each key is given the opposite of its first-start mark. The settings object is destroyed
        // at the end of the block, which writes the values before the form reads them.
        for (const StoredBox& s : kStoredBoxes) settings.setValue(s.key, !s.atFirstStart);
    }
    {
        TMainForm form;
        form.show();
        for (const StoredBox& s : kStoredBoxes) {
            SCOPED_TRACE(s.key);
            EXPECT_EQ((form.*s.box)->isChecked(), !s.atFirstStart) << "the stored mark was not read";
            (form.*s.box)->click();
        }
        form.close();
    }
    QSettings settings("Brovik", "Linograph");
    for (const StoredBox& s : kStoredBoxes) {
        SCOPED_TRACE(s.key);
        ASSERT_TRUE(settings.contains(s.key));
        EXPECT_EQ(settings.value(s.key).toBool(), s.atFirstStart) << "the changed mark went elsewhere";
    }
}

} // namespace
