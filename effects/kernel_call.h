// One call of an effect kernel with all its arguments, so that the direct
// entry and the evaluation of a setting pick and run a kernel the same way.
#pragma once

#include <cstdint>

#include "effects/effect_types.h"
#include "qxvela/host_abi.h"

struct KernelCall {
    int32_t code;                   // ComputeKernel
    int32_t has_intercept;          // ratio kernels: the outcome model has an intercept
    int32_t covariate_count;        // k'
    int32_t with_se;
    double* effects;                // 11
    double* effects_cov;            // packed order 11
    double* ratios;                 // 4, ratio kernels
    double* ratios_cov;             // packed order 4, ratio kernels
    const double* outcome_cov;
    const double* mediator_cov;
    const double* mediator_covariates;
    const double* covariates;
    double mediator_intercept;
    double mediator_exposure;
    double mediator_variance;       // ratio kernel of a continuous mediator
    double outcome_exposure;
    double outcome_mediator;
    double outcome_interaction;
    double exposure_level;
    double reference_level;
    double mediator_level;
};

// Runs the kernel the code names; the code must be one of the four.
int32_t eff_dispatch_kernel(const KernelCall* call, KernelWorkSlots* slots, QxPool* pool);

// The kernel of an outcome scale and mediator type.
int32_t eff_kernel_code(int32_t ratio_scale, int32_t binary_mediator);
