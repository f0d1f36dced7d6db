/*
 * Turns option values into conversion options and finds the table row a command-line argument
 * names. A compile-time check keeps kOptionRows indexed by the enum. OptionsOf applies each value
 * through its row, then fills in the tolerance. RowTakingValue and SwitchRow look rows up by
 * argument.
 */
#include "engine/OptionTable.h"

#include <charconv>
#include <cmath>

namespace linograph {

namespace {

// Rows at the places of their options: RowOf indexes by the enum.
constexpr bool RowsInOrder() {
    for (std::size_t i = 0; i < std::size(kOptionRows); ++i)
        if (static_cast<std::size_t>(kOptionRows[i].id) != i)
            return false;
    return std::size(kOptionRows) == kOptionCount;
}
static_assert(RowsInOrder(), "kOptionRows must hold every Option once, in the order of the enum");

} // namespace

bool InRange(const OptionRow &row, double value) {
    // With minExclusive the minimum itself is out of range; NaN fails both comparisons, so it is
    // refused either way.
    if (row.minExclusive ? !(value > row.min) : !(value >= row.min))
        return false;
    return value <= row.max;
}

ConversionOptions OptionsOf(const OptionValues &values) {
    ConversionOptions options;
    for (const OptionRow &row : kOptionRows) {
        const std::optional<double> &value = values[row.id];
        if (!value || row.apply == nullptr)
            continue;
        // Rows marked roundedAsEdit get the value rounded to their decimal places first.
        row.apply(options, row.roundedAsEdit ? RoundedToPlaces(*value, row.decimals) : *value);
    }
    // This runs after the loop, so midlines is known: keeping shapes with no tolerance given and
    // no midlines uses kKeptShapesTolerance.
    if (!values.Has(Option::Tolerance) && values.On(Option::KeepShapes) && !options.midlines)
        options.tolerance = kKeptShapesTolerance;
    return options;
}

const OptionRow *RowTakingValue(std::string_view name) {
    for (const OptionRow &row : kOptionRows)
        if (row.command != nullptr && row.word == nullptr && row.kind != OptionKind::Switch &&
            row.kind != OptionKind::FrontEnd && name == row.command)
            return &row;
    return nullptr;
}

const OptionRow *SwitchRow(std::string_view arg, double &value) {
    for (const OptionRow &row : kOptionRows) {
        if ((row.kind == OptionKind::Switch || row.kind == OptionKind::FrontEnd) && row.word == nullptr &&
            row.command != nullptr && arg == row.command) {
            value = 1;
            return &row;
        }
        // A Choice row with no command matches "--" plus a choice name; the value is that choice's
        // index, so matching the second choice gives 1.
        if (row.kind == OptionKind::Choice && row.command == nullptr)
            for (std::size_t i = 0; i < row.choices.size(); ++i)
                if (arg.size() > 2 && arg.substr(0, 2) == "--" && arg.substr(2) == row.choices[i].name) {
                    value = static_cast<double>(i);
                    return &row;
                }
    }
    return nullptr;
}

std::string FormattedBound(double bound) {
    char buffer[64];
    auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, bound, std::chars_format::fixed);
    // Gives an empty string when the number doesn't fit the buffer.
    return ec == std::errc() ? std::string(buffer, ptr) : std::string();
}

} // namespace linograph
