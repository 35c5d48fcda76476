#include <cmath>

#include "effects/covariance_scale.h"
#include "effects/evaluation.h"
#include "platform/scalar_helpers.h"
#include "qxvela/missing.h"

namespace {

// std::isgreater and std::isless compare quietly: a NaN gives false instead
// of the invalid-operation trap of an ordered comparison. A variance that is
// no number at all gives no standard error: the missing value, never a 0
// that would read as exact.
//
// The variance stands for variance * scale^2 (covariance_scale.h): the
// bounds move by scale^2 instead of the variance, and the root is scaled
// back. A scale of 1 leaves the bounds and the root as they are.
double tiny_for(double scale) {
    return scale == 1.0 ? EFF_TINY_VARIANCE : std::ldexp(EFF_TINY_VARIANCE, -2 * eff_scale_exponent(scale));
}

// The root scaled back; a standard error beyond the doubles (a ratio near
// their top, known to a factor of e or more) is none.
double scaled_root(double variance, double scale) {
    const double se = eff_times_scale(std::sqrt(variance), scale);
    return eng_usable(se) ? se : MISSING_INVALID;
}

double effect_se(double variance, double scale) {
    if (std::isnan(variance)) return MISSING_INVALID;
    const double tiny = tiny_for(scale);
    if (std::isgreater(variance, tiny)) return scaled_root(variance, scale);
    if (std::isless(variance, -tiny)) return MISSING_INVALID;
    return 0.0;
}

double proportion_se(double variance, double scale) {
    if (std::isnan(variance)) return MISSING_INVALID;
    const double tiny = tiny_for(scale);
    if (std::isless(variance, tiny)) return MISSING_INVALID;
    return scaled_root(variance, scale);
}

}  // namespace

double eff_effect_se(double variance) { return effect_se(variance, 1.0); }
double eff_scaled_effect_se(double variance, double scale) { return effect_se(variance, scale); }
double eff_proportion_se(double variance) { return proportion_se(variance, 1.0); }
double eff_scaled_proportion_se(double variance, double scale) { return proportion_se(variance, scale); }
