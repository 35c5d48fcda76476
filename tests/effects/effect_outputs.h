// The host's zero-filled output arrays of one direct call.
#pragma once

#include <vector>

#include "effects/effect_types.h"

// Four zero-filled arrays, sized by the effect, ratio and covariance counts, receive one direct
// call's outputs. untouched() is true only while every entry of all four still compares equal to
// 0.0, so a negative zero passes and a NaN does not.
struct Outputs {
    std::vector<double> effects = std::vector<double>(EFFECT_COUNT, 0.0);
    std::vector<double> ratios = std::vector<double>(RATIO_COUNT, 0.0);
    std::vector<double> effects_cov = std::vector<double>(EFFECT_COV_SIZE, 0.0);
    std::vector<double> ratios_cov = std::vector<double>(RATIO_COV_SIZE, 0.0);
    bool untouched() const {
        for (const auto* v : {&effects, &ratios, &effects_cov, &ratios_cov})
            for (double x : *v)
                if (x != 0.0) return false;
        return true;
    }
};
