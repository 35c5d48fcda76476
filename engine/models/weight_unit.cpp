#include "engine/models/weight_unit.h"

#include <cmath>

#include "engine/models/response_unit.h"
#include "engine/records/model_state.h"
#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"

double eng_weight_unit_from_exponents(int64_t exponent_sum, int64_t rows) {
    if (rows <= 0) return 1.0;
    int64_t k = eng_unit_exponent(exponent_sum, rows);
    // Rounded up to an even number, k + (k mod 2) for either sign: weights
    // near 1 (exponents -1 and 0) keep the unit 1.
    k += ((k % 2) + 2) % 2;
    if (k > ENG_WEIGHT_UNIT_EXPONENT_LIMIT) k = ENG_WEIGHT_UNIT_EXPONENT_LIMIT;
    if (k < -ENG_WEIGHT_UNIT_EXPONENT_LIMIT) k = -ENG_WEIGHT_UNIT_EXPONENT_LIMIT;
    return std::ldexp(1.0, static_cast<int>(k));
}

int32_t eng_weight_unit_exponent(const ModelState* m) {
    // A record set up by hand, without a unit, takes its weights as they are.
    if (!eng_positive(m->weight_unit)) return 0;
    return eng_binary_exponent(m->weight_unit);
}

double eng_weight_to_own(const ModelState* m) { return std::ldexp(1.0, -eng_weight_unit_exponent(m)); }

int32_t eng_scale_weight_power(const ModelState* m) {
    if (!eng_glm_model(m)) return 0;
    switch (m->family) {
    case FAMILY_NORMAL:
    case FAMILY_INVERSE_GAUSSIAN:
    case FAMILY_NEGATIVE_BINOMIAL: return 1;
    case FAMILY_GAMMA: return -1;
    default: return 0;
    }
}

bool eng_weights_multiply_likelihood(const ModelState* m) {
    if (m->location_scale) return true;
    if (!eng_glm_model(m) || m->has_scale) return false;
    // A fixed scale of a family with one is a value in the data's units of
    // the weights, taken into their own unit with the rows.
    const bool fixed_value = m->family_methods.d_scale && !eng_scale_is_free(m) && eng_usable(m->fixed_scale);
    return !fixed_value;
}

int32_t eng_weight_error_exponent(const ModelState* m) {
    return eng_weights_multiply_likelihood(m) ? -eng_weight_unit_exponent(m) / 2 : 0;
}
