/*
 * Turns the partials of F at a censored row's two ends, each already divided by the row
 * probability P, into the derivatives of the term -ln P. An absent end counts as zeros, so right-
 * and left-censored rows go through the interval formulas.
 */
#include "engine/models/censored_interval.h"

#include "specfun/specfun.h"

namespace {

constexpr CensoredEnd NO_END = {0.0, 0.0, 0.0, 0.0, 0.0};

}  // namespace

// Gives f/P as e^{log_density + term}; -1 marks overflow, and callers treat any negative ratio as
// a failed row.
double eng_density_ratio(double log_density, double term) {
    const double x = log_density + term;
    if (x > SF_EXP_GUARD_HIGH) return -1.0;
    return sf_exp(x);
}

void eng_censored_from_ends(const CensoredEnd* lower, const CensoredEnd* upper, CensoredDerivatives* out) {
    const CensoredEnd& a = lower ? *lower : NO_END;
    const CensoredEnd& b = upper ? *upper : NO_END;
    // The upper end moves with w and h, the lower one with w and against h. Each second derivative
    // is a product of first derivatives minus P''/P.
    const double dw = -(b.fx - a.fx);
    const double dh = -(b.fx + a.fx);
    const double dq = -(b.fq - a.fq);
    out->dw = dw;
    out->dww = dw * dw - (b.fxx - a.fxx);
    out->dh = dh;
    out->dwh = dw * dh - (b.fxx + a.fxx);
    out->dhh = dh * dh - (b.fxx - a.fxx);
    out->dq = dq;
    out->dwq = dw * dq - (b.fxq - a.fxq);
    out->dhq = dh * dq - (b.fxq + a.fxq);
    out->dqq = dq * dq - (b.fqq - a.fqq);
}

int32_t eng_interval_derivatives(double term, const IntervalEnd& lower, const IntervalEnd& upper,
                                 CensoredDerivatives* out) {
    const double ra = eng_density_ratio(lower.log_density, term);
    const double rb = eng_density_ratio(upper.log_density, term);
    if (ra < 0.0 || rb < 0.0) return 1;
    // fx is f/P and fxx is that times the end's slope; the shape partials are zero.
    const CensoredEnd a = {ra, ra * lower.slope, 0.0, 0.0, 0.0};
    const CensoredEnd b = {rb, rb * upper.slope, 0.0, 0.0, 0.0};
    eng_censored_from_ends(&a, &b, out);
    return 0;
}
