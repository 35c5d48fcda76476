// Starting values from one step of iteratively reweighted least squares:
// each usable row gives a working response z and weight W from its response
// alone (the mean started at the response), the weighted cross-products of
// the design and z are summed over the rows, and the sweep of that matrix
// gives the estimable columns and the least-squares start.
//
// The step of one row, eng_irls_step, is a row kernel:
// engine/models/irls_step.h.
#pragma once

#include <cstdint>

struct Instance;
struct ModelState;

// Turns the sweep's coefficients (one per design column) into the current
// model's start: the estimable ones compacted in column order (in place
// when coefficients is the model's own estimates array), param_count and
// param_packed, and the start of the scale and shape. The normal, gamma and
// inverse Gaussian scales start at the Pearson statistic per unit of
// frequency of one objective evaluation on all workers at the start with the
// scale at 1 (1 when it failed or is not positive); when that objective is
// missing the start moves to the intercept-only one and is evaluated again.
// Every other generalized linear start is tried by the optimiser's first
// evaluation (eng_retry_missing_start). 0, or 2 when no optimiser can be had.
//
// A caller that knows the Pearson statistic of the coefficients it passes
// (the residual sum of squares of a model's own least-squares fit) hands it
// over as pearson_sum: the scale then starts from it, and nothing is
// evaluated.
int32_t eng_set_starting_values(Instance* instance, double* coefficients, const double* pearson_sum = nullptr);

// Whether eng_set_starting_values evaluates the model's start itself.
bool eng_start_evaluated(const ModelState* model);

// After a failed run of the model's optimiser: when the start was a
// generalized linear start that eng_set_starting_values did not evaluate and
// the optimiser stopped at its first evaluation with a missing objective, the
// start moves to the intercept-only one (true: set the optimiser up and run
// it again); else false.
bool eng_retry_missing_start(Instance* instance, ModelState* model);

// The intercept-only start of the model's coefficients: the intercept (when
// column 0 is estimable) at g(mean response) with the start's clamping, from
// the instance's frequency-weighted sums; every other coefficient 0. The
// scale and shape starts stay.
void eng_intercept_only_start(Instance* instance, ModelState* model);
