// The shipped English translation: a program started in English on a fresh
// application-data folder shows no German text on any control of any window,
// and its progress captions and message boxes are English too.
//
// Every control is found by walking the Qt object tree of each window, so a
// control added later is checked without being named here; a text without a
// line in lang/English.tsv fails with the text and where it is shown.
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <map>

#include "AppTestSupport.h"
#include "forms/ApplicationForms.h"
#include "lang/TranslationTable.h"
#include "lang/translateunit.h"
#include "libs/scanport2/ScanDialogs.h"
#include <QTimer>

using namespace apptest;

namespace {

// One text as shown on a control. The path plus a field suffix marks where it is shown, so the
// German and English walks can be paired position by position.
struct ShownText {
    std::string where;
    std::string text;
};

// These controls hold toolkit-made or user-data content. Collect still records their own texts but
// never descends into their children, so, for example, a combo box's items are taken while its
// popup view is not walked.
bool IsToolkitPart(const QObject* o) {
    return qobject_cast<const QAbstractSpinBox*>(o) != nullptr || qobject_cast<const QFileDialog*>(o) != nullptr ||
           qobject_cast<const QMessageBox*>(o) != nullptr || qobject_cast<const QDialogButtonBox*>(o) != nullptr ||
           qobject_cast<const QAbstractItemView*>(o) != nullptr || qobject_cast<const QComboBox*>(o) != nullptr ||
           qobject_cast<const QLineEdit*>(o) != nullptr || qobject_cast<const QTextEdit*>(o) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(o) != nullptr;
}

// Qt derives a tool tip from an action's text when none was set. A fresh action with the same text
// yields that derived tip, so a match returns empty and only a tip set explicitly is checked.
QString ExplicitToolTip(const QAction* action) {
    QAction probe;
    probe.setText(action->text());
    return action->toolTip() == probe.toolTip() ? QString() : action->toolTip();
}

// Walks o and its children depth first, appending each non-empty text. The order of children
// decides the order of out, which the test relies on to pair the German and English starts.
void Collect(QObject* o, const std::string& path, std::vector<ShownText>& out) {
    // Unnamed objects take their class name, so siblings of one class share a path. Pairing
    // therefore depends on walk order, not on unique paths.
    const std::string where = path + "/" + (o->objectName().isEmpty() ? o->metaObject()->className() : o->objectName().toStdString());
    auto add = [&](const char* field, const QString& text) {
        if (!text.isEmpty()) out.push_back({where + "." + field, text.toStdString()});
    };
    // Objects named qt_ are toolkit internals. Their own texts are skipped, but their children are
    // still walked unless IsToolkitPart stops it.
    if (!o->objectName().startsWith("qt_")) {
        if (auto* w = qobject_cast<QWidget*>(o)) {
            // A file dialog's title is the toolkit's own text (checked below).
            if (w->isWindow() && qobject_cast<QMenu*>(o) == nullptr && qobject_cast<QFileDialog*>(o) == nullptr)
                add("title", w->windowTitle());
            add("hint", w->toolTip());
        }
        if (auto* label = qobject_cast<QLabel*>(o)) add("text", label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(o)) add("text", button->text());
        if (auto* group = qobject_cast<QGroupBox*>(o)) add("title", group->title());
        if (auto* menu = qobject_cast<QMenu*>(o)) add("title", menu->title());
        if (auto* action = qobject_cast<QAction*>(o)) {
            const auto* menu = qobject_cast<QMenu*>(action->parent());
            // A submenu's menuAction carries the title already recorded on its QMenu, so it is
            // skipped to avoid counting it twice. Separators carry no text.
            if (!action->isSeparator() && (menu == nullptr || menu->menuAction() != action)) {
                add("text", action->text());
                add("hint", ExplicitToolTip(action));
            }
        }
        if (auto* grid = qobject_cast<QTableWidget*>(o))
            for (int c = 0; c < grid->columnCount(); ++c)
                if (auto* item = grid->horizontalHeaderItem(c)) add("title", item->text());
        if (auto* tree = qobject_cast<QTreeWidget*>(o))
            for (int c = 0; c < tree->headerItem()->columnCount(); ++c) add("title", tree->headerItem()->text(c));
        if (auto* combo = qobject_cast<QComboBox*>(o))
            for (int i = 0; i < combo->count(); ++i) add("item", combo->itemText(i));
        // Editors whose Tag property is 99 are treated as holding data, and their contents are not
        // collected.
        const bool data = o->property("Tag").toInt() == 99;
        if (auto* edit = qobject_cast<QLineEdit*>(o); edit != nullptr && !data) add("text", edit->text());
        // Memo contents are split into lines so that each line is looked up as its own table
        // entry.
        if (auto* memo = qobject_cast<QPlainTextEdit*>(o); memo != nullptr && !data)
            for (const QString& line : memo->toPlainText().split('\n')) add("line", line);
        if (auto* memo = qobject_cast<QTextEdit*>(o); memo != nullptr && !data)
            for (const QString& line : memo->toPlainText().split('\n')) add("line", line);
        if (auto* files = qobject_cast<QFileDialog*>(o)) add("filter", files->nameFilters().join(";;"));
    }
    // Children of toolkit parts are left out; only the part's own texts above were collected.
    if (IsToolkitPart(o)) return;
    for (QObject* child : o->children()) Collect(child, where, out);
}

// Collects from each window of forms in the order forms() gives them. Paths start with a slash
// because the root path is empty.
std::vector<ShownText> ShownTexts(const ApplicationForms& forms) {
    std::vector<ShownText> out;
    for (QWidget* window : forms.forms()) Collect(window, "", out);
    return out;
}

// Texts without any letter, such as numbers or punctuation, need no translation and are skipped by
// the test.
bool HasLetter(const std::string& text) {
    return QString::fromStdString(text).contains(QRegularExpression("\\p{L}"));
}

// Texts that read the same in every language and change by themselves.
bool SameInEveryLanguage(const std::string& text) {
    return QRegularExpression("^Copyright © 2004-\\d{4} Brovik$").match(QString::fromStdString(text)).hasMatch();
}

// Records the text of a label at each of its paints.
class StatusPaints : public QObject {
public:
    // The label and the texts vector must outlive this filter, which keeps only a pointer and a
    // reference to them.
    StatusPaints(QLabel* label, std::vector<std::string>& texts) : label_(label), texts_(texts) {
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Text is captured only when the label paints, so a status set and replaced before any
        // paint is not seen. Returning false lets the label still paint normally.
        if (event->type() == QEvent::Paint && !label_->text().isEmpty()) texts_.push_back(label_->text().toStdString());
        return false;
    }

private:
    QLabel* label_;
    std::vector<std::string>& texts_;
};

class EnglishProgramTest : public AppTest {
protected:
    // Builds the German-to-English map from English.tsv, converting both columns from UTF-16 to
    // UTF-8 to compare with std::string texts. A read error fails setup.
    void SetUp() override {
        AppTest::SetUp();
        const TranslationTable table = ReadTranslationTable(LINOGRAPH_BINARY_DIR "/lang/English.tsv");
        ASSERT_TRUE(table.error.empty()) << table.error;
        for (const auto& [de, en] : table.rows) english[Utf16ToUtf8(de)] = Utf16ToUtf8(en);
    }
    // Clears the data folder and writes options.dat as the slot's low byte followed by three zero
    // bytes. The program then starts in that slot.
    void StartIn(std::int32_t slot) {
        std::filesystem::remove_all(DataFolder());
        std::filesystem::create_directories(DataFolder());
        const char bytes[4] = {static_cast<char>(slot), 0, 0, 0};
        std::ofstream(DataFolder() + "options.dat", std::ios::binary).write(bytes, 4);
    }
    // German text -> English text, from lang/English.tsv.
    std::map<std::string, std::string> english;
};

TEST_F(EnglishProgramTest, NoGermanTextIsLeftOnAnyControlOfAnyWindow) {
    // The German start runs in its own scope so its forms are destroyed before the English start.
    StartIn(0);
    std::vector<ShownText> german;
    {
        ApplicationForms forms{CommandLineOptions()};
        forms.mainForm()->show();
        german = ShownTexts(forms);
        // Checked while the German forms still exist: the toolkit's own dialog texts are German
        // here.
        EXPECT_EQ(forms.mainForm()->OpenDialog1->windowTitle().toStdString(), "Öffnen");
        EXPECT_EQ(forms.mainForm()->SaveDialog3->windowTitle().toStdString(), "Speichern unter");
        EXPECT_EQ(forms.mainForm()->OpenDialog1->labelText(QFileDialog::FileType).toStdString(), "Dateien des Typs:");
    }
    StartIn(1);
    ApplicationForms forms{CommandLineOptions()};
    forms.mainForm()->show();
    ASSERT_EQ(forms.mainForm()->language, 1);
    const std::vector<ShownText> shown = ShownTexts(forms);
    // Index pairing requires both walks to see the same controls in the same order, and the path
    // check below confirms each pair.
    ASSERT_EQ(shown.size(), german.size()) << "the windows differ between the two starts";
    ASSERT_GT(shown.size(), 50u);

    int checked = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const ShownText& de = german[i];
        ASSERT_EQ(shown[i].where, de.where);
        if (!HasLetter(de.text) || SameInEveryLanguage(de.text)) continue;
        const auto it = english.find(de.text);
        if (it == english.end()) {
            ADD_FAILURE() << de.where << ": \"" << de.text << "\" has no line in lang/English.tsv";
            continue;
        }
        // The English text must equal exactly the table's translation of the German text at the
        // same position.
        EXPECT_EQ(shown[i].text, it->second) << de.where << " is not in English";
        ++checked;
    }
    // Guards against a walk that silently found almost nothing to check.
    EXPECT_GT(checked, 40);
    // The prepared store beside the program knew every text but the
    // copyright line with this year.
    TranslationStore learned;
    learned.InitTranslations(DataFolder(), {});
    for (std::uint32_t i = 0; i < learned.transstore.count; ++i) {
        const std::string text = Utf16ToUtf8(BufferText(learned.transstore.at(i).slot[0]));
        if (english.count(text) == 0) {
            EXPECT_TRUE(SameInEveryLanguage(text)) << "learned \"" << text << "\"";
        }
    }
    // boxes records every message box shown, and the two starts must show none.
    EXPECT_TRUE(boxes.empty());

    // The toolkit's own texts: English here, German in the German program.
    const TMainForm& form = *forms.mainForm();
    EXPECT_EQ(form.OpenDialog1->windowTitle().toStdString(), "Open");
    EXPECT_EQ(form.SaveDialog2->windowTitle().toStdString(), "Save As");
    EXPECT_EQ(form.OpenDialog1->labelText(QFileDialog::FileType).toStdString(), "Files of type:");
}

TEST_F(EnglishProgramTest, ProgressCaptionsAndMessagesAreEnglish) {
    Art art = Blank(40, 30);
    // A 30-pixel horizontal line on row 15 of a 40 by 30 picture gives recognition something to
    // find.
    for (int x = 5; x < 35; ++x) art[15][static_cast<std::size_t>(x)] = '#';
    WritePbm(Work("line.pbm"), art);
    StartIn(1);
    ApplicationForms forms{CommandLineOptions()};
    TMainForm& form = *forms.mainForm();
    form.show();
    std::vector<std::string> captions;
    // Records every window title the form sets while it works, in order.
    QObject::connect(&form, &QWidget::windowTitleChanged,
                     [&captions](const QString& title) { captions.push_back(title.toStdString()); });
    // The status bar's words as they are painted.
    std::vector<std::string> statusTexts;
    StatusPaints statusPaints(form.ProgressLabel, statusTexts);

    form.OpenPic(QString::fromStdString(Work("missing.png")));
    // The missing file must give exactly one box with the English reason.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Could not open this file: " + Work("missing.png") + "! (no such file)");

    ASSERT_TRUE(form.OpenPic(QString::fromStdString(Work("line.pbm"))));
    form.BitBtnXP2->click();
    form.ErkennenBtn->click();
    ASSERT_TRUE(form.SaveAsDXF(QString::fromStdString(Work("line.dxf"))));
    // Lets pending paints run so the last status text reaches the filter.
    QApplication::processEvents();
    // Choosing English while running asks for a restart in a second box titled Translate.
    form.English1Click();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Please close the program and start it again!");
    EXPECT_EQ(boxes[1].title, "Translate");

    // Set of all English texts, used to check that each caption and status is a table translation.
    std::map<std::string, bool> englishTexts;
    for (const auto& [de, en] : english) englishTexts[en] = true;
    ASSERT_FALSE(captions.empty());
    for (const std::string& caption : captions) {
        // The form's main caption is not a table text and is skipped.
        if (caption == form.maincap.toStdString()) continue;
        EXPECT_TRUE(englishTexts.count(caption)) << "caption \"" << caption << "\" is not an English text";
    }
    for (const char* expected : {"Recognition finished...", "Saving as DXF...", "Saved...", "Stripe recognised..."})
        EXPECT_NE(std::find(captions.begin(), captions.end(), expected), captions.end()) << expected;
    // The saved message carries a path, so it is allowed by name instead of by table lookup.
    const std::string saved = "Saved: " + Work("line.dxf");
    for (const std::string& expected : {std::string("Reading the picture..."), std::string("Midlines: thinning..."),
                                        std::string("Midlines: tracing..."), std::string("Outlines: recognising stripes..."),
                                        saved})
        EXPECT_NE(std::find(statusTexts.begin(), statusTexts.end(), expected), statusTexts.end()) << expected;
    for (const std::string& text : statusTexts)
        EXPECT_TRUE(englishTexts.count(text) || text == saved) << "status \"" << text << "\" is not an English text";
}

} // namespace

namespace {

// The texts of a dialog and everything in it.
std::vector<std::string> DialogTexts(QWidget* dialog) {
    // The window title comes first, then texts of all descendants, since findChildren searches
    // recursively.
    std::vector<std::string> texts{dialog->windowTitle().toStdString()};
    for (QObject* o : dialog->findChildren<QObject*>()) {
        if (auto* label = qobject_cast<QLabel*>(o)) texts.push_back(label->text().toStdString());
        if (auto* button = qobject_cast<QAbstractButton*>(o)) texts.push_back(button->text().toStdString());
        if (auto* combo = qobject_cast<QComboBox*>(o))
            for (int i = 0; i < combo->count(); ++i) texts.push_back(combo->itemText(i).toStdString());
        if (auto* tree = qobject_cast<QTreeWidget*>(o))
            for (int c = 0; c < tree->headerItem()->columnCount(); ++c)
                texts.push_back(tree->headerItem()->text(c).toStdString());
    }
    return texts;
}

TEST_F(EnglishProgramTest, ScannerDialogsAreEnglish) {
    StartIn(1);
    ApplicationForms forms{CommandLineOptions()};
    forms.mainForm()->show();
    struct Row {
        std::vector<scanport2::ScanDevice> devices;
        std::vector<std::string> expected;
    };
    // The second row has no devices. Its message comes from the table through english.at, which
    // throws if the German line is missing.
    const Row rows[] = {
        {{{"test:0", "Noname", "frontend-tester", "virtual device"}},
         {"Select scanner", "Device", "Vendor", "Model", "Type", "Colour mode:", "Line art (black/white)", "Greyscale",
          "Colour", "OK", "Cancel"}},
        {{}, {"Select scanner", "Close", english.at("Es wurde kein Scanner gefunden. Bitte prüfen Sie, ob der Scanner "
                                                   "angeschlossen und eingeschaltet ist und von SANE erkannt wird "
                                                   "(scanimage -L).")}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> texts;
        // ChooseDevice runs a modal dialog. This zero timer fires inside its event loop, copies
        // the texts and closes the dialog so the call returns. With no modal widget, texts stay
        // empty and the expectations fail.
        QTimer::singleShot(0, [&texts] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (dialog == nullptr) return;
            texts = DialogTexts(dialog);
            dialog->close();
        });
        scanport2::ChooseDevice(forms.mainForm(), row.devices, scanport2::ScanStatus::Done, std::string(), {}, true);
        for (const std::string& text : row.expected)
            EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
        for (const std::string& text : texts) {
            const auto it = english.find(text);
            // A text passes if it is not a German key, or if its English equals itself.
            EXPECT_TRUE(it == english.end() || it->second == text) << "German left in the scanner dialog: " << text;
        }
    }
}

} // namespace

namespace {

// The program itself, as installed in the build tree, finds the prepared
// store in ../share/linograph/ and speaks English on standard error too.
TEST_F(EnglishProgramTest, TheProgramReadsThePreparedStoreBesideIt) {
    StartIn(1);
    // Slot 1 must give English on standard error from the program itself.
    const RunResult english = RunProgram({QString::fromStdString(Work("missing.png")), QString::fromStdString(Work("out.dxf"))});
    EXPECT_EQ(english.exitCode, 1);
    EXPECT_NE(english.err.find("linograph: Could not open this file: " + Work("missing.png")), std::string::npos)
        << english.err;
    StartIn(3);
    // Slot 3 must give the German message.
    const RunResult german = RunProgram({QString::fromStdString(Work("missing.png")), QString::fromStdString(Work("out.dxf"))});
    EXPECT_NE(german.err.find("linograph: Konnte diese Datei nicht öffnen: " + Work("missing.png")), std::string::npos)
        << german.err;
}

} // namespace
