#include <cmath>

#include "effects/covariance_scale.h"
#include "effects/evaluation.h"
#include "engine/records/variance_rule.h"
#include "platform/scalar_helpers.h"
#include "qxvela/missing.h"

namespace {

// std::isgreater and std::isless compare quietly: a NaN gives false instead
// of the invalid-operation trap of an ordered comparison. A variance that is
// no number at all gives no standard error: the missing value, never a 0
// that would read as exact.
//
// The variance stands for variance * scale^2 (covariance_scale.h): the
// value it is judged against moves by 1/scale instead of the variance by
// scale^2, and the root is scaled back. A scale of 1 leaves the value and
// the root as they are.
double size_for(double value, double scale) {
    if (!eng_usable(value)) return 0.0;
    const double size = std::fabs(value);
    return scale == 1.0 ? size : eff_scaled_down(size, eff_scale_exponent(scale));
}

// Whether the variance is the rounding of zero beside the value it is the
// variance of (engine/records/variance_rule.h).
bool negligible(double variance, double scale, double value) {
    return eng_negligible_variance(variance, size_for(value, scale));
}

// The root scaled back; a standard error beyond the doubles (a ratio near
// their top, known to a factor of e or more) is none.
double scaled_root(double variance, double scale) {
    const double se = eff_times_scale(std::sqrt(variance), scale);
    return eng_usable(se) ? se : MISSING_INVALID;
}

double effect_se(double variance, double scale, double value) {
    if (std::isnan(variance)) return MISSING_INVALID;
    if (negligible(variance, scale, value)) return 0.0;
    if (std::isless(variance, 0.0)) return MISSING_INVALID;
    return scaled_root(variance, scale);
}

// A proportion whose variance is negligible has no standard error at all:
// a share of exactly 0 (a component that is 0 without its interaction) has
// a variance of exactly 0, and the missing value says that no test applies.
double proportion_se(double variance, double scale, double value) {
    if (std::isnan(variance)) return MISSING_INVALID;
    if (negligible(variance, scale, value) || std::isless(variance, 0.0)) return MISSING_INVALID;
    return scaled_root(variance, scale);
}

}  // namespace

bool eff_variance_beyond_doubles(double variance, double scale) {
    if (!eng_usable(variance)) return true;
    return variance > 0.0 && !eng_usable(eff_times_scale(std::sqrt(variance), scale));
}

double eff_effect_se(double variance, double value) { return effect_se(variance, 1.0, value); }
double eff_scaled_effect_se(double variance, double scale, double value) { return effect_se(variance, scale, value); }
double eff_proportion_se(double variance, double value) { return proportion_se(variance, 1.0, value); }
double eff_scaled_proportion_se(double variance, double scale, double value) {
    return proportion_se(variance, scale, value);
}
