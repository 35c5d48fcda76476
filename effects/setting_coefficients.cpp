/*
 * Maps design columns of the outcome and mediator models to parameter indices through each model's
 * aliasing string, where '1' marks an estimable column. From those indices it finds the key
 * coefficients' positions, the mediator's variance and covariance blocks. The KeyParameters that
 * eff_find_key_parameters fills are what eff_mediator_variance reads. The weight factors carry a
 * mediator scale to the rows' mean weight.
 */
#include "effects/setting_coefficients.h"

#include "effects/evaluation.h"
#include "effects/kernel_call.h"
#include "engine/records/model_state.h"
#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"
#include "qxvela/packed.h"

// Example: with aliasing "1011", column 3 has estimable columns 0 and 2 before it, so its index is
// 2, while column 1 gives -1.
int32_t eff_parameter_index(const ModelState* model, int32_t column) {
    if (!model->aliasing || column < 0 || column >= model->columns || model->aliasing[column] != '1') return -1;
    int32_t index = 0;
    for (int32_t c = 0; c < column; ++c) index += model->aliasing[c] == '1' ? 1 : 0;
    return index;
}

int32_t eff_first_estimable(const ModelState* model, int32_t first, int32_t count) {
    for (int32_t c = first; c < first + count; ++c)
        if (eff_parameter_index(model, c) >= 0) return c;
    return -1;
}

int32_t eff_find_key_parameters(const ModelState* outcome, const ModelState* mediator, int32_t k, int32_t e,
                                int32_t m, int32_t with_interaction, KeyParameters* keys) {
    // Computed in 64 bits so that e*m cannot overflow. With k=2, e=2, m=3 and the interaction, the
    // outcome needs 1+2+2+3+6 = 14 columns.
    const int64_t outcome_needed = 1 + int64_t{k} + e + m + (with_interaction ? int64_t{e} * m : 0);
    if (k < 0 || e < 1 || m < 1 || !outcome->aliasing || !mediator->aliasing || outcome->columns < outcome_needed ||
        mediator->columns < 1 + int64_t{k} + e)
        return 1;
    // A column is -1 when all its candidates are aliased, and eff_parameter_index then turns it
    // into a -1 key.
    const int32_t exposure = eff_first_estimable(outcome, 1 + k, e);
    const int32_t mediator_column = eff_first_estimable(outcome, 1 + k + e, m);
    keys->outcome_exposure = eff_parameter_index(outcome, exposure);
    keys->outcome_mediator = eff_parameter_index(outcome, mediator_column);
    // theta3 belongs to the exposure and mediator actually used: their own
    // interaction column, or none when it (or either of them) is aliased.
    keys->outcome_interaction = -1;
    if (with_interaction && exposure >= 0 && mediator_column >= 0) {
        const int32_t i = exposure - (1 + k);
        const int32_t j = mediator_column - (1 + k + e);
        // Example: k=2, e=2, m=3, exposure column 4 (i=1) and mediator column 6 (j=1) give column
        // 8 + 1*3 + 1 = 12.
        keys->outcome_interaction = eff_parameter_index(outcome, 1 + k + e + m + i * m + j);
    }
    // The same exposure column in both models.
    keys->mediator_exposure = eff_parameter_index(mediator, exposure);
    keys->mediator_variance = -1;
    // The scale's index is the count of estimable columns, the slot right after them: three '1's
    // put it at 3.
    if (mediator->has_scale) {
        int32_t estimable = 0;
        for (int32_t c = 0; c < mediator->columns; ++c) estimable += mediator->aliasing[c] == '1' ? 1 : 0;
        keys->mediator_variance = estimable;
    }
    return 0;
}

namespace {

// All -1, so eff_mediator_variance ignores the estimates and takes the fixed normal scale or 0.
constexpr KeyParameters kNoVariance = {-1, -1, -1, -1, -1};

// The normal family's scale is its variance; a fixed one is known exactly.
bool fixed_normal_scale(const ModelState* mediator) {
    const double fixed = mediator->fixed_scale;
    return mediator->family == FAMILY_NORMAL && !eng_is_nan(fixed) && !eng_equals(fixed, -1.0);
}

}  // namespace

double eff_mediator_variance(const ModelState* mediator, const KeyParameters* keys) {
    if (keys->mediator_variance >= 0) return mediator->estimates[keys->mediator_variance];
    return fixed_normal_scale(mediator) ? mediator->fixed_scale : 0.0;
}

bool eff_mediator_takes_variance(const ModelState* mediator) {
    return mediator->has_scale || fixed_normal_scale(mediator);
}

bool eff_formulas_take_mediator_scale(const ModelState* outcome, const ModelState* mediator) {
    const int32_t code = eff_kernel_code(eff_is_ratio_scale(outcome->family, outcome->log_response),
                                         eff_is_binary_mediator(mediator->family));
    return code == COMPUTE_RATIO_CONTINUOUS && eff_mediator_takes_variance(mediator);
}

double eff_mean_weight_factor(const ModelState* mediator) {
    const double w = mediator->mean_weight;
    // Example: a mean weight of 4 gives 4 for gamma and 0.25 otherwise. A weight that is not
    // positive, or is exactly 1, leaves the scale unchanged.
    if (!eng_positive(w) || eng_equals(w, 1.0)) return 1.0;
    return mediator->family == FAMILY_GAMMA ? w : 1.0 / w;
}

double eff_own_mean_weight_factor(const ModelState* mediator) {
    const double w = mediator->mean_weight;
    const double unit = mediator->weight_unit;
    if (!eng_positive(w) || !eng_positive(unit)) return 1.0;
    // The unit is a power of two: the quotient is exact.
    const double own = w / unit;
    // Example: mean weight 6 in unit 2 gives 3, so 3 for gamma and 1/3 otherwise.
    if (eng_equals(own, 1.0)) return 1.0;
    return mediator->family == FAMILY_GAMMA ? own : 1.0 / own;
}

double eff_replicate_variance(const ModelState* mediator) {
    // The estimated scale is read right after the estimable coefficients. Without one, the fixed
    // normal scale or 0 is used.
    const double scale = mediator->has_scale ? mediator->estimates[mediator->estimable_count]
                                             : eff_mediator_variance(mediator, &kNoVariance);
    return scale * eff_mean_weight_factor(mediator);
}

void eff_pick_covariance(double* block, int32_t order, const double* cov, const int32_t* index) {
    for (int32_t r = 0; r < order; ++r) {
        for (int32_t s = 0; s <= r; ++s) {
            const bool present = index[r] >= 0 && index[s] >= 0;
            // The symmetric index accepts index[r] below index[s]. A pair with either index -1
            // stays 0, so an absent key adds no covariance.
            block[qx_packed_index(r, s)] = present ? cov[qx_packed_index_sym(index[r], index[s])] : 0.0;
        }
    }
}
