// The worker side of the bootstrap: for each replicate of its batch a
// resample of the units from the worker's own stream, the replicate's row
// frequencies, the estimability of the resample, the refits of both model
// copies from the full-data estimates and the stored coefficients.
#include <cmath>
#include <cstring>

#include "effects/bootstrap/bootstrap.h"
#include "effects/setting_coefficients.h"
#include "engine/fit/least_squares_start.h"
#include "engine/fit/optimizer_setup.h"
#include "engine/models/crossproducts.h"
#include "engine/models/model_init.h"
#include "engine/models/response_unit.h"
#include "engine/models/own_unit_fit.h"
#include "engine/models/sweep.h"
#include "engine/records/bootstrap_state.h"
#include "engine/records/job_buffers.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "engine/workers/worker_guard.h"
#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"
#include "qxvela/packed.h"
#include "specfun/specfun.h"

namespace {

// Newly aliased columns of each group of the outcome layout.
struct AliasCount {
    int32_t covariates, exposure, mediator, interaction;
};

int32_t newly_aliased(const char* full, const char* copy, int32_t first, int32_t count) {
    int32_t n = 0;
    for (int32_t c = first; c < first + count; ++c) n += (full[c] == '1' && copy[c] != '1') ? 1 : 0;
    return n;
}

// An exposure or mediator group aliased in the replicate: its newly aliased
// columns, or the whole group when the replicate estimates none of it (the
// full data may have left it so too). Without one of these columns no
// effect can be estimated, and the refits would store zeros as a success.
int32_t key_aliased(const char* full, const char* copy, int32_t first, int32_t count) {
    const int32_t n = newly_aliased(full, copy, first, count);
    if (n != 0) return n;
    for (int32_t c = first; c < first + count; ++c)
        if (copy[c] == '1') return 0;
    return count;
}

// The decision of the aliasing check, with the group counters.
int32_t check_aliasing(WorkerSlot* slot, WorkerBootstrap* b) {
    const ModelState* outcome = slot->outcome_model;
    const DataDescriptor* d = slot->descriptor;
    const int32_t e = d->exposure_count, m = d->mediator_count;
    const char* full = b->outcome_aliasing;
    const char* copy = outcome->aliasing;
    AliasCount a{};
    int32_t at = 1;
    a.covariates = newly_aliased(full, copy, at, b->covariate_columns);
    at += b->covariate_columns;
    a.exposure = key_aliased(full, copy, at, e);
    at += e;
    a.mediator = key_aliased(full, copy, at, m);
    at += m;
    if (b->has_interaction && e * m != 0) a.interaction = newly_aliased(full, copy, at, e * m);
    b->counters.exposure_aliased += a.exposure != 0 ? 1 : 0;
    b->counters.mediator_aliased += a.mediator != 0 ? 1 : 0;
    b->counters.interaction_aliased += a.interaction != 0 ? 1 : 0;
    const bool key = a.exposure != 0 || a.mediator != 0 || a.interaction != 0;
    if (!key && a.covariates == 0) return REPLICATE_STORED;
    if (!key) {
        ++b->counters.covariates_aliased;
        return b->allow_covariate_aliasing ? REPLICATE_STORED : REPLICATE_COVARIATE_ALIASED;
    }
    if (a.covariates == 0 || b->allow_covariate_aliasing) return REPLICATE_KEY_ALIASED;
    return REPLICATE_BOTH_ALIASED;
}

// Start values from the full-data fit of the copy's own model, laid out by
// that fit's aliasing: a column estimable in the copy takes the full-data
// estimate of that column when the full data estimated it too, else 0; the
// scale and shape follow the full-data coefficients.
void start_values(ModelState* copy, const char* full, const double* estimates, int32_t full_count) {
    int32_t at = 0, from = 0;
    for (int32_t c = 0; c < copy->columns; ++c) {
        const bool in_full = full[c] == '1';
        if (copy->aliasing[c] == '1') copy->estimates[at++] = in_full && from < full_count ? estimates[from] : 0.0;
        if (in_full) ++from;
    }
    for (int32_t extra = 0; extra < copy->has_scale + copy->has_shape; ++extra) {
        copy->estimates[at++] = from < full_count ? estimates[from] : 1.0;
        ++from;
    }
}

// A refit's standard error this many times the full data's is one that
// has run off towards an optimum at infinity: resampling moves a standard
// error by a few times (ten in a resample that nearly separates), while the
// variance of a coefficient driven by separated rows grows like e^|eta| of
// those rows, and an optimiser stops such a fit where |eta| is near 16 to
// 20 (standard errors a thousand times the full data's and more).
constexpr double kExplodingErrorRatio = 100.0;

// A variance that says the refit's optimum is finite and no farther from
// the full data's than resampling goes.
bool variance_sound(double v, double full) {
    if (!eng_positive(v)) return false;
    if (!eng_positive(full)) return true;
    return !(v > kExplodingErrorRatio * kExplodingErrorRatio * full);
}

// The variances of a refit's estimates: the diagonal of the inverse of the
// Hessian its last full evaluation left in the optimiser's Hessian record,
// swept at every pivot in place (the optimiser is released after the
// refit). That Hessian is the solution's, or that of the point the
// optimiser's last, unevaluated Newton step left, a step far below the
// scale of a standard error: asking the optimiser for the covariance would
// evaluate the solution once more for no difference. false when a pivot
// does not sweep, its remaining diagonal not above the model's epsilon
// against its own (the Hessian is not positive definite, or nearly
// singular on the scale the design's estimability is judged on), or, with
// columns judged without the weights, not above the floor of what weighted
// sums hold (eng_sweep_held_tolerance).
bool hessian_variances(WorkerBootstrap* b, const ModelState* copy, QxOptimizer* o, int32_t p,
                       const double** variances) {
    if (!o->hessian || !o->hessian->packed || !b->sweep || !b->hessian_status) return false;
    double* h = o->hessian->packed;
    if (eng_sweep_reuse(b->sweep, p, h, b->hessian_status, 0) != 0) return false;
    // A Hessian of weights that spread wide is as near singular beside its
    // diagonal as the weighted sums of the design are.
    if (copy->weights_judged_apart) eng_sweep_set_tolerance(b->sweep, eng_sweep_held_tolerance(copy));
    for (int32_t k = 0; k < p; ++k)
        if (eng_sweep_pivot(b->sweep, k) != 0 || b->hessian_status[k] != '1') return false;
    *variances = h;
    return true;
}

// Whether the copy's refit reached a finite optimum: no flag from the
// optimiser, every estimate a finite number, a positive definite Hessian,
// and standard errors of the size the full data give (compared column by
// column through both aliasing strings, then the scale and shape).
bool refit_sound(WorkerBootstrap* b, ModelState* copy, const char* full, const double* full_variances) {
    QxOptimizer* o = copy->optimizer;
    const int32_t p = copy->param_count;
    if (!o || (o->flags && o->flags->flag)) return false;
    for (int32_t i = 0; i < p; ++i)
        if (!eng_usable(copy->estimates[i])) return false;
    if (p == 0) return true;
    const double* cov = nullptr;
    if (!hessian_variances(b, copy, o, p, &cov)) return false;
    int32_t at = 0, from = 0;
    for (int32_t c = 0; c < copy->columns; ++c) {
        const bool in_copy = copy->aliasing[c] == '1', in_full = full[c] == '1';
        if (in_copy && !variance_sound(cov[qx_packed_index(at, at)], in_full ? full_variances[from] : MISSING_INVALID))
            return false;
        at += in_copy ? 1 : 0;
        from += in_full ? 1 : 0;
    }
    for (; at < p; ++at, ++from)
        if (!variance_sound(cov[qx_packed_index(at, at)], full_variances[from])) return false;
    return true;
}

int32_t refit(WorkerSlot* slot, ModelState* copy, const char* full, const double* estimates, int32_t full_count,
              const double* full_variances) {
    slot->current_model = copy;
    if (copy->proportional_hazards) {
        copy->aliasing[0] = '0';
        copy->param_count = copy->estimable_count - 1 + copy->has_scale + copy->has_shape;
    } else {
        copy->param_count = copy->estimable_count + copy->has_scale + copy->has_shape;
    }
    copy->param_packed = int64_t{copy->param_count} * (copy->param_count + 1) / 2;
    // A normal identity-link copy starts where its likelihood is largest, its
    // own least-squares fit on the replicate; the optimiser then needs no
    // iteration to get there.
    WorkerBootstrap* b = slot->bootstrap;
    if (!b->start_crossproducts ||
        eng_least_squares_start(slot, copy, slot->replicate_frequencies, b->sweep, b->start_crossproducts,
                                b->start_status) != 0) {
        start_values(copy, full, estimates, full_count);
        // A model fitted in its response's own unit (a model of the log
        // time: its intercept alone) is refitted in it, as it was fitted;
        // the least-squares start is in that unit already.
        eng_estimates_to_own_units(copy);
    }
    const int32_t setup = eng_setup_optimizer(slot, ENG_SETUP_WORKER);
    if (setup != 0) return setup;
    eng_clear_job_sums(slot);
    QxOptimizer* o = copy->optimizer;
    QxOptimizerMethods* methods = o ? o->methods : nullptr;
    copy->optimizer_status = methods && methods->qxOptimizerRun ? methods->qxOptimizerRun(o) : QX_OPT_NO_RUN;
    eng_estimates_to_data_units(copy);
    copy->succeeded =
        eng_optimizer_succeeded(copy->optimizer_status) && refit_sound(b, copy, full, full_variances) ? 1 : 0;
    return copy->succeeded ? REPLICATE_STORED : REPLICATE_FIT_FAILED;
}

// The first column of a group that the full data estimated, or -1.
int32_t first_full(const char* full, int32_t first, int32_t count) {
    for (int32_t c = first; c < first + count; ++c)
        if (full[c] == '1') return c;
    return -1;
}

// The copy's estimate of a design column, 0 where the copy aliased it.
double estimate_at(const ModelState* copy, int32_t column) {
    const int32_t at = column < 0 ? -1 : eff_parameter_index(copy, column);
    return at >= 0 ? copy->estimates[at] : 0.0;
}

// Entry i of the worker's arrays, selected by the full-data aliasing: the
// key groups give their first column the full data estimated, as the point
// estimates take it.
void store(WorkerSlot* slot, WorkerBootstrap* b, int32_t i) {
    const ModelState* outcome = slot->outcome_model;
    const ModelState* mediator = slot->mediator_model;
    const DataDescriptor* d = slot->descriptor;
    const char* full = b->outcome_aliasing;
    const int32_t e = d->exposure_count, m = d->mediator_count, k = b->covariate_columns;
    ReplicateCoefficients& r = b->coefficients;
    r.mediator_intercept[i] = estimate_at(mediator, 0);
    if (r.mediator_covariates) {
        double* to = r.mediator_covariates + int64_t{i} * b->kept_covariates;
        int32_t kept = 0;
        for (int32_t c = 1; c <= k && kept < b->kept_covariates; ++c)
            if (full[c] == '1') to[kept++] = estimate_at(mediator, c);
    }
    const int32_t exposure = first_full(full, 1 + k, e);
    r.mediator_exposure[i] = estimate_at(mediator, exposure);
    r.outcome_exposure[i] = estimate_at(outcome, exposure);
    // The variance the formulas take, at the mean weight of the replicate's
    // own rows.
    if (r.mediator_variance) r.mediator_variance[i] = eff_replicate_variance(mediator);
    r.outcome_mediator[i] = estimate_at(outcome, first_full(full, 1 + k + e, m));
    if (r.outcome_interaction) r.outcome_interaction[i] = estimate_at(outcome, first_full(full, 1 + k + e + m, e * m));
}

// The replicate's frequency of every store row from the unit counts.
void row_frequencies(WorkerBootstrap* b) {
    if (!b->unit_map) return;
    const double* counts = b->counts;
    for (int64_t r = 0; r < b->rows; ++r) {
        const int64_t first = b->unit_map[2 * r], units = b->unit_map[2 * r + 1];
        double f = 0.0;
        for (int64_t u = first; u < first + units; ++u) f += counts[u];
        b->frequencies[r] = f;
    }
}

// What one replicate works on: its worker and the entry it stores at.
struct Replicate {
    WorkerSlot* slot;
    int32_t entry;
};

// One replicate, under the worker's per-replicate resumption point; the
// result is the replicate's status.
int32_t one_replicate(void* context) {
    const Replicate* replicate = static_cast<const Replicate*>(context);
    WorkerSlot* slot = replicate->slot;
    WorkerBootstrap* b = slot->bootstrap;
    const int32_t n = b->units, n1 = b->stratified ? b->first_stratum_units : n;
    if (n > 0) {
        if (eff_draw_resample_counts(slot, b->uniforms, b->counts, n1) != 0) return REPLICATE_DRAW_FAILED;
        if (b->stratified && n - n1 > 0 &&
            eff_draw_resample_counts(slot, b->uniforms + n1, b->counts + n1, n - n1) != 0)
            return REPLICATE_DRAW_FAILED;
    }
    row_frequencies(b);
    ModelState* outcome = slot->outcome_model;
    ModelState* mediator = slot->mediator_model;
    slot->current_model = outcome;
    // The replicate's columns are judged as the full data's were: without
    // the weights, when they came with the rows (ModelState.
    // weights_judged_apart). The sweep's coefficients start no refit.
    outcome->crossproducts_unweighted = outcome->weights_judged_apart;
    const int32_t summed = eng_accumulate_crossproducts(slot, slot->replicate_frequencies);
    outcome->crossproducts_unweighted = 0;
    if (summed != 0 || !slot->crossproducts) return REPLICATE_SWEEP_FAILED;
    if (eng_sweep_shared_crossproducts(&b->sweep, slot->crossproducts, outcome, mediator, slot->work_pool, 1, 0) != 0)
        return REPLICATE_SWEEP_FAILED;
    int32_t status = check_aliasing(slot, b);
    if (status != REPLICATE_STORED) return status;
    status = refit(slot, outcome, b->outcome_aliasing, b->outcome_estimates, b->outcome_parameters,
                   b->outcome_variances);
    if (status != REPLICATE_STORED) return status;
    status = refit(slot, mediator, b->mediator_aliasing, b->mediator_estimates, b->mediator_parameters,
                   b->mediator_variances);
    if (status != REPLICATE_STORED) return status;
    store(slot, b, replicate->entry);
    return REPLICATE_STORED;
}

}  // namespace

int32_t eff_draw_resample_counts(WorkerSlot* slot, double* uniforms, double* counts, int32_t m) {
    if (m <= 0) return 0;
    std::memset(counts, 0, sizeof(double) * static_cast<size_t>(m));
    RandomStream* stream = &slot->bootstrap->stream;
    stream->fill_count = m;
    stream->fill_array = uniforms;
    if (!stream->variates.fill_uniform || stream->variates.fill_uniform(stream) != 0) return 1;
    const double range = static_cast<double>(m);
    sf_vec_scale(uniforms, uniforms, m, range);
    for (int32_t i = 0; i < m; ++i) {
        const double v = uniforms[i];
        // Strictly inside (0, m) for a sound stream; a value at m (or a
        // stray one) must still land on a unit of the range.
        int32_t at = m - 1;
        if (std::isless(v, range)) at = std::isgreaterequal(v, 0.0) ? static_cast<int32_t>(v) : 0;
        counts[at] += 1.0;
    }
    return 0;
}

int32_t eff_run_replicates(WorkerSlot* slot) {
    WorkerBootstrap* b = slot->bootstrap;
    if (!b || !slot->outcome_model || !slot->mediator_model || !slot->descriptor) return 1;
    b->failed = 0;
    b->counters = ReplicateCounters{};
    if (b->assigned <= 0) return 0;
    if (b->capacity < b->assigned) return 1;
    slot->replicate_frequencies = b->unit_map ? b->frequencies : b->counts;
    slot->coefficients_only = 1;
    for (int32_t r = 0; r < b->assigned; ++r) {
        // A trap anywhere in the replicate (the cross-products, the sweep,
        // the optimiser) rejects that replicate alone.
        Replicate replicate = {slot, r - b->failed};
        const int32_t status = eng_worker_guarded(slot, one_replicate, &replicate, REPLICATE_FIT_FAILED);
        eng_release_model_optimizer(slot->outcome_model);
        eng_release_model_optimizer(slot->mediator_model);
        if (status == REPLICATE_STORED) continue;
        ++b->failed;
        if (status == REPLICATE_FIT_FAILED) ++b->counters.fit_failures;
        if (status == REPLICATE_KEY_ALIASED || status == REPLICATE_BOTH_ALIASED) ++b->counters.aliasing_failures;
        if (status == REPLICATE_COVARIATE_ALIASED) ++b->counters.covariate_failures;
    }
    slot->replicate_frequencies = nullptr;
    slot->coefficients_only = 0;
    return 0;
}
