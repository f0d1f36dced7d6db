#include "engine/EditRounding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace linograph {

double RoundedToPlaces(double value, int places) {
    if (!std::isfinite(value) || places < 0)
        return value;
    // The full expansion: every double's is finite and fits (at most 767
    // significant digits after the point, 309 before it).
    char text[1200];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1100);
    if (error != std::errc())
        return value;
    std::string digits(text, end);
    const std::size_t point = digits.find('.');
    if (point == std::string::npos)
        return value;
    const std::size_t cut = point + 1 + static_cast<std::size_t>(places);
    const bool up = cut < digits.size() && digits[cut] >= '5';
    digits.resize(std::min(cut, digits.size()));
    if (up) {
        // One unit of the last place more, carried through the nines.
        std::size_t i = digits.size();
        bool carry = true;
        while (carry && i > 0) {
            char &c = digits[--i];
            if (c == '.')
                continue;
            if (c == '-') {
                ++i;
                break;
            }
            if (c == '9') {
                c = '0';
            } else {
                ++c;
                carry = false;
            }
        }
        if (carry)
            digits.insert(digits.begin() + static_cast<std::ptrdiff_t>(i), '1');
    }
    double rounded = value;
    std::from_chars(digits.data(), digits.data() + digits.size(), rounded);
    return rounded;
}

} // namespace linograph
