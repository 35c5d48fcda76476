// The derivatives of an interval row's term -ln P, P = F(w + h) - F(w - h),
// shared by the censored distributions.
#pragma once

#include <cstdint>

#include "engine/models/censored.h"

// Log density standing for a density of exactly 0 at an end of the interval.
constexpr double CENSORED_NO_DENSITY = -1.0e308;

// One end of the interval: the log density there and f'/f, the density's
// derivative over the density.
struct IntervalEnd {
    double log_density;
    double slope;
};

// dw, dww, dh, dwh and dhh from the two ends (lower at w - h, upper at
// w + h) and the term -ln P itself. Each density enters as f/P = exp(ln f -
// ln P), so the ratios stay exact where P or the densities underflow. 0, or 1
// when a ratio would overflow.
int32_t eng_interval_derivatives(double term, const IntervalEnd& lower, const IntervalEnd& upper,
                                 CensoredDerivatives* out);
