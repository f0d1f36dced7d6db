// The translation editor: the translation store as a grid, one row per text,
// one column per language slot. Edits go straight into the store and are
// saved one second after the last edit and when the window closes.
//
// Rows are counted as the grid shows them: row 0 is the title row (the
// table's header), row r >= 1 is entry r - 1 of the store (table row r - 1).
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <vector>

class QCheckBox;
class QFrame;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTableWidget;
class QTimer;

class TTranslateForm : public QDialog {
    Q_OBJECT
  public:
    explicit TTranslateForm(QWidget *parent = nullptr);
    ~TTranslateForm() override;

    QFrame *Panel1;
    QPushButton *BackBtn;
    QPushButton *Button1;
    QPushButton *Button2;
    QFrame *Panel2;
    QLineEdit *FilterEdit;
    QPushButton *FilterBtn;
    QPushButton *DeleteRowBtn;
    QCheckBox *FixedColCheck;
    QTableWidget *StringGrid1;
    QStatusBar *StatusBar1;
    QPlainTextEdit *Memo1;
    QPlainTextEdit *Memo2;
    QTimer *Timer1;
    std::vector<QObject *> Components;

    // The column title of a language slot.
    static QString SlotTitle(int slot);

    void FillStringGrid();
    void StringGrid1SetEditText(int ACol, int ARow, const QString &Value);
    void Timer1Timer();
    void FormClose();
    void FilterBtnClick();
    void DeleteRowBtnClick();
    void FixedColCheckClick();
    // Keys pressed in the grid while no cell is being edited.
    void StringGrid1KeyDown(int Key);
    void BackBtnClick();
    void Button1Click();
    void Button2Click();

    // The grid's text at (column, row) with row 0 the titles.
    QString Cell(int col, int row) const;
    // Number of grid rows, the title row included.
    int RowCount() const;
    // The grid's current row, 0 when no entry row is current.
    int CurrentRow() const;
    void SetCurrentRow(int row, int col = 0);

    void done(int result) override;

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void SetCell(int col, int row, const QString &text);
    void ApplyFixedColumn();

    bool filling_ = false;
};

extern TTranslateForm *TranslateForm;
