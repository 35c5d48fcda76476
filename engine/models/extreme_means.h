// Fitted probabilities that are numerically 0 or 1. A binomial fit whose
// columns separate its response's 1s from its 0s, or nearly (a
// quasi-separated response), has no maximum at finite estimates: the
// likelihood rises as the estimates grow, and the fit stops where the
// probabilities of those rows are within rounding of 0 or 1, with estimates
// and standard errors that describe where it stopped, not the data. Such
// rows are counted at the fit's estimates, by the kernel's own row rule, at
// the rule R's glm.fit warns by: a fitted probability below 10 DBL_EPSILON
// or above 1 - 10 DBL_EPSILON.
//
// The count costs no pass of its own where it can be had: the likelihood
// kernel counts such rows in every Hessian pass of a binomial model's fit in
// the run, beside the means it forms there anyway, and keys the count by
// the parameters of the pass. The covariance at the estimates comes from a
// Hessian pass there, so the last such count is usually the estimates'
// own; a pass of its own counts them otherwise.
#pragma once

#include <cstdint>

struct ModelState;
struct WorkerSlot;

// A fitted probability within this of 0 or 1 is numerically 0 or 1.
constexpr double ENG_EXTREME_PROBABILITY = 2.220446049250313e-15;  // 10 DBL_EPSILON

// Whether a mean (a number, not missing) is numerically 0 or 1.
inline bool eng_extreme_probability(double mu) {
    return mu < ENG_EXTREME_PROBABILITY || mu > 1.0 - ENG_EXTREME_PROBABILITY;
}

// Whether the model's means are probabilities whose extremes are counted:
// a binomial generalized linear model.
bool eng_model_has_probabilities(const ModelState* model);

// The key of the model's present parameters: a count made at them carries
// it (WorkerSlot.extreme_means_key), and one made at other parameters, or
// for another model, does not.
uint64_t eng_extreme_means_key(const ModelState* model);

// Whether the worker's likelihood pass counts the extremes as it goes: a
// Hessian pass of a binomial model's fit in the run (never a replicate's).
bool eng_counts_extreme_means(const WorkerSlot* slot, const ModelState* model);

// The count of a pass that completed, keyed by the model's parameters.
void eng_record_extreme_means(WorkerSlot* slot, const ModelState* model, int64_t extreme, int64_t used);

// A pass of its own over the worker's rows at the model's estimates: *used
// gets the rows the likelihood uses (those the kernel evaluates), *extreme
// those of them whose fitted probability is numerically 0 or 1. Both 0 for
// a model without probabilities or a worker without rows.
void eng_count_extreme_means(WorkerSlot* slot, const ModelState* model, int64_t* extreme, int64_t* used);
