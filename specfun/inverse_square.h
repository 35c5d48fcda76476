// 1/x^2 for the asymptotic series. x*x overflows from 2^512 on, although
// 1/x^2 is then merely tiny: there the reciprocals are squared instead, which
// underflows gracefully. Below 2^512 the classic form keeps its bits.
#pragma once

#include <cmath>

inline double sf_inverse_square(double x) {
    if (std::fabs(x) < 0x1p512) return 1.0 / (x * x);
    const double r = 1.0 / x;
    return r * r;
}
