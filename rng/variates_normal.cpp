// Normal and lognormal variates: the shared standard normal and its spare,
// and its exponential (mean 0 and scale 1 on the log scale).
#include "rng/variate_normal.h"

namespace {

double lognormal_value(RandomStream* stream) {
    const double z = rng_standard_normal(stream);
    return qx_is_missing(z) ? z : sf_exp(z);
}

}  // namespace

RNG_VARIATE_METHODS(normal, (RandomStream * stream), true, rng_standard_normal(stream))
RNG_VARIATE_METHODS(lognormal, (RandomStream * stream), true, lognormal_value(stream))
