#include "forms/AboutBoxUnit.h"

#include "app/Version.h"

#include <QApplication>
#include <QDate>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include "lang/MessageTable.h"

// Set by each constructor; cleared only by the destructor of the dialog it still points at.
TAboutBox *AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent) {
    setObjectName("AboutBox");
    setWindowTitle("Info");
    setFixedSize(664, 453);

    // Names a child, records it in Components in creation order, and returns it with its own type
    // so that creation and naming fit in one assignment.
    auto own = [this](auto *component, const char *name) {
        component->setObjectName(QString::fromLatin1(name));
        Components.push_back(component);
        return component;
    };

    auto *layout = new QVBoxLayout(this);
    InfoPanel = own(new QFrame(this), "InfoPanel");
    InfoPanel->setFrameShape(QFrame::Panel);
    InfoPanel->setFrameShadow(QFrame::Raised);
    layout->addWidget(InfoPanel, 1);
    auto *panel = new QHBoxLayout(InfoPanel);
    ProgramIcon = own(new QLabel(InfoPanel), "ProgramIcon");
    // The icon comes from the current style, drawn at 96 by 96 pixels.
    ProgramIcon->setPixmap(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(96, 96));
    ProgramIcon->setAlignment(Qt::AlignTop);
    panel->addWidget(ProgramIcon);
    auto *texts = new QVBoxLayout;
    panel->addLayout(texts, 1);
    ProductName = own(new QLabel("Brovik Linograph", InfoPanel), "ProductName");
    QFont big = ProductName->font();
    // Twice the inherited point size, in bold.
    big.setPointSizeF(big.pointSizeF() * 2);
    big.setBold(true);
    ProductName->setFont(big);
    Version = own(new QLabel("Version " LINOGRAPH_VERSION, InfoPanel), "Version");
    Copyright = own(new QLabel(QString::fromUtf8("Copyright © 2004-XXXX Brovik"), InfoPanel), "Copyright");
    Comments = own(new QLabel(QString::fromUtf8("Wandelt Bilder von Strichzeichnungen in DXF-Zeichnungen um: "
                                                "Außenlinien oder Mittellinien, auf Wunsch mit Kreisbögen."),
                              InfoPanel),
                   "Comments");
    Comments->setWordWrap(true);
    UsageLabel =
        own(new QLabel(QString::fromUtf8("Bilder öffnen oder scannen, Linien erkennen, als DXF speichern."),
                       InfoPanel),
            "UsageLabel");
    UsageLabel->setWordWrap(true);
    WebAddressLabel =
        own(new QLabel(QString::fromStdString(MessageTableText(6)), InfoPanel), "WebAddressLabel");
    // Stacked top to bottom in this order; the stretch after them keeps them at the top of the
    // panel.
    for (QLabel *l : {ProductName, Version, Copyright, Comments, UsageLabel, WebAddressLabel})
        texts->addWidget(l);
    texts->addStretch(1);

    auto *buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    BitBtnXP1 = own(new QPushButton(QString::fromStdString(MessageTableText(6)), this), "BitBtnXP1");
    OKButton = own(new QPushButton("OK", this), "OKButton");
    OKButton->setDefault(true);
    buttons->addWidget(BitBtnXP1);
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    connect(BitBtnXP1, &QPushButton::clicked, this, [this] { BitBtnXP1Click(); });
    // OK closes the dialog through accept, so exec() returns Accepted.
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    AboutBox = this;
    FormCreate();
}

TAboutBox::~TAboutBox() {
    // A later dialog may have taken the global over; it is left pointing at that one.
    if (AboutBox == this)
        AboutBox = nullptr;
}

void TAboutBox::FormCreate() {
    QString text = Copyright->text();
    // Only the first "XXXX" is replaced, all four characters of it. "2004-XXXX" becomes "2004-"
    // followed by the four digits of the current year. Without the marker the text stays as it is.
    const qsizetype at = text.indexOf("XXXX");
    if (at >= 0)
        text.replace(at, 4, QString::number(QDate::currentDate().year()));
    Copyright->setText(text);
}

void TAboutBox::BitBtnXP1Click() { QDesktopServices::openUrl(QUrl(QString::fromStdString(MessageText(6)))); }
