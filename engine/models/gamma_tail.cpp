// The log of a regularized incomplete-gamma tail with its shape derivatives,
// for the generalized gamma's censored rows: b = a e^{xQ}, a = 1/Q^2.
//
// Gamma branch: whichever tail is the smaller near b (the lower one for
// b <= a + 0.9) from its continued fraction, evaluated by the forward
// recurrence, which also carries the first and second derivatives of the
// fraction in the shape. Shape derivatives here are in a at fixed b.
//
// Normal limit (|Q| <= GG_NORMAL_LIMIT): F(x) ~ Phi(zeta), zeta = q/3 + x + q x^2 (1 +
// x q / 9) / 6 for Q >= 0 and its mirror image for Q < 0 (the tails of Q at x
// are those of -Q at -x, swapped). Shape derivatives here are in Q at fixed x.
#include <cmath>

#include "engine/models/censored.h"
#include "engine/models/gengamma_terms.h"
#include "specfun/specfun.h"

namespace {

constexpr double RESCALE_ABOVE = 1.3407807929943e154;
constexpr double RESCALE_BY = 1.491668147e-154;
// A fraction has converged when a step changes it by no more than this,
// relative: the last digit, give or take; its derivatives, which carry the
// rounding of their own cancellations, a little more.
constexpr double FRACTION_TOLERANCE = 1e-15;
constexpr double FRACTION_D1_TOLERANCE = 1e-13;
constexpr double FRACTION_D2_TOLERANCE = 1e-11;

// The continued fraction's denominator D (the tail is b^d e^{-b} / D) with
// the first and second derivatives of ln D in d.
struct Fraction {
    double log_d;
    double d1;
    double d2;
};

bool settled(double now, double before, double tolerance) {
    return std::fabs(now - before) <= tolerance * std::fabs(now) + 1e-300;
}

// Steps the fraction may take. Where b is near d about 2.2 sqrt(d) are
// needed (138 at d = 3906, Q = 0.016, just above the normal limit), so a
// fixed limit of 80 would fail there: the limit grows with the shape.
int32_t step_limit(double d) { return 80 + static_cast<int32_t>(3.0 * std::sqrt(std::fmin(d, 1e12))); }

// The recurrence A_n = beta_n A_{n-1} + alpha_n A_{n-2} (and B alike) for
// the lower fraction (beta_n = d + n; alpha = -d b, b, -(d+1) b, 2b, ...) or
// the upper one (beta = b, 1, b, 1, ...; alpha = 1 - d, 1, 2 - d, 2, ...),
// with the derivatives in d carried along. 0, or 1 when it does not settle.
int32_t evaluate_fraction(bool lower, double d, double b, Fraction* out) {
    double a0 = 1.0, a1 = lower ? d : b;  // A_{n-2}, A_{n-1}
    double b0 = 0.0, b1 = 1.0;
    double a0d = 0.0, a1d = lower ? 1.0 : 0.0, b0d = 0.0, b1d = 0.0;
    double a0dd = 0.0, a1dd = 0.0, b0dd = 0.0, b1dd = 0.0;
    double previous = a1 / b1;
    double previous_d1 = 0.0, previous_d2 = 0.0;
    const int32_t limit = 2 * step_limit(d);
    for (int32_t n = 1; n <= limit; ++n) {
        double alpha, alpha_d, beta, beta_d;
        const int32_t k = n / 2;
        if (lower) {
            beta = d + n;
            beta_d = 1.0;
            if (n % 2 == 1) {
                alpha = -(d + k) * b;
                alpha_d = -b;
            } else {
                alpha = k * b;
                alpha_d = 0.0;
            }
        } else {
            beta = n % 2 == 1 ? 1.0 : b;
            beta_d = 0.0;
            if (n % 2 == 1) {
                alpha = (k + 1) - d;
                alpha_d = -1.0;
            } else {
                alpha = k;
                alpha_d = 0.0;
            }
        }
        const double a2 = beta * a1 + alpha * a0;
        const double b2 = beta * b1 + alpha * b0;
        const double a2d = beta_d * a1 + beta * a1d + alpha_d * a0 + alpha * a0d;
        const double b2d = beta_d * b1 + beta * b1d + alpha_d * b0 + alpha * b0d;
        const double a2dd = 2.0 * beta_d * a1d + beta * a1dd + 2.0 * alpha_d * a0d + alpha * a0dd;
        const double b2dd = 2.0 * beta_d * b1d + beta * b1dd + 2.0 * alpha_d * b0d + alpha * b0dd;
        a0 = a1, a1 = a2, b0 = b1, b1 = b2;
        a0d = a1d, a1d = a2d, b0d = b1d, b1d = b2d;
        a0dd = a1dd, a1dd = a2dd, b0dd = b1dd, b1dd = b2dd;
        if (std::fabs(b1) > RESCALE_ABOVE || std::fabs(a1) > RESCALE_ABOVE) {
            a0 *= RESCALE_BY, a1 *= RESCALE_BY, b0 *= RESCALE_BY, b1 *= RESCALE_BY;
            a0d *= RESCALE_BY, a1d *= RESCALE_BY, b0d *= RESCALE_BY, b1d *= RESCALE_BY;
            a0dd *= RESCALE_BY, a1dd *= RESCALE_BY, b0dd *= RESCALE_BY, b1dd *= RESCALE_BY;
        }
        if (n % 2 == 1 || b1 == 0.0) continue;
        // Judge convergence on whole steps (two partial fractions each), of
        // the value and of its derivatives, which can settle later (for
        // d = 1 the upper fraction's value is b from the first step on).
        const double value = a1 / b1;
        const double ra = a1d / a1, rb = b1d / b1;
        const double d1 = ra - rb;
        const double d2 = (a1dd / a1 - ra * ra) - (b1dd / b1 - rb * rb);
        if (settled(value, previous, FRACTION_TOLERANCE) && settled(d1, previous_d1, FRACTION_D1_TOLERANCE) &&
            settled(d2, previous_d2, FRACTION_D2_TOLERANCE)) {
            out->log_d = std::log(value);
            out->d1 = d1;
            out->d2 = d2;
            return 0;
        }
        previous = value;
        previous_d1 = d1;
        previous_d2 = d2;
    }
    return 1;
}

// The log of a tail with its a-derivatives.
struct LogTail {
    double value, da, daa;
};

// ln(e^x +- e^y) with its derivatives; sign -1 needs x > y.
int32_t combine(const LogTail& x, const LogTail& y, double sign, LogTail* out) {
    const double r = sf_exp(y.value - x.value);
    const double s = 1.0 + sign * r;
    if (!(s > 0.0)) return 1;
    out->value = x.value + (sign > 0.0 ? sf_log1p(r) : std::log(s));
    const double wx = 1.0 / s, wy = sign * r / s;
    out->da = wx * x.da + wy * y.da;
    out->daa = wx * (x.daa + x.da * x.da) + wy * (y.daa + y.da * y.da) - out->da * out->da;
    return 0;
}

}  // namespace

int32_t eng_gg_gamma_tail(double x, const GammaShapeTerms* t, int32_t want_derivatives, int32_t force,
                          GammaTail* out) {
    const double a = t->a;
    if (!(a > 0.0)) return -1;
    const double u = x * t->q;
    const double log_b = std::log(a) + u;
    // Below a = 1, e^u exceeds b: both are guarded before their exponentials.
    if (!(log_b < GG_LARGE_U) || !(u < GG_LARGE_U)) return -1;
    const double b = sf_exp(log_b);
    const double kernel = eng_gg_log_gamma_kernel(t, u);  // a ln b - b - lnGamma(a)
    out->log_density = kernel - log_b;
    // Below a = 1 the lower tail beyond b = a + 0.9 is that of a + 1 plus a
    // positive term. The upper tail is taken at a itself: as that of a + 1
    // less the term, it would cancel to about a/b of its size.
    const bool shift = a < 1.0 && b > a + 0.9 &&
                       (force == GG_FORCE_LOWER || (force == GG_FORCE_NONE && b <= a + 1.9));
    const double d = shift ? a + 1.0 : a;
    const bool lower = force == GG_FORCE_NONE ? b <= d + 0.9 : force == GG_FORCE_LOWER;
    Fraction f;
    if (evaluate_fraction(lower, d, b, &f) != 0) return -1;
    // ln a - psi(a) = 1/(2a) - dc0/da, with dc0/da = -c1 Q / (2a).
    const double log_a_less_psi = 0.5 / a + t->c1 * t->q / (2.0 * a);
    if (!shift) {
        out->log_tail = kernel - f.log_d;
        out->d_shape = want_derivatives ? u + log_a_less_psi - f.d1 : 0.0;
        out->d2_shape = want_derivatives ? -t->trigamma_a - f.d2 : 0.0;
        return lower ? 1 : 0;
    }
    // The tail for a + 1, moved to a by the recurrence between the two:
    // P(a, b) = P(a + 1, b) + T and Q(a, b) = Q(a + 1, b) - T with
    // T = b^a e^{-b} / Gamma(a + 1).
    const double psi1 = t->digamma_a + 1.0 / a;
    const double trigamma1 = t->trigamma_a - 1.0 / (a * a);
    const LogTail term = {kernel - std::log(a), log_b - psi1, -trigamma1};
    const LogTail shifted = {term.value + log_b - f.log_d, term.da - f.d1, term.daa - f.d2};
    LogTail result;
    if (combine(shifted, term, lower ? 1.0 : -1.0, &result) != 0) return -1;
    out->log_tail = result.value;
    out->d_shape = want_derivatives ? result.da : 0.0;
    out->d2_shape = want_derivatives ? result.daa : 0.0;
    return lower ? 1 : 0;
}

namespace {

int32_t normal_branch(double x, double shape, int32_t want_derivatives, GammaTail* out) {
    // The gamma variable's lower tail is F for Q >= 0 and S for Q < 0, and S
    // of Q at x is F of -Q at -x.
    const bool mirrored = shape < 0.0;
    const double q = std::fabs(shape);
    const GammaZeta z = eng_gg_zeta(q, mirrored ? -x : x);
    // The lower gamma tail is Phi(zeta) of |Q| at x, or at -x when mirrored,
    // where d/dQ = -d/dq.
    const double zl = z.z;
    const double zl_q = mirrored ? -z.zq : z.zq;
    const double zl_qq = z.zqq;
    const bool lower = zl <= 0.0;
    const double c = lower ? zl : -zl;
    double log_cdf = 0.0, log_sf = 0.0, log_pdf = 0.0;
    if (sf_normal_log_tails(c, &log_cdf, &log_sf, &log_pdf) != 0) return -1;
    out->log_density = log_pdf;
    out->log_tail = log_cdf;
    if (want_derivatives) {
        const double r = sf_exp(log_pdf - log_cdf);
        const double c_q = lower ? zl_q : -zl_q;
        const double c_qq = lower ? zl_qq : -zl_qq;
        out->d_shape = r * c_q;
        out->d2_shape = -r * (c + r) * c_q * c_q + r * c_qq;
    } else {
        out->d_shape = 0.0;
        out->d2_shape = 0.0;
    }
    return lower ? 1 : 0;
}

}  // namespace

int32_t eng_incomplete_gamma_tail(double x, const GammaShapeTerms* shape, int32_t want_derivatives,
                                  int32_t normal_limit, GammaTail* out) {
    if (normal_limit) return normal_branch(x, shape->q, want_derivatives, out);
    return eng_gg_gamma_tail(x, shape, want_derivatives, GG_FORCE_NONE, out);
}
