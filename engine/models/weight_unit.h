// The own unit of the rows' weights. A weight is a prior weight: a row's
// variance is the scale over its weight, and where the family has no scale
// the weight multiplies the row's log-likelihood. So every fit's numbers
// that a constant factor of the weights moves carry the weights' unit: a
// binomial or Poisson objective and its change between iterations, the
// pivots of the cross-products' sweep, a normal variance and its floor, a
// gamma shape and its bound of 1e-8 (which a row of weight 1 reaches at a
// factor near 1e10), the floor below which a row's weight leaves it out.
// Tested against fixed numbers, weights near 1e-14 fit otherwise than
// weights near 1, and near 1e-17 leave every row out.
//
// The kernels therefore take each row's weight in the weights' own unit,
// a power of four near their typical size (the mean of the binary exponents
// of the positive weights of the rows the models may use, rounded down, then
// up to an even number), fixed at intake as the response's own unit is. A
// constant factor 2^(2j) moves the unit by exactly that factor, so the fit
// in any units of the weights is the fit in their own unit, the same bits
// for a factor that is a power of four. The fit is carried back once it is
// done (engine/models/own_unit_fit.h): a scale that a row's weight divides
// or multiplies becomes the scale of a row of weight 1, and the standard
// errors of a model whose weights multiply its log-likelihood shrink by the
// square root of the unit, the even exponent keeping that root a power of
// two.
#pragma once

#include <cstdint>

struct ModelState;

// The largest weight of the rows the sums take beside the weights' own
// unit: 2^ENG_WEIGHT_SPREAD_ROOM. A row's terms (a log-likelihood, the
// squares of its design values over the scale) times its weight must stay
// within the doubles, with room for their own size; weights that spread
// wider about their typical size are refused naming the weight column.
constexpr int32_t ENG_WEIGHT_SPREAD_ROOM = 510;

// The weights' unit is at most 2^ENG_WEIGHT_UNIT_EXPONENT_LIMIT either way,
// so that its reciprocal, and a weight of 1 in it, are normal doubles.
constexpr int32_t ENG_WEIGHT_UNIT_EXPONENT_LIMIT = 1020;

// 4^j from the sum of the weights' binary exponents over `rows` rows: 2j
// the mean rounded down, then up to an even number (weights near 1 keep
// the unit 1), within the limit; 1 without rows.
double eng_weight_unit_from_exponents(int64_t exponent_sum, int64_t rows);

// The binary exponent of the model's weight unit (ModelState.weight_unit),
// even; 0 for a record without one.
int32_t eng_weight_unit_exponent(const ModelState* model);

// What a kernel multiplies a row's weight by: 1 over the model's weight
// unit, exactly.
double eng_weight_to_own(const ModelState* model);

// The power of the weights' unit in the model's scale: 1 for a normal
// variance and an inverse Gaussian or negative binomial dispersion (a row's
// weight divides them), -1 for a gamma shape (a row's weight multiplies
// it); 0 for a model whose scale the weights do not touch (a censored
// model's sigma) and one without a scale.
int32_t eng_scale_weight_power(const ModelState* model);

// Whether the weights multiply each row's log-likelihood, with no scale to
// take up their size: a binomial or Poisson model (or a family whose scale
// is neither estimated nor fixed at a value), a censored location-scale
// model. Such a model has the information of its weights' sum, and its
// standard errors follow the unit's square root.
bool eng_weights_multiply_likelihood(const ModelState* model);

// The binary exponent by which the standard errors of every parameter
// follow the weights' unit beside their estimates': minus half the unit's
// exponent for a model whose weights multiply its log-likelihood, else 0.
int32_t eng_weight_error_exponent(const ModelState* model);
