// The results of one evaluation setting, as the effect stage of a run leaves
// them and the result items read them. Every array and record is a block of
// the instance pool owned by the result; one the run did not make is null.
#pragma once

#include <cstdint>

#include "qxvela/host_abi.h"

// Bootstrap summaries over one effect set: one element per position of the
// set. The mean and standard error always exist after a bootstrap; each limit
// pair only when its interval kind was enabled.
struct BootstrapStats {
    double* mean;
    double* std_error;
    double* normal_lower;
    double* normal_upper;
    double* percentile_lower;
    double* percentile_upper;
    double* bc_lower;
    double* bc_upper;
    // Which order-statistic limits of a position are formed from the
    // smallest or the largest replicate value (BOOT_EXTREME_* bits): made
    // with the percentile or the bias-corrected pair.
    int32_t* extremes;
};

// Widths of the effect sets.
constexpr int32_t DECOMPOSITION_SET_WIDTH = 11;
constexpr int32_t PROPORTION_SET_WIDTH = 9;          // 10 on the ratio scale; the tenth is not a result item
constexpr int32_t PROPORTION_SET_RATIO_WIDTH = 10;
constexpr int32_t EXCESS_SET_WIDTH = 10;
constexpr int32_t RATIO_SET_WIDTH = 4;
// The sets in the order of their result items: effects, proportions,
// excess, ratios.
constexpr int32_t EFFECT_SET_COUNT = 4;

struct EvaluationResult {
    uint8_t status;                // 1 when the evaluation trapped
    // Per set (EFFECT_SET_COUNT, in item order), one bit per position whose
    // value is a number and whose standard error is missing because its
    // delta-method variance, or one it is formed from, lies beyond the
    // doubles.
    uint16_t se_beyond_doubles[EFFECT_SET_COUNT];
    double* effects;               // DECOMPOSITION_SET
    double* effects_se;
    double* proportions;           // PROPORTION_SET
    double* proportions_se;        // positions 0 to 8 on both scales
    double* excess;                // EXCESS_SET, ratio scale only
    double* excess_se;
    double* ratios;                // RATIO_SET, ratio scale only
    double* ratios_se;
    int32_t replicates_used;       // replicates in the bootstrap statistics
    BootstrapStats* boot_effects;      // additive scale
    BootstrapStats* boot_proportions;  // both scales
    BootstrapStats* boot_excess;       // ratio scale
    BootstrapStats* boot_ratios;       // ratio scale
};

// Frees the record's arrays and the record, and clears the pointer.
void eng_release_bootstrap_stats(QxPool* pool, BootstrapStats*& stats);
// Frees every array and bootstrap record of the result; the result itself
// stays, its pointers cleared.
void eng_release_evaluation_result(QxPool* pool, EvaluationResult* result);
