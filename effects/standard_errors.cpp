#include <cmath>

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

double eff_proportion_se(double variance) {
    if (std::isnan(variance)) return MISSING_INVALID;
    if (std::isless(variance, EFF_TINY_VARIANCE)) return MISSING_INVALID;
    return std::sqrt(variance);
}
