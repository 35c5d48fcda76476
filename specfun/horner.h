// Polynomial evaluation by Horner's rule from the highest coefficient down,
// the order every rational form of the library is evaluated in.
#pragma once

#include <cstddef>

// c[0] + x*(c[1] + x*(c[2] + ...)): coefficients constant term first.
template <size_t N>
constexpr double sf_horner(double x, const double (&c)[N]) {
    double r = c[N - 1];
    for (size_t i = N - 1; i-- > 0;) r = c[i] + x * r;
    return r;
}
