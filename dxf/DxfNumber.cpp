/*
 * Converts doubles to DXF text and back with to_chars and from_chars, so the process locale plays
 * no part. FormatGeneralTo takes to_chars' scientific output apart into its digits and exponent,
 * then lays them out again in fixed or E notation. FormatGeneral wraps that in a string. The
 * parsers check the whole text by hand before calling from_chars, so stray characters, inf or nan
 * never pass. DxfNumberAsRead chains formatting and parsing to give the value a round trip through
 * a file yields.
 */
#include "DxfNumber.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

std::size_t FormatGeneralTo(char* buf, double v) {
    if (std::isnan(v)) {
        std::memcpy(buf, "NAN", 3);
        return 3;
    }
    if (std::isinf(v)) {
        if (v < 0) {
            std::memcpy(buf, "-INF", 4);
            return 4;
        }
        std::memcpy(buf, "INF", 3);
        return 3;
    }
    if (v == 0) {
        buf[0] = '0';
        return 1;
    }

    // to_chars rounds correctly to 15 significant digits and gives
    // "[-]d.dddddddddddddde[+-]xx": the rounded digits and the exponent of the
    // rounded value, which decides the notation.
    char sci[40];
    // Precision 14 after the point plus the leading digit gives 15 significant digits; 12.5
    // becomes 1.25000000000000e+01.
    const auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific, 14);
    const char* p = sci;
    const char* const stop = res.ptr;
    const bool negative = *p == '-';
    if (negative) ++p;
    char digits[16];
    int ndigits = 0;
    // Collects the digits without the point, stopping at the 'e'.
    for (; p != stop && *p != 'e'; ++p)
        if (*p != '.') digits[ndigits++] = *p;
    int exponent = 0;
    // from_chars takes no '+', so the sign after the 'e' is skipped when it is one; for
    // 1.25000000000000e+01 the exponent is 1, and trimming trailing zeros then leaves the digits
    // 125.
    std::from_chars(p + 1 + (p[1] == '+'), stop, exponent);
    while (ndigits > 1 && digits[ndigits - 1] == '0') --ndigits;

    char* out = buf;
    if (negative) *out++ = '-';
    // Fixed notation covers exponents -4 through 14. Example: exponent 1 with digits 125 gives the
    // two integral digits 12, then .5.
    if (exponent >= -4 && exponent < 15) {
        if (exponent >= 0) {
            const int intDigits = exponent + 1;
            // Missing integral digits are padded with zeros: digit 1 with exponent 3 gives 1000.
            for (int i = 0; i < intDigits; ++i) *out++ = i < ndigits ? digits[i] : '0';
            if (ndigits > intDigits) {
                *out++ = '.';
                for (int i = intDigits; i < ndigits; ++i) *out++ = digits[i];
            }
        } else {
            *out++ = '0';
            *out++ = '.';
            // Exponent -3 with digit 5 gives 0., then two zeros, then 5, that is 0.005.
            for (int i = 0; i < -exponent - 1; ++i) *out++ = '0';
            for (int i = 0; i < ndigits; ++i) *out++ = digits[i];
        }
    } else {
        *out++ = digits[0];
        if (ndigits > 1) {
            *out++ = '.';
            for (int i = 1; i < ndigits; ++i) *out++ = digits[i];
        }
        *out++ = 'E';
        if (exponent < 0) *out++ = '-';
        // The exponent's magnitude is written without leading zeros, its minus already written;
        // 1.5e-05 becomes 1.5E-5.
        out = std::to_chars(out, buf + kGeneralNumberMaxLength, exponent < 0 ? -exponent : exponent).ptr;
    }
    return static_cast<std::size_t>(out - buf);
}

std::string FormatGeneral(double v) {
    char buf[kGeneralNumberMaxLength];
    return std::string(buf, FormatGeneralTo(buf, v));
}

std::string CommaToPoint(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c == ',') c = '.';
    return s;
}

// Every byte at or below ' ' counts as blank, so tabs and stray CRs are trimmed too.
std::string_view TrimDxf(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    return text.substr(b, e - b);
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Strips the blanks around the number; from_chars accepts neither them nor a
// leading '+', so both are taken off here.
std::string_view StripBlanks(std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return t;
}

} // namespace

double DxfNumberAsRead(double v) {
    char buf[kGeneralNumberMaxLength];
    const std::size_t n = FormatGeneralTo(buf, v);
    double read = 0;
    // The formatted text of a finite value always has the parser's form; a text that fails to
    // parse, such as NAN, leaves read at 0.
    ParseDxfNumber(std::string_view(buf, n), read);
    return read;
}

bool ParseDxfNumber(std::string_view text, double& value) {
    std::string_view t = StripBlanks(text);
    bool negative = false;
    // The sign is taken off here and applied after parsing, so the check below sees only digits, a
    // point and an exponent.
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    // Check the form ourselves: from_chars would also take "inf", "nan" and
    // hexadecimal-looking text, and stop silently at the first stray character.
    std::size_t i = 0, mantissaDigits = 0;
    while (i < t.size() && IsDigit(t[i])) ++i, ++mantissaDigits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && IsDigit(t[i])) ++i, ++mantissaDigits;
    }
    // An empty text, a lone point or a text starting with E has no mantissa digit and fails.
    if (mantissaDigits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < t.size() && IsDigit(t[i])) ++i, ++expDigits;
        // An E with no digit after it, as in 1E or 1E+, fails.
        if (expDigits == 0) return false;
    }
    if (i != t.size()) return false;

    // from_chars takes no '+' in the exponent either.
    std::string withoutPlus;
    const char* first = t.data();
    const char* last = t.data() + t.size();
    // After the check a '+' can only be the exponent's sign, since the leading one was removed;
    // 1.5E+3 is parsed as 1.5E3.
    if (const std::size_t plus = t.find('+'); plus != std::string_view::npos) {
        withoutPlus.assign(t);
        withoutPlus.erase(plus, 1);
        first = withoutPlus.data();
        last = first + withoutPlus.size();
    }
    double parsed = 0;
    const auto res = std::from_chars(first, last, parsed, std::chars_format::general);
    // A value out of the range of double makes from_chars report an error, so it fails with value
    // unchanged.
    if (res.ec != std::errc() || res.ptr != last) return false;
    value = negative ? -parsed : parsed;
    return true;
}

bool ParseDxfInteger(std::string_view text, long long& value) {
    std::string_view t = StripBlanks(text);
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return false;
    for (char c : t)
        if (!IsDigit(c)) return false;
    // The magnitude is parsed unsigned so that the most negative value, one larger in magnitude
    // than the largest positive one, fits before the limit check.
    unsigned long long magnitude = 0;
    const auto res = std::from_chars(t.data(), t.data() + t.size(), magnitude);
    if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return false;
    const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    if (magnitude > limit) return false;
    // Negating in unsigned arithmetic avoids signed overflow for the magnitude
    // 9223372036854775808.
    value = negative ? static_cast<long long>(0ULL - magnitude) : static_cast<long long>(magnitude);
    return true;
}
