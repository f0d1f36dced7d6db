// The bytes of a translation store, for tests that write stores of their own.
#pragma once

#include <cstdint>
#include <string>

// A 32-bit count as the store keeps it: little-endian.
inline std::string Le32(std::int32_t v) {
    const auto raw = static_cast<std::uint32_t>(v);
    return std::string{static_cast<char>(raw & 0xFF), static_cast<char>(raw >> 8 & 0xFF),
                       static_cast<char>(raw >> 16 & 0xFF), static_cast<char>(raw >> 24 & 0xFF)};
}
