/*
 * Makes a QDoubleSpinBox take a comma or a point as the decimal separator and accept numbers with
 * an exponent. validate, valueFromText and fixup each turn commas into points first and then defer
 * to the base spin box. Only text containing an 'e' falls back to std::from_chars on the bare
 * text, which reads the same in any locale. The C locale without group separators, set by
 * UsePointNumbers, lets the base class read points.
 */
#include "forms/NumberEdit.h"

#include <QLocale>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace {

QString WithPoint(QString text) { return text.replace(',', '.'); }

bool HasExponent(const QString &text) { return text.contains('e', Qt::CaseInsensitive); }

// A number in the usual spelling with an exponent ("5e-1", "2.5E+2"),
// read whatever the locale; nothing when the text is no such number.
std::optional<double> ExponentNumber(const std::string &text) {
    // from_chars rejects a leading '+', so it is skipped; "+" alone then leaves first == last and
    // gives nothing.
    const char *first = text.data();
    const char *last = first + text.size();
    if (first != last && *first == '+')
        ++first;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // ptr != last rejects an incomplete exponent: "5e" and "5e-" give nothing.
    if (ec != std::errc() || ptr != last || first == last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

void UsePointNumbers(QAbstractSpinBox *spin) {
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    spin->setLocale(c);
}

PointSpinBox::PointSpinBox(QWidget *parent) : QDoubleSpinBox(parent) { UsePointNumbers(this); }

QString PointSpinBox::Bare(const QString &text) const {
    QString bare = text;
    if (!prefix().isEmpty() && bare.startsWith(prefix()))
        bare.remove(0, prefix().size());
    if (!suffix().isEmpty() && bare.endsWith(suffix()))
        bare.chop(suffix().size());
    return bare.trimmed();
}

QValidator::State PointSpinBox::validate(QString &input, int &pos) const {
    input = WithPoint(input);
    const QValidator::State plain = QDoubleSpinBox::validate(input, pos);
    // The base validator decides first; the exponent path runs only for text it did not accept.
    if (plain == QValidator::Acceptable || !HasExponent(input))
        return plain;
    // The spin box itself knows no exponent.
    const std::string bare = Bare(input).toStdString();
    // With a maximum of 100, "2.5E+2" reads as 250 and is Intermediate, so the user can still
    // correct it rather than the key being refused.
    if (const std::optional<double> value = ExponentNumber(bare))
        return *value >= minimum() && *value <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
    // On the way to one: a number followed by "e", "e-" or "e+".
    const std::size_t e = bare.find_first_of("eE");
    const std::string tail = bare.substr(e + 1);
    // "1.5e-" has head "1.5" and tail "-", so it is Intermediate; "e5" has an empty head and is
    // Invalid.
    if ((tail.empty() || tail == "-" || tail == "+") && ExponentNumber(bare.substr(0, e)))
        return QValidator::Intermediate;
    return QValidator::Invalid;
}

// An exponent text that does not parse falls through to the base reading.
double PointSpinBox::valueFromText(const QString &text) const {
    const QString pointed = WithPoint(text);
    if (HasExponent(pointed))
        if (const std::optional<double> value = ExponentNumber(Bare(pointed).toStdString()))
            return *value;
    return QDoubleSpinBox::valueFromText(pointed);
}

void PointSpinBox::fixup(QString &input) const {
    input = WithPoint(input);
    QDoubleSpinBox::fixup(input);
}
