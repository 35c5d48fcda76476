/*
 * Builds the five composite effects (PNDE, TNIE, INTERACTION, TNDE, ELIMINATED) and their Jacobian
 * rows as sums of the four component effects and rows. One table, kParts, drives the row sums, the
 * exponent propagation and the row additions, so the three stay in step. Rows are added in place,
 * so composite rows must start at zero.
 */
#include "effects/compose_effects.h"

#include "effects/covariance_scale.h"
#include "effects/effect_kernels.h"
#include "platform/scalar_helpers.h"

namespace {

// Each composite row as the sum of two rows, in this order: INTERACTION is
// complete before TNDE and ELIMINATED use it.
struct Part {
    int32_t target, source;
};
constexpr Part kParts[] = {
    {EFFECT_PNDE, EFFECT_CDE},         {EFFECT_PNDE, EFFECT_INTREF},         {EFFECT_TNIE, EFFECT_PIE},
    {EFFECT_TNIE, EFFECT_INTMED},      {EFFECT_INTERACTION, EFFECT_INTMED},  {EFFECT_INTERACTION, EFFECT_INTREF},
    {EFFECT_TNDE, EFFECT_INTERACTION}, {EFFECT_TNDE, EFFECT_CDE},            {EFFECT_ELIMINATED, EFFECT_PIE},
    {EFFECT_ELIMINATED, EFFECT_INTERACTION},
};

// Adds row source into row target in place. A non-zero shift first divides each source entry by
// 2^shift: a source of exponent 300 added to a target of exponent 305 goes in divided by 2^5. The
// shift is never negative, because a target's exponent is the largest of its parts.
void add_row(double* j, int32_t cols, int32_t target, int32_t source, int32_t shift) {
    double* t = j + int64_t{target} * cols;
    const double* s = j + int64_t{source} * cols;
    if (shift == 0) {
        for (int32_t c = 0; c < cols; ++c) t[c] += s[c];
        return;
    }
    for (int32_t c = 0; c < cols; ++c) t[c] += eff_scaled_down(s[c], shift);
}

}  // namespace

void eff_compose_row_exponents(int32_t* e) {
    // Exponents are never negative: -1 is below every part's.
    for (const Part& part : kParts) e[part.target] = -1;
    // A target takes the larger of its two parts' exponents. For example, CDE at 300 and INTREF at
    // 0 give PNDE 300.
    for (const Part& part : kParts) e[part.target] = eng_max_int(e[part.target], e[part.source]);
}

// A null exponents array makes every shift 0, so each composite row is a plain sum of its parts.
void eff_compose_jacobian_rows(double* j, int32_t cols, const int32_t* exponents) {
    for (const Part& part : kParts)
        add_row(j, cols, part.target, part.source,
                exponents ? exponents[part.target] - exponents[part.source] : 0);
}

int32_t eff_compose_effects(double* j1, double* j2, double* effects, int32_t j1_columns, int32_t j2_columns) {
    double* e = effects;
    e[EFFECT_PNDE] = e[EFFECT_CDE] + e[EFFECT_INTREF];
    e[EFFECT_TNIE] = e[EFFECT_PIE] + e[EFFECT_INTMED];
    e[EFFECT_INTERACTION] = e[EFFECT_INTREF] + e[EFFECT_INTMED];
    // The bracketed sum rounds exactly as INTERACTION's own sum does, so TNDE equals CDE plus the
    // stored INTERACTION value.
    e[EFFECT_TNDE] = e[EFFECT_CDE] + (e[EFFECT_INTREF] + e[EFFECT_INTMED]);
    e[EFFECT_ELIMINATED] = e[EFFECT_PIE] + (e[EFFECT_INTREF] + e[EFFECT_INTMED]);
    // Jacobian rows are built only when both arrays are given, and always unscaled.
    if (j1 && j2) {
        eff_compose_jacobian_rows(j1, j1_columns, nullptr);
        eff_compose_jacobian_rows(j2, j2_columns, nullptr);
    }
    return 0;
}
