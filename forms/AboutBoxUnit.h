// The about box.
#pragma once

#include <QDialog>
#include <vector>

class QLabel;
class QPushButton;
class QFrame;

class TAboutBox : public QDialog {
    Q_OBJECT
  public:
    explicit TAboutBox(QWidget *parent = nullptr);
    ~TAboutBox() override;

    QFrame *InfoPanel;
    QLabel *ProgramIcon;
    QLabel *ProductName;
    QLabel *Version;
    QLabel *Copyright; // its design text holds "XXXX" where the year goes
    QLabel *Comments;
    QLabel *UsageLabel;
    QLabel *WebAddressLabel;
    QPushButton *BitBtnXP1;
    QPushButton *OKButton;
    std::vector<QObject *> Components;

    void FormCreate();
    void BitBtnXP1Click();
};

extern TAboutBox *AboutBox;
