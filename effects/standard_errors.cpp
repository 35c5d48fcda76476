#include <cmath>

#include "effects/evaluation.h"
#include "qxvela/missing.h"

// std::isgreater and std::isless compare quietly: a NaN gives false instead
// of the invalid-operation trap of an ordered comparison.
double eff_effect_se(double variance) {
    if (std::isgreater(variance, EFF_TINY_VARIANCE)) return std::sqrt(variance);
    if (std::isless(variance, -EFF_TINY_VARIANCE)) return MISSING_INVALID;
    return 0.0;
}

double eff_proportion_se(double variance) {
    if (std::isnan(variance)) return variance;
    if (std::isless(variance, EFF_TINY_VARIANCE)) return MISSING_INVALID;
    return std::sqrt(variance);
}
