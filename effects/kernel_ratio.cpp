/*
 * Runs either ratio kernel: it builds the setting from the call, lets the supplied function fill
 * values and gradients, and marks ratios too small for a normal double as missing. It then copies
 * the assigned effects and the four ratios out and composes the remaining effects. With standard
 * errors, each gradient becomes outcome and mediator Jacobian rows, which are composed and scaled
 * by their exponents. Those rows give the delta-method sandwiches added into effects_cov and
 * ratios_cov, which are finished with their row scales.
 */
#include "effects/kernel_ratio.h"

#include <limits>

#include "effects/compose_effects.h"
#include "effects/covariance_scale.h"
#include "effects/effect_kernels.h"
#include "platform/scalar_helpers.h"
#include "qxvela/missing.h"

namespace {

// The six effect positions the values function fills; eff_compose_effects fills the others from
// them.
constexpr int32_t kAssigned[] = {EFFECT_CDE, EFFECT_PIE, EFFECT_INTMED, EFFECT_INTREF, EFFECT_TOTAL_RATIO,
                                 EFFECT_TOTAL};

// A ratio below the smallest normal double cannot be represented (0 where a
// factor's exponential fell below its range, e^(theta1*delta) at -720): it
// is missing, never 0, and so is its standard error, through a gradient that
// is missing too.
bool unrepresentable(double ratio) { return eng_usable(ratio) && ratio < std::numeric_limits<double>::min(); }

// A missing gradient makes the Jacobian row it feeds missing, so that row's variance and
// covariances come out missing rather than 0.
void mark_missing(double* ratio, BaseGradient* gradient, int32_t with_gradient) {
    *ratio = MISSING_INVALID;
    if (with_gradient)
        *gradient = {MISSING_INVALID, MISSING_INVALID, MISSING_INVALID, MISSING_INVALID, MISSING_INVALID,
                     MISSING_INVALID};
}

// Only the total ratio and the four ratios are tested; the components and the total are
// differences, not ratios.
void missing_unrepresentable(RatioValues* r, int32_t with_gradient) {
    if (unrepresentable(r->effect[EFFECT_TOTAL_RATIO]))
        mark_missing(&r->effect[EFFECT_TOTAL_RATIO], &r->gradient[EFFECT_TOTAL_RATIO], with_gradient);
    for (int32_t i = 0; i < RATIO_COUNT; ++i)
        if (unrepresentable(r->ratio[i])) mark_missing(&r->ratio[i], &r->ratio_gradient[i], with_gradient);
}

}  // namespace

int32_t eff_run_ratio_kernel(RatioValuesFn values, int32_t with_variance, const KernelCall& call,
                             KernelWorkSlots* work_slots, QxPool* pool) {
    KernelSetting s;
    eff_make_setting(&s, call, with_variance);
    const int32_t with_se = call.with_se;
    double* effects = call.effects;
    double* ratios = call.ratios;
    const int32_t v = eff_outcome_width(&s);
    const int32_t w = eff_mediator_width(&s, with_variance);
    // A proportional-hazards outcome model has no intercept parameter.
    const int64_t first_row = int64_t{call.has_intercept ? 1 : 0} + call.covariate_count;
    // Blocks are taken before any value is written, so a failure returns 1 with effects and ratios
    // untouched. The offset is 1 for an intercept plus k', e.g. 4 with an intercept and three
    // covariates.
    if (with_se && eff_alloc_kernel_blocks(work_slots, pool, call.outcome_cov, first_row, v, w, RATIO_COUNT))
        return 1;

    RatioValues r = {};
    values(&s, with_se, &r);
    // Before the copies below, so a missing ratio reaches both the outputs and its Jacobian row.
    missing_unrepresentable(&r, with_se);
    for (int32_t i : kAssigned) effects[i] = r.effect[i];
    for (int32_t i = 0; i < RATIO_COUNT; ++i) ratios[i] = r.ratio[i];
    if (!with_se) {
        eff_compose_effects(nullptr, nullptr, effects, 0, 0);
        return 0;
    }

    double* j2 = work_slots->block[1];
    double* j1 = work_slots->block[2];
    double* r2 = work_slots->block[3];
    double* r1 = work_slots->block[4];
    for (int32_t i : kAssigned) eff_add_jacobian_row(&s, r.gradient[i], j1, j2, i, v, w);
    for (int32_t i = 0; i < RATIO_COUNT; ++i) eff_add_jacobian_row(&s, r.ratio_gradient[i], r1, r2, i, v, w);
    // Composite effects come from the assigned ones, and their row exponents are composed before
    // their Jacobian rows, which are combined at those exponents.
    eff_compose_effects(nullptr, nullptr, effects, 0, 0);
    eff_compose_row_exponents(r.exponent);
    eff_compose_jacobian_rows(j1, v, r.exponent);
    eff_compose_jacobian_rows(j2, w, r.exponent);
    double effect_scales[EFFECT_COUNT];
    double ratio_scales[RATIO_COUNT];
    eff_scale_jacobian_rows(j1, v, j2, w, EFFECT_COUNT, effect_scales, r.exponent);
    eff_scale_jacobian_rows(r1, v, r2, w, RATIO_COUNT, ratio_scales, r.ratio_exponent);
    const double* outcome_block = work_slots->block[0];
    // Each covariance gets J Σ J' from the outcome block, then from the mediator covariance; no
    // cross term between the two parameter sets is added.
    eff_add_sandwich(call.effects_cov, j1, EFFECT_COUNT, v, outcome_block);
    eff_add_sandwich(call.effects_cov, j2, EFFECT_COUNT, w, call.mediator_cov);
    eff_add_sandwich(call.ratios_cov, r1, RATIO_COUNT, v, outcome_block);
    eff_add_sandwich(call.ratios_cov, r2, RATIO_COUNT, w, call.mediator_cov);
    eff_finish_covariance(call.effects_cov, EFFECT_COUNT, effect_scales, call.effects_scale);
    eff_finish_covariance(call.ratios_cov, RATIO_COUNT, ratio_scales, call.ratios_scale);
    eff_release_work_slots(work_slots, pool);
    return 0;
}
