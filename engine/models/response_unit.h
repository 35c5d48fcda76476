// The own unit of a model's response. A likelihood whose response has units
// (a normal, gamma or inverse Gaussian mean on a link that follows them, or
// a censored location-scale model of the response itself, not its
// logarithm) has estimates that follow those units: the coefficients on the
// identity link scale with them, a normal variance with their square. Its
// starting values, their floors, its scale's lower bound and the
// objective's size that the optimiser's tests measure against must follow
// them too, or a column in other units fits otherwise: a normal variance of
// 7e-9 held on a lower bound of 1e-8, gamma responses near 1e-10 below the
// start's floor of the model's epsilon.
//
// The unit is 2^k, k the mean of the binary exponents of the non-zero
// responses over the rows the models may use (rounded down, within
// +-ENG_UNIT_EXPONENT_LIMIT): a column in units 2^j times as large has k
// larger by exactly j, so the fit in any units is the fit in the response's
// own units carried over, and in units that differ by a power of two the
// same bits. The response measured in its unit is of order 1.
#pragma once

#include <cstdint>

struct ModelState;

// The smallest spread of a response, relative to its size, that a fit
// resolves: far above the rounding of doubles (about 1e-16), so that a
// response the design fits exactly, whose residuals are rounding, ends on
// the bound it gives and is said to, and far below the spread of anything
// measured.
constexpr double ENG_SPREAD_FLOOR = 1e-12;

// Exponents beyond this would take the square of a unit (a normal
// variance) out of the double range; the limit of a model fitted in the
// data's units (a censored model of the response itself), whose
// coefficients' curvature follows the unit's inverse square.
constexpr int32_t ENG_UNIT_EXPONENT_LIMIT = 500;

// A censored model of the response itself is fitted in the data's units
// (eng_fits_in_data_units): its sigma follows the response's unit, and the
// curvature of its coefficients (the design's squares over sigma squared)
// the unit's inverse square. A response of typical size 2^-k puts that
// curvature near 2^(2k) before the design's squares summed over the rows
// multiply it: below 2^-ENG_DATA_UNIT_EXPONENT_FLOOR it passes 2^980, and
// leaves them less than 2^44 before the largest double (times near 1e-153,
// 2^-503, with covariates near 100 over 137 rows overflowed, at the start
// or in the optimiser's steps). Large values are no such matter: their squares
// overflow the sums of the data rows first, which the run says.
constexpr int32_t ENG_DATA_UNIT_EXPONENT_FLOOR = 490;

// The time's unit of a model of the log time is never squared: it only has
// to be a normal double whose reciprocal is one too.
constexpr int32_t ENG_TIME_UNIT_EXPONENT_LIMIT = 1022;

// The exponents left to a fit's numbers of order 1 beside the unit's power
// in them: a model whose estimates carry the unit to the power P takes a
// unit of at most 2^(ENG_UNIT_EXPONENT_ROOM / P).
constexpr int32_t ENG_UNIT_EXPONENT_ROOM = 1020;

// Whether the model's likelihood follows the units of its response: a
// generalized linear model of the normal, gamma or inverse Gaussian family
// on the identity, log, reciprocal or inverse-square link (a probability
// link fixes the mean's range, whatever the response's units), or a
// censored location-scale model of the response itself.
bool eng_response_has_units(const ModelState* model);

// A censored location-scale model of the log time (exponential, Weibull,
// generalized gamma). Its likelihood is that of ln t: a time in units c
// times as large moves every response by ln c, which the intercept takes up
// and nothing else sees. Its starting weights follow t^2, though, its
// start's clamp a fixed floor, and an intercept near ln(1e-150) = -345 is
// resolved to 6e-14 where one near 3 is resolved to 4e-16. So the time is
// measured in its own unit u as the other responses are: the kernels and the
// start take ln(t / u), the optimiser fits the intercept of that response,
// and once the fit is done the intercept is carried back to the data's units
// by ln u (eng_fit_to_data_units, engine/models/own_unit_fit.h). Design column 0 is the intercept,
// as everywhere in the run; without it the shift has no column to go to and
// the time keeps the data's units (eng_time_unit_after_sweep).
bool eng_log_time_model(const ModelState* model);

// Whether the model is fitted in its response's own unit: a generalized
// linear model whose likelihood follows the response's units. Its
// optimiser's parameters are those of the response measured in that unit
// (engine/models/own_unit_fit.h), so that their sizes, their curvature and
// every test on them are the same in any units of the data, and the fit in
// units 2^j times as large the same bits; the fit is carried over to the
// data's units once it is done. The others are fitted in the data's units.
bool eng_fits_in_own_unit(const ModelState* model);

// Whether the model's likelihood follows its response's units but is
// fitted in the data's units: a censored location-scale model of the
// response itself.
bool eng_fits_in_data_units(const ModelState* model);

// The power of the response's unit in the coefficients of a model fitted in
// its own unit: 1 on the identity link, -1 on the reciprocal, -2 on the
// inverse square, 0 on the log link (whose intercept moves by ln u instead)
// and for every other model.
int32_t eng_coefficient_unit_power(const ModelState* model);

// The largest binary exponent of the model's own unit, either way: where
// its estimates in the data's units, the own unit's powers times numbers of
// order 1, are doubles (ENG_UNIT_EXPONENT_ROOM over the largest power of the
// unit in them, 1 at least); ENG_TIME_UNIT_EXPONENT_LIMIT for a model of
// the log time, ENG_UNIT_EXPONENT_LIMIT for a model fitted in the data's
// units. Values whose typical size lies beyond are too large or
// too small for double precision in that model (eng_run_make_models).
int32_t eng_unit_exponent_limit(const ModelState* model);

// The power of the response's unit in the model's scale parameter: 2 for a
// normal variance, -1 for an inverse Gaussian dispersion (the variance is
// the dispersion times the cube of the mean), 1 for the sigma of a censored
// model of the response itself; 0 for a scale without units (a gamma shape,
// a negative binomial dispersion, a sigma of the log response) and for a
// model whose response has no units to follow.
int32_t eng_scale_unit_power(const ModelState* model);

// 2^k from the sum of the responses' binary exponents over `rows` rows (the
// mean rounded down, within the limit); 1 without rows.
double eng_unit_from_exponents(int64_t exponent_sum, int64_t rows, int32_t limit = ENG_UNIT_EXPONENT_LIMIT);

// The model's own unit from the sum of its responses' binary exponents over
// `rows` rows, within the limit of its kind: for a model whose likelihood
// follows the response's units or a model of the log time; 1 for any other.
double eng_model_unit(const ModelState* model, int64_t exponent_sum, int64_t rows);

// The mean of the binary exponents, rounded down: k of the unit 2^k before
// any limit; 0 without rows.
int64_t eng_unit_exponent(int64_t exponent_sum, int64_t rows);

// unit^power for a unit that is a power of two within the limit: exact.
double eng_unit_power(double unit, int32_t power);

// The lower bound of a scale that follows the response's units: the scale
// of a spread of ENG_SPREAD_FLOOR times the response's own unit u (a normal
// variance of (1e-12 u)^2, an inverse Gaussian dispersion of 1e-24 / u, whose
// variance is the dispersion times the mean cubed, a sigma of 1e-12 u); 0 for
// a scale without units, whose bound is fixed.
double eng_unit_scale_floor(const ModelState* model);

// The same bound for the scale the optimiser fits: in the response's own
// unit for a model fitted in it (a normal variance of 1e-24, an inverse
// Gaussian dispersion of 1e-24), eng_unit_scale_floor otherwise.
double eng_fitted_scale_floor(const ModelState* model);

// The model's unit; 1 for a record without one.
double eng_own_unit(const ModelState* model);

// The objective in the data's units less the objective of the response
// measured in its own unit, per unit of JobResult.unit_weight: the
// likelihood's normalising term of the scale (a GLM's ln S / 2, a censored
// model's ln sigma) taken in the two units. 0 without a unit.
double eng_objective_unit_shift(const ModelState* model);

// After an evaluation whose objective (ModelState.objective, not missing)
// is that of the response and the weights in their own units: that value
// becomes ModelState.fit_objective, and the objective the one in the
// data's units, given the evaluation's JobResult.unit_weight.
void eng_objective_to_data_units(ModelState* model, double unit_weight);

// The scale's value in the response's own unit per unit of the scale in the
// data: unit^-power (1 for a model without units).
double eng_scale_to_own_units(const ModelState* model);

// ln u of a model of the log time, or of a model fitted in its response's
// own unit on the log link, whose intercept (design column 0) is estimable:
// what its fitted intercept gains in the data's units; 0 for every other
// model.
double eng_intercept_unit_shift(const ModelState* model);

// The model's coefficients among its parameters: all but its scale and
// shape, which follow them.
int32_t eng_coefficient_count(const ModelState* model);

// After the sweep: a model of the log time whose design column 0 the data
// leave aliased has no intercept to take ln u, and its time is measured in
// the data's units from there on.
void eng_time_unit_after_sweep(ModelState* model);
