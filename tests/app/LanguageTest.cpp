// Translating the windows at start, the language menu and the toolkit's texts.
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "AppTestSupport.h"
#include "forms/ApplicationForms.h"
#include "lang/MessageTable.h"
#include "forms/WindowTranslation.h"
#include "lang/translateunit.h"
#include "../lang/StoreBytes.h"

using namespace apptest;

namespace {

// translate.dat with German -> English pairs.
std::string StoreImage(const std::vector<std::pair<std::string, std::string>>& pairs) {
    // The first word, 30, equals the number of slots each pair fills below: two texts and 28 empty
    // ones. The second word is the number of pairs. Both are 32-bit little-endian words made by
    // Le32.
    std::string out = Le32(30) + Le32(static_cast<std::int32_t>(pairs.size()));
    for (const auto& [de, en] : pairs) {
        // Slot 0 holds the German text and slot 1 the English one. Each is a 32-bit length in
        // UTF-16 code units followed by the units themselves; "Knopf", for example, is length 5
        // followed by 10 bytes.
        for (const std::string& s : {de, en}) {
            const std::u16string u = Utf8ToUtf16(s);
            out += Le32(static_cast<std::int32_t>(u.size()));
            // Each code unit is written low byte first. A character outside the basic plane takes
            // two units and counts as two in the length above.
            for (char16_t c : u) out += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
        }
        // Slots 2 to 29 are written as zero-length texts. A language that reads slot 3 therefore
        // finds nothing, which the first-start test relies on.
        for (int j = 2; j < 30; ++j) out += Le32(0);
    }
    return out;
}

// The German texts of the store, in store order.
std::vector<std::string> StoredKeys() {
    std::vector<std::string> keys;
    TranslationStore& store = Translations();
    // The loop goes through the entries in the order the store holds them. Texts the walk learns
    // are appended, so for a store that started empty this list gives the order in which the texts
    // were met.
    for (std::uint32_t i = 0; i < store.transstore.count; ++i)
        keys.push_back(Utf16ToUtf8(BufferText(store.transstore.at(i).slot[0])));
    return keys;
}

class LanguageTest : public AppTest {
protected:
    // Writes exactly four bytes, the chosen language slot as a little-endian word. The tests use
    // slots 0, 1 and 3.
    void WriteOptions(std::int32_t slot) {
        std::filesystem::create_directories(DataFolder());
        const std::string bytes = Le32(slot);
        std::ofstream(DataFolder() + "options.dat", std::ios::binary).write(bytes.data(), 4);
    }
    // Must run before a form or InitTranslations reads the data folder, so that the prepared pairs
    // are what they load.
    void WriteStore(const std::vector<std::pair<std::string, std::string>>& pairs) {
        std::filesystem::create_directories(DataFolder());
        const std::string bytes = StoreImage(pairs);
        std::ofstream(DataFolder() + "translate.dat", std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
};

TEST_F(LanguageTest, WalkOrderAndTextOrderOnASmallWindow) {
    // Making the form opens the store. Re-initialising it on the fresh folder leaves it empty, so
    // StoredKeys lists only the texts this dialog adds.
    TMainForm form; // the store, on the fresh application-data folder
    Translations().InitTranslations(DataFolder(), {});
    QDialog dialog;
    dialog.setWindowTitle("Fenster");
    dialog.setToolTip("Fensterhinweis"); // windows keep their hints
    auto* box = new QCheckBox(QString::fromUtf8("Kästchen"), &dialog);
    box->setToolTip("Kästchenhinweis");
    auto* button = new QPushButton("Knopf", &dialog);
    button->setToolTip("Knopfhinweis");
    auto* group = new QGroupBox("Gruppe", &dialog);
    auto* inner = new QLabel("Innen", group);
    inner->setToolTip("Etikettenhinweis"); // labels keep their hints
    auto* memo = new QPlainTextEdit("Zeile 1\nZeile 2", &dialog);
    auto* dataMemo = new QPlainTextEdit("Datenzeile", &dialog);
    dataMemo->setProperty("Tag", 99);
    auto* edit = new QLineEdit("Eingabe", &dialog);
    auto* dataEdit = new QLineEdit("Daten", &dialog);
    dataEdit->setProperty("Tag", 99);
    auto* spin = new QSpinBox(&dialog);
    spin->setToolTip("Zahlhinweis");
    spin->setValue(42);
    auto* grid = new QTableWidget(2, 5, &dialog);
    for (int c = 0; c < 5; ++c) grid->setHorizontalHeaderItem(c, new QTableWidgetItem("T" + QString::number(c)));
    grid->setItem(0, 0, new QTableWidgetItem("Zelle"));
    auto* files = new QFileDialog(&dialog);
    files->setNameFilters({"A-Dateien (*.a)", "B-Dateien (*.b)"});
    auto* speed = new QToolButton(&dialog);
    speed->setText("Schnell");
    speed->setToolTip("Schnellhinweis");
    auto* list = new QTreeWidget(&dialog);
    list->setHeaderLabels({"Spalte A", "Spalte B"});
    auto* menu = new QMenu("Menü", &dialog);
    QAction* item = menu->addAction("Eintrag");
    item->setToolTip("Eintragshinweis");
    menu->addSeparator();
    QAction* plain = menu->addAction("Ohne Hinweis");

    // With no English stored yet, every text met is new and gets learned, so the store order
    // records the walk order.
    TranslateComponents(&dialog);

    // Some texts are not in this list: the window's and label's hints, the grid cell and the menu
    // separator. None of them is learned. The menu's items and the label in the group come only
    // after all the top-level controls.
    const std::vector<std::string> expected = {
        "Fenster",                                           // the root window first
        "Menü",                                              // then its components, last to first
        "Spalte A", "Spalte B",                              // list view: the column titles
        "Schnell", "Schnellhinweis",                         // speed button: caption, then hint
        "A-Dateien (*.a);;B-Dateien (*.b)",                  // file dialog: the filter as one text
        "T0", "T1", "T2", "T3", "T4",                        // grid titles only
        "Zahlhinweis",                                       // spin box: hint only
        "Eingabe",                                           // the data edit is skipped
        "Zeile 1", "Zeile 2",                                // memo lines; the data memo is skipped
        "Gruppe",                                            // group box
        "Knopf", "Knopfhinweis",                             // button: caption, then hint
        "Kästchenhinweis", "Kästchen",                       // check box: hint, then caption
        "Ohne Hinweis",                                      // the menu's items, last to first; no hint of its own
        "Eintrag", "Eintragshinweis",                        // menu item: caption, then hint
        "Innen",                                             // the label inside the group, one level down
    };
    EXPECT_EQ(StoredKeys(), expected);

    // The same window again with English in the store.
    Translations().ownLanguage = 1;
    int language = 1;
    Translations().language = &language;
    std::vector<std::pair<std::string, std::string>> pairs;
    // Every learned text gets "EN " in front, so each translated control can be recognised.
    for (const std::string& de : expected) pairs.emplace_back(de, "EN " + de);
    for (auto& [de, en] : pairs)
        if (de == "A-Dateien (*.a);;B-Dateien (*.b)") en = "A files (*.a);;B files (*.b)";
    WriteStore(pairs);
    // Re-reading from disk makes the second walk find the English pairs just written.
    Translations().InitTranslations(DataFolder(), {});
    TranslateComponents(&dialog);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "EN Fenster");
    // The window hint was never learned, so it stays German even though English is now in the
    // store.
    EXPECT_EQ(dialog.toolTip().toStdString(), "Fensterhinweis");
    EXPECT_EQ(box->text().toStdString(), "EN Kästchen");
    EXPECT_EQ(box->toolTip().toStdString(), "EN Kästchenhinweis");
    EXPECT_EQ(button->toolTip().toStdString(), "EN Knopfhinweis");
    EXPECT_EQ(group->title().toStdString(), "EN Gruppe");
    EXPECT_EQ(inner->text().toStdString(), "EN Innen");
    EXPECT_EQ(inner->toolTip().toStdString(), "Etikettenhinweis");
    EXPECT_EQ(memo->toPlainText().toStdString(), "EN Zeile 1\nEN Zeile 2");
    EXPECT_EQ(dataMemo->toPlainText().toStdString(), "Datenzeile");
    EXPECT_EQ(edit->text().toStdString(), "EN Eingabe");
    EXPECT_EQ(dataEdit->text().toStdString(), "Daten");
    EXPECT_EQ(spin->value(), 42);
    for (int c = 0; c < 5; ++c) EXPECT_EQ(grid->horizontalHeaderItem(c)->text().toStdString(), "EN T" + std::to_string(c));
    EXPECT_EQ(grid->item(0, 0)->text().toStdString(), "Zelle");
    EXPECT_EQ(files->nameFilters(), QStringList({"A files (*.a)", "B files (*.b)"}));
    EXPECT_EQ(speed->toolTip().toStdString(), "EN Schnellhinweis");
    EXPECT_EQ(list->headerItem()->text(1).toStdString(), "EN Spalte B");
    EXPECT_EQ(menu->title().toStdString(), "EN Menü");
    EXPECT_EQ(item->text().toStdString(), "EN Eintrag");
    EXPECT_EQ(item->toolTip().toStdString(), "EN Eintragshinweis");
    EXPECT_EQ(plain->text().toStdString(), "EN Ohne Hinweis");
    // Done last, after every check that needs slot 1.
    Translations().language = &form.language;
}

TEST_F(LanguageTest, FirstStartLearnsEveryWindowTextOnceWrittenInOneGo) {
    CommandLineOptions none;
    // Builds every window of the program from empty options. Showing the main form then learns the
    // texts of all of them, hidden ones included.
    ApplicationForms forms(none);
    TMainForm& form = *forms.mainForm();
    // Without the prepared store: everything is new.
    Translations().InitTranslations(DataFolder(), {});
    const int savesBefore = Translations().saveCount;
    form.show();
    // With no options stored and nothing on the command line, the form takes slot 3, the German
    // slot used throughout these tests.
    ASSERT_EQ(form.language, 3);
    const std::vector<std::string> keys = StoredKeys();
    // Hidden controls, hints, menu items and the other windows are learned.
    for (const char* text : {"Mittellinien erzeugen anstatt Umrisse", "Auf zur Brovik Homepage...", "Übersetzen...",
                             "Sprache", "Deutsch", "Kreisbogen Erkennung", "DXF-Dateien (*.dxf);;SVG-Dateien (*.svg)", "Info",
                             "Bitte schließen Sie das Programm und starten Sie es erneut!"})
        EXPECT_NE(std::find(keys.begin(), keys.end(), text), keys.end()) << text;
    // After sorting, equal texts sit side by side, so adjacent_find finds any text stored twice.
    std::vector<std::string> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a text was learned twice";
    // Messages in one save, the windows in one more.
    EXPECT_EQ(Translations().saveCount - savesBefore, 2);
    // A second store reads the same folder. Finding as many entries as are held in memory shows
    // the saves wrote every learned text.
    TranslationStore reread;
    reread.InitTranslations(DataFolder(), {});
    EXPECT_EQ(reread.transstore.count, keys.size());
    // German changed with an empty slot 3: the windows keep their German texts.
    EXPECT_EQ(form.ErkennenBtn->text().toStdString(), "Außenlinien erkennen");
    // First start raises no message box.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(LanguageTest, SlotZeroLooksUpNoWindowText) {
    // With slot 0 the windows are shown without lookups. Only the numbered messages reach the
    // store, so the count stays at 16.
    WriteOptions(0);
    TMainForm form;
    Translations().InitTranslations(DataFolder(), {});
    form.show();
    // Only the sixteen numbered messages went through the store.
    EXPECT_EQ(StoredKeys().size(), 16u);
}

TEST_F(LanguageTest, StoredEnglishTranslatesTheWindowsAtStart) {
    // Slot 1 is English. Only five pairs are stored; any other text falls back to its German.
    WriteOptions(1);
    WriteStore({{"Außenlinien erkennen", "Recognise outlines"},
                {"Auf zur Brovik Homepage...", "Off to the Brovik home page..."},
                {"Sprache", "Language"},
                {"Übersetzen...", "Translate..."},
                {"Brovik Linograph " LINOGRAPH_VERSION, "Brovik Linograph (English)"}});
    TMainForm form;
    form.show();
    EXPECT_EQ(form.ErkennenBtn->text().toStdString(), "Recognise outlines");
    EXPECT_EQ(form.wwwBtn->toolTip().toStdString(), "Off to the Brovik home page...");
    EXPECT_EQ(form.Sprache1->title().toStdString(), "Language");
    EXPECT_EQ(form.bersetzen1->text().toStdString(), "Translate...");
    // The key is the German caption with the version appended by literal concatenation. The same
    // key must be formed when the caption is looked up.
    EXPECT_EQ(form.maincap.toStdString(), "Brovik Linograph (English)");
    EXPECT_EQ(form.English1->text().toStdString(), "English");
    // A second showing does not translate again.
    form.hide();
    // Showing a second time must not run the translation again; with English stored, the caption
    // stays as it was translated.
    form.show();
    EXPECT_EQ(form.ErkennenBtn->text().toStdString(), "Recognise outlines");
}

TEST_F(LanguageTest, LanguageMenu) {
    // The restart message and its title are stored in both languages. The box then shows the
    // language just chosen: English after English1, German after Deutsch1.
    WriteStore({{"Bitte schließen Sie das Programm und starten Sie es erneut!", "Please close and restart the program!"},
                {"Übersetzen", "Translate"}});
    TMainForm form;
    form.show();
    ASSERT_EQ(form.language, 3);
    const std::string options = DataFolder() + "options.dat";

    // While the options set the check marks, the items do nothing.
    form.dontchlang = true;
    form.English1Click();
    EXPECT_EQ(form.language, 3);
    EXPECT_FALSE(std::filesystem::exists(options));
    EXPECT_TRUE(boxes.empty());
    form.dontchlang = false;

    form.English1Click();
    EXPECT_TRUE(form.English1->isChecked());
    EXPECT_FALSE(form.Deutsch1->isChecked());
    EXPECT_EQ(form.language, 1);
    // The options file holds exactly the four bytes of the new slot.
    EXPECT_EQ(ReadFile(options), Le32(1));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please close and restart the program!");
    EXPECT_EQ(boxes[0].title, "Translate");
    EXPECT_EQ(boxes[0].icon, MsgIcon::Information);
    // The open windows stay as they are until the restart.
    EXPECT_EQ(form.ErkennenBtn->text().toStdString(), "Außenlinien erkennen");

    // Triggering the action goes through its connection to the handler, not a direct call.
    form.Deutsch1->trigger();
    EXPECT_TRUE(form.Deutsch1->isChecked());
    EXPECT_EQ(form.language, 3);
    EXPECT_EQ(ReadFile(options), Le32(3));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Bitte schließen Sie das Programm und starten Sie es erneut!");
    EXPECT_EQ(boxes[1].title, "Übersetzen");
}

// The window chooses its language by the command line's rule: the one
// asked for this run, else the stored one (not with -noconfig), else the
// locale's. A language asked for one run is not stored.
TEST_F(LanguageTest, TheWindowFollowsTheCommandLinesRule) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::int32_t> stored;
        const char* locale;
        int language;
    };
    const Row rows[] = {
        {"nothing stored, C locale", {}, std::nullopt, "C.UTF-8", 3},
        {"nothing stored, English locale", {}, std::nullopt, "en_US.UTF-8", 1},
        {"nothing stored, French locale", {}, std::nullopt, "fr_FR.UTF-8", 1},
        {"nothing stored, German locale", {}, std::nullopt, "de_DE.UTF-8", 3},
        {"stored German, English locale", {}, 3, "en_US.UTF-8", 3},
        {"stored English, German locale", {}, 1, "de_DE.UTF-8", 1},
        {"-noconfig, stored German, English locale", {"-noconfig"}, 3, "en_US.UTF-8", 1},
        {"--language en over the stored German", {"--language", "en"}, 3, "C", 1},
        {"--language de over the locale", {"--language=de"}, std::nullopt, "en_US.UTF-8", 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty data folder, so options stored by one row cannot reach the
        // next.
        std::filesystem::remove_all(DataFolder());
        WriteStore({{"Außenlinien erkennen", "Recognise outlines"}});
        if (row.stored) WriteOptions(*row.stored);
        const std::string before = ReadFile(DataFolder() + "options.dat");
        // The rows show the locale rule: English and French locales give slot 1, the C and German
        // locales slot 3.
        setenv("LANG", row.locale, 1);
        const CommandLineParse parsed = ParseCommandLine(row.args);
        ASSERT_TRUE(parsed.error.empty()) << parsed.error;
        {
            TMainForm form(parsed.options);
            form.show();
            EXPECT_EQ(form.language, row.language);
            EXPECT_EQ(form.English1->isChecked(), row.language == 1);
            EXPECT_EQ(form.Deutsch1->isChecked(), row.language != 1);
            EXPECT_EQ(form.ErkennenBtn->text().toStdString(),
                      row.language == 1 ? "Recognise outlines" : "Außenlinien erkennen");
        }
        EXPECT_EQ(ReadFile(DataFolder() + "options.dat"), before);
        EXPECT_EQ(std::filesystem::exists(DataFolder() + "options.dat"), row.stored.has_value());
    }
    // Restores the environment and English toolkit texts, so later tests do not inherit the last
    // row's German.
    unsetenv("LANG");
    InstallToolkitTranslations(1);
}

TEST_F(LanguageTest, DamagedPreparedCopyIsReportedOnce) {
    TMainForm form;
    EXPECT_TRUE(boxes.empty());
    const std::string program = root + "/program/";
    std::filesystem::create_directories(program);
    // A stream stops writing a string at its first NUL, so the file holds the single byte 0x1E.
    // That is shorter than the two header words StoreImage writes.
    std::ofstream(program + "translate.dat", std::ios::binary) << "\x1e\0\0";
    form.progpath = program;
    // Reads the damaged copy from progpath. Exactly one error box is expected.
    StartTranslationStore(form);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The file translation.dat has been corrupted.");
    EXPECT_EQ(boxes[0].icon, MsgIcon::Error);
}

TEST_F(LanguageTest, FailedSavesAreReportedOncePerRun) {
    TMainForm form;
    // The application-data folder is gone and cannot be made: no save works.
    Translations().appdataFile = root + "/missing/folder/translate.dat";
    form.show();
    // Showing the form and learning this new text both try to save, yet only one box is expected
    // for the whole run. Its text is in German, the form's language.
    TranslateText(std::string_view("Noch ein Text"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Konnte diese Datei nicht erstellen: " + root +
                                 "/missing/folder/translate.dat (Datei oder Ordner nicht gefunden)");
}

TEST_F(LanguageTest, ToolkitTextsFollowTheProgramLanguage) {
    struct Row {
        int language;
        const char* catalogue;
        const char* cancel;
    };
    // Slots 3 and 0 both load the German toolkit catalogue. Slot 1 loads none, returns an empty
    // name and leaves the toolkit's built-in English.
    const Row rows[] = {{3, "qtbase_de", "Abbrechen"}, {0, "qtbase_de", "Abbrechen"}, {1, "", "Cancel"}};
    // Running each row under a German and a C locale shows that the program language decides, not
    // LANG.
    for (const char* locale : {"de_DE.UTF-8", "C"}) {
        setenv("LANG", locale, 1);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.language);
            EXPECT_EQ(InstallToolkitTranslations(row.language).toStdString(), row.catalogue);
            QMessageBox box;
            box.setStandardButtons(QMessageBox::Cancel);
            EXPECT_EQ(box.button(QMessageBox::Cancel)->text().toStdString(), row.cancel);
            QFileDialog dialog;
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            const std::string open = dialog.labelText(QFileDialog::Accept).toStdString();
            if (row.language == 1) EXPECT_EQ(open, "&Open");
            else EXPECT_NE(open.find("ffnen"), std::string::npos) << open;
        }
    }
    // Leaves the toolkit in English and clears LANG for the tests that follow.
    InstallToolkitTranslations(1);
    unsetenv("LANG");
}

} // namespace
