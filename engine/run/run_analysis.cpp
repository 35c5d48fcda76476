// The run sequence on the host's calling thread, the only dispatcher of
// worker jobs. The whole sequence runs under a run-level trap handler: the
// driving thread computes merges, totals and sweeps without a handler of its
// own, and a trap there must end the run with a status, not the host. The
// workers are idle whenever the run thread computes, so resuming finds them
// waiting for their next job.
#include "engine/run/run_analysis.h"

#include <cstring>

#include "engine/models/sweep.h"
#include "engine/records/instance.h"
#include "engine/records/message_writer.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "engine/run/run_checks.h"
#include "engine/run/run_refusal.h"
#include "engine/run/run_steps.h"
#include "engine/workers/job_dispatch.h"
#include "engine/workers/row_distribution.h"
#include "platform/host_calls.h"
#include "platform/pool_memory.h"
#include "platform/scalar_helpers.h"
#include "platform/trap_guard.h"
#include "qxvela/codes.h"
#include "qxvela/fpmode.h"
#include "qxvela/packed.h"

namespace {

void release_sweep(RunProgress* progress) {
    eng_sweep_free(progress->sweep);
    progress->sweep = nullptr;
}

// A cross-products job answers 1 only when a worker's work pool or buffer
// could not be had.
int32_t no_crossproducts_buffers(Instance* instance) {
    const int64_t order = int64_t{instance->current_model->columns} + 1;
    return eng_out_of_memory(instance, u"The workers could not have their buffers of cross-products (%lld bytes each).",
                             order * (order + 1) / 2 * 8);
}

}  // namespace

int32_t eng_run_crossproducts_job(Instance* instance) {
    instance->job_shortage = JobShortage{};
    const int32_t status = eng_run_job(instance, JOB_CROSSPRODUCTS);
    if (status == 1) return no_crossproducts_buffers(instance);
    if (status != 0 && instance->job_shortage.kind != ENG_SHORTAGE_NONE)
        return eng_report_job_shortage(instance, instance->current_model->is_mediator ? "the mediator model's"
                                                                                      : "the outcome model's");
    return status;
}

int32_t eng_run_checked_crossproducts(Instance* instance, bool* refused) {
    for (int32_t i = 0; i < instance->worker_count; ++i) instance->workers[i].error_flag = 0;
    const int32_t status = eng_run_crossproducts_job(instance);
    if (status == qx_status(QX_OUT_OF_MEMORY)) return status;
    if (status != 0) {
        // The search for the row that trapped passes the rows as the job did.
        eng_run_report_trapped_crossproducts(instance);
        return status;
    }
    // Before the sweep, which would take a column of values too small for
    // double precision for an aliased one (or stop on its subnormal pivot).
    const int32_t small = eng_run_check_small_columns(instance);
    if (small == 1) *refused = true;
    return small;
}

namespace {

// Rows that come with weights or frequencies have their columns judged
// without them: the unweighted cross-products swept as the shared sweep
// sweeps, the outcome's aliasing kept in the progress record's judged
// columns (c characters) for the sweep of the weighted sums, and the first
// column's sum of squares in *unweighted.
int32_t judge_without_weights(Instance* instance, RunProgress* progress, const char** judged, double* unweighted) {
    ModelState* outcome = instance->outcome_model;
    *judged = nullptr;
    if (!outcome->weights_judged_apart) return 0;
    outcome->crossproducts_unweighted = 1;
    bool refused = false;
    int32_t status = eng_run_checked_crossproducts(instance, &refused);
    outcome->crossproducts_unweighted = 0;
    if (status != 0) return status;
    const int32_t c = outcome->columns;
    *unweighted = instance->workers[0].crossproducts[0];
    status = eng_sweep_shared_crossproducts(&progress->sweep, instance->workers[0].crossproducts, outcome,
                                            instance->mediator_model, instance->pool, instance->worker_count, 0);
    if (status != 0) return status;
    eng_pool_free(instance->pool, progress->judged_columns);
    progress->judged_columns = eng_pool_new<char>(instance->pool, static_cast<uint64_t>(c + 1));
    if (!progress->judged_columns)
        return eng_out_of_memory(instance, u"The run could not keep the judgement of the design's columns (%lld bytes).",
                                 int64_t{c} + 1);
    std::memcpy(progress->judged_columns, outcome->aliasing, static_cast<size_t>(c) + 1);
    *judged = progress->judged_columns;
    return 0;
}

// The rows' mean weight beside their unit (ModelState.row_weight_mean) for
// both models, which share the rows: the first column's sums of squares
// with the weights and without them, over the same rows at the same
// working weights. Sums that are no positive numbers leave it at 1.
void take_row_weight_mean(Instance* instance, double weighted, double unweighted) {
    // A mean below 1 makes no row heavier than the unit. Above it the
    // quotient is a mean of frequencies times weights that the weighted
    // sums themselves held, so it is a double.
    if (!eng_positive(weighted) || !eng_positive(unweighted) || !(weighted >= unweighted)) return;
    const double mean = weighted / unweighted;
    instance->outcome_model->row_weight_mean = mean;
    instance->mediator_model->row_weight_mean = mean;
}

// Cross-products of the outcome design on every worker, then one sweep that
// decides which parameters of both models are estimable (the mediator's
// design is the first columns of the outcome's, so a column too small for
// the sums is judged here for both). Rows with weights or frequencies are
// judged without them first; the sweep of their weighted sums then gives
// the starting coefficients of the columns so judged, and a column the
// rows estimate that those sums do not hold refuses the run. The sweep is
// kept in the progress record while it runs, so that the way out of a
// trapped run releases it with its worker pool.
int32_t decide_estimability(Instance* instance, RunProgress* progress) {
    eng_run_make_current(instance, instance->outcome_model);
    instance->outcome_fitted = 0;
    const char* judged = nullptr;
    double unweighted = 0.0;
    int32_t status = judge_without_weights(instance, progress, &judged, &unweighted);
    if (status != 0) return status;
    bool refused = false;
    status = eng_run_checked_crossproducts(instance, &refused);
    if (status != 0) return status;
    double* matrix = instance->workers[0].crossproducts;
    const int32_t c = instance->outcome_model->columns;
    if (judged) take_row_weight_mean(instance, matrix[0], unweighted);
    progress->design_sums = eng_pool_new<double>(instance->pool, static_cast<uint64_t>(c > 0 ? c : 1));
    if (!progress->design_sums)
        return eng_out_of_memory(instance, u"The run could not keep the sums of squares of the design (%lld bytes).",
                                 int64_t{c > 0 ? c : 1} * 8);
    for (int32_t j = 0; j < c; ++j) progress->design_sums[j] = matrix[qx_packed_index(j, j)];
    int32_t lost = -1;
    if (judged)
        status = eng_sweep_judged_crossproducts(&progress->sweep, matrix, instance->outcome_model,
                                                instance->mediator_model, judged, instance->pool,
                                                instance->worker_count, 0, &lost);
    else
        status = eng_sweep_shared_crossproducts(&progress->sweep, matrix, instance->outcome_model,
                                                instance->mediator_model, instance->pool, instance->worker_count, 0);
    release_sweep(progress);
    eng_pool_free(instance->pool, progress->judged_columns);
    if (status == 2) status = eng_run_refuse_lost_column(instance, lost, progress->design_sums[lost]);
    // After the sweep, whose residual gives the start's dispersion, and
    // before any fit, whose Hessian would overflow.
    if (status == 0)
        status = eng_run_check_large_columns(instance, progress->design_sums, matrix[qx_packed_index(c, c)]);
    eng_pool_free(instance->pool, progress->design_sums);
    progress->design_sums = nullptr;
    return status;
}

// A censored location-scale outcome's estimability comes from every row its
// likelihood uses, and so does its least-squares start, with censoring
// times and interval midpoints as responses. Its uncensored rows give the
// start the fit takes first when they determine every estimable column: a
// second pass of the cross-products over them alone, swept at those
// columns, then replaces the coefficients, and the start of every row is
// kept for a second try (a few exact rows can fix a column's start far from
// its estimate); otherwise the start of every row stands.
int32_t start_from_exact_rows(Instance* instance, RunProgress* progress) {
    ModelState* outcome = instance->outcome_model;
    if (!outcome->location_scale || instance->descriptor.censoring < 0) return 0;
    const int32_t c = outcome->columns;
    eng_pool_free(instance->pool, progress->every_row_start);
    progress->every_row_start = eng_pool_new<double>(instance->pool, static_cast<uint64_t>(c > 0 ? c : 1));
    if (!progress->every_row_start)
        return eng_out_of_memory(instance, u"The run could not keep the start of every row (%lld bytes).",
                                 int64_t{c > 0 ? c : 1} * 8);
    std::memcpy(progress->every_row_start, outcome->estimates, sizeof(double) * static_cast<size_t>(c));
    outcome->crossproducts_exact = 1;
    const int32_t status = eng_run_crossproducts_job(instance);
    outcome->crossproducts_exact = 0;
    if (status != 0) return status;
    const int32_t swept = eng_sweep_estimable_coefficients(&progress->sweep, instance->workers[0].crossproducts,
                                                           outcome, instance->pool, instance->worker_count,
                                                           outcome->estimates);
    release_sweep(progress);
    // Without the exact rows' start there is nothing to try second.
    if (swept != 0) eng_pool_free(instance->pool, progress->every_row_start);
    return 0;
}

// Steps from the checks of the inputs to the bootstrap gate. A failed fit is
// reported and ends the sequence with 0. The checks read the host's values
// (the rows, the summary, the nodes), any of which may be a signalling NaN:
// they test by bits, and run under the run's guard all the same, so that a
// value no test foresaw ends the run, not the host.
int32_t run_sequence(InstanceHandle* handle, RunProgress* progress) {
    Instance* instance = handle->instance;
    if (eng_run_check_inputs(instance) != 0) return 1;
    if (eng_run_check_survival_rows(handle) != 0) return 1;
    int32_t status = eng_distribute_rows(instance);
    if (status != 0) return status;
    status = eng_run_make_models(instance);
    if (status != 0) return status;
    // Before the judgement of the starts, which would take values all
    // equally small for values far below the others.
    status = eng_run_check_response_range(instance, 0);
    if (status != 0) return status;
    status = decide_estimability(instance, progress);
    if (status != 0) return status;
    status = eng_run_check_response_range(instance, 1);
    if (status != 0) return status;
    status = eng_run_check_start_rows(instance, progress);
    if (status != 0) return status;
    status = start_from_exact_rows(instance, progress);
    if (status != 0) return status;

    status = eng_run_fit_model(handle, instance->outcome_model, 1, progress);
    if (status != 0 || instance->outcome_model->fit_failed) return status;
    eng_run_make_current(instance, instance->mediator_model);
    instance->mediator_fitted = 0;
    status = eng_run_fit_model(handle, instance->mediator_model, 2, progress);
    if (status != 0 || instance->mediator_model->fit_failed) return status;

    // A failed effect stage leaves settings unevaluated, which a bootstrap
    // would summarise as if they had been.
    if (eng_run_effects(handle) != 0) return 1;
    return eng_run_bootstrap_gate(handle);
}

// On every way out: the rows back on every worker and no optimiser held.
int32_t leave_run(Instance* instance, RunProgress* progress, int32_t result) {
    release_sweep(progress);
    eng_pool_free(instance->pool, progress->every_row_start);
    eng_pool_free(instance->pool, progress->judged_columns);
    eng_pool_free(instance->pool, progress->design_sums);
    const int32_t restored = eng_run_restore_workers(instance, progress);
    eng_run_release_optimizer(instance->outcome_model);
    eng_run_release_optimizer(instance->mediator_model);
    return result == 0 ? restored : result;
}

// A trap leaves only a status, which tells the user nothing: the journal
// says what stopped the run.
void report_trapped_run(Instance* instance) {
    static constexpr char16_t kText[] =
        u"A floating-point exception (an overflow, a division by zero or an invalid operation) stopped the run "
        u"before any result was complete: values too large, too small or too nearly collinear for double "
        u"precision; rescaling the columns may help.";
    eng_write_message(instance, QX_SEV_ERROR, QX_FAILED);
    eng_journal_print_text(instance->journal, QX_SEV_PLAIN, kText);
}

}  // namespace

int32_t eng_run_analysis(InstanceHandle* handle) {
    Instance* const volatile instance = eng_instance_of(handle);
    if (!instance) return 1;

    RunProgress progress{};
    progress.entry_workers = instance->worker_count;
    ResumeBlock block;
    TrapGuard guard{};
    volatile int32_t result = 0;
    if (eng_trap_guard_add(&guard, &block) != 0) {
        // Without a task the host has nowhere to deliver a trap either.
        result = run_sequence(handle, &progress);
    } else if (ENG_TRAP_ARM(&block) == 0) {
        result = run_sequence(handle, &progress);
        eng_trap_guard_remove(&guard);
    } else {
        qx_mxcsr_write(QX_MXCSR_TRAPPING);
        eng_trap_guard_resumed();
        eng_trap_guard_remove(&guard);
        report_trapped_run(instance);
        result = qx_status(QX_FAILED);
    }
    return leave_run(instance, &progress, result);
}
