// The main window after its creation, the start order, the first showing.
#include <QAction>
#include <QCheckBox>
#include <QDate>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include "AppTestSupport.h"
#include "forms/AboutBoxUnit.h"
#include "forms/ApplicationForms.h"
#include "forms/ScaleFUnit.h"
#include "forms/TranslateFUnit.h"

using namespace apptest;

namespace {

// Adds nothing to AppTest. Each test builds its own window objects as locals, so every form starts
// fresh from its constructor.
class MainFormTest : public AppTest {};

TEST_F(MainFormTest, ControlsCarryTheirDesignTexts) {
    TMainForm form;
    struct Row {
        const char* name;
        const char* text;
    };
    const Row rows[] = {
        {"AboutBtn", "Über das Programm"},
        {"BitBtnXP1", "Beenden"},
        {"Label7", "Zoom:"},
        {"Label8", "%"},
        {"Label1", "Abweichung von sovielen Pixeln maximal zulassen:"},
        {"Label2", "(größerer Wert=ungenauer aber glatter)"},
        {"SelectScannerBtn", "Scanner auswählen"},
        {"ScanBtn", "Scannen..."},
        {"OpenPicsBtn", "Bilddatei öffnen..."},
        {"SavePicBtn", "Bild speichern..."},
        {"ErkennenBtn", "Außenlinien erkennen"},
        {"SaveDXFBtn1", "Als DXF speichern..."},
        {"BitBtnXP2", "Mittellinien erkennen"},
        {"BitBtnXP3", "Als DXF speichern..."},
        {"CreateMidLinesCheck", "Mittellinien erzeugen anstatt Umrisse"},
        {"ViewPicCheck", "Zeige Original Bild"},
        {"DrawScaleBtn", "Maßstab in Bild einzeichnen (um DXF Ausgabe zu skalieren)..."},
        {"KreisBogenCheck", "Kreisbogen Erkennung durchführen (langsam)"},
        {"ScanUsingWIAChecked", "Benutze die WIA Schnittstelle zum Scannen anstatt der TWAIN Schnittstelle"},
        {"ShowLinesCheck", "Zeige erkannte Linien"},
        {"Label3", "Schwellwert zur Schwarz/Weiß Trennung:"},
        {"Label4", "%"},
        {"Label9", "Ausgabe vergrößern/verkleinern:"},
        {"Label10", "%"},
        {"Label11", "Maximale Abweichung von Line und Kreisbogen:"},
        {"Label13", "Kreisbogen an sovielen Stellen testen:"},
        {"Label12", "Linie an sovielen Stellen testen:"},
        {"BreakBtn", "Cancel"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // findChild searches all descendants of the form by objectName. ASSERT_NE ends the whole
        // test body on a miss, not just this row, so a renamed control hides the rows after it.
        // SCOPED_TRACE names the row that failed.
        QObject* control = form.findChild<QObject*>(row.name);
        ASSERT_NE(control, nullptr);
        QString text;
        // Only buttons and labels give a text here. Any other kind of control leaves text empty,
        // and the comparison fails, since no row expects an empty text.
        if (auto* button = qobject_cast<QAbstractButton*>(control)) text = button->text();
        else if (auto* label = qobject_cast<QLabel*>(control)) text = label->text();
        EXPECT_EQ(text.toStdString(), row.text);
    }
    EXPECT_EQ(form.GroupBox1->title().toStdString(), "Kreisbogen Erkennung");
    EXPECT_EQ(form.Sprache1->title().toStdString(), "Sprache");
    EXPECT_EQ(form.bersetzen1->text().toStdString(), "Übersetzen...");
    EXPECT_TRUE(form.N1->isSeparator());
    EXPECT_EQ(form.wwwBtn->toolTip().toStdString(), "Auf zur Brovik Homepage...");
    // Adjacent literals join at compile time, so LINOGRAPH_VERSION must expand to a string literal
    // for this to build.
    EXPECT_EQ(form.windowTitle().toStdString(), "Brovik Linograph " LINOGRAPH_VERSION);
}

TEST_F(MainFormTest, SettingsStartAtTheirDefaultsAndRanges) {
    TMainForm form;
    struct Row {
        const char* name;
        double min, max, step, value;
        int decimals; // -1: whole numbers
    };
    const Row rows[] = {
        {"ZoomEd", 10, 1000, 5, 100, -1},         {"AbwEd", 0, 100, 0.1, 1, 2},
        {"SchwellEd", 1, 99, 1, 50, -1},          {"SkaleOutEd", 10, 1000, 5, 100, -1},
        {"AbweichEd", 0, 1000000, 1, 0.1, 5},     {"TestEd", 1, 1000, 1, 100, -1},
        {"Test2Ed", 1, 1000, 1, 100, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A negative decimals value selects the integer QSpinBox. For it the double limits in the
        // row compare exactly, e.g. ZoomEd: minimum 10 against 10.0.
        if (row.decimals < 0) {
            auto* spin = form.findChild<QSpinBox*>(row.name);
            ASSERT_NE(spin, nullptr);
            EXPECT_EQ(spin->minimum(), row.min);
            EXPECT_EQ(spin->maximum(), row.max);
            EXPECT_EQ(spin->singleStep(), row.step);
            EXPECT_EQ(spin->value(), row.value);
        } else {
            // AbweichEd runs from 0 to 1000000 with 5 decimals and starts at 0.1. The comparisons
            // use EXPECT_DOUBLE_EQ, so values read back after rounding to the box's decimals still
            // match.
            auto* spin = form.findChild<QDoubleSpinBox*>(row.name);
            ASSERT_NE(spin, nullptr);
            EXPECT_DOUBLE_EQ(spin->minimum(), row.min);
            EXPECT_DOUBLE_EQ(spin->maximum(), row.max);
            EXPECT_DOUBLE_EQ(spin->singleStep(), row.step);
            EXPECT_DOUBLE_EQ(spin->value(), row.value);
            EXPECT_EQ(spin->decimals(), row.decimals);
            // Numbers show with a point whatever the user's locale.
            EXPECT_TRUE(spin->text().contains('.'));
        }
    }
    struct Check {
        QCheckBox* box;
        bool checked;
        bool visible;
    };
    // isVisible is false for every widget until its window is shown. Without this call, the hidden
    // CreateMidLinesCheck would look the same as every other box.
    form.show();
    // CreateMidLinesCheck is the one box expected both checked and hidden. KreisBogenCheck is the
    // one expected unchecked.
    for (const Check& c : {Check{form.CreateMidLinesCheck, true, false}, Check{form.ViewPicCheck, true, true},
                           Check{form.KreisBogenCheck, false, true}, Check{form.ScanUsingWIAChecked, true, true},
                           Check{form.ShowLinesCheck, true, true}}) {
        SCOPED_TRACE(c.box->objectName().toStdString());
        EXPECT_EQ(c.box->isChecked(), c.checked);
        EXPECT_EQ(c.box->isVisible(), c.visible);
    }
    EXPECT_TRUE(form.Deutsch1->isChecked());
    EXPECT_FALSE(form.English1->isChecked());
}

TEST_F(MainFormTest, StateAfterCreation) {
    TMainForm form;
    // The starting picture is a 320 by 200 image at one bit per pixel.
    EXPECT_EQ(dibwidth(form.di), 320);
    EXPECT_EQ(dibheight(form.di), 200);
    EXPECT_EQ(dibbitcount(form.di), 1);
    // Blank means paper everywhere: recognising it finds nothing.
    for (int y : {0, 199})
        for (int x : {0, 160, 319}) EXPECT_EQ(getpixel(form.di, x, y), 1);
    EXPECT_EQ(form.lines.buffersize, 100000u);
    EXPECT_EQ(form.plines.buffersize, 100000u);
    EXPECT_EQ(form.cplines.buffersize, 100000u);
    EXPECT_EQ(form.lines.size, 17u);
    // plines and cplines both point at the same apline object, while lines points at alineinf.
    EXPECT_EQ(form.plines.outeraobj, &form.apline);
    EXPECT_EQ(form.cplines.outeraobj, &form.apline);
    EXPECT_EQ(form.lines.outeraobj, &form.alineinf);
    // These flags start false. firsttime turns true only with the first showing, as
    // FirstShowingWorksOnceOnly checks.
    EXPECT_FALSE(form.firsttime);
    EXPECT_FALSE(form.globalbreakit);
    EXPECT_FALSE(form.scalesetted);
    // The emptiness check comes first so that back() below is never called on an empty string.
    ASSERT_FALSE(form.progpath.empty());
    EXPECT_EQ(form.progpath.back(), '/');
    EXPECT_EQ(form.appdatapath, DataFolder());
    EXPECT_FALSE(form.OpenDialog1->nameFilters().isEmpty());
    EXPECT_EQ(form.SaveDialog2->defaultSuffix().toStdString(), "dxf");
    EXPECT_EQ(form.SaveDialog2->nameFilters(), (QStringList{"DXF-Dateien (*.dxf)", "SVG-Dateien (*.svg)"}));
    // The two save dialogs differ here: SaveDialog2 overwrites without asking, while SaveDialog3
    // asks first.
    EXPECT_TRUE(form.SaveDialog2->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_FALSE(form.SaveDialog3->testOption(QFileDialog::DontConfirmOverwrite));
}

TEST_F(MainFormTest, ComponentsAreListedInCreationOrderWithTheirNames) {
    TMainForm form;
    // Returns -1 for a name that is not in Components. The EXPECT_GE below therefore catches a
    // missing component, and a missing one also spoils the order checks after it.
    auto indexOf = [&](const char* name) {
        for (std::size_t i = 0; i < form.Components.size(); ++i)
            if (form.Components[i]->objectName() == name) return static_cast<int>(i);
        return -1;
    };
    for (const char* name : {"MainMenu1", "Deutsch1", "English1", "Panel9", "wwwBtn", "ErkennenBtn", "AbwEd",
                             "GroupBox1", "AbweichEd", "ScrollBox1", "PaintBox1", "OpenDialog1", "FormStorage1"})
        EXPECT_GE(indexOf(name), 0) << name;
    // Order is position in Components: the Sprache1 menu must come before its Deutsch1 item, and
    // each container before the control inside it.
    EXPECT_LT(indexOf("Sprache1"), indexOf("Deutsch1"));
    EXPECT_LT(indexOf("GroupBox1"), indexOf("AbweichEd"));
    EXPECT_LT(indexOf("ScrollBox1"), indexOf("PaintBox1"));
}

TEST_F(MainFormTest, WindowsAreCreatedOnceInTheirOrder) {
    // Building ApplicationForms creates all four windows. The global pointers below must name
    // these same objects, in this order.
    ApplicationForms forms{CommandLineOptions()};
    ASSERT_EQ(forms.forms().size(), 4u);
    EXPECT_NE(qobject_cast<TMainForm*>(forms.forms()[0]), nullptr);
    EXPECT_NE(qobject_cast<TAboutBox*>(forms.forms()[1]), nullptr);
    EXPECT_NE(qobject_cast<TScaleForm*>(forms.forms()[2]), nullptr);
    EXPECT_NE(qobject_cast<TTranslateForm*>(forms.forms()[3]), nullptr);
    EXPECT_EQ(MainForm, forms.forms()[0]);
    EXPECT_EQ(AboutBox, forms.forms()[1]);
    EXPECT_EQ(ScaleForm, forms.forms()[2]);
    EXPECT_EQ(TranslateForm, forms.forms()[3]);
    EXPECT_EQ(TranslateForm->windowTitle().toStdString(), "Übersetzen");
    EXPECT_EQ(ScaleForm->windowTitle().toStdString(), "Maßstab festlegen");
    // The scale editor accepts values from 0.00001 up to 1000000000 and starts at 1.
    EXPECT_DOUBLE_EQ(ScaleForm->ScaleEd->minimum(), 0.00001);
    EXPECT_DOUBLE_EQ(ScaleForm->ScaleEd->maximum(), 1000000000);
    EXPECT_DOUBLE_EQ(ScaleForm->ScaleEd->value(), 1);
}

TEST_F(MainFormTest, AboutBoxShowsTheCurrentYear) {
    TAboutBox box;
    EXPECT_EQ(box.windowTitle().toStdString(), "Info");
    EXPECT_EQ(box.size(), QSize(664, 453));
    const QString year = QString::number(QDate::currentDate().year());
    EXPECT_TRUE(box.Copyright->text().contains(year)) << box.Copyright->text().toStdString();
    EXPECT_FALSE(box.Copyright->text().contains("XXXX"));
}

TEST_F(MainFormTest, FirstShowingWorksOnceOnly) {
    // The first showing reads options and opens the picture; a second one must do neither.
    std::filesystem::create_directories(DataFolder());
    {
        // The temporary stream is destroyed, and the file closed, before the form is created and
        // shown.
        std::ofstream(DataFolder() + "options.dat", std::ios::binary).write("\x01\0\0\0", 4);
    }
    CommandLineOptions options;
    options.paths = {Work("missing.png")};
    TMainForm form(options);
    form.show();
    // After this first show, firsttime is true and language has been taken from the options file
    // written above.
    EXPECT_TRUE(form.firsttime);
    EXPECT_EQ(form.language, 1);
    EXPECT_EQ(boxes.size(), 1u); // the picture could not be opened
    EXPECT_EQ(form.maincap.toStdString(), "Brovik Linograph " LINOGRAPH_VERSION);

    {
        // Different bytes go into the options file. If a second showing read the file again,
        // language would not stay 1.
        std::ofstream(DataFolder() + "options.dat", std::ios::binary).write("\0\0\0\0", 4);
    }
    // Hiding and showing again gives the form a second show event, which must neither reread
    // options nor try to open missing.png again. boxes staying at 1 shows no second failure
    // message.
    form.hide();
    form.show();
    EXPECT_EQ(form.language, 1);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(MainFormTest, BreakButtonOnlySetsTheFlag) {
    TMainForm form;
    // A click sets globalbreakit and nothing more: the button stays enabled.
    form.BreakBtn->click();
    EXPECT_TRUE(form.globalbreakit);
    EXPECT_TRUE(form.BreakBtn->isEnabled());
}

} // namespace
