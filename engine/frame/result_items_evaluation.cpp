// Result items of the current evaluation setting: its status, the four effect
// sets with their standard errors and the bootstrap summaries of each set,
// with the limits that are extreme order statistics.
#include "engine/frame/result_items.h"
#include "engine/records/evaluation_result.h"
#include "engine/records/instance.h"
#include "qxvela/codes.h"

namespace {

constexpr int32_t kSetCount = 4;
constexpr int32_t kLimitsPerSet = 6;

// The four sets in item order: effects, proportions, excess, ratios.
struct EffectSetItems {
    int32_t width;
    double* EvaluationResult::*values;
    double* EvaluationResult::*std_errors;
    BootstrapStats* EvaluationResult::*boot;
};
constexpr EffectSetItems kSets[kSetCount] = {
    {DECOMPOSITION_SET_WIDTH, &EvaluationResult::effects, &EvaluationResult::effects_se,
     &EvaluationResult::boot_effects},
    {PROPORTION_SET_WIDTH, &EvaluationResult::proportions, &EvaluationResult::proportions_se,
     &EvaluationResult::boot_proportions},
    {EXCESS_SET_WIDTH, &EvaluationResult::excess, &EvaluationResult::excess_se, &EvaluationResult::boot_excess},
    {RATIO_SET_WIDTH, &EvaluationResult::ratios, &EvaluationResult::ratios_se, &EvaluationResult::boot_ratios},
};

// The limit arrays in the order of the BOOT_LIMIT_* offsets.
constexpr double* BootstrapStats::*kLimits[kLimitsPerSet] = {
    &BootstrapStats::percentile_lower, &BootstrapStats::percentile_upper, &BootstrapStats::normal_lower,
    &BootstrapStats::normal_upper,     &BootstrapStats::bc_lower,         &BootstrapStats::bc_upper,
};

// The current setting's result, or null. The index is checked against the
// results the run made, not against the count the host may have changed since.
const EvaluationResult* current_result(const Instance* instance) {
    const int32_t row = instance->current_row;
    if (!instance->results || row < 0 || row >= instance->results_count) return nullptr;
    return instance->results + row;
}

const double* boot_array(const EvaluationResult* result, const EffectSetItems& set, double* BootstrapStats::*array) {
    const BootstrapStats* stats = result ? result->*set.boot : nullptr;
    return stats ? stats->*array : nullptr;
}

}  // namespace

void eng_locate_evaluation_item(const Instance* instance, int32_t item, ResultItemSource* source) {
    const EvaluationResult* result = current_result(instance);
    if (item == RESULT_ROW_STATUS) {
        eng_result_bytes(source, nullptr, sizeof(int32_t));
        const int32_t status = result && result->status != 0 ? 1 : 0;
        if (result) eng_result_value(source, &status, sizeof status);
        return;
    }
    if (item == RESULT_REPLICATES_USED) {
        eng_result_bytes(source, result ? &result->replicates_used : nullptr, sizeof(int32_t));
        return;
    }
    if (item >= RESULT_BOOT_EFFECTS_EXTREMES) {
        const EffectSetItems& set = kSets[item - RESULT_BOOT_EFFECTS_EXTREMES];
        const BootstrapStats* stats = result ? result->*set.boot : nullptr;
        eng_result_bytes(source, stats ? stats->extremes : nullptr,
                         int64_t{set.width} * static_cast<int64_t>(sizeof(int32_t)));
        return;
    }
    const double* array = nullptr;
    const EffectSetItems* set = nullptr;
    if (item < RESULT_EFFECTS_SE) {
        set = &kSets[item - RESULT_EFFECTS];
        array = result ? result->*set->values : nullptr;
    } else if (item < RESULT_REPLICATES_USED) {
        set = &kSets[item - RESULT_EFFECTS_SE];
        array = result ? result->*set->std_errors : nullptr;
    } else if (item < RESULT_BOOT_EFFECTS_LIMITS) {
        set = &kSets[item - RESULT_BOOT_EFFECTS_STD_ERROR];
        array = boot_array(result, *set, &BootstrapStats::std_error);
    } else {
        const int32_t k = item - RESULT_BOOT_EFFECTS_LIMITS;
        set = &kSets[k / kLimitsPerSet];
        array = boot_array(result, *set, kLimits[k % kLimitsPerSet]);
    }
    eng_result_bytes(source, array, int64_t{set->width} * static_cast<int64_t>(sizeof(double)));
}
