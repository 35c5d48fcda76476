// The steps of a run, each in its own file, and what the way out of a run
// must undo whichever step it leaves from.
#pragma once

#include <cstdint>

#include "qxvela/records.h"

struct Instance;
struct ModelState;
struct SweepHandle;

// Filled as the run goes; the way out reads it, also after a trap.
struct RunProgress {
    int32_t entry_workers;    // Instance.worker_count at entry
    uint8_t workers_lowered;  // a proportional-hazards fit holds every row on the first worker
    uint8_t pad[3];
    SweepHandle* sweep;       // the sweep in progress, whose worker pool a trap must not strand
    // A censored outcome started from its exact rows keeps the start of every
    // row here (one coefficient per design column, from the instance pool):
    // its fit is tried once more from it when the first one fails.
    double* every_row_start;
    // The models' columns judged by a design alone and by the mediator's
    // start (eng_run_check_start_rows), or the outcome's judged without the
    // weights (the run's decision of the estimable columns).
    char* judged_columns;
    // The outcome's cross-products' diagonal before the shared sweep, which
    // overwrites it (eng_run_check_large_columns).
    double* design_sums;
};

// Reports to the host through its RunCallbacks; a slot the host left empty
// is skipped.
void eng_run_report_status(InstanceHandle* handle, int32_t stage, int32_t code, double value1, double value2);
void eng_run_report_failed_rows(InstanceHandle* handle, int32_t count);

// The rows of a survival outcome (location-scale or proportional hazards):
// a censoring status outside 0, -1, -2 and -3, an interval-censored row
// without an upper-bound column or with an upper bound not above its lower
// one, and a time that is not positive where the model takes its logarithm
// are refused (1, with an error naming the row in the journal). Rows without
// a status are counted, reported as failed rows and with a warning. 0
// otherwise, and for every other outcome.
int32_t eng_run_check_survival_rows(InstanceHandle* handle);

// The cross-products job of the current model on every worker. A job that
// memory or a refused post stopped is said as such; any other failure (a
// trap) is the caller's to report.
int32_t eng_run_crossproducts_job(Instance* instance);

// The cross-products job of the current model with its reports: a trap
// said (eng_run_report_trapped_crossproducts), then the check of columns
// too small for the sums (eng_run_check_small_columns), whose refusal sets
// *refused (left as it was otherwise). 0, or the status of the job or the
// check.
int32_t eng_run_checked_crossproducts(Instance* instance, bool* refused);

// After the shared sweep: when a model's start left out rows its likelihood
// uses because it cannot take their response, whether the rows it kept were
// enough to judge its columns. The outcome's start is the shared sweep's
// pass; a mediator whose link takes its response as a probability starts
// from a pass of its own rows, made here. The design alone over every row
// the likelihood uses judges the columns again; a column estimable there but
// aliased by the start's rows ends the run with 1 and
// ENG_ERR_RESPONSES_OUTSIDE_LINK with a line naming the response column, the
// link and the rows outside its range, or, when every row left out has its
// start mean below the model's epsilon (a value too small for the family's
// starting variance), ENG_ERR_RESPONSES_BELOW_FLOOR with a line naming the
// epsilon and the rows below it, before any model is fitted or reported; a
// refused outcome leaves the mediator judged all the same. 0
// when each start's rows judge as every row does (or none was left out);
// otherwise the status of the job or the sweep that failed. The outcome
// model is current on return.
int32_t eng_run_check_start_rows(Instance* instance, RunProgress* progress);

// After the mediator's fit, when the fit failed or ended where the
// optimiser's checks doubt a maximum, and the mediator is of a family whose
// starting variance has a floor, on a link that sets its start mean at the
// response: whether its own start left out rows below the model's epsilon
// in such numbers that the rows it kept could not start it, so that its fit
// started from the shared sweep's regression of its response instead. Its
// own start and the design alone are judged as eng_run_check_start_rows
// judges them; when the start's rows alias a column the design keeps, the
// run ends with 1 and ENG_ERR_RESPONSES_BELOW_FLOOR, with a line naming the
// response column, the epsilon, the rows below it and how the fit ended,
// and Instance.mediator_fitted is cleared. 0 otherwise, or the status of the
// pass or the sweep that failed. The mediator must be current.
int32_t eng_run_check_mediator_floor(Instance* instance, RunProgress* progress);

// After a cross-products job that failed: when a worker's pass or the merge
// of the workers' sums trapped, an error that says so, naming the column
// whose values are too large for the sums and the row where the sums of the
// data in order leave double precision when the passes in the quiet mode
// find them. Nothing for a job that failed otherwise.
void eng_run_report_trapped_crossproducts(Instance* instance);

// After a cross-products job of the current model, before its sums are
// swept: a design column whose diagonal sum lies below the smallest normal
// double times the rows the job took (0, a subnormal number short of its
// precision, or a sum of such squares that has lost their digits) and whose values
// in the rows the job took are not all 0 but all too small for their
// squares to be normal numbers ends the run with 1, an error
// ENG_ERR_DESIGN_VALUES_TOO_SMALL and a line naming the first such column,
// saying that its values are too small for double precision and that
// rescaling it lets it be fitted (and, after the outcome's fit, that the
// mediator model's estimates are not given). A column of zeros is left to
// the sweep, which aliases it, and so is a column of ordinary values that
// the rows' weights bring below the range. The rows are read only when some
// diagonal element lies below the range. 0 otherwise, or QX_OUT_OF_MEMORY
// with its line.
int32_t eng_run_check_small_columns(Instance* instance);

// The rows the workers' last cross-products job took, at least 1, so that a
// sum judged by its mean term always counts.
double eng_run_crossproducts_rows(const Instance* instance);

// After the sweep of the outcome's weighted cross-products lost `column`, a
// design column the rows estimate without their weights (eng_sweep_judged_
// crossproducts), with `sum` its weighted sum of squares before the sweep:
// the run ends with 1, an error and a line naming the weight or frequency
// column (or both) and the design column, saying that the weights spread
// too wide for the sums to hold what the rows tell of it, or, where the
// floor of that sum (SWEEP_HELD_FLOOR times it) is no normal number, that
// they bring the sums too near the bottom of the doubles.
int32_t eng_run_refuse_lost_column(Instance* instance, int32_t column, double sum);

// After the shared sweep of the outcome's cross-products: the first
// estimable design column whose sum of squares before the sweep (`sums`,
// one per design column) leaves too little room for the fit's Hessian
// weights, the start's working weights over the model's dispersion taken
// from the sweep's `residual` (the response's residual sum of squares),
// ends the run with 1, an error ENG_ERR_DESIGN_VALUES_TOO_LARGE and a line
// naming it, saying that its values are too large for double precision and
// that rescaling it lets it be fitted. 0 otherwise, and for censored and
// proportional-hazards outcomes.
int32_t eng_run_check_large_columns(Instance* instance, const double* sums, double residual);

// Frees the previous outcome and mediator models with their arrays, makes
// and sets up new ones and gives them, with the nodes, to every active
// worker. 0; 1 when a record cannot be had; otherwise the set-up's result.
int32_t eng_run_make_models(Instance* instance);
// A model fitted in its response's own unit whose response's typical size
// lies beyond the units it takes (eng_unit_exponent_limit), or a censored
// model of the response itself whose typical size lies below
// 2^-ENG_DATA_UNIT_EXPONENT_FLOOR (engine/models/response_unit.h), ends the run
// with 1, an error ENG_ERR_RESPONSE_BEYOND_DOUBLES and a line naming the
// response column, its typical size and what of the model would leave the
// doubles. Role 0, before the shared cross-products, which take the
// outcome's working responses in its unit (they may overflow in one beyond
// it): the outcome, and the mediator with it when both are beyond. Role 1,
// after them (the mediator is a design column there, and a column too small
// for the sums is said as such first): the mediator. 0 otherwise.
int32_t eng_run_check_response_range(Instance* instance, int32_t role);

// After a fit carried over from its response's own unit with an estimate or
// a standard error beyond the doubles in the data's units: the error
// ENG_ERR_RESPONSE_BEYOND_DOUBLES and its line for the model, naming what
// left them as ModelState.beyond_doubles holds it. Returns 1.
int32_t eng_run_refuse_carried_fit(Instance* instance, const ModelState* model);

// Makes the model current for the instance and every worker.
void eng_run_make_current(Instance* instance, ModelState* model);

// One model's fit, stage 1 (outcome) or 2 (mediator), with its reports. 0
// also when the fit failed (ModelState.fit_failed tells); QX_OUT_OF_MEMORY,
// with the reason in the journal and no report of the fit, when the fit or
// its covariance failed after one of its jobs could not be had for memory;
// otherwise the status of the step that failed.
int32_t eng_run_fit_model(InstanceHandle* handle, ModelState* model, int32_t stage, RunProgress* progress);

// Gives every worker its own share of the rows again after a
// proportional-hazards fit lowered the count; nothing otherwise. 0, or the
// reload's failure.
int32_t eng_run_restore_workers(Instance* instance, RunProgress* progress);
// Releases the optimiser a model still holds.
void eng_run_release_optimizer(ModelState* model);

// Whether the effects' standard errors take covariances of the model that
// its fit, carried to the data's units, left beyond the doubles there
// (ModelState.beyond_doubles): the outcome's and the mediator's of their
// coefficients, and the mediator's of its scale where the formulas take the
// scale (eff_formulas_take_mediator_scale); the effects then have none.
bool eng_run_effects_take_beyond(const Instance* instance, const ModelState* model);

// The effects of every evaluation setting. 0 when the loop completed
// (trapped settings are marked and counted; standard errors beyond the
// doubles are reported per setting, RUN_STANDARD_ERRORS_BEYOND_DOUBLES), 1
// otherwise.
int32_t eng_run_effects(InstanceHandle* handle);
// Frees every EvaluationResult of the instance with its arrays.
void eng_run_release_results(Instance* instance);

// Rows of the active workers that the model's family does not take as
// given (skipped, or a binomial response recoded as a success), by the
// kernel's row rule; 0 for the models of other kernels. The report writes a
// journal warning and the failed-rows report when there are any.
int64_t eng_run_count_refused_responses(Instance* instance, ModelState* model);
void eng_run_report_refused_responses(InstanceHandle* handle, ModelState* model);

// After a binomial model's fit that did not fail: its rows whose fitted
// probability is numerically 0 or 1 (engine/models/extreme_means.h), by the
// kernel's row rule, said in a journal warning
// (ENG_WARN_FITTED_PROBABILITIES_EXTREME) and a line naming the response,
// when there are any; the count of the fit's last Hessian pass when it was
// made at the estimates, else a pass of its own. Nothing for other models.
// Before a fit, the workers' counts of earlier fits are forgotten.
void eng_run_forget_extreme_means(Instance* instance);
void eng_run_report_extreme_means(Instance* instance, ModelState* model);

// Step after the effects: the bootstrap when replicates are asked for and
// both models are fit for it. Returns the run's result.
int32_t eng_run_bootstrap_gate(InstanceHandle* handle);
