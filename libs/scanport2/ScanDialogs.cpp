/*
 * Builds the modal scanner-choice dialog and passes every shown text through an optional
 * translator. SetTextTranslator stores a plain function pointer in a file-wide variable that
 * ScanText reads on each call, so it should be set before any dialog is built. ChooseDevice gets a
 * device list fetched beforehand, with that list's status and SANE message. With no devices it
 * shows only an explanation and a close button. Otherwise it shows a device table and, optionally,
 * a mode box, and returns the choice only when the dialog is accepted.
 */
#include "libs/scanport2/ScanDialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace scanport2 {

namespace {

// Null leaves every text in its German form.
TextTranslator g_translate = nullptr;

} // namespace

void SetTextTranslator(TextTranslator translate) { g_translate = translate; }

// The German texts contain umlauts and are UTF-8 in the source, so they are decoded as UTF-8
// before translation.
QString ScanText(const char* german) {
    const QString text = QString::fromUtf8(german);
    return g_translate != nullptr ? g_translate(text) : text;
}

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Busy is checked first. Any other status but Done shows SANE's message, which may be empty, after
// the prefix. Done with an empty list means SANE simply found no device.
QString NoDeviceText(ScanStatus status, const std::string& saneMessage) {
    if (status == ScanStatus::Busy)
        return ScanText("Die Scanner sind gerade belegt (ein Scan läuft). Bitte später noch einmal versuchen.");
    if (status != ScanStatus::Done)
        return ScanText("Die Scanner-Schnittstelle SANE meldet einen Fehler: ") + Q(saneMessage);
    return ScanText("Es wurde kein Scanner gefunden. Bitte prüfen Sie, ob der Scanner angeschlossen und "
                             "eingeschaltet ist und von SANE erkannt wird (scanimage -L).");
}

} // namespace

std::optional<DeviceChoice> ChooseDevice(QWidget* owner, const std::vector<ScanDevice>& devices,
                                         ScanStatus listStatus, const std::string& saneMessage,
                                         const DeviceChoice& current, bool withMode) {
    QDialog dialog(owner);
    dialog.setObjectName("SelectScannerDialog");
    dialog.setWindowTitle(ScanText("Scanner auswählen"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* buttons = new QDialogButtonBox(&dialog);

    // Nothing to choose, so the dialog always returns empty, whichever way it is closed.
    if (devices.empty()) {
        auto* label = new QLabel(NoDeviceText(listStatus, saneMessage), &dialog);
        label->setObjectName("NoScannerLabel");
        label->setWordWrap(true);
        layout->addWidget(label);
        buttons->addButton(ScanText("Schließen"), QDialogButtonBox::RejectRole);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
        dialog.resize(420, 120);
        dialog.exec();
        return std::nullopt;
    }

    auto* list = new QTreeWidget(&dialog);
    list->setObjectName("ScannerList");
    list->setRootIsDecorated(false);
    list->setHeaderLabels({ScanText("Gerät"), ScanText("Hersteller"), ScanText("Modell"),
                           ScanText("Art")});
    for (const ScanDevice& d : devices) {
        auto* item = new QTreeWidgetItem(list, {Q(d.name), Q(d.vendor), Q(d.model), Q(d.type)});
        if (d.name == current.device) list->setCurrentItem(item);
    }
    if (list->currentItem() == nullptr) list->setCurrentItem(list->topLevelItem(0));
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(list);

    QComboBox* modeBox = nullptr;
    if (withMode) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(ScanText("Farbmodus:"), &dialog));
        modeBox = new QComboBox(&dialog);
        modeBox->setObjectName("ScanModeBox");
        modeBox->addItem(ScanText("Strichzeichnung (Schwarz/Weiß)"), static_cast<int>(ScanMode::Lineart));
        modeBox->addItem(ScanText("Graustufen"), static_cast<int>(ScanMode::Gray));
        modeBox->addItem(ScanText("Farbe"), static_cast<int>(ScanMode::Color));
        modeBox->setCurrentIndex(modeBox->findData(static_cast<int>(current.mode)));
        row->addWidget(modeBox, 1);
        layout->addLayout(row);
    }

    buttons->addButton(QDialogButtonBox::Ok)->setText(ScanText("OK"));
    buttons->addButton(QDialogButtonBox::Cancel)->setText(ScanText("Abbrechen"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // A double click accepts with the clicked row already current, so it returns that row.
    QObject::connect(list, &QTreeWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.resize(520, 260);

    if (dialog.exec() != QDialog::Accepted || list->currentItem() == nullptr) return std::nullopt;
    DeviceChoice choice;
    // Column 0 holds the SANE device name, which is the form ScanSettings.device takes.
    choice.device = list->currentItem()->text(0).toStdString();
    // Without a mode box, the caller's mode passes through unchanged.
    choice.mode = modeBox != nullptr ? static_cast<ScanMode>(modeBox->currentData().toInt()) : current.mode;
    return choice;
}

} // namespace scanport2
