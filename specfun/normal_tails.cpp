// Logarithms of the normal tails and density, and the Mills ratio that
// carries the far tails.
#include <cmath>

#include "specfun/erf_ranges.h"
#include "specfun/inverse_square.h"
#include "specfun/specfun.h"

namespace {
constexpr double kLnSqrt2Pi = 0.9189385332046728;
constexpr double kMillsTolerance = 5.551115123125785e-16;
constexpr int kMillsMaxTerms = 101;
}  // namespace

// For x below 5 the ratio is computed directly: e^(x^2/2 + ln sqrt(2 pi)) is 1/phi(x), which is
// then multiplied by Phi(-x). Below -10, Phi(-x) rounds to 1, so the multiplication is skipped.
int32_t sf_mills_ratio(double x, double* ratio) {
    if (x < 5.0) {
        double r = sf_exp(0.5 * x * x + kLnSqrt2Pi);
        if (x >= -10.0) r = r * sf_normal_cdf(-x);
        *ratio = r;
        return 0;
    }
    // 1/(x + 1/(x + 2/(x + ...))) evaluated forward in b = 1/x^2.
    const double b = sf_inverse_square(x);
    // These are the convergents of the continued fraction, built by the forward recurrence A_k =
    // A_{k-1} + k b A_{k-2}, and likewise for B. Each new ratio A/B is compared with the previous
    // one.
    double a_prev = 0.0, a_cur = 1.0 / x;
    double b_prev = 1.0, b_cur = 1.0;
    double m_prev = 1.0 / x;
    double m = m_prev;
    for (int k = 1; k <= kMillsMaxTerms; ++k) {
        double kb = k * b;
        double a_next = a_cur + kb * a_prev;
        double b_next = b_cur + kb * b_prev;
        a_prev = a_cur;
        a_cur = a_next;
        b_prev = b_cur;
        b_cur = b_next;
        m = a_cur / b_cur;
        if (std::fabs(m - m_prev) <= kMillsTolerance * m) {
            *ratio = m;
            // Convergence reached only on the last allowed term is still reported as failure.
            return k < kMillsMaxTerms ? 0 : 1;
        }
        m_prev = m;
    }
    *ratio = m;
    return 1;
}

// Only the smaller tail, the one at |x|, is computed directly. For |x| >= 5 it is ln(Mills ratio)
// + ln phi; below that it comes from erfc. The larger tail follows as log1p(-e^smaller), which
// avoids the cancellation of 1 - Phi. For x = -6, the smaller tail is ln Phi(-6), about -20.7.
int32_t sf_normal_log_tails(double x, double* log_cdf, double* log_sf, double* log_pdf) {
    *log_pdf = -0.5 * x * x - kLnSqrt2Pi;
    double a = std::fabs(x);
    double smaller;  // ln(1 - Phi(|x|))
    if (a >= 5.0) {
        double r;
        if (sf_mills_ratio(a, &r) != 0) return 1;
        smaller = std::log(r) + *log_pdf;
    } else {
        smaller = std::log(sf_erfc_nonnegative(SF_INV_SQRT2 * a) * 0.5);
    }
    double larger = sf_log1p(-sf_exp(smaller));
    if (x <= 0.0) {
        *log_cdf = smaller;
        *log_sf = larger;
    } else {
        *log_sf = smaller;
        *log_cdf = larger;
    }
    return 0;
}
