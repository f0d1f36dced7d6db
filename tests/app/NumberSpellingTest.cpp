// Numbers as users type them: with an exponent on the command line and in
// the window's edits (where a comma is a decimal point too), bounds printed
// as they may be typed, and a resolution that is taken as given or refused.
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QTest>
#include <filesystem>

#include "AppTestSupport.h"
#include "forms/ScaleFUnit.h"

using namespace apptest;

namespace {

TEST(NumberSpelling, CommandLineTakesExponents) {
    const CommandLineParse p = ParseCommandLine({"--scale", "1e-3", "--tolerance=5e-1", "--arc-tolerance", "2.5E+2",
                                                 "--arc-fit-tolerance", "1E-2", "a", "b"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.Given(linograph::Option::Scale), std::optional<double>(0.001));
    EXPECT_EQ(p.options.Given(linograph::Option::Tolerance), std::optional<double>(0.5));
    EXPECT_EQ(p.options.Given(linograph::Option::ArcTolerance), std::optional<double>(250));
    EXPECT_EQ(p.options.Given(linograph::Option::ArcFitTolerance), std::optional<double>(0.01));
    const CommandLineParse dpi = ParseCommandLine({"--units", "mm", "--dpi", "3e2", "a", "b"});
    ASSERT_EQ(dpi.error, "");
    EXPECT_EQ(dpi.options.Given(linograph::Option::Dpi), std::optional<double>(300));
    for (const char* bad : {"1e", "e5", "1e+", "1e400", "inf", "nan", "0x10", "1e-3e1", "1 e3"})
        EXPECT_NE(ParseCommandLine({"--scale", bad, "a", "b"}).error, "") << bad;
}

// A bound in a message is spelled so that it may be typed back.
TEST(NumberSpelling, BoundsArePrintedAsTheyMayBeTyped) {
    const GermanLookups german;
    struct Row {
        std::vector<std::string> args;
        std::string bounds;
    };
    const Row rows[] = {
        {{"--arc-tolerance", "2e6"}, "von 0 bis 1000000, nicht"},
        {{"--max-megapixels", "0"}, "von 1 bis 1000000, nicht"},
        {{"--arc-fit-tolerance", "0.001"}, "von 0.01 bis 100, nicht"},
        {{"--units", "mm", "--dpi", "0.01"}, "von 0.1 bis 100000 Punkten pro Zoll"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = row.args;
        args.insert(args.end(), {"a", "b"});
        const std::string error = ParseCommandLine(args).error;
        EXPECT_NE(error.find(row.bounds), std::string::npos) << error;
        EXPECT_EQ(error.find("e+"), std::string::npos) << error;
    }
}

class NumberSpellingProgramTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Art art = Blank(40, 30);
        for (int x = 4; x < 36; ++x) art[10][static_cast<std::size_t>(x)] = '#';
        for (int y = 3; y < 27; ++y) art[static_cast<std::size_t>(y)][20] = '#';
        picture = QString::fromStdString(Work("p.pbm"));
        WritePbm(Work("p.pbm"), art);
    }
    QString picture;
};

// A resolution is used as given, to the last digit; one too small to give a
// scale is a bad option, before anything is read.
TEST_F(NumberSpellingProgramTest, TheResolutionGivenIsTheResolutionUsed) {
    const QString given = QString::fromStdString(Work("given.dxf")), composed = QString::fromStdString(Work("composed.dxf"));
    // 1 inch / 0.25 dpi = 4 inches a pixel = 1 inch / 1 dpi at 400 %.
    RunResult r = RunProgram({"--units", "in", "--dpi", "0.25", picture, given});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunProgram({"--units", "in", "--dpi", "1", "--output-scale", "400", picture, composed});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(Work("given.dxf")), ReadFile(Work("composed.dxf")));

    for (const char* dpi : {"0.01", "0.09", "1e-300"}) {
        r = RunProgram({"--units", "mm", "--dpi", dpi, picture, QString::fromStdString(Work("never.dxf"))});
        EXPECT_EQ(r.exitCode, 2) << dpi << r.err;
        EXPECT_NE(r.err.find("--dpi"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(Work("never.dxf")));
    }
}

TEST_F(NumberSpellingProgramTest, AScaleWithAnExponentIsTheSameScale) {
    RunResult r = RunProgram({"--scale", "2.5e-1", picture, QString::fromStdString(Work("exponent.dxf"))});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunProgram({"--scale", "0.25", picture, QString::fromStdString(Work("plain.dxf"))});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(Work("exponent.dxf")), ReadFile(Work("plain.dxf")));
}

// Typed into the window's edits and confirmed with Return.
TEST_F(NumberSpellingProgramTest, TheWindowsEditsTakeExponentsAndCommas) {
    TMainForm form;
    form.show();
    TScaleForm dialog;
    struct Row {
        QDoubleSpinBox* edit;
        const char* typed;
        double value;
    };
    const Row rows[] = {
        {form.AbwEd, "5e-1", 0.5},        {form.AbwEd, "1,5E+1", 15},     {form.AbwEd, "0,25", 0.25},
        {form.AbweichEd, "1e-3", 0.001},  {form.AbweichEd, "2.5E2", 250}, {form.DpiEd, "3e2", 300},
        {dialog.ScaleEd, "1,25e-2", 0.0125},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        row.edit->setValue(row.edit->minimum() + 1);
        QLineEdit* line = row.edit->findChild<QLineEdit*>();
        ASSERT_NE(line, nullptr);
        row.edit->setFocus();
        line->selectAll();
        QTest::keyClicks(line, row.typed);
        QTest::keyClick(line, Qt::Key_Return);
        EXPECT_DOUBLE_EQ(row.edit->value(), row.value);
    }
    // Beyond the range an exponent is not taken.
    form.AbwEd->setValue(1);
    QLineEdit* line = form.AbwEd->findChild<QLineEdit*>();
    form.AbwEd->setFocus();
    line->selectAll();
    QTest::keyClicks(line, "1e5");
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_LE(form.AbwEd->value(), 100);
}

} // namespace
