#include "effects/kernel_call.h"

#include "effects/effect_kernels.h"

int32_t eff_dispatch_kernel(const KernelCall* c, KernelWorkSlots* slots, QxPool* pool) {
    switch (c->code) {
    case COMPUTE_RATIO_BINARY:
        return eff_kernel_ratio_binary(c->effects, c->effects_cov, c->ratios, c->ratios_cov, c->outcome_cov,
                                       c->mediator_cov, c->mediator_intercept, c->mediator_exposure,
                                       c->mediator_covariates, c->outcome_exposure, c->outcome_mediator,
                                       c->outcome_interaction, c->has_intercept, c->covariate_count,
                                       c->exposure_level, c->reference_level, c->mediator_level, c->covariates,
                                       c->with_se, slots, pool);
    case COMPUTE_RATIO_CONTINUOUS:
        return eff_kernel_ratio_continuous(c->effects, c->effects_cov, c->ratios, c->ratios_cov, c->outcome_cov,
                                           c->mediator_cov, c->mediator_intercept, c->mediator_exposure,
                                           c->mediator_covariates, c->mediator_variance, c->outcome_exposure,
                                           c->outcome_mediator, c->outcome_interaction, c->has_intercept,
                                           c->covariate_count, c->exposure_level, c->reference_level,
                                           c->mediator_level, c->covariates, c->with_se, slots, pool);
    case COMPUTE_ADDITIVE_CONTINUOUS:
        return eff_kernel_additive_continuous(c->effects, c->effects_cov, c->outcome_cov, c->mediator_cov,
                                              c->mediator_intercept, c->mediator_exposure, c->mediator_covariates,
                                              c->outcome_exposure, c->outcome_mediator, c->outcome_interaction,
                                              c->covariate_count, c->exposure_level, c->reference_level,
                                              c->mediator_level, c->covariates, c->with_se, slots, pool);
    case COMPUTE_ADDITIVE_BINARY:
        return eff_kernel_additive_binary(c->effects, c->effects_cov, c->outcome_cov, c->mediator_cov,
                                          c->mediator_intercept, c->mediator_exposure, c->mediator_covariates,
                                          c->outcome_exposure, c->outcome_mediator, c->outcome_interaction,
                                          c->covariate_count, c->exposure_level, c->reference_level,
                                          c->mediator_level, c->covariates, c->with_se, slots, pool);
    default:
        return 1;
    }
}

int32_t eff_kernel_code(int32_t ratio_scale, int32_t binary_mediator) {
    if (ratio_scale) return binary_mediator ? COMPUTE_RATIO_BINARY : COMPUTE_RATIO_CONTINUOUS;
    return binary_mediator ? COMPUTE_ADDITIVE_BINARY : COMPUTE_ADDITIVE_CONTINUOUS;
}
