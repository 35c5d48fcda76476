// The gamma variate of unit scale that the gamma, Erlang, chi-square, Student
// t and negative binomial methods share, with its cache in the stream.
//
// Shapes above 1 go by Cheng's algorithm GB without its quick acceptance
// test. Shapes up to 1 draw their fractional part from two pieces split at
// 1/2 (the head x^(frac-1) on (0, 1/2), the tail (1/2)^(frac-1) e^-x beyond,
// each accepted against the other factor) and add minus the logarithm of
// int_part uniforms, so that shape 1 is -ln U and shape 0 is 0 without a draw.
#pragma once

#include <cfloat>
#include <cmath>

#include "rng/variate_frame.h"
#include "rng/variate_math.h"

// Shapes from 2^1023 on would overflow 2s - 1 in the set-up.
constexpr double RNG_GAMMA_SHAPE_LIMIT = 0x1p1023;

// Shapes the gamma variate is defined for: finite, 0 <= s < 2^1023.
inline bool rng_gamma_shape_valid(double s) {
    return rng_finite_at_least(s, 0.0) && s < RNG_GAMMA_SHAPE_LIMIT;
}

// Stores the shape and what its branch needs; values of the other branch stay.
inline void rng_gamma_setup(GammaCache& c, double a) {
    c.shape = a;
    c.int_part = a < 2147483647.0 ? static_cast<int32_t>(std::floor(a)) : 2147483647;
    c.frac = a - c.int_part;
    if (a > 1.0) {
        c.inv_spread = 1.0 / std::sqrt((a - 1.0) + a);
        c.offset = a - 1.3862943611198906;
        c.slope = 1.0 / c.inv_spread + a;
    } else {
        // A subnormal fractional part has no reciprocal; its variate is 0.
        if (c.frac >= DBL_MIN) c.inv_frac = 1.0 / c.frac;
        c.frac_minus_one = c.frac - 1.0;
        c.head_probability = 0.5 / (0.606530659712633 * c.frac + 0.5);
    }
}

// Cheng's GB for shapes above 1.
inline double rng_gamma_large(RandomStream* stream, const GammaCache& c, double a) {
    for (int32_t attempt = 0; attempt < RNG_ATTEMPT_CAP; ++attempt) {
        const double u1 = rng_next_uniform(stream);
        const double u2 = rng_next_uniform(stream);
        // A zero uniform (a generator stuck in a degenerate state) has no
        // logarithm: the candidate is rejected.
        if (!(u1 > 0.0 && u2 > 0.0)) continue;
        const double v = std::log(u1 / (1.0 - u1)) * c.inv_spread;
        const double x = sf_exp(v) * a;
        const double z = u2 * (u1 * u1);
        if ((c.offset - x) + v * c.slope >= std::log(z)) return x;
    }
    return MISSING_INVALID;
}

// The fractional part's variate from the head and tail pieces.
inline double rng_gamma_fraction(RandomStream* stream, const GammaCache& c) {
    for (int32_t attempt = 0; attempt < RNG_ATTEMPT_CAP; ++attempt) {
        const double u1 = rng_next_uniform(stream);
        const double u2 = rng_next_uniform(stream);
        double y;
        double q;
        if (u1 > c.head_probability) {
            const double u3 = rng_next_uniform(stream);
            if (!(u2 > 0.0)) continue;
            y = 0.5 - std::log(u2);
            q = rng_power(y + y, c.frac_minus_one);
            if (q >= u3) return y;
        } else {
            const double u3 = rng_next_uniform(stream);
            y = rng_power(u2, c.inv_frac) * 0.5;
            q = sf_exp(-y);
            if (q >= u3) return y;
        }
    }
    return MISSING_INVALID;
}

// A gamma variate of shape a, for a with rng_gamma_shape_valid(a).
inline double rng_gamma_value(RandomStream* stream, double a) {
    GammaCache& c = stream->gamma_cache;
    if (!(c.shape == a)) rng_gamma_setup(c, a);
    if (a > 1.0) return rng_gamma_large(stream, c, a);
    double y = 0.0;
    if (c.frac >= DBL_MIN) {
        y = rng_gamma_fraction(stream, c);
        if (qx_is_missing(y)) return y;
    }
    double prod = 1.0;
    for (int32_t i = 0; i < c.int_part; ++i) prod *= rng_next_uniform(stream);
    if (!(prod > 0.0)) return MISSING_INVALID;  // a zero uniform: no logarithm
    return y - std::log(prod);
}
