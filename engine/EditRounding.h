// A number as the program's window holds it: its edits keep a fixed number
// of decimal places (the tolerance two, the arc tolerance five), and a
// conversion uses the number the edit holds, not the one typed. Callers
// outside the window that must convert exactly as the program does (the
// Python module) round through here.
#pragma once

namespace linograph {

// The decimal places of the edits whose values reach a conversion.
inline constexpr int kTolerancePlaces = 2;    // --tolerance
inline constexpr int kArcTolerancePlaces = 5; // --arc-tolerance

// value rounded to `places` decimal places, a half away from zero, decided
// on the exact decimal expansion of the double (1.005 is 1.00499999...,
// so it stays 1.00). Values that are not finite come back unchanged.
double RoundedToPlaces(double value, int places);

} // namespace linograph
