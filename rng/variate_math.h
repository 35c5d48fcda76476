// Arithmetic shared by the variate methods, written so that no parameter and
// no uniform the generators can produce raises a floating-point exception in
// the trapping mode: parameters are tested by bit pattern before any ordered
// comparison, quotients and powers that would overflow are clamped to the
// largest double, and every rejection loop gives up after a fixed number of
// attempts.
#pragma once

#include <bit>
#include <cfloat>
#include <cstdint>

#include "qxvela/missing.h"
#include "specfun/specfun.h"

// Attempts a rejection loop makes before the draw answers MISSING_INVALID. A
// working generator never gets near it (the worst acceptance rate of any loop
// here is far above 1e-3 per attempt); a generator stuck on one word would
// otherwise reject for ever.
constexpr int32_t RNG_ATTEMPT_CAP = 10000000;

// True for every double but NaN and the infinities; a bit test, so it never
// traps whatever the value.
constexpr bool rng_is_finite(double x) {
    return (std::bit_cast<uint64_t>(x) & 0x7FF0000000000000ull) != 0x7FF0000000000000ull;
}

// Finite and at least lo (lo itself finite).
inline bool rng_finite_at_least(double x, double lo) { return rng_is_finite(x) && x >= lo; }
// Finite and above lo.
inline bool rng_finite_above(double x, double lo) { return rng_is_finite(x) && x > lo; }
// Finite and within [lo, hi].
inline bool rng_finite_within(double x, double lo, double hi) { return rng_is_finite(x) && x >= lo && x <= hi; }

// num / den for finite num and den >= 0, the largest double (with num's sign)
// where the quotient would overflow, including den = 0; 0 / 0 gives 0.
inline double rng_clamped_quotient(double num, double den) {
    const double mag = num < 0.0 ? -num : num;
    if (den < 1.0 && mag > den * DBL_MAX) return num < 0.0 ? -DBL_MAX : DBL_MAX;
    if (mag == 0.0) return num;
    return num / den;
}

// x * y for finite x, y >= 0, the largest double where the product would
// overflow.
inline double rng_clamped_product(double x, double y) {
    if (y > 1.0 && x > DBL_MAX / y) return DBL_MAX;
    return x * y;
}

// x^e for x >= 0 and finite e > 0 (sf_pow's value), the largest double where
// the power overflows.
inline double rng_power(double x, double e) {
    int32_t code = 0;
    const double p = sf_pow_checked(x, e, &code);
    return code == SF_POW_OK ? p : DBL_MAX;
}

// x^(1/a) for x >= 0 and finite a > 0. Below the smallest normal double 1/a
// would overflow; the power then takes its limit as a goes to 0: 0 for x < 1,
// 1 for x = 1, the largest double above.
inline double rng_power_inverse(double x, double a) {
    if (a < DBL_MIN) return x < 1.0 ? 0.0 : (x == 1.0 ? 1.0 : DBL_MAX);
    return rng_power(x, 1.0 / a);
}
