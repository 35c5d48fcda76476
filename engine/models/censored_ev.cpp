// The extreme-value (minimum) distribution of the exponential and Weibull
// models: f(w) = exp(w - e^w), S(w) = exp(-e^w), f'(w)/f(w) = 1 - e^w.
#include <cmath>

#include "engine/models/censored.h"
#include "engine/models/censored_interval.h"
#include "qxvela/codes.h"
#include "specfun/specfun.h"

namespace {

// Above this w, e^w exceeds the square root of the largest double: only a
// left-censored row (F = 1) still has a term.
constexpr double EV_LARGE_W = 354.891356446692;
constexpr double EV_LARGE_TERM = 1.3407807929943e154;
constexpr double EV_HUGE_HALF_WIDTH = 1.7976931348623156e305;
// Below this w, -ln F(w) = -w to within e^w / 2 < 4e-10.
constexpr double EV_LEFT_LINEAR = -21.0;
// Below this w, e^w < 1.5e-31 and the left tail's derivatives are their
// limits -1 + e/2 and e/2.
constexpr double EV_LEFT_LIMIT = -70.9782712893384;
// Below this ln D the interval's mass 1 - e^{-D} is D itself.
constexpr double EV_TINY_LOG_WIDTH = -700.0;

// e^{-e} - 1 + e without cancellation: its series below 0.7, directly above.
double exp_neg_less_linear(double e) {
    if (e >= 0.7) return sf_expm1(-e) + e;
    double term = 0.5 * e * e;
    double sum = term;
    for (int k = 3; k < 40; ++k) {
        term *= -e / k;
        sum += term;
        if (std::fabs(term) <= 1e-17 * sum) break;
    }
    return sum;
}

IntervalEnd ev_end(double x) {
    if (x >= SF_EXP_GUARD_HIGH) return {CENSORED_NO_DENSITY, 0.0};
    const double e = sf_exp(x);
    return {x - e, 1.0 - e};
}

// -ln(S(w - h) - S(w + h)) = e^{w-h} - ln(1 - e^{-D}) with
// D = e^{w+h} - e^{w-h} = e^w (e^h - e^{-h}): D is formed without the
// difference of the two exponentials, so that a narrow interval keeps its
// digits on either side of the mode.
int32_t ev_interval_term(double w, double h, double* term) {
    if (!(h > 0.0)) return 1;
    if (h >= SF_EXP_GUARD_HIGH) {
        *term = EV_HUGE_HALF_WIDTH;
        return 1;
    }
    const double a = w - h;
    if (a >= SF_EXP_GUARD_HIGH) return 1;
    const double big_a = sf_exp(a);
    const double log_d = w + std::log(sf_expm1(h) - sf_expm1(-h));
    // Beyond the exponential's range S(w + h) = 0: the interval holds all of
    // S(w - h).
    if (log_d >= SF_EXP_GUARD_HIGH) {
        *term = big_a;
        return 0;
    }
    // ln(1 - e^{-D}) = ln D to within D/2 where D itself would underflow.
    const double log_mass = log_d < EV_TINY_LOG_WIDTH ? log_d : std::log(-sf_expm1(-sf_exp(log_d)));
    *term = big_a - log_mass;
    return 0;
}

}  // namespace

int32_t eng_ev_objective(int32_t code, const double* pair, const GammaShapeTerms*, double* term) {
    if (!eng_censor_code_known(code)) return 1;
    const double w = pair[0];
    if (code == CENSOR_INTERVAL) return ev_interval_term(w, pair[1], term);
    if (w >= EV_LARGE_W) {
        if (code == CENSOR_LEFT) {
            *term = 0.0;
            return 0;
        }
        *term = EV_LARGE_TERM;
        return 1;
    }
    const double e = sf_exp(w);
    switch (code) {
    case CENSOR_EXACT: *term = e - w; return 0;
    case CENSOR_RIGHT: *term = e; return 0;
    default:
        // -ln(1 - e^{-e}), by expm1 so that small e keeps its digits.
        *term = w < EV_LEFT_LINEAR ? -w : -std::log(-sf_expm1(-e));
        return 0;
    }
}

int32_t eng_ev_derivatives(int32_t code, const double* pair, const GammaShapeTerms* shape,
                           CensoredDerivatives* out) {
    if (!eng_censor_code_known(code)) return 1;
    const double w = pair[0];
    if (code == CENSOR_INTERVAL) {
        double term = 0.0;
        if (ev_interval_term(w, pair[1], &term) != 0) return 1;
        return eng_interval_derivatives(term, ev_end(w - pair[1]), ev_end(w + pair[1]), out);
    }
    (void)shape;
    if (w >= SF_EXP_GUARD_HIGH) {
        if (code != CENSOR_LEFT) return 1;
        out->dw = 0.0;
        out->dww = 0.0;
        return 0;
    }
    const double e = sf_exp(w);
    switch (code) {
    case CENSOR_EXACT: out->dw = e - 1.0; out->dww = e; return 0;
    case CENSOR_RIGHT: out->dw = e; out->dww = e; return 0;
    default: break;
    }
    if (w <= EV_LEFT_LIMIT) {
        out->dw = -1.0 + 0.5 * e;
        out->dww = 0.5 * e;
        return 0;
    }
    // D = -f/F and D' = D (1 - e + D), where 1 - e + D = phi(e) / expm1(-e)
    // with phi(e) = e^{-e} - 1 + e; both forms keep their digits for small e.
    const double em1 = sf_expm1(-e);
    const double d = sf_exp(w - e) / em1;
    out->dw = d;
    out->dww = d * (exp_neg_less_linear(e) / em1);
    return 0;
}
