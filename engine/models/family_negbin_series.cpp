#include "engine/models/family_negbin_series.h"

#include <cmath>

#include "specfun/specfun.h"

int32_t eng_negbin_use_sums(double y, double mu, double kappa) {
    if (y > ENG_NEGBIN_SUM_LIMIT || y != std::floor(y)) return 0;
    double m = y > mu ? y : mu;
    if (m < 1.0) m = 1.0;
    return kappa * m < 1.0 ? 1 : 0;
}

void eng_negbin_gamma_sums(double y, double kappa, NegbinGammaSums* out) {
    double g = 0.0, g1 = 0.0, g2 = 0.0;
    int32_t n = static_cast<int32_t>(y);
    for (int32_t j = 1; j < n; ++j) {
        double a = 1.0 + j * kappa;
        double q = j / a;
        g += sf_log1p(j * kappa);
        g1 += q;
        g2 -= q * q;
    }
    out->g = g;
    out->g1 = g1;
    out->g2 = g2;
}

namespace {

// Below this |c| the power series; its terms fall by 4 per step, so 40
// terms leave far less than one rounding error.
constexpr double LOG_RATIO_SERIES_LIMIT = 0.25;
constexpr int32_t LOG_RATIO_TERMS = 40;

}  // namespace

void eng_negbin_log_ratio(double c, NegbinLogRatio* out) {
    if (std::fabs(c) < LOG_RATIO_SERIES_LIMIT) {
        // log1p(c)/c = sum_{n>=0} (-c)^n / (n+1); summed from the small end.
        double h = 0.0, h1 = 0.0, h2 = 0.0;
        for (int32_t n = LOG_RATIO_TERMS; n >= 1; --n) {
            double sign = (n % 2 == 0) ? 1.0 : -1.0;
            double inv = sign / (n + 1.0);
            h = h * c + inv;                       // builds sum inv_n c^(n-1), times c below
            h1 = h1 * c + n * inv;                 // sum n inv_n c^(n-1)
            if (n >= 2) h2 = h2 * c + n * (n - 1.0) * inv;  // sum n(n-1) inv_n c^(n-2)
        }
        out->h = h * c;
        out->h1 = h1;
        out->h2 = h2;
        return;
    }
    double l = sf_log1p(c);
    double a = 1.0 + c;
    out->h = l / c - 1.0;
    out->h1 = 1.0 / (c * a) - l / (c * c);
    out->h2 = 2.0 * l / (c * c * c) - (2.0 + 3.0 * c) / (c * c * a * a);
}
