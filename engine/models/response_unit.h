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
// variance) out of the double range.
constexpr int32_t ENG_UNIT_EXPONENT_LIMIT = 500;

// Whether the model's likelihood follows the units of its response: a
// generalized linear model of the normal, gamma or inverse Gaussian family
// on the identity, log, reciprocal or inverse-square link (a probability
// link fixes the mean's range, whatever the response's units), or a
// censored location-scale model of the response itself.
bool eng_response_has_units(const ModelState* model);

// The power of the response's unit in the model's scale parameter: 2 for a
// normal variance, -1 for an inverse Gaussian dispersion (the variance is
// the dispersion times the cube of the mean), 1 for the sigma of a censored
// model of the response itself; 0 for a scale without units (a gamma shape,
// a negative binomial dispersion, a sigma of the log response) and for a
// model whose response has no units to follow.
int32_t eng_scale_unit_power(const ModelState* model);

// 2^k from the sum of the responses' binary exponents over `rows` rows (the
// mean rounded down, within the limit); 1 without rows.
double eng_unit_from_exponents(int64_t exponent_sum, int64_t rows);

// unit^power for a unit that is a power of two within the limit: exact.
double eng_unit_power(double unit, int32_t power);

// The lower bound of a scale that follows the response's units: the scale
// of a spread of ENG_SPREAD_FLOOR times the response's own unit u (a normal
// variance of (1e-12 u)^2, an inverse Gaussian dispersion of 1e-24 / u, whose
// variance is the dispersion times the mean cubed, a sigma of 1e-12 u); 0 for
// a scale without units, whose bound is fixed.
double eng_unit_scale_floor(const ModelState* model);

// The model's unit; 1 for a record without one.
double eng_own_unit(const ModelState* model);

// The objective in the data's units less the objective of the response
// measured in its own unit, per unit of JobResult.unit_weight: the
// likelihood's normalising term of the scale (a GLM's ln S / 2, a censored
// model's ln sigma) taken in the two units. 0 without a unit.
double eng_objective_unit_shift(const ModelState* model);

// After an evaluation whose objective (ModelState.objective, not missing)
// is that of the response in its own unit: that value becomes
// ModelState.fit_objective, and the objective the one in the data's units,
// given the evaluation's JobResult.unit_weight.
void eng_objective_to_data_units(ModelState* model, double unit_weight);

// The scale's value in the response's own unit per unit of the scale in the
// data: unit^-power (1 for a model without units).
double eng_scale_to_own_units(const ModelState* model);
