// The standard normal variate that the normal, lognormal and Student t
// methods share, with its spare: Marsaglia's polar method makes two normals
// from each accepted pair of uniforms, returns the first and keeps the second
// in the stream for the next normal any of the three methods needs.
#pragma once

#include <cmath>

#include "rng/variate_frame.h"
#include "rng/variate_math.h"

// The next standard normal of the stream; MISSING_INVALID when no pair was
// accepted within the attempt cap.
inline double rng_standard_normal(RandomStream* stream) {
    NormalSpare& spare = stream->normal_spare;
    if (spare.has_spare) {
        spare.has_spare = 0;
        return spare.spare;
    }
    for (int32_t attempt = 0; attempt < RNG_ATTEMPT_CAP; ++attempt) {
        const double u1 = rng_next_uniform(stream);
        const double u2 = rng_next_uniform(stream);
        const double x1 = (u1 - 1.0) + u1;
        const double x2 = (u2 - 1.0) + u2;
        const double s = x1 * x1 + x2 * x2;
        // The centre (both uniforms 1/2) has no direction and ln 0 has no
        // value: it is rejected like a point outside the circle.
        if (s >= 1.0 || s == 0.0) continue;
        const double f = std::sqrt((std::log(s) * -2.0) / s);
        spare.spare = f * x2;
        spare.has_spare = 1;
        return x1 * f;
    }
    return MISSING_INVALID;
}
