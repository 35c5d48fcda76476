// The host optimiser around every model fit: its set-up before the run, the
// success test of its status, and the worker-local callbacks of a bootstrap
// worker's refits.
#pragma once

#include <cstdint>

#include "qxvela/components_abi.h"

// Set-up modes: the run's fit (owner an Instance, its current model, the
// "qxpalu" component of the instance, the parallel callbacks) or a worker's
// own refit (owner a WorkerSlot, the worker's current model and optimiser
// component, the local callbacks).
constexpr int32_t ENG_SETUP_RUN = 0;
constexpr int32_t ENG_SETUP_WORKER = 1;

// The largest finite double: the bound of an unbounded parameter.
constexpr double ENG_NO_BOUND = 1.7976931348623157e308;
// Lower bound of an estimated scale (the negative binomial's is 0; one that
// follows the response's units has eng_fitted_scale_floor) and of the
// generalized gamma's scale and shape.
constexpr double ENG_SCALE_LOWER_BOUND = 1e-8;
// What the seventh limit becomes when the host left it missing.
constexpr double ENG_DEFAULT_SEVENTH_LIMIT = 2.107342425544702e-08;

// Creates the model's optimiser when it has none, resets it, installs the
// callbacks of the mode, writes the options, bounds and start vector (the
// model's estimates, where the optimiser evaluates and finishes) and
// applies them. 0, or 2 when no optimiser can be had (also for an unknown
// mode or a missing owner or model).
int32_t eng_setup_optimizer(void* owner, int32_t mode);

struct ModelState;

// How far the rows' mean weight lies beyond the factor of 4 within which
// the weights' unit is set (ModelState.row_weight_mean over 4, at least 1):
// rows far heavier than the others fill the objective with terms of their
// own, beside which the typical rows, which alone may tell of some
// columns, are that much smaller, and the gradient carries the rounding of
// their terms. 1 for weights of one size, constant ones among them.
double eng_heavy_rows_factor(const ModelState* model);

// The optimiser's epsilon, the tolerance of its convergence tests, which
// are relative to the objective's size: the model's epsilon over the heavy
// rows' factor, so that the fit does not end before it reaches the typical
// rows' part of the maximum.
double eng_fit_epsilon(const ModelState* model);

// The lower bound of the model's estimated scale as the optimiser fits it:
// 0 for the negative binomial, eng_fitted_scale_floor for a scale that
// follows the response's units (in the response's own unit for a model
// fitted in it), else ENG_SCALE_LOWER_BOUND.
double eng_scale_lower_bound(const ModelState* model);

// 1 for the success statuses 0 .. 10, 101 .. 108 and -12; else 0.
int32_t eng_optimizer_succeeded(int32_t status);

// A worker's own callbacks: one evaluation of the worker's rows for its
// current model. 0, or 1 when the objective is missing or the evaluation
// cannot run.
extern "C" {
int32_t eng_objective_local(QxOptimizer* optimizer);
int32_t eng_gradient_local(QxOptimizer* optimizer);
int32_t eng_hessian_local(QxOptimizer* optimizer);
}
