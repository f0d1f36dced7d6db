// The general number format and the number parser of the DXF files.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "dxf/DxfNumber.h"

namespace {

// A named expectation for FormatGeneral; the name only labels the failure message.
struct FormatCase {
    const char* name;
    double value;
    const char* text;
};

// The table fixes the format: 15 significant digits, with plain notation from 1e-4 up to 15
// integral digits, judged after rounding. Outside that range E notation is used, with no plus sign
// and no leading exponent zeros. Negative zero prints as "0", and infinities and NaN print as INF,
// -INF and NAN. For example, 999999999999999.9 rounds to 1E15 at 15 digits and so switches to
// exponent form.
const FormatCase kFormatCases[] = {
    {"zero", 0.0, "0"},
    {"negative zero", -0.0, "0"},
    {"one", 1.0, "1"},
    {"minus one", -1.0, "-1"},
    {"twelve and a half", 12.5, "12.5"},
    {"a tenth", 0.1, "0.1"},
    {"binary noise below the 15th digit", 0.1 + 0.2, "0.3"},
    {"one third", 1.0 / 3, "0.333333333333333"},
    {"two thirds", 2.0 / 3, "0.666666666666667"},
    {"two thirds of 1e-4", 2.0 / 3 * 1e-4, "6.66666666666667E-5"},
    {"smallest fixed", 0.0001, "0.0001"},
    {"fixed with leading zeros", 0.00012, "0.00012"},
    {"just below 1e-4", 0.00009999, "9.999E-5"},
    {"rounds up to 1e-4, so fixed", 9.9999999999999995e-5, "0.0001"},
    {"five e-5", 0.5e-4, "5E-5"},
    {"minus 1.5e-5", -1.5e-5, "-1.5E-5"},
    {"rounds up to one", 0.9999999999999999, "1"},
    {"1.05 has no noise digits", 1.05, "1.05"},
    {"mixed", 123456.789, "123456.789"},
    {"1e14 fixed", 1e14, "100000000000000"},
    {"15 integral digits fixed", 1e15 - 1, "999999999999999"},
    {"16 integral digits", 1e15, "1E15"},
    {"rounds up to 16 integral digits", 999999999999999.9, "1E15"},
    {"negative 16 digits", -1234567890123456.0, "-1.23456789012346E15"},
    {"large integer", 123456789012345678.0, "1.23456789012346E17"},
    {"1e20", 1e20, "1E20"},
    {"1e-300", 1e-300, "1E-300"},
    {"largest double", std::numeric_limits<double>::max(), "1.79769313486232E308"},
    {"smallest normal", std::numeric_limits<double>::min(), "2.2250738585072E-308"},
    {"smallest denormal", std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
    {"infinity", std::numeric_limits<double>::infinity(), "INF"},
    {"minus infinity", -std::numeric_limits<double>::infinity(), "-INF"},
    {"not a number", std::numeric_limits<double>::quiet_NaN(), "NAN"},
};

// When ok is false, value is not consulted.
struct ParseCase {
    const char* text;
    bool ok;
    double value;
};

// The accepted syntax is blanks around the number, at most one sign, and digits on at least one
// side of the point. An exponent needs digits. Commas, inner blanks, trailing text, a second sign,
// inf, nan, hex and values beyond the double range are rejected.
const ParseCase kParseCases[] = {
    {"12.5", true, 12.5},
    {"  12.5", true, 12.5},
    {"12.5  ", true, 12.5},
    {"+12.5", true, 12.5},
    {" -0.25", true, -0.25},
    {"0", true, 0.0},
    {"7", true, 7.0},
    {".5", true, 0.5},
    {"5.", true, 5.0},
    {"1e3", true, 1000.0},
    {"1E+3", true, 1000.0},
    {"-1.5E-5", true, -1.5e-5},
    {"6.66666666666667E-5", true, 6.66666666666667e-5},
    {"1.79769313486232E308", false, 0.0}, // rounded up past the largest double
    {"1e400", false, 0.0},
    {"", false, 0.0},
    {"   ", false, 0.0},
    {"+", false, 0.0},
    {"-", false, 0.0},
    {".", false, 0.0},
    {"-.", false, 0.0},
    {"e5", false, 0.0},
    {"1e", false, 0.0},
    {"1e+", false, 0.0},
    {"1.2.3", false, 0.0},
    {"12,5", false, 0.0},
    {"1 2", false, 0.0},
    {"12.5abc", false, 0.0},
    {"++1", false, 0.0},
    {"+-1", false, 0.0},
    {"1e+-3", false, 0.0},
    {"inf", false, 0.0},
    {"nan", false, 0.0},
    {"0x10", false, 0.0},
};

void CheckFormatTable() {
    for (const FormatCase& c : kFormatCases) EXPECT_EQ(FormatGeneral(c.value), c.text) << c.name;
}

void CheckParseTable() {
    for (const ParseCase& c : kParseCases) {
        // The odd starting value shows whether the parser wrote to the output.
        double v = -777.0;
        EXPECT_EQ(ParseDxfNumber(c.text, v), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(v, c.value) << '"' << c.text << '"';
        } else {
            // A failed parse must leave the caller's value unchanged, so callers can keep a
            // default.
            EXPECT_EQ(v, -777.0) << "a failed parse changed the value: \"" << c.text << '"';
        }
    }
}

} // namespace

TEST(DxfNumberTest, GeneralFormatTable) { CheckFormatTable(); }

TEST(DxfNumberTest, ParseTable) { CheckParseTable(); }

// The whole long long range is accepted, and one past the maximum fails. The minimum is spelled as
// -9223372036854775807LL - 1 because 9223372036854775808 does not fit in long long before it is
// negated.
TEST(DxfNumberTest, IntegerParseTable) {
    const struct {
        const char* text;
        bool ok;
        long long value;
    } cases[] = {
        {"1", true, 1},
        {"  70", true, 70},
        {"-3", true, -3},
        {"+4 ", true, 4},
        {"9223372036854775807", true, 9223372036854775807LL},
        {"-9223372036854775808", true, -9223372036854775807LL - 1},
        {"9223372036854775808", false, 0},
        {"1.0", false, 0},
        {"", false, 0},
        {"x1", false, 0},
        {"1x", false, 0},
        {"-", false, 0},
    };
    for (const auto& c : cases) {
        // 42 marks an untouched output, the same idea as the -777 of the number table.
        long long v = 42;
        EXPECT_EQ(ParseDxfInteger(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 42) << c.text;
    }
}

// Fifteen significant digits survive the round trip through text.
TEST(DxfNumberTest, FormatThenParseKeepsFifteenDigits) {
    // A fixed seed makes the 20000 values the same on every run.
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-12, 20);
    for (int i = 0; i < 20000; ++i) {
        // The magnitudes span roughly 1e-12 to 1e21, so both plain and exponent forms are
        // exercised.
        const double v = mantissa(rng) * std::pow(10.0, exponent(rng));
        const std::string text = FormatGeneral(v);
        double back = 0;
        ASSERT_TRUE(ParseDxfNumber(text, back)) << text;
        // Rounding to 15 significant digits costs at most about 5e-15 relative, well inside the
        // 1e-14 allowed here.
        EXPECT_LE(std::fabs(back - v), std::fabs(v) * 1e-14) << text;
        // Every formatted value must fit the length limit the header declares.
        EXPECT_LE(text.size(), kGeneralNumberMaxLength);
    }
}

TEST(DxfNumberTest, CommaToPointReplacesEveryCommaOnly) {
    EXPECT_EQ(CommaToPoint("12,5"), "12.5");
    // Only commas change; points and blanks are kept as they are.
    EXPECT_EQ(CommaToPoint(",a,,b. c"), ".a..b. c");
    EXPECT_EQ(CommaToPoint(""), "");
}

TEST(DxfNumberTest, TrimRemovesBlanksAndControlCharacters) {
    EXPECT_EQ(TrimDxf("  0\r"), "0");
    // Control characters such as \x01 count as blanks at either end. Inner blanks stay, as the
    // next check shows.
    EXPECT_EQ(TrimDxf("\t SEQEND \x01"), "SEQEND");
    EXPECT_EQ(TrimDxf("a b"), "a b");
    EXPECT_EQ(TrimDxf(" \r\n"), "");
}

// Under a locale whose decimal separator is a comma, printf would write 12,5;
// the file format must not follow it.
TEST(DxfNumberTest, TablesHoldUnderCommaLocale) {
    // The old locale name is copied into a string because the pointer setlocale returns may be
    // overwritten by the next call.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (apt-get install locales; enable it in "
                        "/etc/locale.gen; locale-gen)";
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 12.5);
    // The probe confirms the locale really switched printf to a comma, or else the test would
    // prove nothing.
    const bool commaLocale = std::string(probe) == "12,5";
    CheckFormatTable();
    CheckParseTable();
    // The checks above use EXPECT only, so this restore is always reached.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_TRUE(commaLocale) << "de_DE.UTF-8 did not switch printf to a comma: " << probe;
}
