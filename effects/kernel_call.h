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
    // With standard errors: where the kernel writes the scales of the rows
    // of effects_cov and ratios_cov (covariance_scale.h), which then stay
    // scaled; none (the host's direct entry): they come out in full.
    double* effects_scale;          // 11
    double* ratios_scale;           // 4, ratio kernels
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

// The call of the host's direct entry and of the four kernel entries
// (effect_kernels.h), from their arguments, in the direct entry's order.
KernelCall eff_kernel_call(int32_t code, double* effects, double* ratios, double* ratios_cov, double* effects_cov,
                           const double* outcome_cov, const double* mediator_cov, double mediator_intercept,
                           double mediator_exposure, const double* mediator_covariates, double mediator_variance,
                           double outcome_exposure, double outcome_mediator, double outcome_interaction,
                           int32_t has_intercept, int32_t covariate_count, double exposure_level,
                           double reference_level, double mediator_level, const double* covariates, int32_t with_se);

// Runs the kernel the code names: its result, or 1 for a code that is not
// one of the four. The four entries (effect_kernels.h) come here too.
// Equal exposure levels give every effect exactly 0 and every ratio
// exactly 1, with nothing added to the covariances, for every kernel.
int32_t eff_dispatch_kernel(const KernelCall& call, KernelWorkSlots* slots, QxPool* pool);

// The kernel of an outcome scale and mediator type.
int32_t eff_kernel_code(int32_t ratio_scale, int32_t binary_mediator);
