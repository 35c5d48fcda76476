// Evaluation of one setting: the effect sets of an EvaluationResult from the
// two fitted models (or one bootstrap replicate's coefficients), with
// standard errors, proportions of the total and the excess set.
#pragma once

#include <cstdint>

#include "effects/effect_types.h"
#include "engine/records/evaluation_result.h"
#include "qxvela/host_abi.h"

struct Instance;

// Returns 0 when the sets are complete; 1 on exhausted memory, a kernel's
// failure, a handler that cannot be registered, or models whose columns do
// not hold the k covariates, E exposures and M mediators; EVAL_TRAPPED when a
// floating-point condition ended the evaluation, or when the fitted models
// have no estimable exposure or mediator coefficient or a covariate value
// the kernel would take is not a usable number (a NaN of any pattern or an
// infinity: a covariate has no default), and then every value of the sets
// is MISSING_INVALID. A delta-method variance beyond the doubles ends
// nothing: the standard errors that take it are MISSING_INVALID and marked
// in result->se_beyond_doubles, the rest of the sets stands. coefficients
// null: from the fitted models.
int32_t eff_evaluate_row(Instance* instance, EvaluationResult* result, const EffectCoefficients* coefficients,
                         double reference_level, double exposure_level, double mediator_level,
                         const double* covariates, int32_t k, int32_t with_se);

// Makes sure the result has zero-filled arrays for this scale: existing ones
// are zero-filled, missing ones allocated, and no standard error is marked
// beyond the doubles. 0, or 1 on exhausted memory (the arrays handled before
// stay).
int32_t eff_alloc_effect_sets(EvaluationResult* result, QxPool* pool, int32_t ratio_scale, int32_t with_se);

// The proportion or excess value of a StatisticCode and, when both se and
// proportion_cov are given, its delta-method standard error. Always 0.
int32_t eff_pick_statistic(double* value, double* se, uint32_t code, const double* proportions,
                           const double* proportion_cov);
// The same with row and column 9 of proportion_cov kept scaled: element
// (9, a) stands for itself times scale9, (9, 9) for itself times scale9^2
// (covariance_scale.h). With beyond and a standard error, *beyond tells
// whether its variance lies beyond the doubles (eff_variance_beyond_doubles).
int32_t eff_pick_statistic_scaled(double* value, double* se, uint32_t code, const double* proportions,
                                  const double* proportion_cov, double scale9, bool* beyond = nullptr);

// Standard errors from the variance of a value, judged against the value's
// size (engine/records/variance_rule.h: a variance whose root is at most
// 1e-16 of the value's magnitude is negligible, whatever the value's units).
// Effects and ratios: 0 for a negligible variance, MISSING_INVALID for any
// other negative one, else sqrt. Proportions and the excess set:
// MISSING_INVALID for a negligible or negative variance (0 included), else
// sqrt. A NaN variance gives MISSING_INVALID; neither traps on it.
double eff_effect_se(double variance, double value);
double eff_proportion_se(double variance, double value);
// The same rules for a variance kept scaled: it stands for variance * scale^2,
// scale a power of two of at least 1 (covariance_scale.h); the value is not.
double eff_scaled_effect_se(double variance, double scale, double value);
double eff_scaled_proportion_se(double variance, double scale, double value);
// Whether a variance, kept scaled as above, lies beyond the doubles where
// the rules above leave its standard error missing: no usable number (an
// infinity, or the NaN where infinities met in its products; a NaN the
// products did not make belongs to a value that is none), or positive with
// a root that, scaled back, passes the largest double.
bool eff_variance_beyond_doubles(double variance, double scale);

// The scale of an outcome model and the type of a mediator model, by family.
int32_t eff_is_ratio_scale(int32_t outcome_family, int32_t log_response);
int32_t eff_is_binary_mediator(int32_t mediator_family);
