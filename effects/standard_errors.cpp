#include <cmath>

#include "effects/covariance_scale.h"
#include "effects/evaluation.h"
#include "qxvela/missing.h"

// std::isgreater and std::isless compare quietly: a NaN gives false instead
// of the invalid-operation trap of an ordered comparison. A variance that is
// no number at all gives no standard error: the missing value, never a 0
// that would read as exact.
double eff_effect_se(double variance) {
    if (std::isnan(variance)) return MISSING_INVALID;
    if (std::isgreater(variance, EFF_TINY_VARIANCE)) return std::sqrt(variance);
    if (std::isless(variance, -EFF_TINY_VARIANCE)) return MISSING_INVALID;
    return 0.0;
}

// The variance stands for variance * scale^2 (covariance_scale.h): the same
// rules, with the bounds moved instead of the variance, and the root scaled
// back. A scale of 1 takes the plain rule.
double eff_scaled_effect_se(double variance, double scale) {
    if (scale == 1.0) return eff_effect_se(variance);
    if (std::isnan(variance)) return MISSING_INVALID;
    const double tiny = std::ldexp(EFF_TINY_VARIANCE, -2 * eff_scale_exponent(scale));
    if (std::isgreater(variance, tiny)) return scale * std::sqrt(variance);
    if (std::isless(variance, -tiny)) return MISSING_INVALID;
    return 0.0;
}

double eff_scaled_proportion_se(double variance, double scale) {
    if (scale == 1.0) return eff_proportion_se(variance);
    if (std::isnan(variance)) return MISSING_INVALID;
    const double tiny = std::ldexp(EFF_TINY_VARIANCE, -2 * eff_scale_exponent(scale));
    if (std::isless(variance, tiny)) return MISSING_INVALID;
    return scale * std::sqrt(variance);
}

double eff_proportion_se(double variance) {
    if (std::isnan(variance)) return MISSING_INVALID;
    if (std::isless(variance, EFF_TINY_VARIANCE)) return MISSING_INVALID;
    return std::sqrt(variance);
}
