// The coefficients and covariance blocks one evaluation hands a kernel,
// picked from the fitted models through the parameter index of each design
// column rather than by assuming the key columns follow each other.
//
// Design columns, in aliasing order: the outcome model has the intercept
// (aliased for proportional hazards), k covariates, E exposures, M mediators
// and, with an interaction, E*M interaction columns, exposure by exposure
// (exposure i with mediator j at i*M + j); the mediator model the
// intercept, the k covariates and the E exposures. The first estimable
// exposure and mediator columns are the ones used, with their own
// interaction column (none when that one is aliased).
#pragma once

#include <cstdint>

struct ModelState;

// Parameter index of a design column: the number of estimable columns before
// it, or -1 when the column is aliased or beyond the string.
int32_t eff_parameter_index(const ModelState* model, int32_t column);

// The first estimable column of first .. first+count-1, or -1.
int32_t eff_first_estimable(const ModelState* model, int32_t first, int32_t count);

// Where the key parameters sit; -1 for none.
struct KeyParameters {
    int32_t outcome_exposure;     // theta1
    int32_t outcome_mediator;     // theta2
    int32_t outcome_interaction;  // theta3
    int32_t mediator_exposure;    // beta1
    int32_t mediator_variance;    // sigma^2, when the mediator model estimates its scale
};

// 0 with the keys filled; 1 when the models' columns cannot hold k
// covariates, E exposures and M mediators (and the interaction columns).
int32_t eff_find_key_parameters(const ModelState* outcome, const ModelState* mediator, int32_t k, int32_t e,
                                int32_t m, int32_t with_interaction, KeyParameters* keys);

// The mediator model's scale the formulas take as the mediator's variance:
// the estimated scale, or the fixed scale of a normal mediator model (then
// without variance), else 0. It is the scale of a row of weight 1; the
// formulas take it at the rows' mean weight (eff_mean_weight_factor).
double eff_mediator_variance(const ModelState* mediator, const KeyParameters* keys);

// Whether the formulas take a variance from the mediator model: an estimated
// scale or a normal model's fixed one.
bool eff_mediator_takes_variance(const ModelState* mediator);

// Whether the effects' formulas take the mediator model's scale at all: the
// continuous ratio kernel's do (a ratio-scale outcome with a mediator taken
// as normal, whose variance enters the ratios), the additive formulas and a
// binary mediator's do not, so the scale's row of the mediator's
// covariance plays no part in their standard errors.
bool eff_formulas_take_mediator_scale(const ModelState* outcome, const ModelState* mediator);

// The factor that takes the mediator model's scale, which is a row's of
// weight 1, to the scale of a row of the mean weight w of the rows its
// likelihood uses (ModelState.mean_weight): 1/w for a normal variance and an
// inverse Gaussian or negative binomial dispersion, which a row's weight
// divides, w for a gamma shape, which it multiplies. So the variance the
// formulas take is a variance of the data's rows (without weights, or with
// weights whose mean is 1, the scale itself), and no common factor of the
// weights changes it. 1 for a mean weight that is no positive number. May
// trap on a mean weight below the normal range: call it guarded.
double eff_mean_weight_factor(const ModelState* mediator);

// The same factor for the scale with the weights in their own unit
// (ModelState.weight_unit, ModelState.scale_covariance_own): the mean
// weight measured in that unit. Call it guarded.
double eff_own_mean_weight_factor(const ModelState* mediator);

// The variance the formulas take from a mediator model copy fitted to a
// bootstrap replicate: its scale (after its estimable coefficients) or its
// fixed one, at the mean weight of the replicate's rows. Call it guarded.
double eff_replicate_variance(const ModelState* mediator);

// A packed matrix of order `order` whose rows and columns r are rows
// index[r] of the packed covariance `cov` (zero where index[r] is -1).
void eff_pick_covariance(double* block, int32_t order, const double* cov, const int32_t* index);
