// Pieces of the power function shared by sf_pow and sf_pow_checked.
#pragma once

#include <cstdint>

// a^n for n >= 0 by repeated squaring: the base is squared only while bits of
// n remain, so no square is formed that the result does not use. Overflow
// follows the floating-point mode in force.
inline double sf_pow_by_squaring(double a, uint32_t n) {
    double result = 1.0;
    for (;;) {
        if (n & 1u) result = result * a;
        n >>= 1;
        if (n == 0) return result;
        a = a * a;
    }
}

// x^y for x > 0 (or +inf, or NaN) and y finite, non-integral, |y| < 2^31: the
// fdlibm algorithm. Where it would overflow it returns MISSING_INVALID without
// raising anything; where it would underflow completely it returns +0.
double sf_pow_positive_core(double x, double y);
