/*
 * Sizes, merges and frees a worker's bootstrap buffers, all from the slot's work pool and reached
 * through eng_replicate_array. Before a replicate job each taking-part worker gets arrays for its
 * assigned replicates. After the job, the dispatcher appends each worker's stored coefficients and
 * counters to the shared state. Once every requested replicate has been drawn, the per-worker
 * sweeps and arrays are freed. eng_release_worker_bootstrap tears down the rest of a worker's
 * record and its models.
 */
#include "engine/workers/replicate_buffers.h"

#include <cstring>

#include "engine/models/model_init.h"
#include "engine/models/sweep.h"
#include "engine/records/bootstrap_state.h"
#include "engine/records/instance.h"
#include "engine/records/row_store.h"
#include "engine/records/worker_slot.h"
#include "platform/pool_memory.h"
#include "qxvela/codes.h"

namespace {

// Entries per replicate of array i, 0 when the worker's record does not keep
// that array.
int64_t entries_per_replicate(const WorkerBootstrap* b, int32_t i) {
    // Covariates take kept_covariates entries per replicate. The variance and interaction arrays
    // use their flag as a 0 or 1 count, so an absent term gets no array, and any other array gets
    // one entry.
    if (i == REPLICATE_COVARIATES) return b->kept_covariates;
    if (i == REPLICATE_VARIANCE) return b->has_mediator_scale;
    if (i == REPLICATE_INTERACTION) return b->has_interaction;
    return 1;
}

void copy_doubles(double* to, const double* from, int64_t n) {
    if (n > 0) std::memcpy(to, from, static_cast<size_t>(n) * sizeof(double));
}

// Appends the worker's stored replicates behind the state's succeeded ones.
// false when they would not fit.
bool append_batch(BootstrapState* state, WorkerBootstrap* b, int32_t stored) {
    // Nothing stored is no error. Otherwise the batch must fit in the room left: with capacity 100
    // and succeeded 95, a batch of 6 is refused.
    if (stored <= 0) return true;
    if (stored > state->capacity - state->succeeded) return false;
    for (int32_t i = 0; i < REPLICATE_ARRAYS; ++i) {
        double* from = *eng_replicate_array(&b->coefficients, i);
        double* to = *eng_replicate_array(&state->coefficients, i);
        if (!from || !to) continue;
        // Replicates lie one after another, so worker replicate k lands at state index succeeded +
        // k times the width. With width 3 and succeeded 10, the batch starts at entry 30.
        const int64_t width = i == REPLICATE_COVARIATES ? b->kept_covariates : 1;
        if (i == REPLICATE_COVARIATES && width != state->kept_covariates) return false;
        copy_doubles(to + int64_t{state->succeeded} * width, from, int64_t{stored} * width);
    }
    return true;
}

void add_counters(BootstrapState* state, const WorkerBootstrap* b, int32_t stored) {
    // drawn counts every assigned replicate, failed ones included, while succeeded counts only the
    // stored ones. append_batch used the old succeeded as its offset, so this must run after it.
    state->drawn += b->assigned;
    state->succeeded += stored;
    ReplicateCounters& to = state->counters;
    const ReplicateCounters& from = b->counters;
    to.fit_failures += from.fit_failures;
    to.aliasing_failures += from.aliasing_failures;
    to.exposure_aliased += from.exposure_aliased;
    to.mediator_aliased += from.mediator_aliased;
    to.interaction_aliased += from.interaction_aliased;
    to.covariates_aliased += from.covariates_aliased;
    to.covariate_failures += from.covariate_failures;
}

}  // namespace

void eng_free_replicate_arrays(QxPool* pool, ReplicateCoefficients* coefficients) {
    for (int32_t i = 0; i < REPLICATE_ARRAYS; ++i) eng_pool_free(pool, *eng_replicate_array(coefficients, i));
}

int32_t eng_alloc_replicate_buffers(WorkerSlot* slot, int64_t* asked) {
    int64_t ignored = 0;
    // asked is always written and stays 0 unless an allocation fails. That lets prepare tell a
    // refusal that needed memory from one that did not.
    if (!asked) asked = &ignored;
    *asked = 0;
    WorkerBootstrap* b = slot->bootstrap;
    if (!b || !slot->work_pool) return 1;
    const int32_t m = b->assigned;
    if (m <= 0) return 0;
    // Arrays already large enough are reused, while a capacity of 0 always forces a fresh
    // allocation.
    if (b->capacity != 0 && b->capacity >= m) return 0;
    QxPool* pool = slot->work_pool;
    // capacity stays 0 until every array is made, so a failure part way leaves the record marked
    // as holding none.
    b->capacity = 0;
    for (int32_t i = 0; i < REPLICATE_ARRAYS; ++i) {
        double*& array = *eng_replicate_array(&b->coefficients, i);
        eng_pool_free(pool, array);
        const int64_t per = entries_per_replicate(b, i);
        if (per <= 0) continue;
        // Each array holds per times m doubles. For example, 4 kept covariates and 50 replicates
        // ask for 200 doubles, and a failure reports 1600 bytes.
        array = eng_pool_new<double>(pool, static_cast<uint64_t>(per) * static_cast<uint64_t>(m));
        if (!array) {
            *asked = per * m * static_cast<int64_t>(sizeof(double));
            return 1;
        }
    }
    b->capacity = m;
    return 0;
}

int32_t eng_merge_replicates(Instance* instance, int32_t fold) {
    BootstrapState* state = instance->bootstrap;
    if (!state) return fold;
    for (int32_t i = 0; i < instance->worker_count; ++i) {
        WorkerSlot* slot = &instance->workers[i];
        WorkerBootstrap* b = slot->bootstrap;
        if (!slot->active || !b) continue;
        // A worker stores at most what it was given, and never more than its
        // arrays hold.
        const int32_t stored = b->assigned - b->failed;
        // A negative count, more than the arrays hold, or a batch that does not fit fails the
        // merge before that worker's counters are added. Earlier workers' batches stay appended.
        if (stored < 0 || (stored > 0 && stored > b->capacity) || !append_batch(state, b, stored))
            return qx_status(QX_FAILED);
        add_counters(state, b, stored);
    }
    // Buffers stay while replicates remain to be drawn, so the next batch can reuse them. Only
    // once drawn reaches requested are the sweeps and arrays freed.
    if (state->drawn < state->requested) return fold;
    for (int32_t i = 0; i < instance->worker_count; ++i) {
        WorkerSlot* slot = &instance->workers[i];
        WorkerBootstrap* b = slot->bootstrap;
        if (!slot->active || !b) continue;
        eng_sweep_free(b->sweep);
        b->sweep = nullptr;
        eng_free_replicate_arrays(slot->work_pool, &b->coefficients);
        b->capacity = 0;
    }
    return fold;
}

// Frees the record's pool allocations and then the record itself. Without a pool those frees are
// skipped, but the sweep is still freed, the store destroyed and the slot's fields cleared.
void eng_release_worker_bootstrap(WorkerSlot* slot) {
    WorkerBootstrap* b = slot->bootstrap;
    if (!b) return;
    QxPool* pool = slot->work_pool;
    if (pool) {
        eng_pool_free(pool, b->uniforms);
        eng_pool_free(pool, b->counts);
        eng_pool_free(pool, b->frequencies);
        eng_pool_free(pool, b->unit_map);
        eng_pool_free(pool, b->outcome_aliasing);
        eng_pool_free(pool, b->mediator_aliasing);
        eng_pool_free(pool, b->outcome_variances);
        eng_pool_free(pool, b->mediator_variances);
        eng_pool_free(pool, b->outcome_estimates);
        eng_pool_free(pool, b->mediator_estimates);
        eng_pool_free(pool, b->start_crossproducts);
        eng_pool_free(pool, b->start_status);
        eng_pool_free(pool, b->hessian_status);
        eng_free_replicate_arrays(pool, &b->coefficients);
        // The replicates' cross-products over every row: the next run makes
        // its own for its share.
        eng_pool_free(pool, slot->crossproducts);
        slot->crossproducts_capacity = 0;
    }
    eng_sweep_free(b->sweep);
    b->sweep = nullptr;
    // The record goes last because its fields were read above.
    if (pool) eng_pool_free(pool, slot->bootstrap);
    slot->bootstrap = nullptr;
    slot->replicate_frequencies = nullptr;
    slot->coefficients_only = 0;
    eng_worker_store_destroy(slot);
    if (pool) {
        eng_free_model(pool, slot->outcome_model);
        eng_free_model(pool, slot->mediator_model);
    }
    // These are cleared whether or not a pool was there, so the slot reads as holding no bootstrap
    // work or models.
    slot->outcome_model = slot->mediator_model = slot->current_model = nullptr;
    slot->optimizer_component = nullptr;
    slot->descriptor = nullptr;
    slot->outcome_node = slot->mediator_node = nullptr;
    slot->share = 0;
    slot->capacity = 0;
}
