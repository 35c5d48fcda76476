// The logistic distribution of the censored logistic (log-logistic) model:
// F(w) = 1 / (1 + e^{-w}), f = F (1 - F). Every term is formed at the
// reflected centre m = -|w|, where the exponentials cannot overflow.
#include <cfloat>
#include <cmath>

#include "engine/models/censored.h"
#include "engine/models/censored_interval.h"
#include "qxvela/codes.h"
#include "specfun/specfun.h"

namespace {

// -ln(F(m + h) - F(m - h)) for m <= 0 and h > 0, from
// P = e^m (1 - e^{-2h}) / ((e^m + e^{-h}) (1 + e^{m-h})); 1 - e^{-2h} by expm1
// keeps the digits of a narrow interval.
int32_t interval_term(double m, double h, double* term) {
    if (!(h > DBL_MIN)) return 1;
    const double em = sf_exp(m);
    const double eh = sf_exp(-h);
    if (em + eh <= DBL_MIN) return 1;
    *term = sf_log1p(sf_exp(m - h)) - m + std::log(em + eh) - std::log(-sf_expm1(-2.0 * h));
    return 0;
}

IntervalEnd logistic_end(double x) {
    const double c = sf_exp(-std::fabs(x));
    const double slope = (1.0 - c) / (1.0 + c);
    // ln f(x) = -|x| - 2 ln(1 + e^{-|x|}); f'/f = -sign(x) (1 - e^{-|x|}) / (1 + e^{-|x|}).
    return {-std::fabs(x) - 2.0 * sf_log1p(c), x > 0.0 ? -slope : slope};
}

}  // namespace

int32_t eng_logistic_objective(int32_t code, const double* pair, const GammaShapeTerms*, double* term) {
    if (!eng_censor_code_known(code)) return 1;
    const double w = pair[0];
    const double m = -std::fabs(w);
    if (code == CENSOR_INTERVAL) return interval_term(m, pair[1], term);
    const double l = sf_log1p(sf_exp(m));
    switch (code) {
    case CENSOR_EXACT: *term = 2.0 * l - m; return 0;
    case CENSOR_RIGHT: *term = w > 0.0 ? l - m : l; return 0;
    default: *term = w <= 0.0 ? l - m : l; return 0;
    }
}

int32_t eng_logistic_derivatives(int32_t code, const double* pair, const GammaShapeTerms*,
                                 CensoredDerivatives* out) {
    if (!eng_censor_code_known(code)) return 1;
    const double w = pair[0];
    const double m = -std::fabs(w);
    if (code == CENSOR_INTERVAL) {
        const double h = pair[1];
        double term = 0.0;
        if (interval_term(m, h, &term) != 0) return 1;
        if (eng_interval_derivatives(term, logistic_end(m - h), logistic_end(m + h), out) != 0) return 1;
        eng_interval_unreflect(w, out);
        return 0;
    }
    const double c = sf_exp(m);
    const double d = 1.0 + c;
    const double density = c / (d * d);
    switch (code) {
    case CENSOR_EXACT:
        out->dw = w < 0.0 ? -(1.0 - c) / d : (1.0 - c) / d;
        out->dww = 2.0 * density;
        return 0;
    case CENSOR_RIGHT:  // F(w)
        out->dw = w >= 0.0 ? 1.0 / d : c / d;
        out->dww = density;
        return 0;
    default:  // -S(w)
        out->dw = w < 0.0 ? -1.0 / d : -c / d;
        out->dww = density;
        return 0;
    }
}
