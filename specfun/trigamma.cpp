// psi'(x): reflection below 1/2, an asymptotic series above 25, below it a
// recurrence to [5, 6) and a rational form of the library's own.
#include <cmath>

#include "specfun/horner.h"
#include "specfun/specfun.h"

namespace {
constexpr double kPi = 3.141592653589793;
// 1/b + 1/(2b^2) + sum B_2k / b^(2k+1): the B_2k, k = 1..6.
constexpr double kSeries[] = {0.16666666666666666,  -0.03333333333333333, 0.023809523809523808,
                              -0.03333333333333333, 0.07575757575757576,  -0.2531135531135531};
// 5 <= b < 6, in z = b - 6.5: N(z) / (1 + z*D(z)).
constexpr double kNum[] = {0.16628453574995825,  0.0993741848240434,    0.0223858766303939,
                           0.002253271559834363, 8.552400851648394e-05, -1.3926211662443963e-15};
constexpr double kDen[] = {0.7635231680342955, 0.23383445541222814, 0.035912632976248214, 0.002766415611841837,
                           8.552400846207363e-05};
}  // namespace

double sf_trigamma(double x, int32_t* pole) {
    const bool reflect = x < 0.5;
    double r = 0.0;
    double b = x;
    if (reflect) {
        double sigma = std::sin(kPi * x);
        if (std::fabs(sigma) < 1e-12) {
            *pole = 1;
            return SF_TRIGAMMA_POLE;
        }
        double q = kPi / sigma;
        r = q * q;  // psi'(x) = pi^2 / sin^2(pi x) - psi'(1 - x)
        b = 1.0 - x;
    }
    *pole = 0;
    if (b > 1e35) return 1.0 / b;
    double v;
    if (b > 25.0) {
        double c = 1.0 / b;
        double t = c * c;
        v = c * (1.0 + c * (0.5 + c * sf_horner(t, kSeries)));
    } else {
        double s = 0.0;
        while (b < 6.0) {
            s = s + 1.0 / (b * b);
            b = b + 1.0;
        }
        while (b >= 6.0) {
            b = b - 1.0;
            s = s - 1.0 / (b * b);
        }
        double z = b - 6.5;
        v = sf_horner(z, kNum) / (1.0 + z * sf_horner(z, kDen)) + s;
    }
    return reflect ? r - v : v;
}
