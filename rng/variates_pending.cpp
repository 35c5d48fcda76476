// Distributions whose methods are not in this build yet: each draw answers
// MISSING_INVALID and each fill writes it into every element (1 for a null
// array or a count below 1), as for rejected parameters. A distribution's
// own source file replaces its line here.
#include "rng/variate_frame.h"

#define RNG_PENDING_VARIATE(name, ...)                                                         \
    double rng_draw_##name(RandomStream* __VA_OPT__(, ) __VA_ARGS__) { return MISSING_INVALID; } \
    int32_t rng_fill_##name(RandomStream* stream __VA_OPT__(, ) __VA_ARGS__) { return rng_fill_rejected(stream); }

RNG_PENDING_VARIATE(bernoulli, double)
RNG_PENDING_VARIATE(binomial, int32_t, double)
RNG_PENDING_VARIATE(geometric, double)
RNG_PENDING_VARIATE(hypergeometric, int32_t, int32_t, int32_t)
RNG_PENDING_VARIATE(negative_binomial, double, double)
RNG_PENDING_VARIATE(poisson, double)
RNG_PENDING_VARIATE(table, int32_t, const double*)
