// The continuous variates with one closed form each: exponential, Cauchy
// (with its rejection from the square to the disc), triangular on [0, 1] and
// Weibull.
//
// A uniform of exactly 0 comes only from a generator stuck in a degenerate
// state; where a method would take its logarithm it answers MISSING_INVALID
// (or, in Cauchy's loop, which takes none, nothing special happens).
#include <cfloat>
#include <cmath>

#include "rng/variate_frame.h"
#include "rng/variate_math.h"

namespace {

double exponential_value(RandomStream* stream) {
    const double u = rng_next_uniform(stream);
    return u > 0.0 ? -std::log(u) : MISSING_INVALID;
}

double cauchy_value(RandomStream* stream) {
    for (int32_t attempt = 0; attempt < RNG_ATTEMPT_CAP; ++attempt) {
        const double x = rng_next_uniform(stream) - 0.5;
        const double y = rng_next_uniform(stream) - 0.5;
        // A point on the circle is accepted; one on the horizontal axis has
        // no quotient and is rejected like a point outside.
        if (x * x + y * y > 0.25 || y == 0.0) continue;
        return x / y;
    }
    return MISSING_INVALID;
}

double triangular_value(RandomStream* stream, double c) {
    const double u = rng_next_uniform(stream);
    if (u <= c) return std::sqrt(u * c);
    return 1.0 - std::sqrt((1.0 - c) - u * (1.0 - c));
}

// Shape a, scale b. A shape so small that the power overflows gives the
// largest double instead of raising the overflow.
double weibull_value(RandomStream* stream, double a, double b) {
    const double u = rng_next_uniform(stream);
    if (!(u > 0.0)) return MISSING_INVALID;
    return rng_clamped_product(rng_power_inverse(-std::log(u), a), b);
}

}  // namespace

RNG_VARIATE_METHODS(exponential, (RandomStream * stream), true, exponential_value(stream))
RNG_VARIATE_METHODS(cauchy, (RandomStream * stream), true, cauchy_value(stream))
RNG_VARIATE_METHODS(triangular, (RandomStream * stream, double c), rng_finite_within(c, 0.0, 1.0),
                    triangular_value(stream, c))
RNG_VARIATE_METHODS(weibull, (RandomStream * stream, double a, double b),
                    rng_finite_above(a, 0.0) && rng_finite_above(b, 0.0), weibull_value(stream, a, b))
