/*
 * Adds one setting's additive-scale effects into call.effects and, with standard errors, their
 * covariance into call.effects_cov. The components function gives the values and gradients of the
 * CDE, PIE, INTMED and INTREF positions, the last two only with an interaction. add_composites
 * then builds the other positions from those four. The gradients become outcome and mediator
 * Jacobian rows, whose sandwiches with the two models' covariance blocks add into the packed
 * effect covariance.
 */
#include "effects/kernel_additive.h"

#include "effects/compose_effects.h"
#include "effects/covariance_scale.h"
#include "effects/effect_kernels.h"

namespace {

// Composites added from the positions as they stand, in this order, so that
// a set that was not zeroed receives additions throughout.
void add_composites(double* e) {
    // Each line reads positions the lines above have already completed, so the order matters. With
    // CDE 1, PIE 2, INTMED 3 and INTREF 4: PNDE 5, TNIE 5, INTERACTION 7, TNDE 8, TOTAL 10,
    // ELIMINATED 9.
    e[EFFECT_PNDE] = (e[EFFECT_PNDE] + e[EFFECT_CDE]) + e[EFFECT_INTREF];
    e[EFFECT_TNIE] = (e[EFFECT_TNIE] + e[EFFECT_PIE]) + e[EFFECT_INTMED];
    e[EFFECT_INTERACTION] = (e[EFFECT_INTERACTION] + e[EFFECT_INTMED]) + e[EFFECT_INTREF];
    e[EFFECT_TNDE] = (e[EFFECT_INTMED] + e[EFFECT_PNDE]) + e[EFFECT_TNDE];
    e[EFFECT_TOTAL] = (e[EFFECT_PNDE] + e[EFFECT_TNIE]) + e[EFFECT_TOTAL];
    e[EFFECT_ELIMINATED] = (e[EFFECT_PIE] + e[EFFECT_INTERACTION]) + e[EFFECT_ELIMINATED];
}

}  // namespace

int32_t eff_run_additive_kernel(AdditiveComponentsFn components, const KernelCall& call,
                                KernelWorkSlots* work_slots, QxPool* pool) {
    KernelSetting s;
    eff_make_setting(&s, call, 0);
    const int32_t with_se = call.with_se;
    double* effects = call.effects;
    const int32_t v = eff_outcome_width(&s);
    const int32_t w = eff_mediator_width(&s, 0);
    // The additive kernels take the outcome model to have an intercept.
    if (with_se && eff_alloc_kernel_blocks(work_slots, pool, call.outcome_cov, int64_t{call.covariate_count} + 1, v,
                                           w, 0))
        return 1;

    AdditiveComponents c;
    components(&s, with_se, &c);
    // Without an interaction the interaction components are left as they are.
    const int32_t count = s.interaction ? COMPONENT_COUNT : 2;
    for (int32_t i = 0; i < count; ++i) effects[i] += c.value[i];
    add_composites(effects);
    if (!with_se) return 0;

    double* j2 = work_slots->block[1];
    double* j1 = work_slots->block[2];
    for (int32_t i = 0; i < count; ++i) eff_add_jacobian_row(&s, c.gradient[i], j1, j2, i, v, w);
    eff_compose_jacobian_rows(j1, v, nullptr);
    eff_compose_jacobian_rows(j2, w, nullptr);
    for (int32_t i = 0; i < count; ++i) {
        // The total's row also gains each component's own row.
        for (int32_t col = 0; col < v; ++col) j1[EFFECT_TOTAL * v + col] += j1[i * v + col];
        for (int32_t col = 0; col < w; ++col) j2[EFFECT_TOTAL * w + col] += j2[i * w + col];
    }
    double scales[EFFECT_COUNT];
    eff_scale_jacobian_rows(j1, v, j2, w, EFFECT_COUNT, scales, nullptr);
    // Both sandwiches add into the same packed covariance, the outcome side with work block 0 and
    // the mediator side with call.mediator_cov.
    eff_add_sandwich(call.effects_cov, j1, EFFECT_COUNT, v, work_slots->block[0]);
    eff_add_sandwich(call.effects_cov, j2, EFFECT_COUNT, w, call.mediator_cov);
    eff_finish_covariance(call.effects_cov, EFFECT_COUNT, scales, call.effects_scale);
    // An early return or a trap leaves the filled slots for the caller to release.
    eff_release_work_slots(work_slots, pool);
    return 0;
}
