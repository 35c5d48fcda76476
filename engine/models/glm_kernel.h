// The generalized linear model's contribution of one worker's rows to the
// log-likelihood, its gradient and its packed Hessian (log-likelihood
// orientation; the dispatcher's factor -1 turns them into the objective).
//
// Row weights are dispersion weights: a row of weight w has variance
// proportional to 1/w (for the negative binomial, w enters only the
// dispersion kappa = S/w). Frequencies multiply a row's contribution.
#pragma once

#include <cstdint>

struct WorkerSlot;

// Results of the likelihood kernels.
constexpr int32_t ENG_KERNEL_OK = 0;
constexpr int32_t ENG_KERNEL_NO_MEMORY = 1;
constexpr int32_t ENG_KERNEL_FAILED = -1;   // the evaluation has no value at these parameters
// The location-scale kernel: a row's derivatives have no value (the
// evaluation fails as with ENG_KERNEL_FAILED).
constexpr int32_t ENG_KERNEL_DERIVATIVES_FAILED = -2;

// The single entry through which a worker evaluates its current model:
// proportional hazards -> the partial likelihood, location-scale -> that
// kernel, else eng_accumulate_glm; every kernel's result is passed on, so a
// failed evaluation is never taken for a value.
int32_t eng_accumulate_rows(WorkerSlot* slot);

// Evaluation kinds JOB_OBJECTIVE, JOB_GRADIENT and JOB_HESSIAN (the slot's
// eval_kind). Rows are used when their exclusion value is exactly 0, their
// outcome response is 0 for a controls-only model, their frequency is not 0
// and their weight is at least 1e-16. Rows whose data the family cannot take
// (a response or used design value that is not a usable number, see
// eng_usable; a negative count; a non-positive gamma or inverse Gaussian
// response) are skipped. The evaluation fails
// (ENG_KERNEL_FAILED) when a used parameter is missing or not finite, a
// frequency is missing or negative, a weight is missing, or a usable row has
// no mean or no likelihood term at these parameters (a mean outside the
// family's range). ENG_KERNEL_NO_MEMORY when a work buffer cannot be had.
int32_t eng_accumulate_glm(WorkerSlot* slot);

// The kernels of the other model classes; their owners define them.
int32_t eng_accumulate_location_scale(WorkerSlot* slot);
// Breslow's partial likelihood over rows in decreasing order of time (see
// partial_likelihood.cpp): ENG_KERNEL_OK, ENG_KERNEL_FAILED (a time above the
// open group's, with a line in the worker's journal; a missing or negative
// frequency; a risk-set sum that is not a positive number at an event) or
// ENG_KERNEL_NO_MEMORY (the job's risk-set buffers are missing).
int32_t eng_accumulate_partial_likelihood(WorkerSlot* slot);
