// Spin edits that write and read numbers with a point, whatever the user's
// locale: the program's numbers (settings, scale, DXF coordinates) are
// always spelled that way.
#pragma once

#include <QDoubleSpinBox>
#include <QSpinBox>

// A floating-point spin edit in which a typed comma is the decimal separator
// too (it becomes a point), never a thousands separator that vanishes, and
// a number may be typed with an exponent (5e-1, 1,5E+2).
class PointSpinBox : public QDoubleSpinBox {
    Q_OBJECT
  public:
    explicit PointSpinBox(QWidget *parent = nullptr);

  protected:
    QValidator::State validate(QString &input, int &pos) const override;
    double valueFromText(const QString &text) const override;
    void fixup(QString &input) const override;

  private:
    // The text without prefix, suffix and blanks around it.
    QString Bare(const QString &text) const;
};

// The locale of a spin edit: C, without group separators.
void UsePointNumbers(QAbstractSpinBox *spin);
