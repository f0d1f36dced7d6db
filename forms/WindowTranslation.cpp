#include "forms/WindowTranslation.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTranslator>
#include <QTreeWidget>
#include <deque>
#include <memory>

#include "forms/AboutBoxUnit.h"
#include "forms/MainUnit.h"
#include "forms/MessageBoxes.h"
#include "forms/ScaleFUnit.h"
#include "forms/TranslateFUnit.h"
#include "lang/FileErrorText.h"
#include "lang/MessageTable.h"
#include "lang/translateunit.h"
#include "libs/scanport2/ScanDialogs.h"

QString TranslateQString(const QString &text) {
    if (text.isEmpty())
        return text;
    const std::u16string result = TranslateText(std::u16string_view(
        reinterpret_cast<const char16_t *>(text.utf16()), static_cast<std::size_t>(text.size())));
    return QString::fromUtf16(result.data(), static_cast<qsizetype>(result.size()));
}

namespace {

// Controls built by the toolkit from parts of its own: the parts are not the
// application's components.
bool IsComposite(const QObject *o) {
    return qobject_cast<const QAbstractSpinBox *>(o) != nullptr ||
           qobject_cast<const QFileDialog *>(o) != nullptr ||
           qobject_cast<const QMessageBox *>(o) != nullptr ||
           qobject_cast<const QDialogButtonBox *>(o) != nullptr ||
           qobject_cast<const QAbstractItemView *>(o) != nullptr ||
           qobject_cast<const QComboBox *>(o) != nullptr || qobject_cast<const QLineEdit *>(o) != nullptr ||
           qobject_cast<const QTextEdit *>(o) != nullptr ||
           qobject_cast<const QPlainTextEdit *>(o) != nullptr;
}

// "Tag 99" marks a memo or edit whose content is data, not interface text.
bool IsData(const QObject *o) { return o->property("Tag").toInt() == 99; }

// A memo's text, translated line by line.
QString TranslateLines(const QString &text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = TranslateQString(line);
    return lines.join(QLatin1Char('\n'));
}

// The hint a QAction was given; its tooltip falls back to its text otherwise.
QString ExplicitToolTip(const QAction *action) {
    QAction probe;
    probe.setText(action->text());
    return action->toolTip() == probe.toolTip() ? QString() : action->toolTip();
}

bool IsMenuTitleAction(const QAction *action) {
    const auto *menu = qobject_cast<const QMenu *>(action->parent());
    return menu != nullptr && menu->menuAction() == action;
}

void TranslateToolTip(QWidget *w) {
    const QString hint = w->toolTip();
    if (!hint.isEmpty())
        w->setToolTip(TranslateQString(hint));
}

} // namespace

std::vector<QObject *> OwnedComponents(QObject *owner) {
    std::vector<QObject *> owned;
    if (owner == nullptr)
        return owned;
    if (owner == QCoreApplication::instance()) {
        for (QObject *window : std::initializer_list<QObject *>{MainForm, AboutBox, ScaleForm, TranslateForm})
            if (window != nullptr)
                owned.push_back(window);
        return owned;
    }
    if (IsComposite(owner))
        return owned;
    for (QObject *child : owner->children())
        owned.push_back(child);
    return owned;
}

// What is translated, by kind; the first kind that matches decides:
//   file dialog                    the filter, as one text (";;"-separated)
//   window, label                  caption
//   check box, radio button        hint, then caption
//   push/tool button, group box    caption, then hint
//   menu, menu item                caption, then hint
//   spin box                       hint
//   grid                           every title of the title row, first to last
//   list view (tree)               every column title, first to last
//   memo (tag not 99)              every line, first to last
//   edit (tag not 99)              the text
// Labels and windows keep their hints, spin boxes their values.
void TranslateComponent(QObject *o) {
    if (o == nullptr || o->objectName().startsWith(QLatin1String("qt_")))
        return;
    if (auto *dialog = qobject_cast<QFileDialog *>(o)) {
        const QString filter = dialog->nameFilters().join(QLatin1String(";;"));
        if (!filter.isEmpty())
            dialog->setNameFilters(TranslateQString(filter).split(QLatin1String(";;")));
        return;
    }
    if (qobject_cast<QMessageBox *>(o) != nullptr)
        return;
    if (qobject_cast<QMainWindow *>(o) != nullptr || qobject_cast<QDialog *>(o) != nullptr) {
        auto *w = static_cast<QWidget *>(o);
        w->setWindowTitle(TranslateQString(w->windowTitle()));
        return;
    }
    if (auto *label = qobject_cast<QLabel *>(o)) {
        label->setText(TranslateQString(label->text()));
        return;
    }
    if (qobject_cast<QCheckBox *>(o) != nullptr || qobject_cast<QRadioButton *>(o) != nullptr) {
        auto *box = static_cast<QAbstractButton *>(o);
        TranslateToolTip(box);
        box->setText(TranslateQString(box->text()));
        return;
    }
    if (qobject_cast<QPushButton *>(o) != nullptr || qobject_cast<QToolButton *>(o) != nullptr) {
        auto *button = static_cast<QAbstractButton *>(o);
        button->setText(TranslateQString(button->text()));
        TranslateToolTip(button);
        return;
    }
    if (auto *group = qobject_cast<QGroupBox *>(o)) {
        group->setTitle(TranslateQString(group->title()));
        TranslateToolTip(group);
        return;
    }
    if (auto *menu = qobject_cast<QMenu *>(o)) {
        menu->setTitle(TranslateQString(menu->title()));
        TranslateToolTip(menu);
        return;
    }
    if (auto *action = qobject_cast<QAction *>(o)) {
        if (IsMenuTitleAction(action) || action->isSeparator())
            return;
        const QString hint = ExplicitToolTip(action);
        action->setText(TranslateQString(action->text()));
        if (!hint.isEmpty())
            action->setToolTip(TranslateQString(hint));
        return;
    }
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(o)) {
        TranslateToolTip(spin);
        return;
    }
    if (auto *grid = qobject_cast<QTableWidget *>(o)) {
        for (int c = 0; c < grid->columnCount(); ++c)
            if (QTableWidgetItem *title = grid->horizontalHeaderItem(c))
                title->setText(TranslateQString(title->text()));
        return;
    }
    if (auto *list = qobject_cast<QTreeWidget *>(o)) {
        if (QTreeWidgetItem *header = list->headerItem())
            for (int c = 0; c < header->columnCount(); ++c)
                header->setText(c, TranslateQString(header->text(c)));
        return;
    }
    if (auto *memo = qobject_cast<QPlainTextEdit *>(o)) {
        if (!IsData(o))
            memo->setPlainText(TranslateLines(memo->toPlainText()));
        return;
    }
    if (auto *memo = qobject_cast<QTextEdit *>(o)) {
        if (!IsData(o))
            memo->setPlainText(TranslateLines(memo->toPlainText()));
        return;
    }
    if (auto *edit = qobject_cast<QLineEdit *>(o)) {
        if (IsData(o))
            return;
        edit->setText(TranslateQString(edit->text()));
        return;
    }
}

void TranslateComponents(QObject *root) {
    // The first start on an empty store learns every text of every window;
    // one write at the end instead of one per text.
    TranslationSaveBatch batch;
    std::deque<QObject *> queue{root};
    std::vector<QObject *> found;
    if (root != nullptr &&
        (qobject_cast<QMainWindow *>(root) != nullptr || qobject_cast<QDialog *>(root) != nullptr))
        TranslateComponent(root);
    while (!queue.empty()) {
        found.clear();
        QObject *owner = queue.front();
        const std::vector<QObject *> owned = OwnedComponents(owner);
        for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
            found.push_back(*it);
            TranslateComponent(*it);
        }
        queue.pop_front();
        queue.insert(queue.end(), found.begin(), found.end());
    }
}

// ---------------------------------------------------------------------------
// The store of the main window

namespace {

bool g_saveFailureReported = false;
// A damaged translate.dat is told of once the interface language is known,
// at the first showing: the German text and the file it names.
const char *g_damagedStoreText = nullptr;
std::string g_damagedStorePath;

// A failed save keeps the old file and the store; the user hears of it once
// per run, not at every new text.
void ReportSaveFailureOnce(const std::string &path, int error) {
    if (g_saveFailureReported || MessageBoxBatchMode())
        return;
    g_saveFailureReported = true;
    ShowMessageBox(MessageText(7) + " " + path + " (" + FileErrorText(error) + ")", std::string(),
                   MsgIcon::Error);
}

} // namespace

void StartTranslationStore(TMainForm &form) {
    g_saveFailureReported = false;
    SetTranslationSaveFailureReporter(&ReportSaveFailureOnce);
    // The scanning library's dialogs speak the program's language too.
    scanport2::SetTextTranslator(&TranslateQString);
    const TranslationLoadResult result =
        InitTranslations(form.appdatapath, PreparedStoreFolders(form.progpath));
    Translations().language = &form.language;
    if (result.damaged)
        ShowMessageBox("The file translation.dat has been corrupted.", std::string(), MsgIcon::Error);
    g_damagedStoreText = nullptr;
    if (result.appdataDamaged) {
        const bool keptAside = !result.keptAsideAs.empty();
        g_damagedStoreText = keptAside
                                 ? "Die Datei translate.dat war beschädigt und wurde beiseitegelegt als:"
                                 : "Die Datei translate.dat ist beschädigt:";
        g_damagedStorePath = keptAside ? result.keptAsideAs : Translations().appdataFile;
    }
}

void StopTranslationStore(TMainForm &form) {
    TranslationStore &store = Translations();
    if (store.language == &form.language) {
        store.ownLanguage = form.language;
        store.language = &store.ownLanguage;
        // Nobody is left to hear of a failed save.
        SetTranslationSaveFailureReporter(nullptr);
        scanport2::SetTextTranslator(nullptr);
    }
}

QString InstallToolkitTranslations(int language) {
    static std::unique_ptr<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    }
    static const char *const catalogues[12] = {"qtbase_de", nullptr,        "qtbase_nl", "qtbase_de",
                                               nullptr,     nullptr,        "qtbase_it", "qtbase_fr",
                                               "qtbase_es", "qtbase_pt_BR", "qtbase_pl", "qtbase_ru"};
    if (language < 0 || language >= 12 || catalogues[language] == nullptr)
        return QString();
    auto translator = std::make_unique<QTranslator>();
    const QString name = QString::fromLatin1(catalogues[language]);
    if (!translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return QString();
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    // The windows hear of the new language through posted events; the file
    // dialogs made at start take their texts now, not at the next event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    return name;
}

void TranslateApplication(TMainForm &form) {
    if (g_damagedStoreText != nullptr) {
        const std::string text =
            TranslateText(std::string_view(g_damagedStoreText)) + " " + g_damagedStorePath;
        g_damagedStoreText = nullptr;
        ShowMessageBox(text, std::string(), MsgIcon::Warning);
    }
    // A conversion from the command line shows no dialog of the toolkit.
    if (!form.commandLine.Converts())
        InstallToolkitTranslations(form.language);
    if (form.language != 0)
        TranslateComponents(QCoreApplication::instance());
}
