// Double to integer conversions with a defined result for every input.
// C++ leaves the conversion of a NaN, an infinity or an out-of-range double
// undefined, and the trapping floating-point mode turns it into a trap; a
// signalling NaN would trap at the first comparison, so the finite test is
// one of bits.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/scalar_helpers.h"

// trunc(d) modulo 2^64; NaN and infinities give 0. Exact for every finite d:
// for |d| >= 2^53 every double is an integer, and the wrap is done in double
// arithmetic where it is exact.
inline uint64_t rng_double_to_word(double d) {
    if (!eng_usable(d)) return 0;
    constexpr double two63 = 9223372036854775808.0;
    constexpr double two64 = 18446744073709551616.0;
    double t = std::trunc(d);
    if (std::isgreaterequal(t, two64) || std::islessequal(t, -two64)) t = std::fmod(t, two64);
    if (std::isless(t, -two63)) t += two64;  // exact: t is a multiple of 2^11 here
    if (std::isgreaterequal(t, two63)) return static_cast<uint64_t>(t - two63) + (1ull << 63);
    if (std::isless(t, 0.0)) return static_cast<uint64_t>(static_cast<int64_t>(t));
    return static_cast<uint64_t>(t);
}
