// The steps both ratio-scale kernels share; each kernel supplies the values
// of the components, the total ratio, the total and the four ratios, with
// their gradients.
#pragma once

#include <cstdint>

#include "effects/kernel_support.h"

struct RatioValues {
    double effect[EFFECT_COUNT];          // positions 0 to 3, 9 and 10 are filled
    double ratio[RATIO_COUNT];
    BaseGradient gradient[EFFECT_COUNT];  // rows 0 to 3, 9 and 10
    BaseGradient ratio_gradient[RATIO_COUNT];
};

// Fills the values of a setting; the gradients only when with_gradient.
using RatioValuesFn = void (*)(const KernelSetting* setting, int32_t with_gradient, RatioValues* out);

int32_t eff_run_ratio_kernel(RatioValuesFn values, int32_t with_variance, double* effects, double* effects_cov,
                             double* ratios, double* ratios_cov, const double* outcome_cov,
                             const double* mediator_cov, double mediator_intercept, double mediator_exposure,
                             const double* mediator_covariates, double mediator_variance, double outcome_exposure,
                             double outcome_mediator, double outcome_interaction, int32_t has_intercept,
                             int32_t covariate_count, double exposure_level, double reference_level,
                             double mediator_level, const double* covariates, int32_t with_se,
                             KernelWorkSlots* work_slots, QxPool* pool);
