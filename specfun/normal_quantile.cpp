// Phi^-1(p): rational forms of the library's own in t = sqrt(-2 ln q), and
// Newton's method on ln Phi below 1e-16.
#include <cmath>

#include "specfun/horner.h"
#include "specfun/specfun.h"

namespace {
// Below this p the rational forms are not used; the quantile comes from Newton's method instead.
// Every p above 1/2 has 1 - p of at least 2^-53 (about 1.1e-16), so only lower-tail arguments
// reach that path.
constexpr double kNewtonBelow = 1e-16;
constexpr int kNewtonMaxSteps = 30;
constexpr double kCentralAbove = 0.01;
constexpr double kSqrt2Ln2 = 1.1774100225154747;

// q > 0.01: t*N1(t)/D1(t).
constexpr double N1[] = {1.4756646266356057,  3.827787912267809,    3.926527220876258,
                         2.0524292014826053,  0.5906175347671243,   0.09433047102597236,
                         0.007748014532123519, 0.00023850990628812184};
constexpr double D1[] = {1.0,                 2.757985744718407,    3.0193046324086072,
                         1.6853868285749263,  0.5155497927835685,   0.08675117268832777,
                         0.007472090148248392, 0.00023846672191006805};
// q <= 0.01: t*N2(u)/D2(u) with u = 1/t.
constexpr double N2[] = {1.3896718225467155e-05, 0.0009933095513250212, 0.021322238814693088,
                         0.1971184884114817,     0.9208235553699621,    2.302486886454419,
                         2.9349133839409465,     1.4756630668977935,    2.2366406817573622e-07};
constexpr double D2[] = {1.389640654034189e-05, 0.000977052221781334, 0.020255719894916695,
                         0.1775558927085442,    0.7785719242838022,   1.8195065884540687,
                         2.152916059924272,     1.0};

// Newton on f(x) = ln Phi(x) - ln p, whose derivative is phi/Phi. It starts at -sqrt(-2 ln p): for
// p = 1e-20, ln p is about -46.05, so x starts near -9.6. The tolerance is relative to |ln p|.
double newton_far_tail(double p) {
    const double target = std::log(p);
    const double tolerance = std::fabs(target) * 1e-12;
    double x = -std::sqrt(-2.0 * target);
    for (int k = 1; k <= kNewtonMaxSteps; ++k) {
        double log_cdf, log_sf, log_pdf;
        if (sf_normal_log_tails(x, &log_cdf, &log_sf, &log_pdf) != 0) return SF_NORMAL_QUANTILE_FAILED;
        double d = log_cdf - target;
        // The step is d * Phi/phi, taken as e^(ln Phi - ln phi) so that neither tail value
        // underflows. d is measured before the step, so the x returned is one step past the point
        // that met the tolerance.
        x = x - d * sf_exp(log_cdf - log_pdf);
        if (std::fabs(d) < tolerance && k < kNewtonMaxSteps) return x;
    }
    return SF_NORMAL_QUANTILE_FAILED;
}
}  // namespace

// p = 0 and p = 1 return fixed values. Otherwise q = min(p, 1 - p) is solved and the sign is set
// at the end.
double sf_normal_quantile(double p) {
    if (p == 0.0) return SF_NORMAL_QUANTILE_AT_0;
    if (p == 1.0) return SF_NORMAL_QUANTILE_AT_1;
    if (p < kNewtonBelow) return newton_far_tail(p);
    const bool upper = p > 0.5;
    const double q = upper ? 1.0 - p : p;
    // The shift by sqrt(2 ln 2) makes t = 0 at q = 0.5, so the median maps exactly to 0.
    const double t = std::sqrt(-2.0 * std::log(q)) - kSqrt2Ln2;
    double x;
    // At the switch point q = 0.01, sqrt(-2 ln q) is about 3.035. That gives t about 1.858, and
    // the far form's u = 1/t about 0.538.
    if (q > kCentralAbove) {
        x = t * sf_horner(t, N1) / sf_horner(t, D1);
    } else {
        double u = 1.0 / t;
        x = t * sf_horner(u, N2) / sf_horner(u, D2);
    }
    return upper ? x : -x;
}
