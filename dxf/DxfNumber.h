// Numbers as DXF text, independent of the process locale.
//
// The writers put every number into the file in the general format with 15
// significant digits and a point as decimal separator; the reader parses the
// same form back. Neither printf nor streams are used, because both follow
// the process locale (and Qt adopts the user's locale at start), which would
// turn 12.5 into 12,5.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Longest text FormatGeneralTo can produce, with room to spare
// ("-1.23456789012345E-308" is 22 characters).
inline constexpr std::size_t kGeneralNumberMaxLength = 32;

// The general format with 15 significant digits:
//   - the value rounded to 15 significant digits, a leading minus when negative;
//   - trailing zeros and a needless point dropped: 12.5, 3, 0.1;
//   - zero (either sign) as "0";
//   - fixed notation when the rounded magnitude is at least 0.0001 and its
//     integral part has at most 15 digits (0.0001, 999999999999999);
//   - otherwise one digit, the remaining digits after a point, 'E', a minus
//     only for a negative exponent, the exponent without leading zeros
//     (1.5E-5, 1E15, 1.23456789012346E17, 4.94065645841247E-324).
// Infinities and NaN have no DXF spelling; they come out as "INF", "-INF" and
// "NAN", which no reader takes for a number, so the fault shows instead of
// silently becoming a coordinate. The writers never pass them.
std::string FormatGeneral(double v);
// The same into buf (at least kGeneralNumberMaxLength chars); returns the
// length. No terminator is written.
std::size_t FormatGeneralTo(char* buf, double v);

// v as a reader takes it back from the file: its text there (FormatGeneral)
// parsed again (ParseDxfNumber), that is v rounded to 15 significant
// digits, the double nearest to them. Finite v only.
double DxfNumberAsRead(double v);

// A copy of text with every comma replaced by a point.
std::string CommaToPoint(std::string_view text);

// Parses the whole of text as a number of the form
//   [blanks] [+|-] digits-with-at-most-one-point [(E|e) [+|-] digits] [blanks]
// where the mantissa has at least one digit. Every character is checked; a
// number out of the range of double fails. On failure value is unchanged.
bool ParseDxfNumber(std::string_view text, double& value);

// Parses the whole of text as a decimal integer: [blanks] [+|-] digits [blanks],
// within the range of a 64-bit integer. On failure value is unchanged.
bool ParseDxfInteger(std::string_view text, long long& value);

// text without leading and trailing blanks and control characters (every
// character up to and including ' '): how group codes and values are compared.
std::string_view TrimDxf(std::string_view text);
