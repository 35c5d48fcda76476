// Small value helpers: the usable-value rule for data, the missing-value
// scan and integer min/max.
//
// A value that may come from the host (data, options, seeds, the summary,
// the optimiser's numbers) meets no quiet comparison (==, !=, std::isnan,
// std::isfinite, std::isgreater and the like) until a test of its bits has
// found it a number: without -fsignaling-nans the compiler takes a quiet
// comparison to have no side effects and may evaluate it ahead of the bit
// test that guards it, even where the source writes the test first (it did
// so in `nan || u == INFINITY`), and on a signalling NaN the comparison
// traps. So NaNs, infinities, zeros and exact values are told by bits
// (the helpers below); an ordered comparison (<, >) after the bit test is
// safe, since it raises on every NaN and the compiler keeps it in place.
#pragma once

#include <bit>
#include <cstdint>

// The one rule by which every consumer of row values (the intake, the
// cross-products, the likelihood kernels) judges a value: usable when it is
// a number that is neither NaN nor infinite. Any NaN counts as missing, the
// missing-value pattern, the hardware's default NaN and a NaN from a host's
// parser alike, so that a row is left out (or refused) the same way by every
// consumer. Tests bits only: it never traps, not even on a signalling NaN.
inline bool eng_usable(double x) {
    constexpr uint64_t kExponent = 0x7FF0000000000000ull;
    return (std::bit_cast<uint64_t>(x) & kExponent) != kExponent;
}

// Any NaN, quiet or signalling, of either sign (the missing values among
// them), tested by bits: a NaN is the one value that is neither usable nor
// infinite.
inline bool eng_is_nan(double x) { return (std::bit_cast<uint64_t>(x) << 1) > (0x7FF0000000000000ull << 1); }

// x, a signalling NaN made quiet (its payload kept): for handing a host's
// value on to code, such as a formatter, that may compare it.
inline double eng_quiet_nan(double x) {
    return eng_is_nan(x) ? std::bit_cast<double>(std::bit_cast<uint64_t>(x) | 0x0008000000000000ull) : x;
}

// A usable number (eng_usable) above 0: the bit test first, so that no NaN,
// a signalling one included, reaches the comparison.
inline bool eng_positive(double x) { return eng_usable(x) && x > 0.0; }

// Exactly 0.0 (either sign), tested by bits so that no NaN reaches a
// comparison. The exclusion, status and controls-only tests use it.
inline bool eng_exactly_zero(double x) { return (std::bit_cast<uint64_t>(x) << 1) == 0; }

// An infinity of either sign, tested by bits.
inline bool eng_is_infinite(double x) { return (std::bit_cast<uint64_t>(x) << 1) == (0x7FF0000000000000ull << 1); }

// x == c as numbers compare (0.0 and -0.0 equal, a NaN equal to nothing),
// tested by bits: for a value from the host against a constant or against
// another value of the host.
inline bool eng_equals(double x, double c) {
    const uint64_t a = std::bit_cast<uint64_t>(x), b = std::bit_cast<uint64_t>(c);
    return !eng_is_nan(x) && (a == b || ((a | b) << 1) == 0);
}

// A usable number (eng_usable) without a fractional part, tested by bits:
// from 2^52 on every double is an integer, below 1 only zero is, and in
// between the fraction bits below the binary point must be clear.
inline bool eng_is_integer(double x) {
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const int64_t exponent = static_cast<int64_t>((bits >> 52) & 0x7FF) - 1023;
    if (exponent == 1024) return false;
    if (exponent >= 52) return true;
    if (exponent < 0) return (bits << 1) == 0;
    return (bits & ((uint64_t{1} << (52 - exponent)) - 1)) == 0;
}

// floor(log2 |x|) of a usable non-zero x, by bits: a subnormal's from its
// leading fraction bit. The value of a zero or of no number is not defined.
inline int32_t eng_binary_exponent(double x) {
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const int32_t field = static_cast<int32_t>((bits >> 52) & 0x7FF);
    if (field != 0) return field - 1023;
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    return fraction == 0 ? -1075 : (63 - std::countl_zero(fraction)) - 1074;
}

// 1 when all n doubles are usable (eng_usable), else 0; 1 for n <= 0, 0
// for no data. The kernels ask it of every row: it reads all n values
// without a branch per value (adding 2^52 to the exponent bits carries into
// the sign bit exactly when they are all ones), which the compiler turns
// into vector operations, and is inlined.
inline int32_t eng_all_usable(const double* values, int64_t n) {
    if (n <= 0) return 1;
    if (!values) return 0;
    constexpr uint64_t kExponent = 0x7FF0000000000000ull;
    constexpr uint64_t kExponentOne = 0x0010000000000000ull;
    uint64_t carried = 0;
    for (int64_t i = 0; i < n; ++i) carried |= (std::bit_cast<uint64_t>(values[i]) & kExponent) + kExponentOne;
    return (carried >> 63) == 0 ? 1 : 0;
}

// 1 when any of the n doubles is a missing value (top 16 bits all ones),
// else 0, also for n <= 0 or no data. Tests bits only, so it never traps.
int32_t eng_any_missing(const double* values, int64_t n);
// a when a >= b, else b.
int32_t eng_max_int(int32_t a, int32_t b);
// a when a < b, else b.
int32_t eng_min_int(int32_t a, int32_t b);
