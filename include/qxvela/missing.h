// Missing values: doubles whose top 16 bits are all ones. They are NaNs, but
// not every NaN is missing: the hardware's default NaN 0xFFF8000000000000 is not.
// Test by bit pattern, never by comparison, since an ordered comparison with a
// NaN traps in the library's floating-point mode.
#pragma once

#include <bit>
#include <cstdint>

constexpr uint64_t MISSING_INVALID_BITS = 0xFFFFD10000000000ull;
constexpr uint64_t MISSING_TOP_MASK = 0xFFFF000000000000ull;

// The missing value that numerical functions, variate generators and result
// pickers return for invalid arguments or failed evaluations.
inline constexpr double MISSING_INVALID = std::bit_cast<double>(MISSING_INVALID_BITS);

constexpr bool qx_is_missing(double x) {
    return (std::bit_cast<uint64_t>(x) & MISSING_TOP_MASK) == MISSING_TOP_MASK;
}

constexpr bool qx_same_bits(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}
