// The generalized gamma's per-evaluation shape terms.
#include <cmath>

#include "engine/models/censored.h"
#include "engine/models/gengamma_terms.h"
#include "specfun/specfun.h"

namespace {

// From this a on the asymptotic series replace the differences that cancel.
constexpr double ASYMPTOTIC_A = 15.0;

// lnGamma(a) + a - (a - 1/2) ln a: ln sqrt(2 pi) plus Stirling's correction.
double c0_of(double a, double log_gamma_a) {
    if (a < ASYMPTOTIC_A) return log_gamma_a + a + (0.5 - a) * std::log(a);
    const double r = 1.0 / a;
    const double r2 = r * r;
    return CENSORED_LN_SQRT_2PI +
           r * (1.0 / 12 - r2 * (1.0 / 360 - r2 * (1.0 / 1260 - r2 * (1.0 / 1680 - r2 * (1.0 / 1188)))));
}

// psi(a) - ln a + 1/(2a), the derivative of c0 in a.
double dc0_of(double a, double digamma_a) {
    if (a < ASYMPTOTIC_A) return digamma_a - std::log(a) + 0.5 / a;
    const double r2 = 1.0 / (a * a);
    return -r2 * (1.0 / 12 -
                  r2 * (1.0 / 120 - r2 * (1.0 / 252 - r2 * (1.0 / 240 - r2 * (1.0 / 132 - r2 * 691.0 / 32760)))));
}

// psi'(a) - 1/a - 1/(2a^2), the second derivative of c0 in a.
double d2c0_of(double a, double trigamma_a) {
    if (a < ASYMPTOTIC_A) return trigamma_a - 1.0 / a - 0.5 / (a * a);
    const double r = 1.0 / a;
    const double r2 = r * r;
    return r * r2 *
           (1.0 / 6 - r2 * (1.0 / 30 - r2 * (1.0 / 42 - r2 * (1.0 / 30 - r2 * (5.0 / 66 - r2 * 691.0 / 2730)))));
}

}  // namespace

double eng_gg_exp_remainder(double u, int32_t order) {
    // Closed forms where they keep their digits.
    if (std::fabs(u) >= 4.0) {
        const double e = sf_exp(u);
        switch (order) {
        case 1: return e - 1.0 - u;
        case 2: return 1.0 + (u - 1.0) * e;
        case 3: return 2.0 + u - (2.0 - u) * e;
        default: return e * (u * u - 4.0 * u + 6.0) - 2.0 * u - 6.0;
        }
    }
    // sum over k of c(k) u^k / k!, from the first k whose c(k) is not 0.
    const int32_t first = order == 4 ? 4 : order == 3 ? 3 : 2;
    double power = 1.0;  // u^k / k!
    for (int32_t k = 1; k < first; ++k) power *= u / k;
    double sum = 0.0;
    for (int32_t k = first; k < 64; ++k) {
        power *= u / k;
        const double c = order == 1 ? 1.0 : order == 2 ? k - 1.0 : order == 3 ? k - 2.0 : (k - 2.0) * (k - 3.0);
        const double term = c * power;
        sum += term;
        if (std::fabs(term) <= 1e-17 * std::fabs(sum)) break;
    }
    return sum;
}

double eng_gg_one_plus_u_less_exp(double u) { return -eng_gg_exp_remainder(u, 1); }

void eng_gg_fill_shape_terms(double q, GammaShapeTerms* out) {
    const double a = 1.0 / (q * q);
    int32_t pole = 0;
    out->q = q;
    out->a = a;
    out->log_gamma_a = sf_log_gamma(a);
    sf_digamma(a, &out->digamma_a);
    out->trigamma_a = sf_trigamma(a, &pole);
    out->c0 = c0_of(a, out->log_gamma_a);
    // dc0/dQ = dc0/da da/dQ with da/dQ = -2a/Q and d2a/dQ2 = 6a/Q^2.
    const double da = -2.0 * a / q;
    out->c1 = dc0_of(a, out->digamma_a) * da;
    out->c2 = -3.0 * out->c1 / q + da * da * d2c0_of(a, out->trigamma_a);
}

int32_t eng_gengamma_shape_terms(const double* q, GammaShapeTerms* out) {
    out->q = *q;
    // Quiet comparisons: a NaN shape must not trap here.
    if (std::islessequal(std::fabs(*q), GG_NORMAL_LIMIT)) return 0;
    if (!std::islessequal(std::fabs(*q), GG_LARGEST_SHAPE)) {
        out->a = 0.0;
        return 0;
    }
    eng_gg_fill_shape_terms(*q, out);
    return 0;
}

double eng_gg_log_gamma_kernel(const GammaShapeTerms* shape, double u) {
    const double a = shape->a;
    return a * eng_gg_one_plus_u_less_exp(u) - shape->c0 + 0.5 * std::log(a);
}

GammaZeta eng_gg_zeta(double q, double x) {
    GammaZeta z;
    const double x2 = x * x;
    z.z = q / 3.0 + x + q * x2 * (1.0 + x * q / 9.0) / 6.0;
    z.zx = 1.0 + q * x / 3.0 + q * q * x2 / 18.0;
    z.zxx = q / 3.0 + q * q * x / 9.0;
    z.zq = 1.0 / 3.0 + x2 / 6.0 + q * x2 * x / 27.0;
    z.zxq = x / 3.0 + q * x2 / 9.0;
    z.zqq = x2 * x / 27.0;
    return z;
}
