// Records and codes of the effect evaluation: positions of the effect sets,
// the effect scale and kernel codes, the coefficients one evaluation uses and
// the work slots a kernel keeps its blocks in.
#pragma once

#include <cstdint>

#include "qxvela/host_abi.h"

// Positions of the DECOMPOSITION_SET (0 to 10), shared by the PROPORTION_SET
// (0 to 8, and 9 on the ratio scale) and the EXCESS_SET (0 to 9).
enum EffectIndex : int32_t {
    EFFECT_CDE = 0,
    EFFECT_PIE = 1,
    EFFECT_INTMED = 2,
    EFFECT_INTREF = 3,
    EFFECT_TNIE = 4,
    EFFECT_PNDE = 5,
    EFFECT_INTERACTION = 6,
    EFFECT_TNDE = 7,
    EFFECT_ELIMINATED = 8,
    EFFECT_TOTAL_RATIO = 9,
    EFFECT_TOTAL = 10,
};

// The four effect sets of one evaluation setting.
enum EffectSet : int32_t {
    DECOMPOSITION_SET = 0,
    PROPORTION_SET = 1,
    EXCESS_SET = 2,
    RATIO_SET = 3,
};

// Positions of the RATIO_SET.
enum RatioIndex : int32_t {
    RATIO_CDE = 0,
    RATIO_PNDE = 1,
    RATIO_TNIE = 2,
    RATIO_TOTAL = 3,
};

enum EffectScale : int32_t {
    SCALE_RATIO = 0,
    SCALE_ADDITIVE = 1,
};

// Kernel codes of the host's direct call (ComputeMethods.compute_effects).
enum ComputeKernel : int32_t {
    COMPUTE_RATIO_BINARY = 0,
    COMPUTE_RATIO_CONTINUOUS = 1,
    COMPUTE_ADDITIVE_CONTINUOUS = 2,
    COMPUTE_ADDITIVE_BINARY = 3,
};

// Statistic codes of eff_pick_statistic: proportions 0 to 8 (14 and 16 are
// aliases of 4 and 6), excess values 50 to 58 (154 and 156 alias 54 and 56).
enum StatisticCode : uint32_t {
    STATISTIC_PROPORTION_FIRST = 0,
    STATISTIC_PROPORTION_LAST = 8,
    STATISTIC_PROPORTION_TNIE_ALIAS = 14,
    STATISTIC_PROPORTION_INTERACTION_ALIAS = 16,
    STATISTIC_EXCESS_FIRST = 50,
    STATISTIC_EXCESS_LAST = 58,
    STATISTIC_EXCESS_TNIE_ALIAS = 154,
    STATISTIC_EXCESS_INTERACTION_ALIAS = 156,
    STATISTIC_LAST = 156,
};

// Result of an evaluation that ended without valid effects: a floating-point
// condition stopped it, or its exposure or mediator coefficient is not
// estimable.
constexpr int32_t EVAL_TRAPPED = 15;

// Widths of the sets and of their packed covariances.
constexpr int32_t EFFECT_COUNT = 11;
constexpr int32_t RATIO_COUNT = 4;
constexpr int32_t COMPONENT_COUNT = 4;
constexpr int32_t EFFECT_COV_SIZE = EFFECT_COUNT * (EFFECT_COUNT + 1) / 2;  // 66
constexpr int32_t RATIO_COV_SIZE = RATIO_COUNT * (RATIO_COUNT + 1) / 2;     // 10

// The seven coefficients the formulas need, by address. mediator_covariates
// holds k' values (none when k' = 0); outcome_interaction none means 0.
struct EffectCoefficients {
    const double* mediator_intercept;   // beta0
    const double* mediator_exposure;    // beta1
    const double* mediator_covariates;  // beta_c
    const double* mediator_variance;    // sigma^2
    const double* outcome_exposure;     // theta1
    const double* outcome_mediator;     // theta2
    const double* outcome_interaction;  // theta3
};

// Work blocks a kernel allocates from its pool, kept where the caller can
// release them should a trap abandon the kernel half-way. All null on entry.
constexpr int32_t KERNEL_WORK_SLOTS = 5;
struct KernelWorkSlots {
    double* block[KERNEL_WORK_SLOTS];
};

// Frees every filled slot to the pool and clears it.
void eff_release_work_slots(KernelWorkSlots* slots, QxPool* pool);
