/*
 * Makes spin boxes use the C locale without group separators, and lets TPointSpinBox take a comma
 * as the decimal point by replacing it before Qt validates, fixes up or parses the text.
 */
#include "app/NumberEdit.h"

#include <QLocale>

namespace {

QString WithPoint(QString text) { return text.replace(',', '.'); }

} // namespace

void UsePointNumbers(QAbstractSpinBox* spin) {
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    spin->setLocale(c);
}

TPointSpinBox::TPointSpinBox(QWidget* parent) : QDoubleSpinBox(parent) { UsePointNumbers(this); }

QValidator::State TPointSpinBox::validate(QString& input, int& pos) const {
    // The replaced text is written back through input, so a typed "2,5" is checked as "2.5".
    input = WithPoint(input);
    return QDoubleSpinBox::validate(input, pos);
}

double TPointSpinBox::valueFromText(const QString& text) const { return QDoubleSpinBox::valueFromText(WithPoint(text)); }

void TPointSpinBox::fixup(QString& input) const {
    input = WithPoint(input);
    QDoubleSpinBox::fixup(input);
}
