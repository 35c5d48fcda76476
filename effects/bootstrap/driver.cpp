// The bootstrap of a run, on the run thread: options into the instance's
// state, the workers prepared, the replicates handed out in batches of about
// a hundred with a progress report before each, the closing messages and the
// statistics of every evaluation setting. The workers' resources go at the
// end, whatever happened.
#include "effects/bootstrap/bootstrap.h"
#include "effects/setting_coefficients.h"
#include "engine/records/bootstrap_state.h"
#include "engine/records/evaluation_result.h"
#include "engine/records/instance.h"
#include "engine/records/memory_reason.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "engine/workers/job_dispatch.h"
#include "engine/workers/replicate_buffers.h"
#include "platform/pool_memory.h"
#include "qxvela/codes.h"

namespace {

constexpr int32_t kReplicatesPerBatch = 100;

void progress(InstanceHandle* handle, int32_t first, int32_t last) {
    RunCallbacks* callbacks = handle->callbacks;
    if (callbacks && callbacks->qxRunReportProgress) callbacks->qxRunReportProgress(first, last);
}

void message(InstanceHandle* handle, int32_t code, int32_t a, int32_t b) {
    RunCallbacks* callbacks = handle->callbacks;
    if (callbacks && callbacks->qxRunReportMessage) callbacks->qxRunReportMessage(code, a, b);
}

// The state's arrays for B replicates (k' entries each for the covariates).
// 0, or QX_OUT_OF_MEMORY with the reason.
int32_t make_arrays(Instance* instance, BootstrapState* state, int32_t replicates) {
    QxPool* pool = instance->pool;
    const int32_t k = instance->estimable_covariates;
    const bool present[REPLICATE_ARRAYS] = {
        true, true, k > 0, eff_mediator_takes_variance(instance->mediator_model), true, true,
        instance->descriptor.interaction != -1};
    eng_free_replicate_arrays(pool, &state->coefficients);
    state->capacity = 0;
    state->kept_covariates = k;
    for (int32_t i = 0; i < REPLICATE_ARRAYS; ++i) {
        if (!present[i]) continue;
        const uint64_t per = i == REPLICATE_COVARIATES ? static_cast<uint64_t>(k) : 1;
        double*& array = *eng_replicate_array(&state->coefficients, i);
        array = eng_pool_new<double>(pool, per * static_cast<uint64_t>(replicates));
        if (!array)
            return eng_out_of_memory(instance, u"The bootstrap could not have its array for the coefficients of %d "
                                               u"replicates (%lld bytes).",
                                     replicates, static_cast<int64_t>(per * sizeof(double)) * replicates);
    }
    state->capacity = replicates;
    return 0;
}

// Hands out the replicates batch by batch. 0; 1 when a batch's job failed;
// QX_OUT_OF_MEMORY, with the reason, when memory refused a batch's workers
// their pools or buffers, or the table of shares of more than 256 workers.
int32_t run_batches(InstanceHandle* handle, Instance* instance, BootstrapState* state, int32_t replicates) {
    const int32_t w = state->workers;
    const int32_t share = replicates / w + (replicates % w != 0 ? 1 : 0);
    const int32_t most = w > kReplicatesPerBatch ? 1 : (kReplicatesPerBatch + w - 1) / w;
    // The shares left, in slot order over the active workers.
    int32_t left[256];
    int32_t* remaining = left;
    int32_t* big = nullptr;
    if (instance->worker_count > 256) {
        big = eng_pool_new<int32_t>(instance->pool, static_cast<uint64_t>(instance->worker_count));
        if (!big)
            return eng_out_of_memory(instance, u"The bootstrap could not have the shares of %d workers (%lld bytes).",
                                     instance->worker_count,
                                     static_cast<int64_t>(sizeof(int32_t)) * instance->worker_count);
        remaining = big;
    }
    int32_t unshared = replicates, seen = 0;
    for (int32_t j = 0; j < instance->worker_count; ++j) {
        remaining[j] = 0;
        if (!instance->workers[j].active) continue;
        ++seen;
        remaining[j] = seen == w ? unshared : (share < unshared ? share : unshared);
        unshared -= remaining[j];
    }
    int32_t first = 1, status = 0;
    instance->job_shortage = JobShortage{};
    while (first <= replicates) {
        int32_t batch = 0;
        for (int32_t j = 0; j < instance->worker_count; ++j) {
            WorkerSlot* slot = &instance->workers[j];
            if (!slot->active) continue;
            const int32_t take = remaining[j] < most ? remaining[j] : most;
            slot->bootstrap->assigned = take;
            remaining[j] -= take;
            batch += take;
        }
        if (batch == 0) break;
        progress(handle, first, first + batch - 1);
        if (eng_run_job(instance, JOB_REPLICATES) != 0) {
            status = instance->job_shortage.kind != ENG_SHORTAGE_NONE
                         ? eng_report_job_shortage(instance, "the bootstrap's")
                         : 1;
            break;
        }
        first += batch;
    }
    if (big) eng_pool_free(instance->pool, big);
    return status;
}

// The closing messages. true when the settings are to be summarised.
bool closing_messages(InstanceHandle* handle, const BootstrapState* state, const BootstrapOptions& options) {
    const int32_t s = state->succeeded, b = state->requested;
    message(handle, s == b ? BOOT_MSG_COMPLETE : BOOT_MSG_INCOMPLETE, b, s);
    if (s < state->min_replicates) {
        message(handle, BOOT_MSG_NO_RESULTS, state->min_replicates, s);
        return false;
    }
    if (s < state->min_percentile_replicates) {
        if (options.want_bias_corrected) message(handle, BOOT_MSG_NO_BIAS_CORRECTED, state->min_percentile_replicates, s);
        if (options.want_percentile) message(handle, BOOT_MSG_NO_PERCENTILE, state->min_percentile_replicates, s);
    }
    // Normal-theory limits missing for too few replicates are reported
    // whatever the percentile minimum is.
    if (options.want_normal && s < state->min_normal_replicates)
        message(handle, BOOT_MSG_NO_NORMAL, state->min_normal_replicates, s);
    return true;
}

int32_t summarize(Instance* instance, BootstrapState* state) {
    const int32_t k = instance->evaluation_covariates;
    const double alpha = instance->outcome_node->alpha;
    for (int32_t d = 0; d < instance->evaluation_count && d < instance->results_count; ++d) {
        const double* row = instance->evaluation_rows + static_cast<int64_t>(d) * (k + EVAL_FIRST_COVARIATE);
        EvaluationResult* result = &instance->results[d];
        // Its tables, one row of every set per stored replicate, are the
        // largest blocks it asks for; a replicate's evaluation fails with 1
        // only for want of memory as well.
        if (eff_summarize_row(instance, &result->replicates_used, result, state, row, alpha) != 0)
            return eng_out_of_memory(instance,
                                     u"The bootstrap could not have the memory to summarise setting %d over its %d "
                                     u"replicates (%lld bytes for a table of its effects).",
                                     d + 1, state->succeeded,
                                     int64_t{state->succeeded} * DECOMPOSITION_SET_WIDTH * 8);
    }
    return 0;
}

int32_t run(InstanceHandle* handle, Instance* instance, BootstrapState* state) {
    const BootstrapOptions& options = instance->params->bootstrap;
    const int32_t replicates = options.replicates;
    const int32_t arrays = make_arrays(instance, state, replicates);
    if (arrays != 0) return arrays;
    state->workers = 0;
    // A shortage of memory is said and answered as such; any other failure
    // of the preparation is the driver's 1.
    const int32_t prepared = eff_prepare_bootstrap_workers(instance);
    if (prepared != 0) return prepared == qx_status(QX_OUT_OF_MEMORY) ? prepared : 1;
    const int32_t batches = run_batches(handle, instance, state, replicates);
    if (batches != 0) return batches;
    if (!closing_messages(handle, state, options)) return 0;
    return summarize(instance, state);
}

}  // namespace

int32_t eff_run_bootstrap(InstanceHandle* handle) {
    Instance* instance = eng_instance_of(handle);
    if (!instance || !instance->params || !instance->outcome_model || !instance->mediator_model) return 1;
    const BootstrapOptions& options = instance->params->bootstrap;
    if (options.replicates < 1) return 1;
    // The limits sit at alpha/2 and 1 - alpha/2 of the replicates.
    const double alpha = instance->outcome_node ? instance->outcome_node->alpha : 0.0;
    if (!(alpha > 0.0 && alpha < 1.0)) return 1;
    if (!instance->bootstrap) {
        instance->bootstrap = eng_pool_new<BootstrapState>(instance->pool);
        if (!instance->bootstrap)
            return eng_out_of_memory(instance, u"The bootstrap could not have its state (%lld bytes).",
                                     static_cast<int64_t>(sizeof(BootstrapState)));
    }
    BootstrapState* state = instance->bootstrap;
    state->requested = options.replicates;
    state->allow_covariate_aliasing = options.allow_covariate_aliasing;
    state->unstratified = options.unstratified;
    state->min_replicates = options.min_replicates;
    state->min_percentile_replicates = options.min_percentile_replicates;
    state->min_normal_replicates = options.min_normal_replicates;
    state->drawn = state->succeeded = 0;
    state->counters = ReplicateCounters{};
    int32_t result = 0;
    if (state->stream.seed == 0) {
        if (options.seed > 0) state->stream.seed_option = static_cast<double>(options.seed);
        // Every worker's seed derives from this one: without it there is no
        // bootstrap.
        if (rng_open_stream(&state->stream) != 0) result = 1;
    }
    if (result == 0) result = run(handle, instance, state);
    eng_free_replicate_arrays(instance->pool, &state->coefficients);
    state->capacity = 0;
    eff_release_bootstrap_workers(instance);
    return result;
}
