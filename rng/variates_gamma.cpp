// The gamma family: gamma of shape a, Erlang (an integral shape), chi-square
// (twice a gamma of half the degrees of freedom) and Student t (a normal over
// the root of a chi-square by its degrees of freedom). All share the stream's
// gamma cache, t also the normal spare.
#include "rng/variate_gamma.h"
#include "rng/variate_normal.h"

namespace {

double erlang_value(RandomStream* stream, int32_t n) {
    return n <= 0 ? 0.0 : rng_gamma_value(stream, static_cast<double>(n));
}

double chi_square_value(RandomStream* stream, double df) {
    const double g = rng_gamma_value(stream, df * 0.5);
    return qx_is_missing(g) ? g : g + g;
}

// The normal first, then the gamma, as the uniforms are drawn.
double student_t_value(RandomStream* stream, double df) {
    const double z = rng_standard_normal(stream);
    if (qx_is_missing(z)) return z;
    const double g = rng_gamma_value(stream, 0.5 * df);
    if (qx_is_missing(g)) return g;
    // A gamma that underflowed to 0 leaves the limit, the largest double.
    return rng_clamped_quotient(z, std::sqrt((g + g) / df));
}

}  // namespace

RNG_VARIATE_METHODS(gamma, (RandomStream * stream, double a), rng_gamma_shape_valid(a), rng_gamma_value(stream, a))
RNG_VARIATE_METHODS(erlang, (RandomStream * stream, int32_t n), true, erlang_value(stream, n))
RNG_VARIATE_METHODS(chi_square, (RandomStream * stream, double df), rng_finite_above(df, 0.0),
                    chi_square_value(stream, df))
RNG_VARIATE_METHODS(student_t, (RandomStream * stream, double df), rng_finite_at_least(df, 0.1),
                    student_t_value(stream, df))
