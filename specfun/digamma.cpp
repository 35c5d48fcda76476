// psi(x), and the difference of two psi values without cancellation.
#include <algorithm>
#include <cmath>

#include "qxvela/missing.h"
#include "specfun/horner.h"
#include "specfun/inverse_square.h"
#include "specfun/specfun.h"

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kPositiveZero = 1.4616321449683622;
constexpr double kLowestArgument = -2147483647.0;

// Asymptotic sum S(x) = sum B_2k/(2k x^2k), k = 1..8, as a polynomial in 1/x^2.
constexpr double kSeries[] = {0.08333333333333333,  -0.008333333333333333, 0.003968253968253968,
                              -0.004166666666666666, 0.007575757575757576,  -0.0210927960927961,
                              0.08333333333333333,  -0.443259803921569};
// 1 <= x <= 2, in z = x - kPositiveZero: z*N(z) / (1 + z*D(z)).
constexpr double kNum[] = {0.9676722454476212,   1.204498326430075,     0.5378360457327382,
                           0.10584618401804752,  0.008905175232167111,  0.0002457423193842438,
                           4.6358835743887255e-07};
constexpr double kDen[] = {1.7022927992025696,  1.067560678680108,    0.31252643484142645,
                           0.04399281485507783, 0.002693446899164847, 5.07487259536148e-05};

double series_sum(double x) {
    const double t = sf_inverse_square(x);
    return t * sf_horner(t, kSeries);
}

// Within 1e-12 (relative beyond 1) of a non-positive integer, a tiny positive
// x included: the pole test of psi.
bool near_pole(double x) { return std::fabs(std::floor(0.5 - x) + x) < 1e-12 * std::max(1.0, -x); }

// psi(x), or 1 at a pole or below the lowest argument.
int32_t digamma(double x, double* psi) {
    double s = 0.0;
    if (x < 0.5) {
        if (-x > -kLowestArgument || near_pole(x)) return 1;
        double sn, cs;
        sincos(kPi * x, &sn, &cs);
        s = -kPi * cs / sn;  // psi(x) = psi(1 - x) - pi cot(pi x)
        x = 1.0 - x;
    }
    if (x < 20.0) {
        while (x > 2.0) {
            x = x - 1.0;
            s = s + 1.0 / x;
        }
        while (x < 1.0) {
            s = s - 1.0 / x;
            x = x + 1.0;
        }
        double z = x - kPositiveZero;
        *psi = z * sf_horner(z, kNum) / (1.0 + z * sf_horner(z, kDen)) + s;
        return 0;
    }
    *psi = s + std::log(x) - 0.5 / x - series_sum(x);
    return 0;
}
}  // namespace

int32_t sf_digamma(double x, double* psi) {
    if (digamma(x, psi) != 0) {
        *psi = MISSING_INVALID;
        return 1;
    }
    return 0;
}

int32_t sf_digamma_difference(double a, double b, double* diff) {
    if (std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b))) {
        *diff = 0.0;
        return 0;
    }
    const bool swapped = a > b;
    double lo = swapped ? b : a;
    double hi = swapped ? a : b;
    double d;
    if (hi > 20.0 && hi - lo < 1000.0 && hi < 9007199254740992.0) {
        // Stepping lo upward from a pole would divide by zero on the way: a
        // pole of psi(lo) fails here as it does on the direct path.
        if (lo < 0.5 && near_pole(lo)) {
            *diff = 0.0;
            return 1;
        }
        // Step lo up to within 1 of hi, then subtract the two asymptotic
        // expansions with their logarithms and 1/(2y) terms combined first.
        double s = 0.0;
        while (hi - lo > 1.0) {
            s = s - 1.0 / lo;
            lo = lo + 1.0;
        }
        double delta = lo - hi;
        d = s + sf_log1p(delta / hi) + delta / (2.0 * lo * hi) - series_sum(lo) + series_sum(hi);
    } else {
        double psi_lo, psi_hi;
        if (digamma(lo, &psi_lo) != 0 || digamma(hi, &psi_hi) != 0) {
            *diff = 0.0;
            return 1;
        }
        d = psi_lo - psi_hi;
    }
    *diff = swapped ? -d : d;
    return 0;
}
