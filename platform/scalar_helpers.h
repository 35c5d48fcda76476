// Small value helpers: the usable-value rule for data, the missing-value
// scan and integer min/max.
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

// Exactly 0.0 (either sign), tested by bits so that no NaN reaches a
// comparison. The exclusion, status and controls-only tests use it.
inline bool eng_exactly_zero(double x) { return (std::bit_cast<uint64_t>(x) << 1) == 0; }

// 1 when all n doubles are usable (eng_usable), else 0; 1 for n <= 0, 0
// for no data.
int32_t eng_all_usable(const double* values, int64_t n);

// 1 when any of the n doubles is a missing value (top 16 bits all ones),
// else 0, also for n <= 0 or no data. Tests bits only, so it never traps.
int32_t eng_any_missing(const double* values, int64_t n);
// a when a >= b, else b.
int32_t eng_max_int(int32_t a, int32_t b);
// a when a < b, else b.
int32_t eng_min_int(int32_t a, int32_t b);
