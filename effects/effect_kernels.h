// The four effect kernels and the composition of the composite effects.
//
// a = exposure level, a* = reference level, m = mediator level; beta0, beta1
// and beta_c (k' values) the mediator model's intercept, exposure and kept
// covariate coefficients; theta1, theta2, theta3 the outcome model's
// exposure, mediator and interaction coefficients; c the k' kept covariate
// values.
//
// The additive kernels add into effects and effects_cov; the ratio kernels
// assign effects and ratios and add into both covariances. Every kernel
// returns 0, or 1 when a work block cannot be had (then nothing is written).
// None catches a floating-point condition: a trap abandons the kernel with its
// blocks in the caller's work slots.
#pragma once

#include <cstdint>

#include "effects/effect_types.h"
#include "qxvela/host_abi.h"

int32_t eff_kernel_additive_continuous(double* effects, double* effects_cov, const double* outcome_cov,
                                       const double* mediator_cov, double mediator_intercept,
                                       double mediator_exposure, const double* mediator_covariates,
                                       double outcome_exposure, double outcome_mediator,
                                       double outcome_interaction, int32_t covariate_count, double exposure_level,
                                       double reference_level, double mediator_level, const double* covariates,
                                       int32_t with_se, KernelWorkSlots* work_slots, QxPool* pool);

int32_t eff_kernel_additive_binary(double* effects, double* effects_cov, const double* outcome_cov,
                                   const double* mediator_cov, double mediator_intercept, double mediator_exposure,
                                   const double* mediator_covariates, double outcome_exposure,
                                   double outcome_mediator, double outcome_interaction, int32_t covariate_count,
                                   double exposure_level, double reference_level, double mediator_level,
                                   const double* covariates, int32_t with_se, KernelWorkSlots* work_slots,
                                   QxPool* pool);

// mediator_cov's leading block of order k'+3 is read: beta0, beta_c, beta1,
// sigma^2.
int32_t eff_kernel_ratio_continuous(double* effects, double* effects_cov, double* ratios, double* ratios_cov,
                                    const double* outcome_cov, const double* mediator_cov,
                                    double mediator_intercept, double mediator_exposure,
                                    const double* mediator_covariates, double mediator_variance,
                                    double outcome_exposure, double outcome_mediator, double outcome_interaction,
                                    int32_t has_intercept, int32_t covariate_count, double exposure_level,
                                    double reference_level, double mediator_level, const double* covariates,
                                    int32_t with_se, KernelWorkSlots* work_slots, QxPool* pool);

int32_t eff_kernel_ratio_binary(double* effects, double* effects_cov, double* ratios, double* ratios_cov,
                                const double* outcome_cov, const double* mediator_cov, double mediator_intercept,
                                double mediator_exposure, const double* mediator_covariates,
                                double outcome_exposure, double outcome_mediator, double outcome_interaction,
                                int32_t has_intercept, int32_t covariate_count, double exposure_level,
                                double reference_level, double mediator_level, const double* covariates,
                                int32_t with_se, KernelWorkSlots* work_slots, QxPool* pool);

// Assigns the composites 4 to 8 from the components 0 to 3 and, when both
// Jacobians are given, builds their rows 4 to 8 (j1_columns and j2_columns
// wide) as sums of the component rows. Always 0.
int32_t eff_compose_effects(double* j1, double* j2, double* effects, int32_t j1_columns, int32_t j2_columns);
