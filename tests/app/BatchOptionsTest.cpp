// The batch converter hands the engine the numbers the window's edits hold
// for the same options: a tolerance rounded to the edit's places as the
// edit rounds it (a half away from zero), so that a file from the command
// line is the window's file.
#include <QDoubleSpinBox>

#include "AppTestSupport.h"
#include "app/BatchConversion.h"

using namespace apptest;

namespace {

TEST(BatchOptionsTest, TolerancesAreWhatTheWindowsEditsHold) {
    App();
    // Exact halves (0.125, 0.015625), halves that are not exact in binary,
    // and values that need no rounding.
    const char* values[] = {"0", "0.1", "0.125", "0.375", "1.005", "2.555", "0.015625", "0.000005", "7.3333333",
                            "99.995", "100", "0.0000049999"};
    for (const char* text : values) {
        SCOPED_TRACE(text);
        const CommandLineParse parsed = ParseCommandLine({"--tolerance", text, "--arc-tolerance", text, "a", "b"});
        ASSERT_TRUE(parsed.error.empty()) << parsed.error;
        const linograph::ConversionOptions options = ConversionOptionsOf(parsed.options);
        QDoubleSpinBox tolerance, arcTolerance; // as AbwEd and AbweichEd are made
        tolerance.setRange(0, 100);
        tolerance.setDecimals(2);
        arcTolerance.setRange(0, 1000000);
        arcTolerance.setDecimals(5);
        tolerance.setValue(*parsed.options.Given(linograph::Option::Tolerance));
        arcTolerance.setValue(*parsed.options.Given(linograph::Option::ArcTolerance));
        EXPECT_EQ(options.tolerance, tolerance.value());
        EXPECT_EQ(options.arcTolerance, arcTolerance.value());
    }
}

TEST(BatchOptionsTest, DefaultsAreTheWindowsAndTheProgramsDefaults) {
    const linograph::ConversionOptions options = ConversionOptionsOf(ParseCommandLine({"a", "b"}).options);
    const linograph::ConversionOptions engine;
    EXPECT_EQ(options.midlines, engine.midlines);
    EXPECT_TRUE(options.midlines);
    EXPECT_EQ(options.thresholdPercent, 50);
    EXPECT_EQ(options.tolerance, 1.0);
    EXPECT_EQ(options.outputScalePercent, 100);
    EXPECT_FALSE(options.scale.has_value());
    EXPECT_EQ(options.arcTolerance, 0.1);
    EXPECT_EQ(options.arcSamples, 100);
    EXPECT_EQ(options.lineSamples, 100);
    EXPECT_EQ(options.arcFitTolerance, 1.0);
    EXPECT_EQ(options.units, linograph::Unit::None);
    EXPECT_EQ(options.dpi, 0.0);
    EXPECT_EQ(options.maxMegapixels, 1000u);
}

} // namespace
