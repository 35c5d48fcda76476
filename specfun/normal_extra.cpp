// Normal-based functions that nothing in the analysis calls: the inverse
// Gaussian distribution function and the normal probability of an interval.
#include <cmath>

#include "specfun/erf_ranges.h"
#include "specfun/specfun.h"

double sf_inverse_gaussian_cdf(double x, double shape) {
    if (x == 0.0) return 0.0;
    const double s = std::sqrt(x);
    const double root_shape = std::sqrt(shape);
    const double first = sf_normal_cdf(root_shape * (s - 1.0 / s));
    // e^(2 lambda) Phi(-sqrt(lambda)(s + 1/s)) = e^(2 lambda) erfc(w) / 2.
    const double w = (s + 1.0 / s) * SF_INV_SQRT2 * root_shape;
    double second;
    if (w > 4.0) {
        // Merge the two exponentials so that neither overflows alone.
        double e = 2.0 * shape - w * w;
        second = e < SF_EXP_GUARD_LOW ? 0.0 : 0.5 * sf_exp(e) * sf_erfc_scaled_large(w);
    } else {
        second = 0.5 * sf_exp(2.0 * shape) * sf_erfc_nonnegative(w);
    }
    return first + second;
}

double sf_normal_interval_prob(double a, double b, double width) {
    if (std::fabs(a - b) < 0.0001) {
        // Taylor expansion of Phi(b + c) - Phi(b) in c.
        // Each power is formed first, then multiplies its coefficient.
        const double c = width;
        const double c2 = c * c, c3 = c2 * c, c4 = c3 * c;
        const double b2 = b * b, b3 = b2 * b, b4 = b3 * b;
        const double density = 0.3989422804014327 * sf_exp(-0.5 * b2);
        return density * c *
               (1.0 - (b / 2.0) * c + ((b2 - 1.0) / 6.0) * c2 + ((3.0 * b - b3) / 24.0) * c3 +
                ((b4 - 6.0 * b2 + 3.0) / 120.0) * c4);
    }
    // Both in the upper half: difference of upper tails, to keep precision.
    if (a > 0.0 && b > 0.0) return sf_normal_cdf(-b) - sf_normal_cdf(-a);
    return sf_normal_cdf(a) - sf_normal_cdf(b);
}
