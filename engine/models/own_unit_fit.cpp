#include "engine/models/own_unit_fit.h"

#include <cmath>
#include <limits>

#include "engine/models/response_unit.h"
#include "engine/models/weight_unit.h"
#include "engine/records/model_state.h"
#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"
#include "qxvela/packed.h"

namespace {

constexpr int32_t kLargestExponent = 1023;
constexpr int32_t kSmallestNormalExponent = -1022;

// The ENG_BEYOND_* bits of parameter i's estimate (or standard error),
// carried over to `carried` beyond the normal doubles.
uint8_t left_doubles(const ModelState* m, int32_t i, double carried, bool error) {
    uint8_t bits = ENG_BEYOND_ESTIMATES;
    if (i >= eng_coefficient_count(m)) bits |= ENG_BEYOND_OF_SCALE;
    if (error) bits |= ENG_BEYOND_STANDARD_ERROR;
    if (!std::isinf(carried)) bits |= ENG_BEYOND_BELOW;
    return bits;
}

// The estimates moved by `sign` (1 to the data's units, -1 to the own).
// 0 when each stays a double, else the bits of the first that did not.
uint8_t move_estimates(ModelState* m, int32_t sign) {
    uint8_t beyond = 0;
    for (int32_t i = 0; i < m->param_count; ++i) {
        double& x = m->estimates[i];
        if (!eng_times_power_of_two(x, sign * eng_parameter_unit_exponent(m, i), &x) && beyond == 0)
            beyond = left_doubles(m, i, x, false);
    }
    const double shift = eng_intercept_unit_shift(m);
    if (shift != 0.0 && eng_usable(m->estimates[0])) m->estimates[0] += sign * shift;
    return beyond;
}

// The binary exponent by which parameter i follows the response's unit
// alone: the unit's exponent times the power of the unit in a coefficient
// or in the scale; 0 for a model not fitted in its response's own unit.
int32_t response_exponent(const ModelState* m, int32_t i) {
    if (!eng_fits_in_own_unit(m) || i < 0 || i >= m->param_count) return 0;
    const int32_t k = eng_binary_exponent(eng_own_unit(m));
    const int32_t q = eng_coefficient_count(m);
    if (i < q) return k * eng_coefficient_unit_power(m);
    return i == q && m->has_scale ? k * eng_scale_unit_power(m) : 0;
}

}  // namespace

bool eng_times_power_of_two(double x, int32_t e, double* out) {
    if (e == 0 || !eng_usable(x) || eng_exactly_zero(x)) {
        *out = x;
        return true;
    }
    const int32_t to = eng_binary_exponent(x) + e;
    if (to > kLargestExponent) {
        *out = std::copysign(std::numeric_limits<double>::infinity(), x);
        return false;
    }
    *out = std::ldexp(x, e);
    return to >= kSmallestNormalExponent;
}

int32_t eng_parameter_unit_exponent(const ModelState* m, int32_t i) {
    if (i < 0 || i >= m->param_count) return 0;
    const bool scale = i == eng_coefficient_count(m) && m->has_scale;
    return response_exponent(m, i) + (scale ? eng_scale_weight_power(m) * eng_weight_unit_exponent(m) : 0);
}

int32_t eng_parameter_error_exponent(const ModelState* m, int32_t i) {
    if (i < 0 || i >= m->param_count) return 0;
    return eng_parameter_unit_exponent(m, i) + eng_weight_error_exponent(m);
}

bool eng_fit_carried_over(const ModelState* m) {
    return eng_fits_in_own_unit(m) || eng_weight_unit_exponent(m) != 0;
}

namespace {

// Before the covariance is carried over: the scale's row, with the weights
// in their own unit, into the room after the packed elements
// (ModelState.scale_covariance_own), where the weights' unit moves the
// scale; ENG_BEYOND_SCALE_AT_MEAN_WEIGHT when an element of it leaves the
// doubles there.
uint8_t keep_scale_row(ModelState* m) {
    m->scale_covariance_own = nullptr;
    const int32_t q = eng_coefficient_count(m);
    if (!m->has_scale || q >= m->param_count || eng_scale_weight_power(m) == 0 || eng_weight_unit_exponent(m) == 0)
        return 0;
    double* row = m->covariance + qx_packed_size(m->param_count);
    uint8_t beyond = 0;
    for (int32_t j = 0; j < m->param_count; ++j) {
        const int32_t e = response_exponent(m, q) + response_exponent(m, j);
        if (!eng_times_power_of_two(m->covariance[qx_packed_index_sym(q, j)], e, &row[j]))
            beyond = ENG_BEYOND_SCALE_AT_MEAN_WEIGHT;
    }
    m->scale_covariance_own = row;
    return beyond;
}

}  // namespace

void eng_estimates_to_data_units(ModelState* m) {
    if (m->estimates) move_estimates(m, 1);
}

void eng_estimates_to_own_units(ModelState* m) {
    if (m->estimates) move_estimates(m, -1);
}

uint8_t eng_fit_to_data_units(ModelState* m) {
    if (!m->estimates) return 0;
    // A model of the log time moves its intercept alone.
    uint8_t beyond = move_estimates(m, 1);
    if (!eng_fit_carried_over(m)) return beyond;
    const int32_t p = m->param_count;
    const int32_t q = eng_coefficient_count(m);
    if (m->std_errors) {
        for (int32_t i = 0; i < p; ++i) {
            double& se = m->std_errors[i];
            const bool inside = eng_times_power_of_two(se, eng_parameter_error_exponent(m, i), &se);
            if (!inside && !(beyond & ENG_BEYOND_ESTIMATES)) beyond = left_doubles(m, i, se, true);
        }
    }
    if (m->covariance && !m->covariance_failed) {
        beyond |= keep_scale_row(m);
        for (int32_t i = 0; i < p; ++i) {
            for (int32_t j = 0; j <= i; ++j) {
                double& c = m->covariance[qx_packed_index(i, j)];
                const int32_t e = eng_parameter_error_exponent(m, i) + eng_parameter_error_exponent(m, j);
                if (eng_times_power_of_two(c, e, &c)) continue;
                if (i < q && j < q) {
                    beyond |= ENG_BEYOND_COEFFICIENT_COVARIANCE;
                    continue;
                }
                beyond |= ENG_BEYOND_SCALE_COVARIANCE;
                if (!m->scale_covariance_own) beyond |= ENG_BEYOND_SCALE_AT_MEAN_WEIGHT;
            }
        }
    }
    // The scale's bound follows it, so that a scale held there is still
    // seen to be; the bounds of the coefficients are none.
    if (m->has_scale && m->lower_bounds && q < p) {
        double& bound = m->lower_bounds[q];
        eng_times_power_of_two(bound, eng_parameter_unit_exponent(m, q), &bound);
    }
    return beyond;
}

void eng_design_coefficients_to_own_units(const ModelState* m, double* coefficients) {
    if (!eng_fits_in_own_unit(m) || !coefficients) return;
    const int32_t k = eng_binary_exponent(eng_own_unit(m));
    for (int32_t j = 0; j < m->columns; ++j) eng_times_power_of_two(coefficients[j], -k, &coefficients[j]);
}

double eng_fitted_variance(const ModelState* m, int32_t i) {
    if (!m->covariance || m->covariance_failed || i < 0 || i >= m->param_count) return MISSING_INVALID;
    if (!eng_fit_carried_over(m)) return m->covariance[qx_packed_index(i, i)];
    const double se = m->std_errors ? m->std_errors[i] : MISSING_INVALID;
    if (!eng_usable(se)) return MISSING_INVALID;
    double own = 0.0;
    eng_times_power_of_two(se, -eng_parameter_error_exponent(m, i), &own);
    return own * own;
}
