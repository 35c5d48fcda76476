// The standard normal distribution of the censored normal (log-normal)
// model. The exact row's term carries the constant ln sqrt(2 pi).
#include <cmath>

#include "engine/models/censored.h"
#include "engine/models/censored_interval.h"
#include "qxvela/codes.h"
#include "specfun/specfun.h"

namespace {

// Beyond this |w| the square w^2 would overflow: no term.
constexpr double NORMAL_LARGE_W = 1e150;
// Below this half-width the interval term comes from its series in h.
constexpr double NORMAL_SERIES_WIDTH = 1e-5;
constexpr double NORMAL_SERIES_REACH = 0.001;

// The interval's series applies when h is small; it fails when the centre is
// too far out for it (|h m| above 0.001).
enum class IntervalForm { failed, series, general };

IntervalForm interval_form(double m, double h) {
    if (!(m - h < m + h) || !(h > 0.0)) return IntervalForm::failed;
    if (h >= NORMAL_SERIES_WIDTH) return IntervalForm::general;
    return std::fabs(h * m) > NORMAL_SERIES_REACH ? IntervalForm::failed : IntervalForm::series;
}

double series_term(double m, double h) {
    const double h2 = h * h;
    const double h4 = h2 * h2;
    const double m2 = m * m;
    return m2 * (0.5 - h2 / 6.0 + (m2 * 0.005555555555555556 + 0.02222222222222222) * h4) + 0.2257913526447274 -
           std::log(h) + h2 / 6.0 - 0.01111111111111111 * h4;
}

// ln Phi(m - h) - ln Phi(m + h) for m <= 0. Below a half-width of 1 the two
// logs nearly cancel; there the gap comes from the Mills ratio
// R(t) = (1 - Phi(t)) / phi(t), Phi(x) = phi(x) R(-x):
// gap = 2 m h + ln R(h - m) - ln R(-m - h), whose large part is exact.
int32_t log_cdf_gap(double m, double h, double lb, double* gap) {
    if (h >= 1.0) {
        double la = 0.0, unused_sf = 0.0, unused_pdf = 0.0;
        if (sf_normal_log_tails(m - h, &la, &unused_sf, &unused_pdf) != 0) return 1;
        *gap = la - lb;
        return 0;
    }
    double r_lower = 0.0, r_upper = 0.0;
    if (sf_mills_ratio(h - m, &r_lower) != 0 || sf_mills_ratio(-m - h, &r_upper) != 0) return 1;
    *gap = 2.0 * m * h + std::log(r_lower / r_upper);
    return 0;
}

// -ln(Phi(m + h) - Phi(m - h)) = -(l_b + ln(1 - e^{gap})), l_b = ln Phi(m + h).
int32_t general_term(double m, double h, double* term) {
    double lb = 0.0, unused_sf = 0.0, unused_pdf = 0.0;
    if (sf_normal_log_tails(m + h, &lb, &unused_sf, &unused_pdf) != 0) return 1;
    double gap = 0.0;
    if (log_cdf_gap(m, h, lb, &gap) != 0) return 1;
    if (!(gap < 0.0)) return 1;
    *term = -(lb + std::log(-sf_expm1(gap)));
    return 0;
}

int32_t interval_term(double m, double h, double* term) {
    switch (interval_form(m, h)) {
    case IntervalForm::series: *term = series_term(m, h); return 0;
    case IntervalForm::general: return general_term(m, h, term);
    default: return 1;
    }
}

// The series' derivatives in (m, h), m = -|w|.
void series_derivatives(double m, double h, CensoredDerivatives* out) {
    const double g2 = h * h;
    const double l2 = m * m;
    out->dw = m + m * (g2 * g2 * (0.04444444444444444 + 0.02222222222222222 * l2) - g2 / 3.0);
    out->dww = 1.0 - g2 / 3.0 + g2 * g2 * (0.04444444444444444 + 0.06666666666666667 * l2);
    out->dh = -1.0 / h + h / 3.0 - 0.04444444444444444 * h * g2 +
              (h * g2 * (0.02222222222222222 * l2 + 0.08888888888888889) - h / 3.0) * l2;
    out->dwh = (h * g2 * (0.08888888888888889 * l2 + 0.1777777777777778) - 0.6666666666666667 * h) * m;
    out->dhh = ((0.2666666666666667 + 0.06666666666666667 * l2) * l2 - 0.1333333333333333) * g2 + 1.0 / g2 +
               0.3333333333333333 - l2 / 3.0;
}

IntervalEnd normal_end(double x) { return {-0.5 * x * x - CENSORED_LN_SQRT_2PI, -x}; }

}  // namespace

int32_t eng_normal_censored_objective(int32_t code, const double* pair, const GammaShapeTerms*, double* term) {
    if (!eng_censor_code_known(code)) return 1;
    const double w = pair[0];
    if (!(std::fabs(w) < NORMAL_LARGE_W)) return 1;
    if (code == CENSOR_EXACT) {
        *term = 0.5 * w * w + CENSORED_LN_SQRT_2PI;
        return 0;
    }
    if (code == CENSOR_INTERVAL) return interval_term(-std::fabs(w), pair[1], term);
    double log_cdf = 0.0, log_sf = 0.0, log_pdf = 0.0;
    if (sf_normal_log_tails(w, &log_cdf, &log_sf, &log_pdf) != 0) return 1;
    *term = code == CENSOR_RIGHT ? -log_sf : -log_cdf;
    return 0;
}

int32_t eng_normal_censored_derivatives(int32_t code, const double* pair, const GammaShapeTerms*,
                                        CensoredDerivatives* out) {
    if (!eng_censor_code_known(code)) return 1;
    const double w = pair[0];
    if (!(std::fabs(w) < NORMAL_LARGE_W)) return 1;
    if (code == CENSOR_EXACT) {
        out->dw = w;
        out->dww = 1.0;
        return 0;
    }
    if (code == CENSOR_INTERVAL) {
        const double m = -std::fabs(w);
        const double h = pair[1];
        const IntervalForm form = interval_form(m, h);
        if (form == IntervalForm::failed) return 1;
        if (form == IntervalForm::series) {
            series_derivatives(m, h, out);
        } else {
            double term = 0.0;
            if (general_term(m, h, &term) != 0) return 1;
            if (eng_interval_derivatives(term, normal_end(m - h), normal_end(m + h), out) != 0) return 1;
        }
        eng_interval_unreflect(w, out);
        return 0;
    }
    double log_cdf = 0.0, log_sf = 0.0, log_pdf = 0.0;
    if (sf_normal_log_tails(w, &log_cdf, &log_sf, &log_pdf) != 0) return 1;
    // The inverse Mills ratio: phi/(1 - Phi) for a right-censored row,
    // -phi/Phi for a left-censored one; its derivative is lambda (lambda - w).
    const double lambda = code == CENSOR_RIGHT ? sf_exp(log_pdf - log_sf) : -sf_exp(log_pdf - log_cdf);
    out->dw = lambda;
    out->dww = lambda * (lambda - w);
    return 0;
}
