// Getting the workers ready for the bootstrap, and giving back what they
// held: every row in each worker's own store, a stream of its own, its own
// copies of both fitted models and the records of its replicates.
#include <cstring>

#include "effects/bootstrap/bootstrap.h"
#include "effects/setting_coefficients.h"
#include "engine/fit/least_squares_start.h"
#include "engine/models/model_init.h"
#include "engine/models/own_unit_fit.h"
#include "engine/records/bootstrap_state.h"
#include "engine/records/instance.h"
#include "engine/records/memory_reason.h"
#include "engine/records/message_writer.h"
#include "engine/records/model_state.h"
#include "engine/records/row_store.h"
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

// The first thing a worker could not have for the bootstrap: the reason the
// preparation gives when memory leaves it fewer workers, or none.
struct Shortage {
    int32_t worker;    // slot index; -1 while memory gave everything
    const char* what;  // "its record"
    int64_t bytes;     // what the request asked for; 0 when not known
};

// One worker's blocks during the preparation, from its work pool; a block
// the pool refuses is noted when it is the first.
struct Taker {
    QxPool* pool;
    int32_t worker;
    Shortage* shortage;

    void note(const char* what, int64_t bytes) const {
        if (shortage->worker < 0) *shortage = Shortage{worker, what, bytes};
    }
    template <class T>
    T* take(int64_t count, const char* what) const {
        T* block = eng_pool_new<T>(pool, static_cast<uint64_t>(count));
        if (!block) note(what, count * static_cast<int64_t>(sizeof(T)));
        return block;
    }
};

constexpr char kFullDataFit[] = "its copy of the full-data fit";

template <class T>
T* copy_of(const Taker& t, const T* source, int64_t count) {
    if (count <= 0) return t.take<T>(1, kFullDataFit);
    T* block = t.take<T>(count, kFullDataFit);
    if (block) std::memcpy(block, source, sizeof(T) * static_cast<size_t>(count));
    return block;
}

// The variances of a fitted model's estimates, from its covariance, in the
// parameters its refits' optimiser takes (engine/models/own_unit_fit.h), as
// the refits' own variances are; all missing without one.
double* variances_of(const Taker& t, const ModelState* m) {
    const int32_t p = m->param_count;
    double* v = t.take<double>(p > 0 ? p : 1, kFullDataFit);
    if (!v) return nullptr;
    for (int32_t i = 0; i < p; ++i) v[i] = eng_fitted_variance(m, i);
    return v;
}

// Record, stream and the per-run arrays of one slot (steps 2 to 4 of the
// preparation). false when one cannot be had.
bool make_record(Instance* instance, WorkerSlot* slot, int32_t j, int32_t n, const Taker& t) {
    slot->bootstrap = t.take<WorkerBootstrap>(1, "its record");
    WorkerBootstrap* b = slot->bootstrap;
    if (!b) return false;
    const RandomStream& main = instance->bootstrap->stream;
    b->stream.seed_option = eff_worker_seed(main.seed, j, main.generator ? main.generator->max_seed : 0);
    if (rng_open_stream(&b->stream) != 0) return false;
    const int64_t rows = slot->share;
    const int64_t count = rows > n ? rows : n;
    if (n > 0 && !(b->uniforms = t.take<double>(n, "its uniforms of a replicate"))) return false;
    if (count > 0 && !(b->counts = t.take<double>(count, "its counts of a replicate"))) return false;
    b->rows = rows;
    return true;
}

// A model copy's record and arrays. false when one cannot be had.
bool make_copy(WorkerSlot* slot, ModelState*& copy, int32_t is_mediator, const Taker& t) {
    copy = t.take<ModelState>(1, is_mediator ? "its copy of the mediator model" : "its copy of the outcome model");
    if (!copy) return false;
    const int32_t status = eng_init_model(slot, copy, is_mediator, 1);
    if (status == ENG_MODEL_NO_MEMORY)
        t.note(is_mediator ? "the arrays of its mediator model" : "the arrays of its outcome model", 0);
    return status == 0;
}

// The model copies and the full-data fit (step 6 for one slot). false when
// something cannot be had.
bool make_copies(Instance* instance, WorkerSlot* slot, const Taker& t) {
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
    slot->outcome_model = slot->mediator_model = slot->current_model = nullptr;
    if (!make_copy(slot, slot->outcome_model, 0, t) || !make_copy(slot, slot->mediator_model, 1, t)) return false;
    // The refits measure the responses and the weights in the full data's
    // units.
    slot->outcome_model->response_unit = outcome->response_unit;
    slot->mediator_model->response_unit = mediator->response_unit;
    slot->outcome_model->weight_unit = outcome->weight_unit;
    slot->mediator_model->weight_unit = mediator->weight_unit;
    slot->outcome_model->weights_judged_apart = outcome->weights_judged_apart;
    slot->mediator_model->weights_judged_apart = mediator->weights_judged_apart;
    slot->outcome_model->row_weight_mean = outcome->row_weight_mean;
    slot->mediator_model->row_weight_mean = mediator->row_weight_mean;
    b->units = static_cast<int32_t>(instance->total_frequency);
    b->unstratified = instance->bootstrap->unstratified;
    b->stratified = mediator->controls_only && !b->unstratified ? 1 : 0;
    // Only a stratified resample reads the first stratum, which the run's
    // checks have found within the total; no other value is converted.
    b->first_stratum_units = b->stratified ? static_cast<int32_t>(instance->first_stratum_frequency) : 0;
    // A fixed normal scale is a variance per replicate too: the replicate's
    // mean weight takes it to its rows.
    b->has_mediator_scale = eff_mediator_takes_variance(mediator) ? 1 : 0;
    b->has_interaction = instance->descriptor.interaction != -1 ? 1 : 0;
    b->covariate_columns = instance->descriptor.covariate_columns;
    b->outcome_parameters = outcome->param_count;
    b->mediator_parameters = mediator->param_count;
    b->assigned = b->capacity = 0;
    b->kept_covariates = instance->estimable_covariates;
    b->allow_covariate_aliasing = instance->bootstrap->allow_covariate_aliasing;
    b->sweep = nullptr;
    b->outcome_aliasing = copy_of(t, outcome->aliasing, outcome->columns);
    b->mediator_aliasing = copy_of(t, mediator->aliasing, mediator->columns);
    b->outcome_estimates = copy_of(t, outcome->estimates, outcome->param_count);
    b->mediator_estimates = copy_of(t, mediator->estimates, mediator->param_count);
    b->outcome_variances = variances_of(t, outcome);
    b->mediator_variances = variances_of(t, mediator);
    // A copy's parameters: its design columns, a scale and a shape at most.
    const int32_t columns = outcome->columns > mediator->columns ? outcome->columns : mediator->columns;
    b->hessian_status = t.take<char>(int64_t{columns} + 2, kFullDataFit);
    // Without these buffers the copies start from the full-data fit alone.
    if (eng_least_squares_model(slot->outcome_model) || eng_least_squares_model(slot->mediator_model)) {
        const int64_t order = int64_t{outcome->columns} + 1;
        b->start_crossproducts = eng_pool_new<double>(pool, static_cast<uint64_t>(qx_packed_size(order)));
        b->start_status = eng_pool_new<char>(pool, static_cast<uint64_t>(order));
    }
    return b->outcome_aliasing && b->mediator_aliasing && b->outcome_estimates && b->mediator_estimates &&
           b->outcome_variances && b->mediator_variances && b->hessian_status;
}

// The expansion of units into rows: kept only where the rows are not the
// units themselves. false when its arrays cannot be had.
bool map_units(Instance* instance, WorkerSlot* slot, bool warn, const Taker& t) {
    WorkerBootstrap* b = slot->bootstrap;
    QxPool* pool = slot->work_pool;
    if (b->rows <= 0) return true;
    b->unit_map = t.take<int64_t>(2 * b->rows, "its map of the units to the rows");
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
    b->frequencies = t.take<double>(b->rows, "its frequencies of the rows");
    return b->frequencies != nullptr;
}

void release_inactive(Instance* instance) {
    for (int32_t j = 0; j < instance->worker_count; ++j) {
        WorkerSlot* slot = &instance->workers[j];
        if (!slot->active && slot->bootstrap) eng_release_worker_bootstrap(slot);
    }
}

// What a worker that memory kept from its rows could not have, said as the
// bootstrap's other shortages are: its whole copy of the rows, or what the
// copy needed first.
Shortage rows_shortage(const RowsFailure& why, int64_t row_bytes) {
    switch (why.kind) {
    case ROWS_NO_WORK_POOL: return {why.worker, "its work pool", 0};
    case ROWS_NO_JOURNAL: return {why.worker, "its journal", 0};
    case ROWS_NO_STORE: return {why.worker, "its record store", 0};
    case ROWS_NO_BUFFERS: return {why.worker, "its row buffers", why.bytes};
    default: return {why.worker, "its copy of the rows", why.rows * row_bytes};
    }
}

// One worker made ready for the bootstrap (its pool, journal, every row, its
// record, stream, model copies and unit map), all or nothing. 0; 1 when
// something could not be had (the first shortage noted, *rows saying what
// kept the worker from its rows when that was it, and whatever the worker
// had taken given back); otherwise the run's status for a failure to give it
// its rows that is no shortage of memory, said in the journal.
int32_t prepare_worker(Instance* instance, WorkerSlot* slot, int32_t j, bool warn, Shortage* shortage,
                       RowsFailure* rows) {
    RowsFailure& why = *rows;
    why = RowsFailure{};
    why.worker = j;
    if (eng_ensure_worker_pool(slot) != 0) {
        why.kind = ROWS_NO_WORK_POOL;
    } else if (eng_ensure_worker_journal(instance, slot) != 0) {
        why.kind = ROWS_NO_JOURNAL;
    } else {
        // What an earlier bootstrap left goes first: its release closes the
        // store that the refill is about to fill.
        eng_release_worker_bootstrap(slot);
        eng_reload_worker_rows(instance, slot, 1, &why);
    }
    if (why.kind != ROWS_FAILURE_NONE) {
        eng_worker_store_destroy(slot);
        if (!eng_rows_failure_is_shortage(why)) return eng_report_rows_failure(instance, why);
        if (shortage->worker < 0) *shortage = rows_shortage(why, int64_t{instance->descriptor.values_per_row} * 8);
        return 1;
    }
    const int32_t n = static_cast<int32_t>(instance->total_frequency);
    const Taker t{slot->work_pool, j, shortage};
    if (make_record(instance, slot, j, n, t) && make_copies(instance, slot, t) && map_units(instance, slot, warn, t))
        return 0;
    eng_release_worker_bootstrap(slot);
    eng_worker_store_destroy(slot);
    return 1;
}

// The end of a preparation that memory left without a worker: the reason,
// and QX_OUT_OF_MEMORY; 1 when nothing was refused for memory. A
// preparation that memory left with fewer workers goes on with them, with
// a warning: the replicates' shares, and so their draws, follow the count.
constexpr char16_t kNone[] = u"Worker %d of %d could not have %hs for the bootstrap (%lld bytes).";
constexpr char16_t kNoneUnsized[] = u"Worker %d of %d could not have %hs for the bootstrap.";
constexpr char16_t kFewer[] =
    u"Worker %d of %d could not have %hs for the bootstrap (%lld bytes); the replicates run on %d of the %d workers.";
constexpr char16_t kFewerUnsized[] =
    u"Worker %d of %d could not have %hs for the bootstrap; the replicates run on %d of the %d workers.";

int32_t no_workers(Instance* instance, const Shortage& s) {
    if (s.worker < 0) return 1;
    const int32_t n = instance->worker_count;
    if (s.bytes > 0) return eng_out_of_memory(instance, kNone, s.worker + 1, n, s.what, s.bytes);
    return eng_out_of_memory(instance, kNoneUnsized, s.worker + 1, n, s.what);
}

void fewer_workers(Instance* instance, const Shortage& s, int32_t prepared) {
    if (s.worker < 0) return;
    const int32_t n = instance->worker_count;
    eng_write_message(instance, QX_SEV_WARNING, QX_OUT_OF_MEMORY);
    if (s.bytes > 0)
        eng_journal_print_text(instance->journal, QX_SEV_PLAIN, kFewer, s.worker + 1, n, s.what, s.bytes, prepared, n);
    else
        eng_journal_print_text(instance->journal, QX_SEV_PLAIN, kFewerUnsized, s.worker + 1, n, s.what, prepared, n);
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
    for (int32_t j = 0; j < instance->worker_count; ++j) {
        WorkerSlot* slot = &instance->workers[j];
        // During the run these point at the instance's own models and nodes.
        if (!slot->bootstrap) slot->outcome_model = slot->mediator_model = nullptr;
        slot->current_model = nullptr;
        slot->outcome_node = slot->mediator_node = nullptr;
        slot->active = 0;
    }
    // Each worker is made ready whole before the next one takes anything, and
    // the first that memory leaves short ends the preparation with the
    // workers before it: with more memory the same workers, and perhaps
    // more, are made ready, so a bootstrap that runs under a limit of memory
    // runs under every larger one; and the workers are always the first
    // slots, whose streams the same worker count draws again.
    Shortage shortage{-1, nullptr, 0};
    for (int32_t j = 0; j < instance->worker_count; ++j) {
        WorkerSlot* slot = &instance->workers[j];
        RowsFailure rows{};
        int32_t status = prepare_worker(instance, slot, j, state->workers == 0, &shortage, &rows);
        // Without a worker before it, one that could not have its rows ends
        // the bootstrap with the reason the run's own distribution gives.
        if (status == 1 && state->workers == 0 && rows.kind != ROWS_FAILURE_NONE)
            status = eng_report_rows_failure(instance, rows);
        if (status == 1) break;
        if (status != 0) {
            state->workers = 0;
            release_inactive(instance);
            return status;
        }
        slot->active = 1;
        slot->job = JOB_REPLICATES;
        ++state->workers;
    }
    release_inactive(instance);
    if (state->workers == 0) return no_workers(instance, shortage);
    fewer_workers(instance, shortage, state->workers);
    return 0;
}

int32_t eff_release_bootstrap_workers(Instance* instance) {
    for (int32_t j = 0; j < instance->worker_count; ++j) eng_release_worker_bootstrap(&instance->workers[j]);
    return 0;
}
