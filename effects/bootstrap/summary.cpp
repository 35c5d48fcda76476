// One evaluation setting summarised over the stored replicates: every
// replicate evaluated again at the setting, its bootstrapped sets collected
// into tables and each position's statistics computed.
#include "effects/bootstrap/bootstrap.h"
#include "effects/evaluation.h"
#include "engine/records/bootstrap_state.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "platform/pool_memory.h"
#include "qxvela/codes.h"

namespace {

// One bootstrapped set of the setting.
struct Kind {
    BootstrapStats* EvaluationResult::*record;
    double* EvaluationResult::*estimates;
    int32_t width;
    int32_t ratio_first, ratio_end;  // the positions [first, end) that hold ratios
    double* table;  // N rows of width values while the kind is summarised
};

constexpr int32_t kMaxKinds = 3;

// The kinds of a scale, proportions first. The ratios are the whole ratio
// set and the total ratio at position 9 of the excess set.
int32_t kinds_of(bool ratio_scale, Kind* kinds) {
    kinds[0] = {&EvaluationResult::boot_proportions, &EvaluationResult::proportions, PROPORTION_SET_WIDTH, 0, 0,
                nullptr};
    if (!ratio_scale) {
        kinds[1] = {&EvaluationResult::boot_effects, &EvaluationResult::effects, DECOMPOSITION_SET_WIDTH, 0, 0,
                    nullptr};
        return 2;
    }
    kinds[1] = {&EvaluationResult::boot_excess, &EvaluationResult::excess, EXCESS_SET_WIDTH, EFFECT_TOTAL_RATIO,
                EFFECT_TOTAL_RATIO + 1, nullptr};
    kinds[2] = {&EvaluationResult::boot_ratios, &EvaluationResult::ratios, RATIO_SET_WIDTH, 0, RATIO_SET_WIDTH,
                nullptr};
    return 3;
}

// What one summary holds while it runs; released on every way out.
struct Summary {
    Instance* instance;
    QxPool* pool;
    Kind kinds[kMaxKinds];
    int32_t kind_count;
    EvaluationResult scratch;  // one replicate's evaluation
    double* sort_buffer;
    int32_t n;                 // stored replicates
};

void release(Summary* s) {
    for (int32_t i = 0; i < s->kind_count; ++i) eng_pool_free(s->pool, s->kinds[i].table);
    eng_release_evaluation_result(s->pool, &s->scratch);
    eng_pool_free(s->pool, s->sort_buffer);
}

// Table of a kind; a summary without replicates needs none.
bool make_table(Summary* s, Kind* kind) {
    if (kind->table || s->n == 0) return true;
    kind->table = eng_pool_new<double>(s->pool, static_cast<uint64_t>(s->n) * static_cast<uint64_t>(kind->width));
    return kind->table != nullptr;
}

// Coefficients of stored replicate r.
EffectCoefficients replicate(const BootstrapState* state, int32_t r) {
    const ReplicateCoefficients& c = state->coefficients;
    const int64_t k = state->kept_covariates;
    auto at = [r](const double* a) { return a ? a + r : nullptr; };
    return {at(c.mediator_intercept),
            at(c.mediator_exposure),
            c.mediator_covariates ? c.mediator_covariates + int64_t{r} * k : nullptr,
            at(c.mediator_variance),
            at(c.outcome_exposure),
            at(c.outcome_mediator),
            at(c.outcome_interaction)};
}

}  // namespace

int32_t eff_summarize_row(Instance* instance, int32_t* replicates_used, EvaluationResult* result,
                          BootstrapState* state, const double* row, double alpha) {
    *replicates_used = 0;
    const int32_t s = state->succeeded;
    if (s < state->min_replicates) return 0;
    const BootstrapOptions& options = instance->params->bootstrap;
    const ModelState* outcome = instance->outcome_model;
    const bool ratio_scale = eff_is_ratio_scale(outcome->family, outcome->log_response) != 0;
    const int32_t with_bc = options.want_bias_corrected && s >= state->min_percentile_replicates ? 1 : 0;
    const int32_t with_percentile = options.want_percentile && s >= state->min_percentile_replicates ? 1 : 0;
    const int32_t with_normal = options.want_normal && s >= state->min_normal_replicates ? 1 : 0;
    const int32_t k = instance->evaluation_covariates;

    Summary sum = {};
    sum.instance = instance;
    sum.pool = instance->pool;
    sum.n = s;
    sum.kind_count = kinds_of(ratio_scale, sum.kinds);
    for (int32_t i = 0; i < sum.kind_count; ++i) {
        BootstrapStats*& record = result->*(sum.kinds[i].record);
        eng_release_bootstrap_stats(sum.pool, record);
        record = eng_pool_new<BootstrapStats>(sum.pool);
        if (!record ||
            eff_alloc_bootstrap_stats(record, sum.kinds[i].width, with_bc, with_percentile, with_normal, sum.pool))
            return 1;
    }
    if (eff_alloc_effect_sets(&sum.scratch, sum.pool, ratio_scale ? 1 : 0, 0) != 0) {
        release(&sum);
        return 1;
    }
    if ((with_bc || with_percentile) && sum.n > 0) {
        sum.sort_buffer = eng_pool_new<double>(sum.pool, static_cast<uint64_t>(sum.n));
        if (!sum.sort_buffer) {
            release(&sum);
            return 1;
        }
    }
    // The setting's own estimates centre the normal and bias-corrected
    // limits; a setting whose evaluation trapped or never completed has none.
    const bool estimated = result->status == 0;
    int32_t first = 0;
    while (first < sum.kind_count) {
        if (!make_table(&sum, &sum.kinds[first])) {
            release(&sum);
            return 1;
        }
        // As many further tables as memory allows join this pass.
        int32_t last = first;
        while (last + 1 < sum.kind_count && make_table(&sum, &sum.kinds[last + 1])) ++last;
        int32_t used = 0;
        for (int32_t r = 0; r < sum.n; ++r) {
            const EffectCoefficients c = replicate(state, r);
            const int32_t status = eff_evaluate_row(instance, &sum.scratch, &c, row[EVAL_REFERENCE_LEVEL],
                                                    row[EVAL_EXPOSURE_LEVEL], row[EVAL_MEDIATOR_LEVEL],
                                                    k > 0 ? row + EVAL_FIRST_COVARIATE : nullptr, k, 0);
            if (status == 1) {
                release(&sum);
                return 1;
            }
            if (status != 0) continue;
            for (int32_t i = first; i <= last; ++i) {
                Kind& kind = sum.kinds[i];
                const double* from = sum.scratch.*(kind.estimates);
                double* to = kind.table + int64_t{used} * kind.width;
                for (int32_t p = 0; p < kind.width; ++p) to[p] = from[p];
            }
            ++used;
        }
        *replicates_used = used;
        for (int32_t i = first; i <= last; ++i) {
            Kind& kind = sum.kinds[i];
            const double* estimates = estimated ? result->*(kind.estimates) : nullptr;
            for (int32_t p = 0; p < kind.width; ++p) {
                eff_effect_statistics(result->*(kind.record), p, used, kind.width, kind.table, estimates,
                                      sum.sort_buffer, alpha);
                if (p >= kind.ratio_first && p < kind.ratio_end)
                    eff_ratio_normal_limits(result->*(kind.record), p, estimates, alpha);
            }
            eng_pool_free(sum.pool, kind.table);
        }
        first = last + 1;
    }
    release(&sum);
    return 0;
}
