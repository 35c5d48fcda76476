#include "effects/evaluation.h"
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

}  // namespace

int32_t eff_pick_statistic(double* value, double* se, uint32_t code, const double* p, const double* q) {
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
        if (want_se) *se = eff_proportion_se(q[qx_packed_index(a, a)]);
        return 0;
    }
    // p_a * (p_9 - 1) and its delta-method variance.
    const double g = p[EFFECT_TOTAL_RATIO] - 1.0;
    *value = pa * g;
    if (want_se) {
        const double v = q[qx_packed_index(a, a)] * g * g +
                         (2.0 * g * q[qx_packed_index(9, a)] + q[qx_packed_index(9, 9)] * pa) * pa;
        *se = eff_proportion_se(v);
    }
    return 0;
}
