// Difference-scale four-way decomposition for a logistic mediator model: the
// mediator's mean at exposure x is expit(eta(x)).
#include "effects/effect_kernels.h"
#include "effects/kernel_additive.h"
#include "effects/kernel_call.h"
#include "specfun/specfun.h"

namespace {

// expit(eta) and its derivative, saturated where the exponential would
// leave its range: 0 far below, 1 far above (the upper test is on 1 + eta).
void logistic_mean(double eta, double* mean, double* slope) {
    if (eta < SF_EXP_GUARD_LOW) {
        *mean = 0.0;
        *slope = 0.0;
    } else if (1.0 + eta > SF_EXP_GUARD_HIGH) {
        *mean = 1.0;
        *slope = 0.0;
    } else {
        const double t = sf_exp(eta);
        const double e = t / (1.0 + t);
        *mean = e;
        *slope = (1.0 - e) * e;
    }
}

}  // namespace

void eff_logistic_mediator_components(const KernelSetting* s, int32_t with_gradient, AdditiveComponents* out) {
    double e1, q1, e0, q0;
    logistic_mean(s->eta, &e1, &q1);
    logistic_mean(s->eta_ref, &e0, &q0);
    const double delta = s->delta;
    const double t = s->theta3 * delta;  // S - V
    const double diff = e1 - e0;
    const double m = s->mediator;
    out->value[EFFECT_CDE] = (s->theta1 + s->theta3 * m) * delta;
    out->value[EFFECT_PIE] = diff * (s->theta2 + s->theta3 * s->reference);
    out->value[EFFECT_INTMED] = diff * t;
    out->value[EFFECT_INTREF] = t * (e0 - m);
    if (!with_gradient) return;
    // CDE = theta1*delta + (S - V)*m; PIE = V*(E1 - E0);
    // INTMED = (S - V)*(E1 - E0); INTREF = (S - V)*(E0 - m).
    out->gradient[EFFECT_CDE] = {1.0, -m, m, 0.0, 0.0, 0.0};
    out->gradient[EFFECT_PIE] = {0.0, diff, 0.0, -s->v * q0, s->v * q1, 0.0};
    out->gradient[EFFECT_INTMED] = {0.0, -diff, diff, -t * q0, t * q1, 0.0};
    out->gradient[EFFECT_INTREF] = {0.0, -(e0 - m), e0 - m, t * q0, 0.0, 0.0};
}

int32_t eff_kernel_additive_binary(double* effects, double* effects_cov, const double* outcome_cov,
                                   const double* mediator_cov, double mediator_intercept, double mediator_exposure,
                                   const double* mediator_covariates, double outcome_exposure,
                                   double outcome_mediator, double outcome_interaction, int32_t covariate_count,
                                   double exposure_level, double reference_level, double mediator_level,
                                   const double* covariates, int32_t with_se, KernelWorkSlots* work_slots,
                                   QxPool* pool) {
    // The additive kernels take the outcome model to have an intercept.
    const KernelCall call = eff_kernel_call(
        COMPUTE_ADDITIVE_BINARY, effects, nullptr, nullptr, effects_cov, outcome_cov, mediator_cov, mediator_intercept,
        mediator_exposure, mediator_covariates, 0.0, outcome_exposure, outcome_mediator, outcome_interaction, 1,
        covariate_count, exposure_level, reference_level, mediator_level, covariates, with_se);
    return eff_dispatch_kernel(call, work_slots, pool);
}
