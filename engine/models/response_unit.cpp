#include "engine/models/response_unit.h"

#include <cmath>
#include <cstdlib>

#include "engine/models/own_unit_fit.h"
#include "engine/models/weight_unit.h"
#include "engine/records/model_state.h"
#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"

namespace {

bool follows_units(int32_t link) {
    return link == LINK_IDENTITY || link == LINK_LOG || link == LINK_RECIPROCAL || link == LINK_INVERSE_SQUARE;
}

// floor(a / b) for b > 0, in integers: exact, so that a shift of every
// exponent by j shifts it by exactly j.
int64_t floor_divide(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

}  // namespace

bool eng_response_has_units(const ModelState* m) {
    if (m->location_scale) return !m->log_response;
    if (!eng_glm_model(m)) return false;
    const bool family = m->family == FAMILY_NORMAL || m->family == FAMILY_GAMMA ||
                        m->family == FAMILY_INVERSE_GAUSSIAN;
    return family && follows_units(m->link);
}

bool eng_log_time_model(const ModelState* m) { return m->location_scale && m->log_response; }

bool eng_fits_in_own_unit(const ModelState* m) { return eng_glm_model(m) && eng_response_has_units(m); }

bool eng_fits_in_data_units(const ModelState* m) { return eng_response_has_units(m) && !eng_fits_in_own_unit(m); }

int32_t eng_coefficient_unit_power(const ModelState* m) {
    if (!eng_fits_in_own_unit(m)) return 0;
    switch (m->link) {
    case LINK_IDENTITY: return 1;
    case LINK_RECIPROCAL: return -1;
    case LINK_INVERSE_SQUARE: return -2;
    default: return 0;
    }
}

int32_t eng_unit_exponent_limit(const ModelState* m) {
    if (eng_log_time_model(m)) return ENG_TIME_UNIT_EXPONENT_LIMIT;
    if (!eng_fits_in_own_unit(m)) return ENG_UNIT_EXPONENT_LIMIT;
    const int32_t coefficients = std::abs(eng_coefficient_unit_power(m));
    const int32_t scale = std::abs(eng_scale_unit_power(m));
    const int32_t largest = coefficients > scale ? coefficients : scale;
    return ENG_UNIT_EXPONENT_ROOM / (largest > 1 ? largest : 1);
}

int32_t eng_scale_unit_power(const ModelState* m) {
    if (!eng_response_has_units(m)) return 0;
    if (m->location_scale) return 1;
    if (m->family == FAMILY_NORMAL) return 2;
    if (m->family == FAMILY_INVERSE_GAUSSIAN) return -1;
    return 0;
}

int64_t eng_unit_exponent(int64_t exponent_sum, int64_t rows) {
    return rows <= 0 ? 0 : floor_divide(exponent_sum, rows);
}

double eng_unit_from_exponents(int64_t exponent_sum, int64_t rows, int32_t limit) {
    if (rows <= 0) return 1.0;
    int64_t k = eng_unit_exponent(exponent_sum, rows);
    if (k > limit) k = limit;
    if (k < -limit) k = -limit;
    return std::ldexp(1.0, static_cast<int>(k));
}

double eng_model_unit(const ModelState* m, int64_t exponent_sum, int64_t rows) {
    if (eng_log_time_model(m) || eng_response_has_units(m))
        return eng_unit_from_exponents(exponent_sum, rows, eng_unit_exponent_limit(m));
    return 1.0;
}

double eng_unit_power(double unit, int32_t power) {
    // A record set up by hand, without a unit, is in its own units.
    if (!(unit > 0.0)) return 1.0;
    int exponent = 0;
    std::frexp(unit, &exponent);
    // unit = 2^(exponent - 1)
    return std::ldexp(1.0, (exponent - 1) * power);
}

double eng_unit_scale_floor(const ModelState* m) {
    const double u = eng_own_unit(m);
    switch (eng_scale_unit_power(m)) {
    case 2: return (ENG_SPREAD_FLOOR * u) * (ENG_SPREAD_FLOOR * u);
    case 1: return ENG_SPREAD_FLOOR * u;
    case -1: return ENG_SPREAD_FLOOR * ENG_SPREAD_FLOOR / u;
    default: return 0.0;
    }
}

double eng_fitted_scale_floor(const ModelState* m) {
    // The spread floor's square in the unit's own terms: the data's bound
    // of either family divided by its power of the unit, exactly.
    if (eng_fits_in_own_unit(m) && eng_scale_unit_power(m) != 0) return ENG_SPREAD_FLOOR * ENG_SPREAD_FLOOR;
    return eng_unit_scale_floor(m);
}

double eng_own_unit(const ModelState* m) { return eng_unit_power(m->response_unit, 1); }

double eng_objective_unit_shift(const ModelState* m) {
    const int32_t power = eng_scale_unit_power(m);
    if (power == 0) return 0.0;
    const double log_unit = std::log(eng_own_unit(m));
    return m->location_scale ? power * log_unit : 0.5 * power * log_unit;
}

void eng_objective_to_data_units(ModelState* m, double unit_weight) {
    m->fit_objective = m->objective;
    const double shift = eng_objective_unit_shift(m);
    if (shift != 0.0) m->objective += shift * unit_weight;
    // Weights that multiply the rows' log-likelihoods were taken in their
    // own unit, which divides the objective (a scale that they divide or
    // multiply takes the unit up instead, and leaves each row's term as
    // it is).
    if (eng_weights_multiply_likelihood(m))
        eng_times_power_of_two(m->objective, eng_weight_unit_exponent(m), &m->objective);
}

double eng_scale_to_own_units(const ModelState* m) {
    return eng_unit_power(m->response_unit, -eng_scale_unit_power(m));
}

int32_t eng_coefficient_count(const ModelState* m) { return m->param_count - m->has_scale - m->has_shape; }

namespace {

// Design column 0, the intercept, left estimable by the sweep.
bool intercept_column_estimable(const ModelState* m) {
    return m->columns > 0 && m->aliasing && m->aliasing[0] == '1';
}

// Where the intercept sits among the estimates: first, when design column 0
// is estimable and the model has a coefficient at all.
bool intercept_estimated(const ModelState* m) {
    return eng_coefficient_count(m) >= 1 && intercept_column_estimable(m) && m->estimates;
}

}  // namespace

double eng_intercept_unit_shift(const ModelState* m) {
    const bool log_of_response = eng_log_time_model(m) || (eng_fits_in_own_unit(m) && m->link == LINK_LOG);
    if (!log_of_response || !intercept_estimated(m)) return 0.0;
    const double u = eng_own_unit(m);
    return u == 1.0 ? 0.0 : std::log(u);
}

void eng_time_unit_after_sweep(ModelState* m) {
    if (!eng_log_time_model(m)) return;
    if (intercept_column_estimable(m)) return;
    m->response_unit = 1.0;
}
