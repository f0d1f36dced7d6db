/*
 * Builds the translation editor's window, mirrors the translation store in a grid and writes each
 * cell edit back into the store. Grid coordinates follow the header's row convention, and Cell,
 * SetCell, RowCount and CurrentRow convert between that and the table's own rows. The filling_
 * flag marks writes made by the code itself, so only user edits reach StringGrid1SetEditText,
 * which restarts the one-second save timer. The timer, closing the window, row deletion and the
 * Polish import save the store. Two hidden buttons export untranslated German texts per language
 * and import Polish translations from two parallel files.
 */
#include "forms/TranslateFUnit.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "core/AtomicFile.h"
#include "forms/MessageBoxes.h"
#include "forms/WindowTranslation.h"
#include "lang/FileErrorText.h"
#include "lang/MessageTable.h"
#include "lang/translateunit.h"

// Set by the constructor; the destructor clears it only while it still points at that instance, so
// destroying an older form leaves a newer one registered.
TTranslateForm *TranslateForm = nullptr;

namespace {

// A view of the QString's own UTF-16 storage, not a copy: it is valid only while s lives
// unchanged.
std::u16string_view Utf16(const QString &s) {
    return std::u16string_view(reinterpret_cast<const char16_t *>(s.utf16()),
                               static_cast<std::size_t>(s.size()));
}

QString FromUtf16(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

// Upper case for the ASCII letters a to z only, as the search compares.
QString AsciiUpper(QString s) {
    // Only 'a' to 'z' move by 32 to 'A' to 'Z'; other letters stay, so "maß" becomes "MAß" and "ä"
    // does not match "Ä".
    for (QChar &c : s)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    return s;
}

// The lines of a text file as a memo holds them: split at line feeds, a
// carriage return before one dropped, no empty last line for a final break.
// Without the file, `error` is why (an errno).
std::optional<QStringList> ReadLines(const QString &path, int &error) {
    QByteArray bytes;
    // O_CLOEXEC keeps the descriptor out of any program started later.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal is tried again rather than reported as an error.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = errno;
            ::close(fd);
            return std::nullopt;
        }
        // A read of zero bytes is the end of the file.
        if (got == 0)
            break;
        bytes.append(chunk, got);
    }
    ::close(fd);
    QString text = QString::fromUtf8(bytes);
    // A leading byte-order mark is dropped so the first line compares equal to the grid's text.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Example: "a\r\nb\n" splits into "a\r", "b", "" and ends as "a", "b"; an empty file splits
    // into one empty string, which goes, leaving no lines.
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return lines;
}

QPushButton *MakeButton(const QString &text, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    // Enter in the search field must not close the window.
    button->setAutoDefault(false);
    return button;
}

} // namespace

TTranslateForm::TTranslateForm(QWidget *parent) : QDialog(parent) {
    setObjectName("TranslateForm");
    setWindowTitle(QString::fromUtf8("Übersetzen"));
    resize(707, 453);
    // Names the component, records it in Components and returns it with its own type; the widget
    // itself belongs to its Qt parent.
    auto own = [this](auto *component, const char *name) {
        component->setObjectName(QString::fromLatin1(name));
        Components.push_back(component);
        return component;
    };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = own(new QFrame(this), "Panel1");
    Panel1->setFixedHeight(35);
    auto *top = new QHBoxLayout(Panel1);
    top->setContentsMargins(6, 4, 6, 4);
    BackBtn = own(MakeButton(QString::fromUtf8("Zurück..."), Panel1), "BackBtn");
    BackBtn->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    Button1 =
        own(MakeButton(QString::fromUtf8("Zeichenketten für Übersetzung extrahieren"), Panel1), "Button1");
    Button1->setVisible(false);
    Button2 = own(MakeButton("Button2", Panel1), "Button2");
    Button2->setVisible(false);
    top->addWidget(BackBtn);
    top->addWidget(Button1);
    top->addWidget(Button2);
    top->addStretch(1);
    layout->addWidget(Panel1);

    Panel2 = own(new QFrame(this), "Panel2");
    Panel2->setFixedHeight(40);
    auto *search = new QHBoxLayout(Panel2);
    search->setContentsMargins(6, 4, 6, 4);
    FilterEdit = own(new QLineEdit(Panel2), "FilterEdit");
    FilterEdit->setFixedWidth(200);
    FilterBtn = own(MakeButton("Suchen", Panel2), "FilterBtn");
    FilterBtn->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    DeleteRowBtn = own(MakeButton(QString::fromUtf8("Zeile löschen"), Panel2), "DeleteRowBtn");
    DeleteRowBtn->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    FixedColCheck = own(new QCheckBox("Erste Spalte ist fixiert", Panel2), "FixedColCheck");
    search->addWidget(FilterEdit);
    search->addWidget(FilterBtn);
    search->addWidget(DeleteRowBtn);
    search->addWidget(FixedColCheck);
    search->addStretch(1);
    layout->addWidget(Panel2);

    // kLanguageSlots columns and no rows until FillStringGrid sets the row count from the store.
    StringGrid1 = own(new QTableWidget(0, kLanguageSlots, this), "StringGrid1");
    StringGrid1->horizontalHeader()->setDefaultSectionSize(250);
    StringGrid1->verticalHeader()->setVisible(false);
    StringGrid1->setShowGrid(true);
    StringGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Typing in a cell starts editing; the plain Delete key never gets there, because the event
    // filter below takes it first.
    StringGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::AnyKeyPressed);
    StringGrid1->setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    StringGrid1->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Lets eventFilter see the grid's key presses before the grid handles them.
    StringGrid1->installEventFilter(this);
    layout->addWidget(StringGrid1, 1);

    StatusBar1 = own(new QStatusBar(this), "StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    layout->addWidget(StatusBar1);

    // Line buffers of the hidden import.
    Memo1 = own(new QPlainTextEdit("Memo1", this), "Memo1");
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVisible(false);
    Memo2 = own(new QPlainTextEdit("Memo2", this), "Memo2");
    Memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo2->setVisible(false);

    Timer1 = own(new QTimer(this), "Timer1");
    // Not single-shot: Timer1Timer stops it so that each start gives one save.
    Timer1->setInterval(1000);

    connect(BackBtn, &QPushButton::clicked, this, [this] { BackBtnClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(FilterBtn, &QPushButton::clicked, this, [this] { FilterBtnClick(); });
    connect(DeleteRowBtn, &QPushButton::clicked, this, [this] { DeleteRowBtnClick(); });
    connect(FixedColCheck, &QCheckBox::clicked, this, [this] { FixedColCheckClick(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    // cellChanged also fires for the code's own writes; filling_ filters those out, and row + 1
    // turns the table row into a grid row.
    connect(StringGrid1, &QTableWidget::cellChanged, this, [this](int row, int column) {
        if (filling_)
            return;
        const QTableWidgetItem *item = StringGrid1->item(row, column);
        StringGrid1SetEditText(column, row + 1, item != nullptr ? item->text() : QString());
    });

    TranslateForm = this;
}

TTranslateForm::~TTranslateForm() {
    if (TranslateForm == this)
        TranslateForm = nullptr;
}

QString TTranslateForm::SlotTitle(int slot) {
    static const char *const titles[12] = {"German",  "English",    "Nederlands", "German changed",
                                           "Norsk",   "Svenska",    "Italiano",   "French",
                                           "Spanish", "Portuguese", "Polish",     "Russian"};
    // Slots past the table get a made-up title, e.g. slot 12 gives "language12"; the title also
    // names Button1's output files.
    if (slot >= 0 && slot < 12)
        return QString::fromLatin1(titles[slot]);
    return QStringLiteral("language") + QString::number(slot);
}

// ---------------------------------------------------------------------------
// The grid

QString TTranslateForm::Cell(int col, int row) const {
    // Row 0 reads the header; a cell or header without an item reads as an empty string.
    if (row == 0) {
        const QTableWidgetItem *title = StringGrid1->horizontalHeaderItem(col);
        return title != nullptr ? title->text() : QString();
    }
    const QTableWidgetItem *item = StringGrid1->item(row - 1, col);
    return item != nullptr ? item->text() : QString();
}

// Items are made on demand; callers that are not passing on a user edit set filling_ so the
// cellChanged this may cause is not copied back into the store.
void TTranslateForm::SetCell(int col, int row, const QString &text) {
    if (row == 0) {
        if (StringGrid1->horizontalHeaderItem(col) == nullptr)
            StringGrid1->setHorizontalHeaderItem(col, new QTableWidgetItem(text));
        else
            StringGrid1->horizontalHeaderItem(col)->setText(text);
        return;
    }
    if (QTableWidgetItem *item = StringGrid1->item(row - 1, col))
        item->setText(text);
    else
        StringGrid1->setItem(row - 1, col, new QTableWidgetItem(text));
}

// One more than the table's rows for the title row, so an empty store gives 1.
int TTranslateForm::RowCount() const { return StringGrid1->rowCount() + 1; }

int TTranslateForm::CurrentRow() const {
    // With no current cell the table reports -1, which becomes 0.
    return StringGrid1->currentRow() < 0 ? 0 : StringGrid1->currentRow() + 1;
}

void TTranslateForm::SetCurrentRow(int row, int col) {
    // Rows outside 1 to RowCount() - 1 are ignored, and a negative column becomes 0.
    if (row >= 1 && row < RowCount())
        StringGrid1->setCurrentCell(row - 1, col < 0 ? 0 : col);
}

void TTranslateForm::FillStringGrid() {
    // Without this, every SetCell below would copy its text back into the store and start the save
    // timer.
    filling_ = true;
    TranslationStore &store = Translations();
    StringGrid1->setRowCount(static_cast<int>(store.transstore.count));
    for (int c = 0; c < kLanguageSlots; ++c)
        SetCell(c, 0, SlotTitle(c));
    for (std::uint32_t i = 0; i < store.transstore.count; ++i) {
        const TransEntry &entry = store.transstore.at(i);
        for (int c = 0; c < kLanguageSlots; ++c)
            SetCell(c, static_cast<int>(i) + 1, FromUtf16(BufferText(entry.slot[c])));
    }
    // Fresh items are editable again and the row labels belong to the old rows, so the
    // fixed-column state is applied anew.
    ApplyFixedColumn();
    filling_ = false;
}

void TTranslateForm::StringGrid1SetEditText(int ACol, int ARow, const QString &Value) {
    TranslationStore &store = Translations();
    // The title row and columns past the store's slots change nothing in the store, yet still
    // restart the timer.
    if (ARow >= 1 && static_cast<std::uint32_t>(ARow) <= store.transstore.count && ACol >= 0 &&
        ACol < kLanguageSlots) {
        TransEntry *entry = store.transstore.GetObject(static_cast<std::uint32_t>(ARow - 1));
        // The slot's old buffer is released with delete[] before a new buffer with the edited text
        // takes its place.
        delete[] entry->slot[ACol];
        entry->slot[ACol] = NewTextBuffer(Utf16(Value));
    }
    // Saved one second after the last change.
    Timer1->stop();
    Timer1->start();
}

void TTranslateForm::Timer1Timer() {
    // The timer repeats, so it is stopped before the save.
    Timer1->stop();
    SaveTranslations();
}

void TTranslateForm::FormClose() {
    // A stopped timer means no edit waits to be saved.
    if (!Timer1->isActive())
        return;
    Timer1->stop();
    SaveTranslations();
}

void TTranslateForm::done(int result) {
    // accept, reject and the window's close button all pass through done, so pending edits are
    // saved before the window goes.
    FormClose();
    QDialog::done(result);
}

void TTranslateForm::BackBtnClick() { accept(); }

// ---------------------------------------------------------------------------
// Search and delete

void TTranslateForm::FilterBtnClick() {
    // Needle and cells are upper-cased the same way, so the search ignores the case of ASCII
    // letters only.
    const QString needle = AsciiUpper(FilterEdit->text());
    if (needle.isEmpty())
        return;
    // Rows from the title row down, columns left to right, the hidden German column included; each
    // match asks whether to go on, and the search ends quietly after the last one.
    for (int row = 0; row < RowCount(); ++row)
        for (int col = 0; col < StringGrid1->columnCount(); ++col) {
            if (!AsciiUpper(Cell(col, row)).contains(needle))
                continue;
            if (row >= 1) {
                StringGrid1->setCurrentCell(row - 1, col);
                // With per-item scrolling the scroll value counts rows, so the found row moves to
                // the top.
                StringGrid1->verticalScrollBar()->setValue(row - 1);
            } else {
                // A match in the titles has no table cell to select.
                StringGrid1->clearSelection();
                StringGrid1->verticalScrollBar()->setValue(0);
            }
            // visualIndex turns the logical column into its place on screen, which is what the
            // per-item scroll value counts.
            StringGrid1->horizontalScrollBar()->setValue(StringGrid1->horizontalHeader()->visualIndex(col));
            const MsgAnswer answer = ShowMessageBox(
                TranslateText(std::string_view("Gefunden. Weitersuchen?")),
                TranslateText(std::string_view("Suchen")), MsgIcon::Question, MsgButtons::YesNo);
            if (answer != MsgAnswer::Yes)
                return;
        }
}

void TTranslateForm::DeleteRowBtnClick() {
    TranslationStore &store = Translations();
    const int row = CurrentRow();
    const int col = StringGrid1->currentColumn();
    if (row >= 1 && static_cast<std::uint32_t>(row) <= store.transstore.count) {
        // The row's German text is the question's message so the user sees which row goes.
        const std::string german =
            Utf16ToUtf8(BufferText(store.transstore.at(static_cast<std::uint32_t>(row - 1)).slot[0]));
        const MsgAnswer answer =
            ShowMessageBox(german, TranslateText(std::string_view("Diese Zeile löschen?")), MsgIcon::Question,
                           MsgButtons::YesNoCancel);
        // No and Cancel both keep the row.
        if (answer == MsgAnswer::Yes) {
            // The entry's texts are released first: after Delete, index row - 1 names the entry
            // that followed.
            store.ReleaseEntry(static_cast<std::uint32_t>(row - 1));
            store.transstore.Delete(row - 1);
        }
    }
    // Saving and rebuilding run even when nothing was deleted; the store already holds every edit,
    // so the rebuilt grid loses none.
    SaveTranslations();
    FillStringGrid();
    // After a deletion the same row number shows the entry that followed the deleted one.
    SetCurrentRow(row, col);
}

void TTranslateForm::StringGrid1KeyDown(int Key) {
    if (Key == Qt::Key_Delete)
        DeleteRowBtnClick();
}

bool TTranslateForm::eventFilter(QObject *watched, QEvent *event) {
    // While a cell is edited the keys go to its editor, not to the grid.
    if (watched == StringGrid1 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Only Delete without modifiers is taken; returning true keeps the grid from handling it
        // too.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            StringGrid1KeyDown(key->key());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TTranslateForm::keyPressEvent(QKeyEvent *event) {
    // Esc presses the window's cancel button, the delete button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Esc does not close the window: it asks whether to delete the current row.
        DeleteRowBtn->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// The fixed first column

void TTranslateForm::FixedColCheckClick() { ApplyFixedColumn(); }

// A fixed column stays in view when the grid scrolls sideways and cannot be
// edited: the German texts move into the row header, which never scrolls
// sideways, and their column leaves the scrolling part.
void TTranslateForm::ApplyFixedColumn() {
    const bool fixed = FixedColCheck->isChecked();
    const bool wasFilling = filling_;
    // wasFilling restores the caller's state, so FillStringGrid's own filling_ stays on; changing
    // flags counts as a cell change.
    filling_ = true;
    for (int r = 0; r < StringGrid1->rowCount(); ++r)
        if (QTableWidgetItem *item = StringGrid1->item(r, 0)) {
            const Qt::ItemFlags flags = item->flags();
            // A fixed German column cannot be edited; unticking makes it editable again.
            item->setFlags(fixed ? flags & ~Qt::ItemIsEditable : flags | Qt::ItemIsEditable);
        }
    if (fixed) {
        QStringList german;
        int widest = 0;
        // One label per entry row; r starts at 1 to leave out the title row.
        for (int r = 1; r < RowCount(); ++r) {
            german << Cell(0, r);
            widest = std::max(widest,
                              StringGrid1->verticalHeader()->fontMetrics().horizontalAdvance(german.back()));
        }
        StringGrid1->setVerticalHeaderLabels(german);
        // As wide as the widest text, at most a column's width.
        StringGrid1->verticalHeader()->setFixedWidth(std::min(250, widest + 16));
    }
    // Unticking hides the labels and shows column 0 again.
    StringGrid1->verticalHeader()->setVisible(fixed);
    StringGrid1->setColumnHidden(0, fixed);
    filling_ = wasFilling;
}

// ---------------------------------------------------------------------------
// The hidden tools

// For every language slot 1 to 11 but 3: outtrans_<title>.txt in the current
// folder with the German text of every row that has German and English but
// nothing in that slot, one per line, line breaks inside a text as blanks.
void TTranslateForm::Button1Click() {
    // The slots are 1 to 11 whatever kLanguageSlots is; slot 3 is left out.
    for (int slot = 1; slot <= 11; ++slot) {
        if (slot == 3)
            continue;
        // e.g. slot 1 gives outtrans_English.txt.
        const QString path = QDir::current().filePath("outtrans_" + SlotTitle(slot) + ".txt");
        AtomicFile out(path.toStdString());
        if (out.Open()) {
            // The title row is always skipped by the first test, since its slot cell holds the
            // non-empty title.
            for (int row = 0; row < RowCount(); ++row) {
                if (!Cell(slot, row).isEmpty() || Cell(0, row).isEmpty() || Cell(1, row).isEmpty())
                    continue;
                QString line = Cell(0, row);
                line.replace(QLatin1Char('\r'), QLatin1Char(' '))
                    .replace(QLatin1Char('\n'), QLatin1Char(' '));
                out.WriteLine(line.toStdString(), "\n");
            }
        }
        // Commit runs whether or not Open succeeded, and its result alone decides the error; the
        // first failure stops the loop, leaving earlier slots' files written.
        if (!out.Commit()) {
            ShowMessageBox(MessageText(7) + " " + path.toStdString() + " (" + FileErrorText(out.error()) +
                               ")",
                           std::string(), MsgIcon::Error);
            return;
        }
    }
}

// polish0.txt and polish.txt in the current folder are parallel lists:
// German texts and their Polish translations. Every row whose German text is
// on the first list gets the translation in its Polish column (slot 10).
void TTranslateForm::Button2Click() {
    const QString polishPath = QDir::current().filePath("polish.txt");
    const QString germanPath = QDir::current().filePath("polish0.txt");
    int error = 0;
    // A missing polish.txt stops the import before anything changes.
    const std::optional<QStringList> polish = ReadLines(polishPath, error);
    if (!polish) {
        ShowMessageBox(MessageText(3) + " " + polishPath.toStdString() + " (" + FileErrorText(error) + ")",
                       std::string(), MsgIcon::Error);
        return;
    }
    Memo1->setPlainText(polish->join(QLatin1Char('\n')));
    // error is reused: it now holds the reason for polish0.txt.
    const std::optional<QStringList> german = ReadLines(germanPath, error);
    if (!german) {
        ShowMessageBox(MessageText(3) + " " + germanPath.toStdString() + " (" + FileErrorText(error) + ")",
                       std::string(), MsgIcon::Error);
        return;
    }
    Memo2->setPlainText(german->join(QLatin1Char('\n')));
    constexpr int polishSlot = 10;
    // Every row is compared with every line of polish0.txt, so a German text listed twice takes
    // the translation of its last occurrence.
    for (int row = 0; row < RowCount(); ++row)
        for (qsizetype i = 0; i < german->size(); ++i) {
            if (Cell(0, row) != (*german)[i])
                continue;
            // Line i of polish0.txt pairs with line i of polish.txt; a match past the end of
            // polish.txt stops the import.
            if (i >= polish->size()) {
                // What was imported so far stays, and is saved.
                SaveTranslations();
                ShowMessageBox(TranslateText(std::string_view("Zu wenige Zeilen in dieser Datei:")) + " " +
                                   polishPath.toStdString(),
                               std::string(), MsgIcon::Error);
                return;
            }
            // SetCell puts the text in the grid without echoing it; StringGrid1SetEditText then
            // writes it into the store and restarts the timer.
            filling_ = true;
            SetCell(polishSlot, row, (*polish)[i]);
            filling_ = false;
            StringGrid1SetEditText(polishSlot, row, (*polish)[i]);
        }
    // Saves at once instead of a second later; the still-running timer saves again when it fires.
    SaveTranslations();
}
