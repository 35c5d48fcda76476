// The steps both additive-scale kernels share; each kernel supplies its four
// components and their gradients.
#pragma once

#include <cstdint>

#include "effects/kernel_support.h"

struct AdditiveComponents {
    double value[COMPONENT_COUNT];        // CDE, PIE, INTMED, INTREF
    BaseGradient gradient[COMPONENT_COUNT];
};

// Fills the components of a setting; the gradients only when with_gradient.
using AdditiveComponentsFn = void (*)(const KernelSetting* setting, int32_t with_gradient, AdditiveComponents* out);

int32_t eff_run_additive_kernel(AdditiveComponentsFn components, double* effects, double* effects_cov,
                                const double* outcome_cov, const double* mediator_cov, double mediator_intercept,
                                double mediator_exposure, const double* mediator_covariates,
                                double outcome_exposure, double outcome_mediator, double outcome_interaction,
                                int32_t covariate_count, double exposure_level, double reference_level,
                                double mediator_level, const double* covariates, int32_t with_se,
                                KernelWorkSlots* work_slots, QxPool* pool);
