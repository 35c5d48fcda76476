// The generalized log-gamma distribution (Prentice's form) of the
// generalized gamma model: with a = 1/Q^2 and u = Q w,
// -ln f(w) = lnGamma(a) + ln(a)/2 - a ln a - a (u - e^u); Q = 1 is the
// extreme value, Q -> 0 the normal. For Q > 0, F(w) is the lower tail of a
// gamma variable of shape a at b = a e^u; the terms of a negative shape are
// those of -Q at -w with the tails swapped, and are computed so.
//
// Exact rows within |Q| <= GG_NORMAL_LIMIT take the density's expansion to
// second order in Q, and above it their closed forms, whose shape terms
// keep their digits at every a. Censored rows take their tails from the
// uniform expansion of the incomplete gamma function in a = 1/Q^2 up to
// GG_EXPANSION_LIMIT (Q = 0 included, where it is the normal distribution)
// and from its continued fractions above; a normal approximation exact to
// first order in Q would leave the second derivatives in Q wrong at order 1.
#include <cmath>

#include "engine/models/censored.h"
#include "engine/models/censored_interval.h"
#include "engine/models/gengamma_terms.h"
#include "qxvela/codes.h"
#include "specfun/specfun.h"

namespace {

// An interval whose two tails are of different kinds loses no more than a
// digit while its probability is at least this; below it both ends are
// taken as lower tails.
constexpr double GG_MIXED_TAILS_FLOOR = 0.1;

bool normal_limit(const GammaShapeTerms* t) { return std::islessequal(std::fabs(t->q), GG_NORMAL_LIMIT); }
// Shape terms that describe a distribution: the normal limit, or a shape
// whose a is positive (not NaN, not beyond GG_LARGEST_SHAPE).
bool usable_shape(const GammaShapeTerms* t) { return normal_limit(t) || t->a > 0.0; }

// ---------------------------------------------------------------------------
// Exact rows.

int32_t exact_term(double w, const GammaShapeTerms* t, double* term) {
    const double q = t->q;
    const double u = q * w;
    if (normal_limit(t)) {
        *term = q * q / 12.0 + CENSORED_LN_SQRT_2PI + 0.5 * w * w * (1.0 + (0.25 * u + 1.0) * u / 3.0);
        return 0;
    }
    if (u >= GG_LARGE_U) return 1;
    *term = t->c0 - t->a * eng_gg_one_plus_u_less_exp(u);
    return 0;
}

int32_t exact_derivatives(double w, const GammaShapeTerms* t, CensoredDerivatives* out) {
    const double q = t->q;
    const double u = q * w;
    if (normal_limit(t)) {
        out->dw = w * ((u / 6.0 + 0.5) * u + 1.0);
        out->dww = u * (0.5 * u + 1.0) + 1.0;
        out->dq = q / 6.0 + w * w * w * (0.5 * u + 1.0) / 6.0;
        out->dwq = (u / 3.0 + 0.5) * w * w;
        out->dqq = (1.0 + 0.5 * w * w * w * w) / 6.0;
        return 0;
    }
    if (u >= GG_LARGE_U) return 1;
    // With a Q^2 = 1: do/dw = (e^u - 1)/Q, do/dQ = c1 + a/Q (2 + u - (2 - u) e^u),
    // d2o/dw dQ = (1 + (u - 1) e^u)/Q^2, d2o/dQ2 = c2 + a/Q^2 ((u^2 - 4u + 6) e^u - 2u - 6);
    // the remainders keep their digits where u is small and a large.
    const double a = t->a;
    out->dw = sf_expm1(u) / q;
    out->dww = sf_exp(u);
    out->dq = t->c1 + a / q * eng_gg_exp_remainder(u, 3);
    out->dwq = eng_gg_exp_remainder(u, 2) / (q * q);
    out->dqq = t->c2 + a / (q * q) * eng_gg_exp_remainder(u, 4);
    return 0;
}

// ---------------------------------------------------------------------------
// Censored rows, for Q > 0, from the ends of the row's probability
// (GammaEnd: the kinds of tail and the partial derivatives of F there).

// F = P(a, b) at b = a e^{Qx}, through its partials in (a, b): P_b = g (the
// gamma density), P_bb = g ((a - 1)/b - 1), P_ab = g (ln b - psi(a)), and
// P_a, P_aa from the tail's own derivatives; then the chain rule with
// b_x = Q b, b_Q = b (x - 2/Q), a_Q = -2a/Q and their second derivatives.
// Every partial is divided by g b, whose log is the gamma kernel K.
int32_t gamma_end(double x, const GammaShapeTerms* t, int32_t force, GammaEnd* e) {
    GammaTail tail;
    const int32_t kind = eng_gg_gamma_tail(x, t, 1, force, &tail);
    if (kind < 0) return 1;
    const double q = t->q, a = t->a;
    const double u = q * x;
    const double log_b = std::log(a) + u;
    if (log_b >= GG_LARGE_U) return 1;
    const double kernel = tail.log_density + log_b;  // ln(g b)
    e->x = x;
    e->lower = kind;
    e->log_tail = tail.log_tail;
    e->log_scale = kernel;
    // T/(g b) for the tail T, and F's a-partials: F = T or 1 - T.
    const double excess = tail.log_tail - kernel;
    if (excess > GG_LARGE_U) return 1;
    const double t_ratio = sf_exp(excess) * (kind ? 1.0 : -1.0);
    const double pa = t_ratio * tail.d_shape;                                  // P_a / (g b)
    const double paa = t_ratio * (tail.d2_shape + tail.d_shape * tail.d_shape);  // P_aa / (g b)
    // ln b - psi(a) = u + ln a - psi(a), the last two from the shape terms.
    const double log_b_less_psi = u + 0.5 / a + t->c1 * q / (2.0 * a);
    const double a_less_b = -a * sf_expm1(u);
    const double aq = -2.0 * a / q, aqq = 6.0 * a / (q * q);
    const double s = x - 2.0 / q;  // b_Q / b
    // Divided by g b: P_b b_x = Q, P_bb b_x^2 + P_b b_xx = Q^2 (a - b),
    // P_ab a_Q b_x = a_Q Q (ln b - psi), P_bb b_Q b_x = Q s (a - 1 - b),
    // P_b b_xQ = Q x - 1, P_bb b_Q^2 + P_b b_QQ = s^2 (a - b) + 2/Q^2.
    e->fx = q;
    e->fxx = q * q * a_less_b;
    e->fq = pa * aq + s;
    e->fxq = aq * q * log_b_less_psi + q * s * (a_less_b - 1.0) + (u - 1.0);
    e->fqq = paa * aq * aq + 2.0 * aq * s * log_b_less_psi + a_less_b * s * s + pa * aqq + 2.0 / (q * q);
    return 0;
}

bool expansion(const GammaShapeTerms* t) { return std::islessequal(std::fabs(t->q), GG_EXPANSION_LIMIT); }

// The end at x with its tail forced or not, from the expansion (at every
// shape up to GG_EXPANSION_LIMIT, 0 included) or the continued fractions.
int32_t tail_end(double x, const GammaShapeTerms* t, int32_t force, GammaEnd* e) {
    return expansion(t) ? eng_gg_expansion_end(x, t->q, force, e) : gamma_end(x, t, force, e);
}

int32_t end_at(double x, const GammaShapeTerms* t, GammaEnd* e) { return tail_end(x, t, GG_FORCE_NONE, e); }

// ln F or ln S at an end, whichever is wanted; minus infinity (a failed
// row) where the tail at hand is 1 to the last digit.
double log_of(const GammaEnd& e, bool want_lower) {
    if ((e.lower != 0) == want_lower) return e.log_tail;
    const double rest = -sf_expm1(e.log_tail);
    return rest > 0.0 ? std::log(rest) : -INFINITY;
}

// The end's partials divided by the row's probability P = e^{-term}.
int32_t scaled_end(const GammaEnd& e, double term, CensoredEnd* out) {
    const double r = eng_density_ratio(e.log_scale, term);
    if (r < 0.0) return 1;
    *out = {r * e.fx, r * e.fxx, r * e.fq, r * e.fxq, r * e.fqq};
    return 0;
}

// The interval's term from its two ends: -ln(F(x2) - F(x1)).
int32_t interval_term(const GammaShapeTerms* t, double w, double h, GammaEnd* lo, GammaEnd* hi, double* term) {
    if (!(h > 0.0)) return 1;
    if (lo->lower && hi->lower) {
        if (!(lo->log_tail < hi->log_tail)) return 1;
        *term = -(hi->log_tail + std::log(-sf_expm1(lo->log_tail - hi->log_tail)));
        return 0;
    }
    if (!lo->lower && !hi->lower) {
        if (!(hi->log_tail < lo->log_tail)) return 1;
        *term = -(lo->log_tail + std::log(-sf_expm1(hi->log_tail - lo->log_tail)));
        return 0;
    }
    if (!lo->lower) return 1;  // S below F: the ends are out of order
    // F(x1) and S(x2): P = 1 - F(x1) - S(x2). Where that cancels, one end is
    // taken as the other kind of tail, the end whose tail is the larger (it
    // lies nearer the middle, where either fraction settles); if that end's
    // fraction does not settle, the cancelling form stands.
    const double rest = sf_exp(lo->log_tail) + sf_exp(hi->log_tail);
    if (rest <= 1.0 - GG_MIXED_TAILS_FLOOR) {
        *term = -sf_log1p(-rest);
        return 0;
    }
    GammaEnd turned{};
    const bool turn_lower_end = lo->log_tail >= hi->log_tail;
    if (tail_end(turn_lower_end ? lo->x : hi->x, t, turn_lower_end ? GG_FORCE_UPPER : GG_FORCE_LOWER, &turned) == 0) {
        *(turn_lower_end ? lo : hi) = turned;
        return interval_term(t, w, h, lo, hi, term);
    }
    if (!(rest < 1.0)) return 1;
    *term = -sf_log1p(-rest);
    return 0;
}

// Terms and derivatives of right-, left- and interval-censored rows, Q > 0.
int32_t censored_row(int32_t code, double w, double h, const GammaShapeTerms* t, double* term,
                     CensoredDerivatives* out) {
    GammaEnd lo{}, hi{};
    double value = 0.0;
    if (code == CENSOR_INTERVAL) {
        if (end_at(w - h, t, &lo) != 0 || end_at(w + h, t, &hi) != 0) return 1;
        if (interval_term(t, w, h, &lo, &hi, &value) != 0) return 1;
    } else {
        GammaEnd& e = code == CENSOR_RIGHT ? lo : hi;
        if (end_at(w, t, &e) != 0) return 1;
        value = -log_of(e, code == CENSOR_LEFT);
    }
    if (!std::isfinite(value)) return 1;
    if (term) *term = value;
    if (!out) return 0;
    CensoredEnd a{}, b{};
    const bool has_lower = code != CENSOR_LEFT, has_upper = code != CENSOR_RIGHT;
    if (has_lower && scaled_end(lo, value, &a) != 0) return 1;
    if (has_upper && scaled_end(hi, value, &b) != 0) return 1;
    eng_censored_from_ends(has_lower ? &a : nullptr, has_upper ? &b : nullptr, out);
    if (code != CENSOR_INTERVAL) out->dh = out->dwh = out->dhh = out->dhq = 0.0;
    return 0;
}

// The terms of Q < 0 are those of -Q at -w with right and left swapped.
GammaShapeTerms mirrored(const GammaShapeTerms* t) {
    GammaShapeTerms m = *t;
    m.q = -t->q;
    m.c1 = -t->c1;
    return m;
}

int32_t mirrored_code(int32_t code) {
    if (code == CENSOR_RIGHT) return CENSOR_LEFT;
    if (code == CENSOR_LEFT) return CENSOR_RIGHT;
    return code;
}

int32_t gengamma_row(int32_t code, const double* pair, const GammaShapeTerms* t, double* term,
                     CensoredDerivatives* out) {
    if (!eng_censor_code_known(code) || !usable_shape(t)) return 1;
    const double w = pair[0];
    const double h = code == CENSOR_INTERVAL ? pair[1] : 0.0;
    if (code == CENSOR_EXACT) {
        if (term) return exact_term(w, t, term);
        *out = {};
        return exact_derivatives(w, t, out);
    }
    if (out) *out = {};
    if (!(t->q < 0.0)) return censored_row(code, w, h, t, term, out);
    const GammaShapeTerms m = mirrored(t);
    if (censored_row(mirrored_code(code), -w, h, &m, term, out) != 0) return 1;
    if (out) {
        // w and Q change sign: their odd derivatives with them.
        out->dw = -out->dw;
        out->dwh = -out->dwh;
        out->dq = -out->dq;
        out->dhq = -out->dhq;
    }
    return 0;
}

}  // namespace

int32_t eng_gengamma_objective(int32_t code, const double* pair, const GammaShapeTerms* shape, double* term) {
    return gengamma_row(code, pair, shape, term, nullptr);
}

int32_t eng_gengamma_derivatives(int32_t code, const double* pair, const GammaShapeTerms* shape,
                                 CensoredDerivatives* out) {
    return gengamma_row(code, pair, shape, nullptr, out);
}
