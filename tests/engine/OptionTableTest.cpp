// The option table against the engine's options: the defaults it states are
// the ones a conversion starts from, and each value given lands where its
// row says, rounded as the window's edit holds it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/OptionTable.h"

namespace {

using linograph::ConversionOptions;
using linograph::Option;
using linograph::OptionDefault;
using linograph::OptionKind;
using linograph::OptionRow;
using linograph::OptionValues;

// Applying a row's stated default to fresh options must leave them equal to fresh options; rows
// without a default and those of the front end are skipped.
TEST(OptionTable, DefaultsAreTheConversionsOwn) {
    for (const OptionRow& row : linograph::OptionRows()) {
        if (row.defaultKind == OptionDefault::None || row.kind == OptionKind::FrontEnd) continue;
        SCOPED_TRACE(row.python);
        ConversionOptions options;
        row.apply(options, row.defaultValue);
        EXPECT_TRUE(options == ConversionOptions()) << "the row's default is not the one of ConversionOptions";
    }
}

TEST(OptionTable, EveryValueChangesTheOptions) {
    for (const OptionRow& row : linograph::OptionRows()) {
        if (row.kind == OptionKind::FrontEnd) continue;
        SCOPED_TRACE(row.python);
        // A value other than the default: the far end of the range, a switch on.
        const double value = row.kind == OptionKind::Switch ? 1
                             : row.defaultValue == row.max || row.max == linograph::kUnbounded
                                 ? (row.kind == OptionKind::Choice ? row.min : 2 * row.min + 1)
                                 : row.max;
        // Where the default is already the top or the range has no top, a choice takes its lowest
        // value and a number 2 * min + 1, so 1 for a minimum of 0 and 5 for a minimum of 2.
        OptionValues values;
        values[row.id] = value;
        EXPECT_FALSE(linograph::OptionsOf(values) == ConversionOptions()) << "the value is lost";
    }
}

// Tolerance is held to 2 places (0.456 to 0.46) and the arc tolerance to 5 (0.1234567 to 0.12346).
TEST(OptionTable, NumbersAreRoundedAsTheirEditsHoldThem) {
    OptionValues values;
    values[Option::Tolerance] = 0.456;
    values[Option::ArcTolerance] = 0.1234567;
    values[Option::ArcFitTolerance] = 0.456;
    const ConversionOptions options = linograph::OptionsOf(values);
    EXPECT_EQ(options.tolerance, 0.46);
    EXPECT_EQ(options.arcTolerance, 0.12346);
    EXPECT_EQ(options.arcFitTolerance, 0.456); // no edit: as given
}

// With outlines and kept shapes and no tolerance given, the kept-shapes tolerance applies; a given
// tolerance of 2 wins over it, and without outlines or without keeping, the tolerance stays at 1.
TEST(OptionTable, KeptShapesOfOutlinesTakeTheirOwnTolerance) {
    struct Case {
        bool outlines, keep, toleranceGiven;
        double tolerance;
    };
    for (const Case& c : {Case{true, true, false, linograph::kKeptShapesTolerance}, Case{true, true, true, 2},
                          Case{false, true, false, 1}, Case{true, false, false, 1}}) {
        OptionValues values;
        if (c.outlines) values[Option::Mode] = 1;
        if (c.keep) values[Option::KeepShapes] = 1;
        if (c.toleranceGiven) values[Option::Tolerance] = 2;
        EXPECT_EQ(linograph::OptionsOf(values).tolerance, c.tolerance)
            << c.outlines << c.keep << c.toleranceGiven;
    }
}

TEST(OptionTable, NamesAreUnique) {
    // A typed name is the command with its word, so a switch typed as a word of another option is
    // told apart by that word.
    std::set<std::string> typed, python, widgets;
    for (const OptionRow& row : linograph::OptionRows()) {
        SCOPED_TRACE(row.python);
        if (row.command != nullptr)
            EXPECT_TRUE(typed.insert(std::string(row.command) + (row.word ? row.word : "")).second);
        // A switch typed as a word of another option shares that one's keyword.
        if (row.python != nullptr && row.word == nullptr) EXPECT_TRUE(python.insert(row.python).second);
        if (row.widget != nullptr) EXPECT_TRUE(widgets.insert(row.widget).second);
        EXPECT_NE(row.help, nullptr);
        EXPECT_NE(row.modes, 0u);
        // A choice's range runs from 0 to one less than its number of choices.
        if (row.kind == OptionKind::Choice) EXPECT_EQ(row.max, static_cast<double>(row.choices.size() - 1));
        if (row.kind == OptionKind::Integer || row.kind == OptionKind::Decimal) {
            EXPECT_LE(row.min, row.max);
            // A default, where a row has one, must lie within its row's range.
            if (row.defaultKind != OptionDefault::None) {
                EXPECT_TRUE(linograph::InRange(row, row.defaultValue)) << "the default is out of its range";
            }
        }
    }
}

} // namespace
