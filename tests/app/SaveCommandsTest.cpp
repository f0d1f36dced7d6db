// The DXF save commands of the window.
#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>

#include "AppTestSupport.h"
#include "lang/MessageTable.h"

using namespace apptest;

namespace {

// Records every caption the window shows.
class CaptionForm : public TestMainForm {
public:
    using TestMainForm::TestMainForm;
    // The captions in the order their title change events arrive; Prepare clears them after the
    // picture is open, so only the save's captions remain.
    std::vector<std::string> captions;

protected:
    // Records the new title, then hands the event to the base class, which handles it as before.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::WindowTitleChange) captions.push_back(windowTitle().toStdString());
        return TestMainForm::event(e);
    }
};

class SaveCommandsTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // 30 by 20, with one line on row 10 from x = 4 to 25, 22 pixels long.
        Art art = Blank(30, 20);
        for (int x = 4; x < 26; ++x) art[10][static_cast<std::size_t>(x)] = '#';
        WritePbm(Work("line.pbm"), art);
    }

    void Prepare(CaptionForm& form) {
        // FormShow comes before the open, then the captions are cleared.
        form.FormShow();
        ASSERT_TRUE(form.OpenPic(QString::fromStdString(Work("line.pbm"))));
        form.captions.clear();
    }

    // Counts overlapping hits too, as each search starts one past the last hit: "aaa" holds "aa"
    // twice.
    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

TEST_F(SaveCommandsTest, PlainSaveWritesTheChosenFileWithItsCaptions) {
    CaptionForm form;
    Prepare(form);
    form.dxfName = QString::fromStdString(Work("plain.dxf"));
    // BitBtnXP3 saves midlines, as the check box ticked afterwards shows.
    form.BitBtnXP3->click();
    const std::string text = ReadFile(Work("plain.dxf"));
    EXPECT_NE(text.find("POLYLINE"), std::string::npos);
    EXPECT_TRUE(form.CreateMidLinesCheck->isChecked());
    // Recognition happens inside the save: 17, the run's 12, 13, 15, 18, back to the start caption.
    ASSERT_GE(form.captions.size(), 5u);
    EXPECT_EQ(form.captions.front(), MessageText(17));
    EXPECT_EQ(form.captions[form.captions.size() - 4], MessageText(13));
    EXPECT_EQ(form.captions[form.captions.size() - 3], MessageText(15));
    EXPECT_EQ(form.captions[form.captions.size() - 2], MessageText(18));
    EXPECT_EQ(form.captions.back(), form.maincap.toStdString());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SaveCommandsTest, CancelWritesNothing) {
    CaptionForm form;
    Prepare(form);
    form.dxfName.clear();
    form.BitBtnXP3->click();
    // The name was asked for once, and an empty name stands for a cancelled dialog.
    EXPECT_EQ(form.dxfAsked, 1);
    // Only the picture is in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root + "/work/"), std::filesystem::directory_iterator()), 1);
    EXPECT_TRUE(TempDxfFiles().empty());
    EXPECT_EQ(form.plines.count, 0u); // nothing was recognised either
    EXPECT_EQ(form.windowTitle(), form.maincap);
}

TEST_F(SaveCommandsTest, ArcPathUsesTheFirstFreeTemporaryNameAndRemovesIt) {
    CaptionForm form;
    Prepare(form);
    form.KreisBogenCheck->setChecked(true);
    // A stale file takes the first temporary name, so the save must go on to the next free one,
    // remove it afterwards and leave the stale file as it was.
    std::ofstream(TempFolderPath() + "thedxfout0.dxf") << "stale";
    form.dxfName = QString::fromStdString(Work("arcs.dxf"));
    form.BitBtnXP3->click();

    EXPECT_NE(ReadFile(Work("arcs.dxf")).find("POLYLINE"), std::string::npos);
    EXPECT_EQ(ReadFile(TempFolderPath() + "thedxfout0.dxf"), "stale");
    EXPECT_FALSE(std::filesystem::exists(TempFolderPath() + "thedxfout1.dxf"));
    ASSERT_GE(form.captions.size(), 4u);
    EXPECT_EQ(form.captions.front(), MessageText(17));
    // The last four captions in order.
    const std::vector<std::string> tail(form.captions.end() - 4, form.captions.end());
    EXPECT_EQ(tail, (std::vector<std::string>{MessageText(15), MessageText(19), MessageText(18),
                                              form.maincap.toStdString()}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SaveCommandsTest, ArcPathWithoutPolylinesStillWritesTheChosenFile) {
    CaptionForm form;
    form.FormShow();
    WritePbm(Work("white.pbm"), Blank(20, 20));
    ASSERT_TRUE(form.OpenPic(QString::fromStdString(Work("white.pbm"))));
    form.KreisBogenCheck->setChecked(true);
    form.dxfName = QString::fromStdString(Work("empty.dxf"));
    form.BitBtnXP3->click();
    const std::string text = ReadFile(Work("empty.dxf"));
    // The white picture gives no polylines, only the fixed lines of the file frame.
    EXPECT_EQ(Count(text, "\r\n"), 54); // header and trailer only
    EXPECT_TRUE(TempDxfFiles().empty());
}

TEST_F(SaveCommandsTest, SwitchingModeAtTheSaveButtonsRecognisesAgain) {
    CaptionForm form;
    Prepare(form);
    form.dxfName = QString::fromStdString(Work("mid.dxf"));
    form.BitBtnXP3->click();
    // The first save recognised midlines.
    ASSERT_TRUE(form.wasmidlines);
    form.dxfName = QString::fromStdString(Work("out.dxf"));
    form.SaveDXFBtn1->click();
    EXPECT_FALSE(form.wasmidlines);
    // Outline polylines carry the closed flag; the midlines did not.
    EXPECT_EQ(Count(ReadFile(Work("mid.dxf")), "66\r\n1\r\n70\r\n1\r\n"), 0);
    EXPECT_GT(Count(ReadFile(Work("out.dxf")), "66\r\n1\r\n70\r\n1\r\n"), 0);
    // The same mode again keeps the polylines.
    const PolySlot* first = form.plines.begin();
    form.dxfName = QString::fromStdString(Work("out2.dxf"));
    form.SaveDXFBtn1->click();
    EXPECT_EQ(form.plines.begin(), first);
    // The same mode writes the same file again.
    EXPECT_EQ(ReadFile(Work("out2.dxf")), ReadFile(Work("out.dxf")));
}

TEST_F(SaveCommandsTest, UnwritableFileIsReportedWithItsName) {
    CaptionForm form;
    Prepare(form);
    // The folder does not exist, so opening the file fails.
    const std::string name = Work("no/folder/x.dxf");
    form.dxfName = QString::fromStdString(name);
    form.BitBtnXP3->click();
    ASSERT_EQ(boxes.size(), 1u);
    // The blank after the colon, and why.
    EXPECT_EQ(boxes[0].text, MessageText(7) + " " + name + " (Datei oder Ordner nicht gefunden)");
    EXPECT_EQ(boxes[0].icon, MsgIcon::Error);
    EXPECT_EQ(form.windowTitle(), form.maincap);
}

TEST_F(SaveCommandsTest, OutputScaleAndPictureSizeGiveTheFactor) {
    CaptionForm form;
    Prepare(form);
    // SaveAsDXF straight, with no button and no file dialog.
    ASSERT_TRUE(form.SaveAsDXF(QString::fromStdString(Work("a.dxf"))));
    form.SkaleOutEd->setValue(200);
    ASSERT_TRUE(form.SaveAsDXF(QString::fromStdString(Work("b.dxf"))));
    // 30 pixels wide: 10 units at 100 %, 20 at 200 %; the line runs along x.
    const std::string a = ReadFile(Work("a.dxf")), b = ReadFile(Work("b.dxf"));
    EXPECT_NE(a, b);
    // Same number of vertices, different text: the scale changes coordinates only.
    EXPECT_EQ(Count(a, "VERTEX"), Count(b, "VERTEX"));
}

} // namespace
