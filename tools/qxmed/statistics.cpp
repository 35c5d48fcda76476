#include "tools/qxmed/statistics.h"

#include <cmath>

double normal_upper_quantile(double p) {
    // Bisection on the complementary error function: slow by the standards of
    // a numerical library, exact to the last bit, and called once per run.
    double lo = -40.0, hi = 40.0;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (0.5 * std::erfc(mid / std::sqrt(2.0)) > p)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

double two_sided_p(double z) { return std::erfc(std::fabs(z) / std::sqrt(2.0)); }
