#include <cmath>

#include "effects/covariance_scale.h"
#include "effects/evaluation.h"
#include "platform/scalar_helpers.h"
#include "qxvela/missing.h"
#include "qxvela/packed.h"

namespace {

enum class Kind { none, proportion, excess };

Kind kind_of(uint32_t code, int32_t* position) {
    if (code <= STATISTIC_PROPORTION_LAST) {
        *position = static_cast<int32_t>(code);
        return Kind::proportion;
    }
    if (code >= STATISTIC_EXCESS_FIRST && code <= STATISTIC_EXCESS_LAST) {
        *position = static_cast<int32_t>(code - STATISTIC_EXCESS_FIRST);
        return Kind::excess;
    }
    switch (code) {
    case STATISTIC_PROPORTION_TNIE_ALIAS: *position = EFFECT_TNIE; return Kind::proportion;
    case STATISTIC_PROPORTION_INTERACTION_ALIAS: *position = EFFECT_INTERACTION; return Kind::proportion;
    case STATISTIC_EXCESS_TNIE_ALIAS: *position = EFFECT_TNIE; return Kind::excess;
    case STATISTIC_EXCESS_INTERACTION_ALIAS: *position = EFFECT_INTERACTION; return Kind::excess;
    default: return Kind::none;
    }
}

// The excess value's variance Q(a,a) g^2 + (2 g Q(9,a) + Q(9,9) p_a) p_a,
// g = p_9 - 1, as its standard error. With a total ratio far from 1 (g or
// the scale of row 9 beyond 2^256) both come as multiples of a power of two
// u, so that the sum stays in range where the standard error does. The
// variance is judged against the excess value p_a g; with beyond, whether
// it lies beyond the doubles.
double excess_se(double qaa, double q9a, double q99, double g, double pa, double scale9, double value,
                 bool* beyond) {
    const int32_t g_exponent = eff_scale_exponent(std::fabs(g));
    double variance = 0.0, u = 1.0;
    if (scale9 == 1.0 && !(eng_usable(g) && g_exponent > EFF_ROW_SCALE_EXPONENT)) {
        variance = qaa * g * g + (2.0 * g * q9a + q99 * pa) * pa;
    } else {
        u = std::ldexp(1.0, eng_max_int(eng_usable(g) ? g_exponent : 0, eff_scale_exponent(scale9)));
        const double gu = g / u;
        const double su = scale9 / u;
        variance = qaa * gu * gu + (2.0 * gu * (su * q9a) + (su * (su * q99)) * pa) * pa;
    }
    if (beyond) *beyond = eff_variance_beyond_doubles(variance, u);
    return eff_scaled_proportion_se(variance, u, value);
}

}  // namespace

int32_t eff_pick_statistic(double* value, double* se, uint32_t code, const double* p, const double* q) {
    return eff_pick_statistic_scaled(value, se, code, p, q, 1.0);
}

int32_t eff_pick_statistic_scaled(double* value, double* se, uint32_t code, const double* p, const double* q,
                                  double scale9, bool* beyond) {
    const bool want_se = se && q;
    int32_t a = 0;
    const Kind kind = code > STATISTIC_LAST ? Kind::none : kind_of(code, &a);
    if (kind == Kind::none) {
        *value = MISSING_INVALID;
        if (want_se) *se = MISSING_INVALID;
        return 0;
    }
    const double pa = p[a];
    if (kind == Kind::proportion) {
        *value = pa;
        if (want_se) *se = eff_proportion_se(q[qx_packed_index(a, a)], pa);
        return 0;
    }
    // p_a * (p_9 - 1) and its delta-method variance.
    const double g = p[EFFECT_TOTAL_RATIO] - 1.0;
    *value = pa * g;
    if (want_se)
        *se = excess_se(q[qx_packed_index(a, a)], q[qx_packed_index(9, a)], q[qx_packed_index(9, 9)], g, pa, scale9,
                        *value, beyond);
    return 0;
}
