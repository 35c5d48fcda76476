// Difference-scale four-way decomposition for a linear mediator model: the
// mediator's mean at exposure x is eta(x) itself.
#include "effects/effect_kernels.h"
#include "effects/kernel_additive.h"
#include "effects/kernel_call.h"

void eff_linear_mediator_components(const KernelSetting* s, int32_t with_gradient, AdditiveComponents* out) {
    const double delta = s->delta;
    const double t = s->theta3 * delta;                 // S - V
    const double beta_delta = s->beta1 * delta;         // eta - eta*
    const double lambda = s->eta_ref - s->mediator;
    out->value[EFFECT_CDE] = (s->theta1 + s->theta3 * s->mediator) * delta;
    out->value[EFFECT_PIE] = (s->theta3 * s->reference + s->theta2) * beta_delta;
    out->value[EFFECT_INTMED] = s->theta3 * (s->beta1 * delta * delta);
    out->value[EFFECT_INTREF] = s->theta3 * (lambda * delta);
    if (!with_gradient) return;
    const double m = s->mediator;
    // CDE = theta1*delta + (S - V)*m; PIE = V*(eta - eta*);
    // INTMED = (S - V)*(eta - eta*); INTREF = (S - V)*(eta* - m).
    out->gradient[EFFECT_CDE] = {1.0, -m, m, 0.0, 0.0, 0.0};
    out->gradient[EFFECT_PIE] = {0.0, beta_delta, 0.0, -s->v, s->v, 0.0};
    out->gradient[EFFECT_INTMED] = {0.0, -beta_delta, beta_delta, -t, t, 0.0};
    out->gradient[EFFECT_INTREF] = {0.0, -lambda, lambda, t, 0.0, 0.0};
}

int32_t eff_kernel_additive_continuous(double* effects, double* effects_cov, const double* outcome_cov,
                                       const double* mediator_cov, double mediator_intercept,
                                       double mediator_exposure, const double* mediator_covariates,
                                       double outcome_exposure, double outcome_mediator,
                                       double outcome_interaction, int32_t covariate_count, double exposure_level,
                                       double reference_level, double mediator_level, const double* covariates,
                                       int32_t with_se, KernelWorkSlots* work_slots, QxPool* pool) {
    // The additive kernels take the outcome model to have an intercept.
    const KernelCall call = eff_kernel_call(
        COMPUTE_ADDITIVE_CONTINUOUS, effects, nullptr, nullptr, effects_cov, outcome_cov, mediator_cov,
        mediator_intercept, mediator_exposure, mediator_covariates, 0.0, outcome_exposure, outcome_mediator,
        outcome_interaction, 1, covariate_count, exposure_level, reference_level, mediator_level, covariates, with_se);
    return eff_dispatch_kernel(call, work_slots, pool);
}
