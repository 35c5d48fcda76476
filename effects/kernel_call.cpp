#include "effects/kernel_call.h"

#include "effects/kernel_additive.h"
#include "effects/kernel_ratio.h"
#include "effects/kernel_support.h"
#include "platform/scalar_helpers.h"

namespace {

bool ratio_kernel(int32_t code) { return code == COMPUTE_RATIO_BINARY || code == COMPUTE_RATIO_CONTINUOUS; }

// The two exposure levels are one number (after the defaults for missing
// levels): every effect then compares a level with itself.
bool no_contrast(const KernelCall& call) {
    double exposure = call.exposure_level, reference = call.reference_level, mediator = call.mediator_level;
    eff_default_levels(&exposure, &reference, &mediator);
    return eng_usable(exposure) && eng_usable(reference) && eng_equals(exposure, reference);
}

// Without a contrast every effect is exactly 0 and every ratio exactly 1,
// whatever the coefficients, so their gradients are 0 and nothing is added
// to the covariances; the formulas would leave rounding (P*M - 1 in the
// logistic mediator's ratio kernel) that reads as an effect and makes the
// zero total's shares look like 100%. The ratio kernels assign their set;
// the additive kernels add 0 to theirs.
void write_no_contrast(const KernelCall& call) {
    if (!ratio_kernel(call.code)) return;
    for (int32_t i = 0; i < EFFECT_COUNT; ++i) call.effects[i] = i == EFFECT_TOTAL_RATIO ? 1.0 : 0.0;
    for (int32_t i = 0; i < RATIO_COUNT; ++i) call.ratios[i] = 1.0;
}

}  // namespace

KernelCall eff_kernel_call(int32_t code, double* effects, double* ratios, double* ratios_cov, double* effects_cov,
                           const double* outcome_cov, const double* mediator_cov, double mediator_intercept,
                           double mediator_exposure, const double* mediator_covariates, double mediator_variance,
                           double outcome_exposure, double outcome_mediator, double outcome_interaction,
                           int32_t has_intercept, int32_t covariate_count, double exposure_level,
                           double reference_level, double mediator_level, const double* covariates, int32_t with_se) {
    KernelCall c;
    c.code = code;
    c.has_intercept = has_intercept;
    c.covariate_count = covariate_count;
    c.with_se = with_se;
    c.effects = effects;
    c.effects_cov = effects_cov;
    c.ratios = ratios;
    c.ratios_cov = ratios_cov;
    c.effects_scale = nullptr;
    c.ratios_scale = nullptr;
    c.outcome_cov = outcome_cov;
    c.mediator_cov = mediator_cov;
    c.mediator_covariates = mediator_covariates;
    c.covariates = covariates;
    c.mediator_intercept = mediator_intercept;
    c.mediator_exposure = mediator_exposure;
    c.mediator_variance = mediator_variance;
    c.outcome_exposure = outcome_exposure;
    c.outcome_mediator = outcome_mediator;
    c.outcome_interaction = outcome_interaction;
    c.exposure_level = exposure_level;
    c.reference_level = reference_level;
    c.mediator_level = mediator_level;
    return c;
}

int32_t eff_dispatch_kernel(const KernelCall& call, KernelWorkSlots* slots, QxPool* pool) {
    const bool known = ratio_kernel(call.code) || call.code == COMPUTE_ADDITIVE_CONTINUOUS ||
                       call.code == COMPUTE_ADDITIVE_BINARY;
    if (known && no_contrast(call)) {
        write_no_contrast(call);
        return 0;
    }
    switch (call.code) {
    case COMPUTE_RATIO_BINARY:
        return eff_run_ratio_kernel(eff_logistic_mediator_ratios, 0, call, slots, pool);
    case COMPUTE_RATIO_CONTINUOUS:
        return eff_run_ratio_kernel(eff_normal_mediator_ratios, 1, call, slots, pool);
    case COMPUTE_ADDITIVE_CONTINUOUS:
        return eff_run_additive_kernel(eff_linear_mediator_components, call, slots, pool);
    case COMPUTE_ADDITIVE_BINARY:
        return eff_run_additive_kernel(eff_logistic_mediator_components, call, slots, pool);
    default:
        return 1;
    }
}

int32_t eff_kernel_code(int32_t ratio_scale, int32_t binary_mediator) {
    if (ratio_scale) return binary_mediator ? COMPUTE_RATIO_BINARY : COMPUTE_RATIO_CONTINUOUS;
    return binary_mediator ? COMPUTE_ADDITIVE_BINARY : COMPUTE_ADDITIVE_CONTINUOUS;
}
