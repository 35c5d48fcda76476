// Poisson variates, and negative binomial variates as a gamma mixture of
// Poisson variates: failures before the k-th success with success
// probability p are Poisson of mean (1 - p) G / p with G gamma of shape k.
#include "rng/variate_gamma.h"
#include "rng/variate_poisson.h"

namespace {

bool negative_binomial_valid(double p, double k) {
    return rng_finite_within(p, 0.0, 1.0) && p > 0.0 && rng_gamma_shape_valid(k) && k > 0.0;
}

// Its mean changes with every value, so the Poisson cache is set up anew for
// each. A mean beyond the Poisson variate's range has no value.
double negative_binomial_value(RandomStream* stream, double p, double k) {
    if (p == 1.0) return 0.0;
    const double g = rng_gamma_value(stream, k);
    if (qx_is_missing(g)) return g;
    const double mean = rng_clamped_quotient((1.0 - p) * g, p);
    if (!(mean < RNG_POISSON_MEAN_LIMIT)) return MISSING_INVALID;
    return rng_poisson_value(stream, mean);
}

}  // namespace

RNG_VARIATE_METHODS(poisson, (RandomStream * stream, double lambda), rng_poisson_mean_valid(lambda),
                    rng_poisson_value(stream, lambda))
RNG_VARIATE_METHODS(negative_binomial, (RandomStream * stream, double p, double k), negative_binomial_valid(p, k),
                    negative_binomial_value(stream, p, k))
