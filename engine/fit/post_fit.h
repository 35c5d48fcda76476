// What the engine learns of a fit after the optimiser's run: the success
// test, the convergence measures, the covariance of the estimates with the
// standard errors, and whether the covariance is positive definite.
#pragma once

#include <cstdint>

#include "qxvela/host_abi.h"

struct Instance;
struct ModelState;
struct QxOptimizer;

// A gradient measure above this sets gradient_check.
constexpr double ENG_GRADIENT_CHECK_LIMIT = 1e-16;
// A relative measure per unit of total frequency above this sets
// relative_check.
constexpr double ENG_RELATIVE_CHECK_LIMIT = 0.001;
// The smallest eigenvalue of a positive definite covariance, scaled to unit
// diagonal, exceeds this.
constexpr double ENG_SMALLEST_EIGENVALUE = 1e-16;

// Sets the model's status bytes from its optimiser (which must still be
// held), copies the covariance into the model and derives the standard
// errors. Always 0: every problem becomes a status byte.
int32_t eng_finish_fit(Instance* instance, ModelState* model);

// The lower bound at which a successful fit holds its scale, the
// objective still falling below it (no maximum lies above the bound: a
// response the design fits exactly, say), or 0 when the scale is not held
// at a positive bound. Such a fit is flagged (optimizer_flag) and its report
// carries the bound.
double eng_scale_held_bound(const ModelState* model);

// Asks the optimiser, after its run, for the covariance of its solution
// from the Hessian there; the optimiser leaves it packed (order p) in its
// Hessian record. 0 when it did, else the optimiser's non-zero status.
int32_t eng_request_hessian_covariance(QxOptimizer* o);

// The standard error of an estimate from its variance: missing for a
// missing or NaN variance, 0 for a variance negligible beside the estimate
// (engine/records/variance_rule.h: a root of |v| at most 1e-16 of the
// estimate's size, whatever the estimate's units), missing for any other
// negative variance, else sqrt(v).
double eng_standard_error(double variance, double estimate);

// The positive-definiteness check of a packed covariance of order p, with a
// workspace of p(p + 289) doubles from the pool. Sets covariance_checked and
// not_positive_definite: any missing or non-finite element, a variance not
// above 0 and a correlation of 1 or more in size are not
// positive definite; otherwise the covariance scaled to unit diagonal is
// not when its smallest eigenvalue is at most ENG_SMALLEST_EIGENVALUE, so
// that the verdict does not depend on the units of the estimates. An
// eigensolver that does not converge, or no workspace, leaves the
// covariance unchecked; p = 0 is checked and positive definite.
void eng_check_positive_definite(QxPool* pool, const double* covariance, int32_t p, uint8_t* checked,
                                 uint8_t* not_positive_definite);
