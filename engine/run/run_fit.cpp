// One model's fit within a run: starting values, the optimiser with the
// workers' parallel callbacks, the post-fit checks and the reports to the
// host. A proportional-hazards outcome is fitted on the first worker alone,
// holding every row; the split is given back right after the fit.
#include "engine/fit/irls.h"
#include "engine/fit/least_squares_start.h"
#include "engine/fit/optimizer_setup.h"
#include "engine/fit/post_fit.h"
#include "engine/models/irls_step.h"
#include "engine/models/model_init.h"
#include "engine/models/response_unit.h"
#include "engine/models/own_unit_fit.h"
#include "engine/models/sweep.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "engine/run/run_steps.h"
#include "engine/workers/job_dispatch.h"
#include "engine/workers/row_distribution.h"
#include "qxvela/codes.h"
#include "qxvela/packed.h"

namespace {

// Estimable covariates among positions 1 .. k of the outcome aliasing.
int32_t estimable_covariates(const ModelState* model, int32_t k) {
    int32_t count = 0;
    for (int32_t j = 1; j <= k && j < model->columns; ++j) count += model->aliasing[j] == '1' ? 1 : 0;
    return count;
}

void clear_status_bytes(ModelState* m) {
    m->fit_failed = 0;
    m->relative_check = 0;
    m->gradient_check = 0;
    m->covariance_failed = 0;
    m->optimizer_flag = 0;
    m->covariance_checked = 0;
    m->not_positive_definite = 0;
    m->any_problem = 0;
    m->beyond_doubles = 0;
}

double gradient_measure(const ModelState* m) {
    const QxOptimizer* o = m->optimizer;
    return o && o->iteration ? o->iteration->gradient_measure : 0.0;
}

// What the host learns of a fit that did not fail.
void report_fit(InstanceHandle* handle, const ModelState* m, int32_t stage) {
    if (m->relative_check) eng_run_report_status(handle, stage, RUN_RELATIVE_CHECK, 0.0, 0.0);
    if (m->covariance_failed) {
        eng_run_report_status(handle, stage, RUN_COVARIANCE_FAILED, 0.0, 0.0);
        return;
    }
    if (m->gradient_check) eng_run_report_status(handle, stage, RUN_GRADIENT_CHECK, gradient_measure(m), 0.0);
    // A flag for a scale held at its lower bound carries the bound.
    if (m->optimizer_flag) eng_run_report_status(handle, stage, RUN_OPTIMIZER_FLAG, eng_scale_held_bound(m), 0.0);
    // Covariances that the data's units cannot hold, said with what they
    // are of (1 coefficients, 2 the scale) and whether the effects' standard
    // errors take them (1), the outcome being fitted by then.
    const int32_t beyond = (m->beyond_doubles & ENG_BEYOND_COEFFICIENT_COVARIANCE ? 1 : 0) +
                           (m->beyond_doubles & ENG_BEYOND_SCALE_COVARIANCE ? 2 : 0);
    if (beyond != 0)
        eng_run_report_status(handle, stage, RUN_COVARIANCE_BEYOND_DOUBLES, beyond,
                              eng_run_effects_take_beyond(handle->instance, m) ? 1.0 : 0.0);
    if (!m->covariance_checked)
        eng_run_report_status(handle, stage, RUN_COVARIANCE_UNCHECKED, 0.0, 0.0);
    else if (m->not_positive_definite)
        eng_run_report_status(handle, stage, RUN_NOT_POSITIVE_DEFINITE, 0.0, 0.0);
}

// The first worker's rows refilled (mode 1 every row, 0 its share). A
// failure ends the run as in the distribution of the rows, with its reason.
int32_t reload_first_worker(Instance* instance, int32_t mode) {
    RowsFailure why{};
    if (eng_reload_worker_rows(instance, instance->workers, mode, &why) == 0) return 0;
    return eng_report_rows_failure(instance, why);
}

// The partial likelihood needs every row on one worker.
int32_t gather_rows(Instance* instance, RunProgress* progress) {
    progress->workers_lowered = 1;
    const int32_t status = reload_first_worker(instance, 1);
    instance->worker_count = 1;
    return status;
}

// The shared sweep's coefficients for the mediator are those of its response
// as a design column of the outcome: a regression on the identity scale,
// weighted by the outcome's working weights, not the first scoring step of
// the mediator's own likelihood. A mediator with any other link would start
// far from its maximum on its link's scale (a log-link mean of about 12
// starting at e^12), often where the optimiser cannot recover. So every
// generalized linear mediator starts as the outcome does, from one pass of
// the cross-products of its rows with its own working responses and weights,
// swept at its estimable columns.
//
// A normal identity-link mediator's pass is its weighted least-squares fit,
// where its likelihood is largest, and the residual sum of squares left in
// the matrix is the Pearson statistic there, which takes the place of the
// objective evaluation that would find it (written to *pearson, *known set).
// That mediator needs no pass of its own when the shared sweep's
// coefficients are already that fit (equal working weights for the outcome,
// and not a survival outcome, whose sweep weighs the rows as its likelihood
// does), when its scale is fixed (the pass would give nothing beyond
// coefficients the optimiser reaches in one Newton step), or when it is
// fitted on controls alone, whose rows the pass does not single out: its
// start stays on its identity scale. Any other mediator fitted on controls
// alone starts from the pass over all the rows, which is on its link's
// scale all the same.
//
// False, the shared sweep's start standing, when the model does not qualify
// or the pass or a pivot fails. The mediator's own working weights may
// bring a column of tiny values below the range that the outcome's kept in
// it: such a column is refused here as the shared pass refuses it, and the
// run ends with *refused, the check's status (1, or QX_OUT_OF_MEMORY).
bool own_start(Instance* instance, ModelState* m, RunProgress* progress, double* pearson, bool* known,
               int32_t* refused) {
    *known = false;
    *refused = 0;
    if (!m->is_mediator || !eng_glm_model(m)) return false;
    const bool least_squares = eng_least_squares_model(m);
    if (least_squares) {
        const ModelState* outcome = instance->outcome_model;
        const bool survival = outcome->proportional_hazards || outcome->location_scale;
        if (!m->has_scale || m->controls_only) return false;
        if (!survival && eng_irls_weights_equal(outcome)) return false;
    }
    if (eng_run_job(instance, JOB_CROSSPRODUCTS) != 0) return false;
    double* matrix = instance->workers[0].crossproducts;
    if (!matrix) return false;
    *refused = eng_run_check_small_columns(instance);
    if (*refused != 0) return false;
    const int32_t swept = eng_sweep_estimable_coefficients(&progress->sweep, matrix, m, instance->pool,
                                                           instance->worker_count, m->estimates);
    eng_sweep_free(progress->sweep);
    progress->sweep = nullptr;
    if (swept != 0) return false;
    if (least_squares) {
        *pearson = matrix[qx_packed_index(m->columns, m->columns)];
        *known = true;
    }
    return true;
}

void run_once(ModelState* m) {
    QxOptimizer* o = m->optimizer;
    QxOptimizerMethods* methods = o ? o->methods : nullptr;
    m->optimizer_status = methods && methods->qxOptimizerRun ? methods->qxOptimizerRun(o) : QX_OPT_NO_RUN;
    m->succeeded = eng_optimizer_succeeded(m->optimizer_status) ? 1 : 0;
}

int32_t run_optimizer(Instance* instance, ModelState* m, int32_t stage, RunProgress* progress) {
    run_once(m);
    // A start without a likelihood: once more from the intercept-only start.
    if (eng_retry_missing_start(instance, m)) {
        const int32_t status = eng_setup_optimizer(instance, 0);
        if (status != 0) return status;
        run_once(m);
    }
    // A censored outcome whose fit from its exact rows' start failed: once
    // more from the start of every row.
    if (!m->succeeded && stage == 1 && progress->every_row_start) {
        int32_t status = eng_set_starting_values(instance, progress->every_row_start);
        if (status == 0) status = eng_setup_optimizer(instance, 0);
        if (status != 0) return status;
        run_once(m);
    }
    if (stage == 1)
        instance->outcome_fitted = 1;
    else
        instance->mediator_fitted = 1;
    return 0;
}

// The post-fit checks. A fit that the optimiser gave up on after an
// evaluation could not be had for memory did not fail on its data, and
// neither did a covariance whose Hessian could not be had: either ends the
// run for want of memory, saying what could not be had (no RUN_FIT_FAILED
// is reported). A shortage that the optimiser got past leaves the fit as it
// ended. 0 otherwise.
int32_t finish_fit(Instance* instance, ModelState* m, int32_t stage) {
    if (m->succeeded) instance->job_shortage = JobShortage{};
    const int32_t status = eng_finish_fit(instance, m);
    if (status != 0) return status;
    if (instance->job_shortage.kind == ENG_SHORTAGE_NONE || !(m->fit_failed || m->covariance_failed)) return 0;
    return eng_report_job_shortage(instance, stage == 1 ? "the outcome model's" : "the mediator model's");
}

}  // namespace

void eng_run_release_optimizer(ModelState* model) { eng_release_model_optimizer(model); }

int32_t eng_run_restore_workers(Instance* instance, RunProgress* progress) {
    if (!progress->workers_lowered) return 0;
    progress->workers_lowered = 0;
    instance->worker_count = progress->entry_workers;
    return reload_first_worker(instance, 0);
}

int32_t eng_run_fit_model(InstanceHandle* handle, ModelState* m, int32_t stage, RunProgress* progress) {
    Instance* instance = handle->instance;
    // What memory refuses the fit's jobs from here on (eng_dispatch_job).
    instance->job_shortage = JobShortage{};
    double pearson = 0.0;
    bool known = false;
    int32_t refused = 0;
    const bool own = own_start(instance, m, progress, &pearson, &known, &refused);
    if (refused != 0) return refused;
    // A mediator without a start of its own has the shared sweep's
    // regression of its response in the data's units; one fitted in its
    // response's own unit takes it in that unit.
    if (!own && m->is_mediator) eng_design_coefficients_to_own_units(m, m->estimates);
    int32_t status = eng_set_starting_values(instance, m->estimates, known ? &pearson : nullptr);
    if (status != 0) return status;
    if (stage == 1) instance->estimable_covariates = estimable_covariates(m, instance->evaluation_covariates);
    clear_status_bytes(m);
    status = eng_setup_optimizer(instance, 0);
    if (status != 0) return status;
    if (stage == 1 && m->proportional_hazards && progress->entry_workers > 1) {
        status = gather_rows(instance, progress);
        if (status != 0) return status;
    }
    eng_run_forget_extreme_means(instance);
    status = run_optimizer(instance, m, stage, progress);
    if (status == 0) status = finish_fit(instance, m, stage);
    if (status != 0) return status;
    // The fit and its checks are done in the response's own unit where the
    // model is fitted in it; the rest of the run, and the host, read it in
    // the data's units. An estimate or a standard error that they cannot
    // hold leaves no fit to give.
    m->beyond_doubles = eng_fit_to_data_units(m);
    if (m->beyond_doubles & ENG_BEYOND_ESTIMATES) {
        if (stage == 1)
            instance->outcome_fitted = 0;
        else
            instance->mediator_fitted = 0;
        return eng_run_refuse_carried_fit(instance, m);
    }
    // A mediator left without a start of its own may owe a failed or
    // doubtful fit to values too small for the start's floor: the run says
    // so instead of reporting the fit.
    if (stage == 2 && !own) {
        status = eng_run_check_mediator_floor(instance, progress);
        if (status != 0) return status;
    }
    if (m->fit_failed)
        eng_run_report_status(handle, stage, RUN_FIT_FAILED, 0.0, 0.0);
    else
        report_fit(handle, m, stage);
    eng_run_report_refused_responses(handle, m);
    eng_run_report_extreme_means(instance, m);
    eng_run_release_optimizer(m);
    return eng_run_restore_workers(instance, progress);
}
