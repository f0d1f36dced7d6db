// Numbers as the window's edits hold them: rounded to their places, a half
// away from zero, on the exact value of the double.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/EditRounding.h"

namespace {

// One row of the table: the value given, its places after the point, and the double the rounding
// must give; the name is printed when the row fails.
struct RoundingCase {
    const char *name;
    double value;
    int places;
    double expected;
};

const RoundingCase kCases[] = {
    {"already at its places", 1.25, 2, 1.25},
    {"below a half", 1.234, 2, 1.23},
    {"above a half", 1.236, 2, 1.24},
    {"an exact half goes away from zero", 0.125, 2, 0.13},
    {"a negative exact half too", -0.125, 2, -0.13},
    {"2.345 is 2.3450000000000002 in binary", 2.345, 2, 2.35},
    {"2.675 is 2.67499... in binary", 2.675, 2, 2.67},
    {"1.005 is 1.00499... in binary", 1.005, 2, 1.0},
    {"carried through the nines", 99.999, 2, 100.0},
    {"carried through the nines, negative", -9.9999, 3, -10.0},
    {"five places", 0.0123456, 5, 0.01235},
    {"too small for five places", 0.000004, 5, 0.0},
    {"whole places", 2.5, 0, 3.0},
    {"large numbers keep their digits", 123456.789, 2, 123456.79},
};

class EditRounding : public testing::TestWithParam<RoundingCase> {};

TEST_P(EditRounding, RoundsAsTheEditHoldsIt) {
    const RoundingCase &c = GetParam();
    // The doubles are compared exactly, so each expected value must be the very double its literal
    // gives, as 1.24 for 1.236 at 2 places.
    EXPECT_EQ(linograph::RoundedToPlaces(c.value, c.places), c.expected) << c.name;
}

// Each row of kCases runs as its own test, in table order.
INSTANTIATE_TEST_SUITE_P(Cases, EditRounding, testing::ValuesIn(kCases));

TEST(EditRoundingEdges, NumbersThatAreNotFiniteComeBackUnchanged) {
    // NaN never equals itself, so it is checked with isnan rather than EXPECT_EQ.
    EXPECT_TRUE(std::isnan(linograph::RoundedToPlaces(std::numeric_limits<double>::quiet_NaN(), 2)));
    EXPECT_EQ(linograph::RoundedToPlaces(std::numeric_limits<double>::infinity(), 2),
              std::numeric_limits<double>::infinity());
}

} // namespace
