#include "engine/models/censored_interval.h"

#include "specfun/specfun.h"

namespace {

// f/P at one end, or -1 when it would overflow.
double density_ratio(double log_density, double term) {
    const double x = log_density + term;
    if (x > SF_EXP_GUARD_HIGH) return -1.0;
    return sf_exp(x);
}

}  // namespace

int32_t eng_interval_derivatives(double term, const IntervalEnd& lower, const IntervalEnd& upper,
                                 CensoredDerivatives* out) {
    const double ra = density_ratio(lower.log_density, term);
    const double rb = density_ratio(upper.log_density, term);
    if (ra < 0.0 || rb < 0.0) return 1;
    // With P_w = f(b) - f(a), P_h = f(b) + f(a) and the second derivatives
    // f'(b) -+ f'(a): d(-ln P) = -dP/P and d2(-ln P) = (dP/P)^2 - d2P/P.
    const double pa = ra * lower.slope;
    const double pb = rb * upper.slope;
    const double dw = ra - rb;
    const double dh = -(ra + rb);
    out->dw = dw;
    out->dww = dw * dw - (pb - pa);
    out->dh = dh;
    out->dwh = dw * dh - (pb + pa);
    out->dhh = dh * dh - (pb - pa);
    return 0;
}
