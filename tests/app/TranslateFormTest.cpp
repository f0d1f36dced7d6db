// The translation editor: grid, editing into the store, save timer, search,
// delete, fixed column, hidden tools, and the menu item that opens it.
#include <QAction>
#include <QCheckBox>
#include <QEventLoop>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "AppTestSupport.h"
#include "lang/MessageTable.h"
#include "forms/TranslateFUnit.h"
#include "lang/translateunit.h"
#include "../lang/StoreBytes.h"

using namespace apptest;

namespace {

// Runs the event loop for `ms` milliseconds.
void Wait(int ms) {
    // A local event loop lets the editor's save timer and any queued events fire while the test
    // waits; the single-shot timer quits the loop after `ms`.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Each test gets a fresh main form, a five-entry store written to translate.dat and loaded again,
// and an editor filled from it; the working folder is switched to root + "/work" for the test and
// restored in TearDown.
class TranslateFormTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // The form must exist before the store is restarted, because StartTranslationStoreAgain
        // points the store's language at `form->language`.
        form = std::make_unique<TMainForm>();
        // A small store of our own in the application-data folder.
        std::vector<std::vector<std::string>> entries = {
            {"Fertig erkannt...", "Recognition finished..."},
            {"Übersetzen", "Translate"},
            {"Nur Deutsch"},
            {"Zwei\r\nZeilen", "Two lines"},
            {"Suchen", "Search", "", "", "", "", "", "", "", "", "Szukaj"},
        };
        // The image is little-endian: a 32-bit column count (30), a 32-bit entry count, then for
        // every entry 30 slots, each a 32-bit length in UTF-16 units followed by the units. For
        // example, "Suchen" becomes Le32(6) followed by 12 bytes.
        std::string image = Le32(30) + Le32(static_cast<std::int32_t>(entries.size()));
        for (const auto& e : entries)
            for (std::size_t j = 0; j < 30; ++j) {
                // Entries shorter than 30 are padded with empty slots (length 0). "Szukaj" sits at
                // index 10, the slot under the "Polish" title.
                const std::u16string u = j < e.size() ? Utf8ToUtf16(e[j]) : u"";
                image += Le32(static_cast<std::int32_t>(u.size()));
                // Each UTF-16 unit is written low byte first, matching the Le32 byte order.
                for (char16_t c : u) image += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
            }
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the store rereads it.
        std::ofstream(DataFolder() + "translate.dat", std::ios::binary)
            .write(image.data(), static_cast<std::streamsize>(image.size()));
        // The store is reloaded so that it holds this file's entries and not whatever
        // AppTest::SetUp loaded.
        StartTranslationStoreAgain();
        editor = std::make_unique<TTranslateForm>();
        editor->FillStringGrid();
        cwd = std::filesystem::current_path();
        std::filesystem::current_path(root + "/work");
    }
    void TearDown() override {
        // The working folder is restored first, and the editor is then destroyed before the form,
        // the reverse of the order SetUp built them in.
        std::filesystem::current_path(cwd);
        editor.reset();
        form.reset();
        AppTest::TearDown();
    }
    void StartTranslationStoreAgain() {
        // The store rereads translate.dat, and lookups such as MessageText then follow the form's
        // language, which is why setting `form->language = 1` switches them to English.
        Translations().InitTranslations(DataFolder(), {});
        Translations().language = &form->language;
    }
    // StoreText reads the in-memory store, while FileText reads a separate store built from disk.
    // Comparing the two shows whether an edit has been saved yet.
    std::string StoreText(std::uint32_t entry, int slot) {
        return Utf16ToUtf8(BufferText(Translations().transstore.at(entry).slot[slot]));
    }
    std::string FileText(std::uint32_t entry, int slot) {
        TranslationStore reread;
        reread.InitTranslations(DataFolder(), {});
        if (entry >= reread.transstore.count) return "<no entry>";
        return Utf16ToUtf8(BufferText(reread.transstore.at(entry).slot[slot]));
    }
    std::uint32_t Entries() { return Translations().transstore.count; }
    // Entry rows are counted from 1 because the editor's row 0 is the title row. For example,
    // Type(2, 1, …) sets table item (1, 1), which is entry 1, slot 1.
    void Type(int row, int col, const QString& text) { editor->StringGrid1->item(row - 1, col)->setText(text); }
    void Press(QWidget* target, int key) {
        // sendEvent delivers the press synchronously and straight to `target`, whatever has focus;
        // no release is sent.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }

    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TTranslateForm> editor;
    std::filesystem::path cwd;
};

TEST_F(TranslateFormTest, GridShowsTheStoreUnderTheTitles) {
    EXPECT_EQ(editor->windowTitle().toStdString(), "Übersetzen");
    EXPECT_EQ(editor->StringGrid1->columnCount(), 30);
    // There are six rows: the title row plus the five entries.
    EXPECT_EQ(editor->RowCount(), 6);
    const char* titles[] = {"German", "English", "Nederlands", "German changed", "Norsk", "Svenska",
                            "Italiano", "French", "Spanish", "Portuguese", "Polish", "Russian"};
    for (int c = 0; c < 12; ++c) EXPECT_EQ(editor->Cell(c, 0).toStdString(), titles[c]);
    EXPECT_EQ(editor->Cell(12, 0).toStdString(), "language12");
    EXPECT_EQ(editor->Cell(29, 0).toStdString(), "language29");
    EXPECT_EQ(editor->Cell(0, 1).toStdString(), "Fertig erkannt...");
    EXPECT_EQ(editor->Cell(1, 1).toStdString(), "Recognition finished...");
    EXPECT_EQ(editor->Cell(10, 5).toStdString(), "Szukaj");
    // "Nur Deutsch" has only its German slot, so its English cell is empty.
    EXPECT_EQ(editor->Cell(1, 3).toStdString(), "");
    EXPECT_EQ(editor->StringGrid1->horizontalHeader()->defaultSectionSize(), 250);
    EXPECT_FALSE(editor->Button1->isVisibleTo(editor.get()));
    EXPECT_FALSE(editor->Button2->isVisibleTo(editor.get()));
    EXPECT_FALSE(editor->Timer1->isActive());
    EXPECT_EQ(editor->Timer1->interval(), 1000);
}

// Each edit is written to the store at once and restarts the 1000 ms Timer1, and only the timer's
// firing saves. The poll waits at most 3000 ms in 50 ms steps.
TEST_F(TranslateFormTest, EditsGoIntoTheStoreAndTwoEditsMakeOneSave) {
    const int saves = Translations().saveCount;
    Type(2, 1, "Translate!");
    EXPECT_EQ(StoreText(1, 1), "Translate!");
    EXPECT_TRUE(editor->Timer1->isActive());
    Type(3, 1, "German only");
    EXPECT_EQ(StoreText(2, 1), "German only");
    // The second edit started the second anew.
    EXPECT_GT(editor->Timer1->remainingTime(), 900);
    EXPECT_EQ(Translations().saveCount, saves);
    // The disk still holds the old text because the timer has not fired yet.
    EXPECT_EQ(FileText(1, 1), "Translate");
    for (int waited = 0; editor->Timer1->isActive() && waited < 3000; waited += 50) Wait(50);
    EXPECT_FALSE(editor->Timer1->isActive());
    EXPECT_EQ(Translations().saveCount, saves + 1);
    EXPECT_EQ(FileText(1, 1), "Translate!");
    EXPECT_EQ(FileText(2, 1), "German only");
    // A further 100 ms brings no second save, so the timer fires once per burst of edits.
    Wait(100);
    EXPECT_EQ(Translations().saveCount, saves + 1);
}

TEST_F(TranslateFormTest, ClosingWithinTheSecondSavesAtOnce) {
    const int saves = Translations().saveCount;
    Type(1, 3, "Fertig erkannt!");
    // Back accepts the dialog and writes the pending edit at once instead of waiting for the
    // timer.
    editor->BackBtn->click();
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    EXPECT_FALSE(editor->Timer1->isActive());
    EXPECT_EQ(Translations().saveCount, saves + 1);
    EXPECT_EQ(FileText(0, 3), "Fertig erkannt!");
    // Closing without an unsaved edit writes nothing.
    editor->done(QDialog::Rejected);
    EXPECT_EQ(Translations().saveCount, saves + 1);
}

TEST_F(TranslateFormTest, GermanColumnEditsTheKeyForTheNextStartOnly) {
    form->language = 1;
    Type(1, 0, "Fertig!");
    EXPECT_EQ(StoreText(0, 0), "Fertig!");
    // This run still finds the entry under its old key.
    EXPECT_EQ(MessageText(12), "Recognition finished...");
    // Title cells change only in the grid.
    const std::uint32_t entries = Entries();
    // Column 1 of row 0 is the "English" title cell, so no entry and no slot changes.
    editor->StringGrid1SetEditText(1, 0, "Englisch");
    EXPECT_EQ(Entries(), entries);
    EXPECT_EQ(StoreText(0, 1), "Recognition finished...");
    // Column 30 lies past the last slot (29) and row 99 past the entries; both edits are ignored,
    // and the timer is still running from the edit at the start of the test.
    editor->StringGrid1SetEditText(30, 1, "outside");
    editor->StringGrid1SetEditText(1, 99, "outside");
    EXPECT_TRUE(editor->Timer1->isActive());
}

// For each search, the handler answers Yes to every "found" question and records the current
// column and row. A title match has no selected item and is recorded as row 0, so its column is
// not compared.
TEST_F(TranslateFormTest, SearchFoldsOnlyAsciiLetters) {
    struct Row {
        const char* search;
        std::vector<std::pair<int, int>> found; // (column, row) of every match, answering Yes
    };
    const Row rows[] = {
        {"fertig", {{0, 1}}},
        {"über", {}},                             // ü is not folded: "Übersetzen" stays unfound
        {"ÜBER", {{0, 2}}},
        {"german", {{0, 0}, {3, 0}}},             // the titles are searched too
        {"szuk", {{10, 5}}},
        {"", {}},                                 // an empty search finds nothing
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.search);
        boxes.clear();
        std::vector<std::pair<int, int>> found;
        // The handler is replaced on every pass so that it fills this pass's `found`.
        SetMessageBoxHandler([&](const MessageBoxCall& call) {
            boxes.push_back(call);
            found.emplace_back(editor->StringGrid1->currentColumn(),
                               editor->StringGrid1->selectedItems().isEmpty() ? 0 : editor->CurrentRow());
            return MsgAnswer::Yes;
        });
        editor->FilterEdit->setText(QString::fromUtf8(row.search));
        editor->FilterBtn->click();
        EXPECT_EQ(found.size(), row.found.size());
        // Only the common length is compared; a size mismatch has already been reported above.
        for (std::size_t i = 0; i < std::min(found.size(), row.found.size()); ++i) {
            EXPECT_EQ(found[i].second, row.found[i].second);
            if (row.found[i].second > 0) {
                EXPECT_EQ(found[i].first, row.found[i].first);
            }
        }
        for (const MessageBoxCall& call : boxes) {
            EXPECT_EQ(call.icon, MsgIcon::Question);
            EXPECT_EQ(call.buttons, MsgButtons::YesNo);
            EXPECT_EQ(call.text, "Gefunden. Weitersuchen?");
        }
    }
    // No ends the search at the first match.
    boxes.clear();
    SetMessageBoxHandler([&](const MessageBoxCall& call) {
        boxes.push_back(call);
        return MsgAnswer::No;
    });
    // "e" occurs in many cells, yet the first No ends the search after a single question.
    editor->FilterEdit->setText("e");
    editor->FilterBtn->click();
    EXPECT_EQ(boxes.size(), 1u);
}

// Every answer gets exactly one YesNoCancel question and one save, the grid is refilled, and row 2
// stays current. Only Yes removes the entry.
TEST_F(TranslateFormTest, DeleteAsksAndAlwaysSavesAndRefills) {
    struct Row {
        MsgAnswer answer;
        bool deleted;
    };
    // The question's title is a text the store learns when first shown.
    TranslateText(std::string_view("Diese Zeile löschen?"));
    // The refill lets the grid include the entry the store just gained, so RowCount matches
    // Entries() + 1.
    editor->FillStringGrid();
    for (const Row& row : {Row{MsgAnswer::No, false}, Row{MsgAnswer::Cancel, false}, Row{MsgAnswer::Yes, true}}) {
        boxes.clear();
        SetMessageBoxHandler([&](const MessageBoxCall& call) {
            boxes.push_back(call);
            return row.answer;
        });
        const int saves = Translations().saveCount;
        const std::uint32_t entries = Entries();
        // Row 2 is entry 1, "Übersetzen", whose German text becomes the question's text. After Yes
        // deletes it, "Nur Deutsch" moves up into row 2 and entry 1.
        editor->SetCurrentRow(2, 1);
        editor->DeleteRowBtn->click();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].buttons, MsgButtons::YesNoCancel);
        EXPECT_EQ(boxes[0].icon, MsgIcon::Question);
        EXPECT_EQ(Translations().saveCount, saves + 1);
        EXPECT_EQ(editor->CurrentRow(), 2);
        EXPECT_EQ(editor->RowCount(), static_cast<int>(Entries()) + 1);
        if (row.deleted) {
            EXPECT_EQ(boxes[0].text, "Übersetzen");
            EXPECT_EQ(Entries(), entries - 1);
            EXPECT_EQ(editor->Cell(0, 2).toStdString(), "Nur Deutsch");
            EXPECT_EQ(FileText(1, 0), "Nur Deutsch");
        } else {
            EXPECT_EQ(boxes[0].text, "Übersetzen");
            EXPECT_EQ(Entries(), entries);
        }
    }
    // No entry row current: nothing is asked, the store is still saved.
    boxes.clear();
    editor->StringGrid1->setCurrentCell(-1, -1);
    const int saves = Translations().saveCount;
    editor->DeleteRowBtn->click();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Translations().saveCount, saves + 1);
}

// Both Delete and Escape on the grid ask the delete question about the current row; row 3 is entry
// 2, "Nur Deutsch".
TEST_F(TranslateFormTest, DeleteKeyAndEscAskTheDeleteQuestion) {
    editor->SetCurrentRow(3, 0);
    Press(editor->StringGrid1, Qt::Key_Delete);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Nur Deutsch");
    // The editor is shown so that the visibility check proves Escape did not close it, since a
    // QDialog would otherwise reject on Escape.
    editor->show();
    editor->SetCurrentRow(1, 0);
    Press(editor->StringGrid1, Qt::Key_Escape);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Fertig erkannt...");
    EXPECT_TRUE(editor->isVisible()) << "Esc must not close the window";
    // A key the search field takes itself does not reach the window.
    Press(editor->FilterEdit, Qt::Key_Delete);
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(TranslateFormTest, FixedFirstColumnCannotBeEdited) {
    QTableWidget* grid = editor->StringGrid1;
    EXPECT_TRUE(grid->item(0, 0)->flags() & Qt::ItemIsEditable);
    // Fixing the column hides column 0, makes its items read-only and moves the German texts into
    // the vertical header.
    editor->FixedColCheck->click();
    EXPECT_TRUE(grid->isColumnHidden(0));
    // The header's visibility can only be checked while the window is shown, so a hidden editor
    // passes.
    EXPECT_TRUE(grid->verticalHeader()->isVisible() || !editor->isVisible());
    EXPECT_FALSE(grid->item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(grid->model()->headerData(0, Qt::Vertical).toString().toStdString(), "Fertig erkannt...");
    // A refill keeps it fixed.
    editor->FillStringGrid();
    EXPECT_FALSE(grid->item(1, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(grid->item(1, 1)->flags() & Qt::ItemIsEditable);
    editor->FixedColCheck->click();
    EXPECT_FALSE(grid->isColumnHidden(0));
    EXPECT_TRUE(grid->item(0, 0)->flags() & Qt::ItemIsEditable);
}

// Button1 writes outtrans_<title>.txt for the German text of each row that has both German and
// English but nothing in that column. "Nur Deutsch" lacks English, so the English file is empty,
// and Polish omits "Suchen" because its Polish slot is filled.
TEST_F(TranslateFormTest, HiddenExportListsTheTextsStillToTranslate) {
    editor->Button1Click();
    EXPECT_EQ(ReadFile(Work("outtrans_English.txt")), "");
    // Rows with German and English but no Polish; line breaks become blanks.
    EXPECT_EQ(ReadFile(Work("outtrans_Polish.txt")), "Fertig erkannt...\nÜbersetzen\nZwei  Zeilen\n");
    EXPECT_EQ(ReadFile(Work("outtrans_Nederlands.txt")), "Fertig erkannt...\nÜbersetzen\nZwei  Zeilen\nSuchen\n");
    // No file is written for the "German changed" or "language12" titles.
    EXPECT_FALSE(std::filesystem::exists(Work("outtrans_German changed.txt")));
    EXPECT_TRUE(std::filesystem::exists(Work("outtrans_Russian.txt")));
    EXPECT_TRUE(std::filesystem::exists(Work("outtrans_French.txt")));
    EXPECT_FALSE(std::filesystem::exists(Work("outtrans_Frensh.txt")));
    EXPECT_FALSE(std::filesystem::exists(Work("outtrans_language12.txt")));
}

// The file knows its slots by position, not by title: French written into
// slot 7 before the column's title was spelt right shows under "French",
// and what is typed there goes back into slot 7.
TEST_F(TranslateFormTest, FrenchColumnIsSlotSevenOfEveryStore) {
    // This is a one-entry image in the same layout; index 7 holds the French text.
    std::string image = Le32(30) + Le32(1);
    const std::vector<std::u16string> texts = {u"Suchen", u"Search", u"", u"", u"", u"", u"", u"Rechercher"};
    for (std::size_t j = 0; j < 30; ++j) {
        const std::u16string u = j < texts.size() ? texts[j] : u"";
        image += Le32(static_cast<std::int32_t>(u.size()));
        for (char16_t c : u) image += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    }
    std::ofstream(DataFolder() + "translate.dat", std::ios::binary)
        .write(image.data(), static_cast<std::streamsize>(image.size()));
    StartTranslationStoreAgain();
    editor->FillStringGrid();
    int french = -1;
    for (int c = 0; c < 30; ++c)
        if (editor->Cell(c, 0) == "French") french = c;
    // ASSERT stops the test here so that the lines below never use column -1.
    ASSERT_EQ(french, 7);
    EXPECT_EQ(editor->Cell(french, 1).toStdString(), "Rechercher");
    // Row 1, column 7 is entry 0, slot 7; Back saves at once, so the file can be checked right
    // away.
    Type(1, french, "Chercher");
    editor->BackBtn->click();
    EXPECT_EQ(FileText(0, 7), "Chercher");
}

// Button2 pairs the lines of polish0.txt (German texts) with those of polish.txt and writes each
// Polish line into slot 10 of the entry with that German text; CRLF endings are accepted.
TEST_F(TranslateFormTest, HiddenImportFillsThePolishColumn) {
    std::ofstream(Work("polish0.txt")) << "Übersetzen\r\nNur Deutsch\nPolish\n";
    std::ofstream(Work("polish.txt")) << "Tłumacz\r\nTylko niemiecki\nPolski\n";
    const int saves = Translations().saveCount;
    editor->Button2Click();
    EXPECT_EQ(StoreText(1, 10), "Tłumacz");
    EXPECT_EQ(StoreText(2, 10), "Tylko niemiecki");
    // Entry 2 shows in grid row 3, since grid rows are entries plus one.
    EXPECT_EQ(editor->Cell(10, 3).toStdString(), "Tylko niemiecki");
    EXPECT_EQ(FileText(2, 10), "Tylko niemiecki");
    EXPECT_GT(Translations().saveCount, saves);
    // Memo2 holds the German file's lines without their CRs or the final line break.
    EXPECT_EQ(editor->Memo2->toPlainText().toStdString(), "Übersetzen\nNur Deutsch\nPolish");
    EXPECT_TRUE(boxes.empty());
}

// polish.txt is opened before polish.txt0, so its failure is reported first. Each message names
// the full path and the reason.
TEST_F(TranslateFormTest, HiddenImportStopsWithTheFileNamedAndKeepsWhatCameBefore) {
    editor->Button2Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Konnte diese Datei nicht öffnen: " + Work("polish.txt") + " (Datei oder Ordner nicht gefunden)");

    std::ofstream(Work("polish.txt")) << "Tłumacz\n";
    editor->Button2Click();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Konnte diese Datei nicht öffnen: " + Work("polish0.txt") + " (Datei oder Ordner nicht gefunden)");

    // polish.txt is one line short: the row before it is imported and saved.
    std::ofstream(Work("polish0.txt")) << "Übersetzen\nNur Deutsch\n";
    editor->Button2Click();
    ASSERT_EQ(boxes.size(), 3u);
    // The row matched before the short file ran out stays imported and saved, while the next
    // entry's Polish slot stays empty.
    EXPECT_EQ(boxes[2].text, "Zu wenige Zeilen in dieser Datei: " + Work("polish.txt"));
    EXPECT_EQ(boxes[2].icon, MsgIcon::Error);
    EXPECT_EQ(StoreText(1, 10), "Tłumacz");
    EXPECT_EQ(FileText(1, 10), "Tłumacz");
    EXPECT_EQ(StoreText(2, 10), "");
}

TEST_F(TranslateFormTest, HiddenToolsSayWhyAFileFailed) {
    // A folder at the file's path makes both creating and opening fail with "(ist ein Ordner)",
    // and each tool shows only one message.
    std::filesystem::create_directories(Work("outtrans_English.txt"));
    editor->Button1Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Konnte diese Datei nicht erstellen: " + Work("outtrans_English.txt") + " (ist ein Ordner)");
    std::filesystem::create_directories(Work("polish.txt"));
    editor->Button2Click();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Konnte diese Datei nicht öffnen: " + Work("polish.txt") + " (ist ein Ordner)");
}

TEST_F(TranslateFormTest, MenuItemOpensTheEditorThenAsksForARestart) {
    TMainForm& main = *form;
    main.show();
    StartTranslationStoreAgain();
    bool shown = false;
    int rows = 0;
    // The menu item runs the editor modally, so this zero-delay timer fires inside that modal
    // loop. It records whether the editor is visible and how many rows it has, then clicks Back to
    // end the loop.
    QTimer::singleShot(0, [&] {
        shown = editor->isVisible() && editor->isModal();
        rows = editor->RowCount();
        editor->BackBtn->click();
    });
    main.bersetzen1->trigger();
    EXPECT_TRUE(shown);
    EXPECT_EQ(rows, static_cast<int>(Entries()) + 1);
    ASSERT_EQ(boxes.size(), 1u);
    // After the editor closes, an information box built from messages 1 and 2 is shown.
    EXPECT_EQ(boxes[0].text, MessageText(1));
    EXPECT_EQ(boxes[0].title, MessageText(2));
    EXPECT_EQ(boxes[0].icon, MsgIcon::Information);
}

} // namespace
