// Phi(x), erf and erfc through Cody's forms.
#include <cmath>

#include "specfun/erf_ranges.h"
#include "specfun/specfun.h"

double sf_normal_cdf(double x) {
    double y = SF_INV_SQRT2 * x;
    if (x > 0.0) {
        double erf = y <= SF_ERF_SMALL_LIMIT ? sf_erf_small(y) : 1.0 - sf_erfc_above_small(y);
        return (1.0 + erf) * 0.5;
    }
    // The lower tail straight from erfc, without cancellation.
    return sf_erfc_nonnegative(-y) * 0.5;
}

double sf_erf(double x) {
    if (std::fabs(x) <= SF_ERF_SMALL_LIMIT) return sf_erf_small(x);
    double r = 1.0 - sf_erfc_above_small(std::fabs(x));
    return x < 0.0 ? -r : r;
}

double sf_erfc(double x) {
    if (std::fabs(x) <= SF_ERF_SMALL_LIMIT) return 1.0 - sf_erf_small(x);
    double b = sf_erfc_above_small(std::fabs(x));
    return x < 0.0 ? 2.0 - b : b;
}
