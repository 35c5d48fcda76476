// The host's direct call of an effect kernel (ComputeMethods.compute_effects)
// on coefficients and packed covariance matrices it supplies.
#pragma once

#include <cstdint>

#include "qxvela/records.h"

extern "C" {

// Output arrays: effects (11), ratios (4, codes 0 and 1), ratios_cov (packed
// order 4) and effects_cov (packed order 11), zero-filled by the host: the
// additive kernels add into the effects, every kernel adds into the
// covariances. outcome_cov and mediator_cov are the models' packed
// covariances; for code 1 mediator_cov must have order k'+3 or more (the
// sigma^2 row follows beta1). A NaN level (missing or not) takes the
// kernels' default: exposure 1, reference and mediator 0.
//
// Returns 0; 1 when a work block cannot be had or no trap handler can be
// registered; QX_BAD_ARGUMENT for an unknown code, a negative covariate
// count, a missing array the call needs or a covariate value that is not a
// usable number (a covariate has no default); EVAL_TRAPPED (15) when a
// floating-point condition stopped the kernel (the outputs then hold what
// was written before it). A variance beyond the double range stops
// nothing: it comes out as +infinity, a covariance as an infinity (or a NaN
// where its products overflowed with both signs).
int32_t eff_compute_effects(InstanceHandle* handle, int32_t code, double* effects, double* ratios,
                            double* ratios_cov, double* effects_cov, const double* outcome_cov,
                            const double* mediator_cov, double mediator_intercept, double mediator_exposure,
                            const double* mediator_covariates, double mediator_variance, double outcome_exposure,
                            double outcome_mediator, double outcome_interaction, int32_t has_intercept,
                            int32_t covariate_count, double exposure_level, double reference_level,
                            double mediator_level, const double* covariates, int32_t with_se);

typedef int32_t (*ComputeEffectsFn)(InstanceHandle*, int32_t, double*, double*, double*, double*, const double*,
                                    const double*, double, double, const double*, double, double, double, double,
                                    int32_t, int32_t, double, double, double, const double*, int32_t);
}
