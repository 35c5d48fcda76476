// A model fitted in its response's own unit (eng_fits_in_own_unit,
// engine/models/response_unit.h) has the optimiser's parameters in that
// unit: the coefficients of the response measured in it and its scale
// measured in it. Their sizes and curvature are then those of a response
// near 1 whatever the data's units (a normal variance of values near 1e80,
// near 1e161 in the data's units, has a curvature near 1e-322, below the
// doubles' precision; one of values near 1e-100 a curvature that
// overflows). The run and a bootstrap worker carry the fit over to the
// data's units once the optimiser is done, and a refit's start back to the
// response's own; the parameter i of the data's units is the own one times
// 2^eng_parameter_unit_exponent(i), the log link's intercept the own one
// plus ln u. A model of the log time, fitted in the time's own unit too
// (engine/models/response_unit.h), moves its intercept alone by ln u.
// Every model takes its weights in their own unit (engine/models/
// weight_unit.h): a scale that the weights divide or multiply, and the
// standard errors of a model whose weights multiply its log-likelihood,
// are carried over by that unit's powers as well.
#pragma once

#include <cstdint>

struct ModelState;

// What eng_fit_to_data_units found beyond the doubles in the data's units
// (a number whose own-unit value is one, carried over by a power of two,
// whose result overflows or falls below the normal doubles).
enum : uint8_t {
    // An estimate or a standard error: the fit cannot be given in the
    // data's units.
    ENG_BEYOND_ESTIMATES = 1,
    // A covariance of two coefficients (the variance of an inverse-square
    // link's coefficient follows the unit to the power -4).
    ENG_BEYOND_COEFFICIENT_COVARIANCE = 2,
    // A covariance with the scale (the variance of a normal variance
    // follows the unit to the power 4).
    ENG_BEYOND_SCALE_COVARIANCE = 4,
    // With ENG_BEYOND_ESTIMATES, what left first (an estimate before any
    // standard error, in the parameters' order): the scale's, else a
    // coefficient's;
    ENG_BEYOND_OF_SCALE = 8,
    // its standard error, the estimates all staying doubles;
    ENG_BEYOND_STANDARD_ERROR = 16,
    // fallen below the normal doubles, else overflowed.
    ENG_BEYOND_BELOW = 32,
    // A covariance with the scale beyond the doubles with the weights in
    // their own unit too (ModelState.scale_covariance_own), or in the
    // data's units where no such row is kept: beyond the formulas that take
    // the scale at the rows' mean weight.
    ENG_BEYOND_SCALE_AT_MEAN_WEIGHT = 64,
};

// x * 2^e: exact unless it leaves the normal doubles, where it becomes an
// infinity of x's sign (never raising the overflow, which traps) or the
// subnormal number or 0 it falls to. False in those two cases; a value
// that is no number, 0 and e = 0 pass as they are.
bool eng_times_power_of_two(double x, int32_t e, double* out);

// The binary exponent by which parameter i follows the units: the response
// unit's exponent times the power of that unit in a coefficient or in the
// scale (0 for a model not fitted in its response's own unit), and for the
// scale the weights' unit's exponent times its power there
// (engine/models/weight_unit.h).
int32_t eng_parameter_unit_exponent(const ModelState* model, int32_t i);

// The binary exponent by which parameter i's standard error follows the
// units: its estimate's, and for a model whose weights multiply its
// log-likelihood minus half the weights' unit's exponent (the information
// follows the weights' sum).
int32_t eng_parameter_error_exponent(const ModelState* model, int32_t i);

// Whether the optimiser's parameters differ from the data's units by
// powers of two: a model fitted in its response's own unit, or whose
// weights have a unit other than 1.
bool eng_fit_carried_over(const ModelState* model);

// The estimates from the response's own unit to the data's, and back. A
// value that is no number stays as it is.
void eng_estimates_to_data_units(ModelState* model);
void eng_estimates_to_own_units(ModelState* model);

// After the post-fit checks, which the optimiser's parameters serve in the
// response's and the weights' own units (the standard errors, their rule
// for a variance of 0 and the test of positive definiteness): the
// estimates, the standard errors, the covariance and the scale's lower
// bound carried over to the data's units. A covariance beyond the doubles
// there becomes an infinity of its sign, or the subnormal number or 0 it
// falls to. The ENG_BEYOND_* bits of what left the doubles; 0 for a model
// whose fit is not carried over (eng_fit_carried_over).
uint8_t eng_fit_to_data_units(ModelState* model);

// The coefficients of a regression of the response on the model's design
// columns in the data's units (c of them, in column order), as those of the
// response measured in its own unit: each divided by the unit.
void eng_design_coefficients_to_own_units(const ModelState* model, double* coefficients);

// The variance of the fitted parameter i in the optimiser's parameters,
// after the fit has been carried over: from its standard error in the
// response's own unit for a model fitted in it (a variance that left the
// doubles in the data's units still has one there), else the covariance's
// diagonal element. MISSING_INVALID without a covariance.
double eng_fitted_variance(const ModelState* model, int32_t i);
