// Getting the workers ready for the bootstrap, and giving back what they
// held: every row in each worker's own store, a stream of its own, its own
// copies of both fitted models and the records of its replicates.
#include <cstring>

#include "effects/bootstrap/bootstrap.h"
#include "engine/fit/least_squares_start.h"
#include "engine/models/model_init.h"
#include "engine/records/bootstrap_state.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "engine/workers/replicate_buffers.h"
#include "engine/workers/row_distribution.h"
#include "platform/host_calls.h"
#include "platform/pool_memory.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"
#include "qxvela/packed.h"

namespace {

// The largest integer a double holds exactly: seed options are doubles.
constexpr uint64_t kLargestExactSeed = uint64_t{1} << 53;

template <class T>
T* copy_of(QxPool* pool, const T* source, int64_t count) {
    if (count <= 0) return eng_pool_new<T>(pool, 1);
    T* block = eng_pool_new<T>(pool, static_cast<uint64_t>(count));
    if (block) std::memcpy(block, source, sizeof(T) * static_cast<size_t>(count));
    return block;
}

// The variances of a fitted model's estimates, from its covariance; all
// missing without one.
double* variances_of(QxPool* pool, const ModelState* m) {
    const int32_t p = m->param_count;
    double* v = eng_pool_new<double>(pool, static_cast<uint64_t>(p > 0 ? p : 1));
    if (!v) return nullptr;
    for (int32_t i = 0; i < p; ++i)
        v[i] = m->covariance && !m->covariance_failed ? m->covariance[qx_packed_index(i, i)] : MISSING_INVALID;
    return v;
}

// Record, stream and the per-run arrays of one slot (steps 2 to 4 of the
// preparation). false when one cannot be had.
bool make_record(Instance* instance, WorkerSlot* slot, int32_t j, int32_t n) {
    QxPool* pool = slot->work_pool;
    slot->bootstrap = eng_pool_new<WorkerBootstrap>(pool);
    WorkerBootstrap* b = slot->bootstrap;
    if (!b) return false;
    const RandomStream& main = instance->bootstrap->stream;
    b->stream.seed_option = eff_worker_seed(main.seed, j, main.generator ? main.generator->max_seed : 0);
    if (rng_open_stream(&b->stream) != 0) return false;
    const int64_t rows = slot->share;
    const int64_t count = rows > n ? rows : n;
    if (n > 0 && !(b->uniforms = eng_pool_new<double>(pool, static_cast<uint64_t>(n)))) return false;
    if (count > 0 && !(b->counts = eng_pool_new<double>(pool, static_cast<uint64_t>(count)))) return false;
    b->rows = rows;
    return true;
}

// The model copies and the full-data fit (step 6 for one slot). false when
// something cannot be had.
bool make_copies(Instance* instance, WorkerSlot* slot) {
    QxPool* pool = slot->work_pool;
    WorkerBootstrap* b = slot->bootstrap;
    const ModelState* outcome = instance->outcome_model;
    const ModelState* mediator = instance->mediator_model;
    slot->optimizer_component = instance->optimizer_component;
    slot->descriptor = &instance->descriptor;
    slot->outcome_node = instance->outcome_node;
    slot->mediator_node = instance->mediator_node;
    eng_free_model(pool, slot->outcome_model);
    eng_free_model(pool, slot->mediator_model);
    slot->outcome_model = eng_pool_new<ModelState>(pool);
    slot->mediator_model = eng_pool_new<ModelState>(pool);
    slot->current_model = nullptr;
    if (!slot->outcome_model || !slot->mediator_model) return false;
    if (eng_init_model(slot, slot->outcome_model, 0, 1) != 0) return false;
    if (eng_init_model(slot, slot->mediator_model, 1, 1) != 0) return false;
    b->units = static_cast<int32_t>(instance->total_frequency);
    b->unstratified = instance->bootstrap->unstratified;
    b->stratified = mediator->controls_only && !b->unstratified ? 1 : 0;
    // Only a stratified resample reads the first stratum, which the run's
    // checks have found within the total; no other value is converted.
    b->first_stratum_units = b->stratified ? static_cast<int32_t>(instance->first_stratum_frequency) : 0;
    b->has_mediator_scale = mediator->has_scale ? 1 : 0;
    b->has_interaction = instance->descriptor.interaction != -1 ? 1 : 0;
    b->covariate_columns = instance->descriptor.covariate_columns;
    b->outcome_parameters = outcome->param_count;
    b->mediator_parameters = mediator->param_count;
    b->assigned = b->capacity = 0;
    b->kept_covariates = instance->estimable_covariates;
    b->allow_covariate_aliasing = instance->bootstrap->allow_covariate_aliasing;
    b->sweep = nullptr;
    QxPool* p = pool;
    b->outcome_aliasing = copy_of(p, outcome->aliasing, outcome->columns);
    b->mediator_aliasing = copy_of(p, mediator->aliasing, mediator->columns);
    b->outcome_estimates = copy_of(p, outcome->estimates, outcome->param_count);
    b->mediator_estimates = copy_of(p, mediator->estimates, mediator->param_count);
    b->outcome_variances = variances_of(p, outcome);
    b->mediator_variances = variances_of(p, mediator);
    // A copy's parameters: its design columns, a scale and a shape at most.
    const int32_t columns = outcome->columns > mediator->columns ? outcome->columns : mediator->columns;
    b->hessian_status = eng_pool_new<char>(p, static_cast<uint64_t>(columns) + 2);
    // Without these buffers the copies start from the full-data fit alone.
    if (eng_least_squares_model(slot->outcome_model) || eng_least_squares_model(slot->mediator_model)) {
        const int64_t order = int64_t{outcome->columns} + 1;
        b->start_crossproducts = eng_pool_new<double>(p, static_cast<uint64_t>(qx_packed_size(order)));
        b->start_status = eng_pool_new<char>(p, static_cast<uint64_t>(order));
    }
    return b->outcome_aliasing && b->mediator_aliasing && b->outcome_estimates && b->mediator_estimates &&
           b->outcome_variances && b->mediator_variances && b->hessian_status;
}

// The expansion of units into rows: kept only where the rows are not the
// units themselves. false when its arrays cannot be had.
bool map_units(Instance* instance, WorkerSlot* slot, bool warn) {
    WorkerBootstrap* b = slot->bootstrap;
    QxPool* pool = slot->work_pool;
    if (b->rows <= 0) return true;
    b->unit_map = eng_pool_new<int64_t>(pool, 2 * static_cast<uint64_t>(b->rows));
    if (!b->unit_map) return false;
    int32_t short_units = 0;
    const int32_t direct =
        eff_map_units(slot, b->unit_map, b->units, b->first_stratum_units, b->stratified, &short_units);
    if (short_units && warn) {
        static constexpr char16_t kShort[] =
            u"The frequencies of the rows do not add up to the bootstrap's %d units (%d in the first stratum); "
            u"units without a row are drawn but count for no row.";
        eng_journal_print_text(instance->journal, QX_SEV_WARNING, kShort, b->units, b->first_stratum_units);
    }
    if (direct) {
        eng_pool_free(pool, b->unit_map);
        return true;
    }
    b->frequencies = eng_pool_new<double>(pool, static_cast<uint64_t>(b->rows));
    return b->frequencies != nullptr;
}

void release_inactive(Instance* instance) {
    for (int32_t j = 0; j < instance->worker_count; ++j) {
        WorkerSlot* slot = &instance->workers[j];
        if (!slot->active && slot->bootstrap) eng_release_worker_bootstrap(slot);
    }
}

}  // namespace

double eff_worker_seed(uint64_t main_seed, int32_t slot, uint64_t largest_seed) {
    uint64_t largest = largest_seed == 0 || largest_seed > kLargestExactSeed ? kLargestExactSeed : largest_seed;
    const uint64_t plain = main_seed + static_cast<uint64_t>(slot) + 1;
    if (plain >= main_seed && plain <= largest) return static_cast<double>(plain);
    // Past the largest seed: the slots continue cyclically over [1, largest],
    // so that neighbouring slots never share a seed.
    const uint64_t offset = (main_seed % largest + static_cast<uint64_t>(slot) % largest) % largest;
    return static_cast<double>(offset + 1);
}

int32_t eff_prepare_bootstrap_workers(Instance* instance) {
    BootstrapState* state = instance->bootstrap;
    if (!state) return 4;
    const int32_t n = static_cast<int32_t>(instance->total_frequency);
    for (int32_t j = 0; j < instance->worker_count; ++j) {
        WorkerSlot* slot = &instance->workers[j];
        // During the run these point at the instance's own models and nodes.
        if (!slot->bootstrap) slot->outcome_model = slot->mediator_model = nullptr;
        slot->current_model = nullptr;
        slot->outcome_node = slot->mediator_node = nullptr;
        slot->active = 0;
    }
    int32_t result = 0;
    bool warned = false;
    for (int32_t j = 0; j < instance->worker_count; ++j) {
        WorkerSlot* slot = &instance->workers[j];
        if (eng_ensure_worker_pool(slot) != 0 || eng_ensure_worker_journal(instance, slot) != 0) {
            result = 1;
            break;
        }
        // What an earlier bootstrap left goes first: its release closes the
        // store that the refill is about to fill.
        eng_release_worker_bootstrap(slot);
        const int32_t reload = eng_reload_worker_rows(instance, slot, 1);
        if (reload != 0) {
            result = reload;
            break;
        }
        if (!make_record(instance, slot, j, n)) break;
        slot->active = 1;
        slot->job = JOB_REPLICATES;
        ++state->workers;
    }
    if (result != 0) state->workers = 0;
    release_inactive(instance);
    if (state->workers == 0) return result != 0 ? result : 1;
    for (int32_t j = 0; j < instance->worker_count; ++j) {
        WorkerSlot* slot = &instance->workers[j];
        if (!slot->active) continue;
        if (make_copies(instance, slot) && map_units(instance, slot, !warned)) {
            warned = true;
            continue;
        }
        slot->active = 0;
        --state->workers;
    }
    release_inactive(instance);
    return state->workers == 0 ? 1 : 0;
}

int32_t eff_release_bootstrap_workers(Instance* instance) {
    for (int32_t j = 0; j < instance->worker_count; ++j) eng_release_worker_bootstrap(&instance->workers[j]);
    return 0;
}
