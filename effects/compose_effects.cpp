#include "effects/compose_effects.h"

#include "effects/effect_kernels.h"

namespace {

void add_row(double* j, int32_t cols, int32_t target, int32_t source) {
    double* t = j + int64_t{target} * cols;
    const double* s = j + int64_t{source} * cols;
    for (int32_t c = 0; c < cols; ++c) t[c] += s[c];
}

}  // namespace

void eff_compose_jacobian_rows(double* j, int32_t cols) {
    // INTERACTION is complete before TNDE and ELIMINATED use it.
    add_row(j, cols, EFFECT_PNDE, EFFECT_CDE);
    add_row(j, cols, EFFECT_PNDE, EFFECT_INTREF);
    add_row(j, cols, EFFECT_TNIE, EFFECT_PIE);
    add_row(j, cols, EFFECT_TNIE, EFFECT_INTMED);
    add_row(j, cols, EFFECT_INTERACTION, EFFECT_INTMED);
    add_row(j, cols, EFFECT_INTERACTION, EFFECT_INTREF);
    add_row(j, cols, EFFECT_TNDE, EFFECT_INTERACTION);
    add_row(j, cols, EFFECT_TNDE, EFFECT_CDE);
    add_row(j, cols, EFFECT_ELIMINATED, EFFECT_PIE);
    add_row(j, cols, EFFECT_ELIMINATED, EFFECT_INTERACTION);
}

int32_t eff_compose_effects(double* j1, double* j2, double* effects, int32_t j1_columns, int32_t j2_columns) {
    double* e = effects;
    e[EFFECT_PNDE] = e[EFFECT_CDE] + e[EFFECT_INTREF];
    e[EFFECT_TNIE] = e[EFFECT_PIE] + e[EFFECT_INTMED];
    e[EFFECT_INTERACTION] = e[EFFECT_INTREF] + e[EFFECT_INTMED];
    e[EFFECT_TNDE] = e[EFFECT_CDE] + (e[EFFECT_INTREF] + e[EFFECT_INTMED]);
    e[EFFECT_ELIMINATED] = e[EFFECT_PIE] + (e[EFFECT_INTREF] + e[EFFECT_INTMED]);
    if (j1 && j2) {
        eff_compose_jacobian_rows(j1, j1_columns);
        eff_compose_jacobian_rows(j2, j2_columns);
    }
    return 0;
}
