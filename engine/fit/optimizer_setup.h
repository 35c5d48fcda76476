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
