// ln(1 + x) and e^x - 1, accurate near 0.
#include <cmath>

#include "specfun/specfun.h"

double sf_log1p(double x) {
    if (std::fabs(x) > 0.03125) return std::log(x + 1.0);
    // ln(1 + x) = 2 atanh(s/2) with s = x/(1 + x/2): a short odd series in s.
    double s = x / (0.5 * x + 1.0);
    double s2 = s * s;
    return s + s2 * s * (0.08333333333333427 - 0.0023812878804825234 * s2) / (1.0 - 0.178575454351365 * s2);
}

double sf_expm1(double x) {
    if (std::fabs(x) > 0.01) return sf_exp(x) - 1.0;
    // Taylor series to x^6.
    return x * (1.0 + (x * 0.5) * (1.0 + (x / 3.0) * (1.0 + (x * 0.25) * (1.0 + (x / 5.0) * (1.0 + x / 6.0)))));
}
