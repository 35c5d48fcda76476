// Beta variates and the F variates built from them: X ~ beta(df1/2, df2/2)
// gives F = (df2 X / df1) / (1 - X).
#include <cfloat>

#include "rng/variate_beta.h"

namespace {

// A beta variate of exactly 1 stands for the largest values of F (the BC
// branch delivers it for a w beyond its guard), so it gives the largest
// double; quotients that would overflow are clamped to it as well.
double fisher_f_value(RandomStream* stream, double df1, double df2) {
    const double x = rng_beta_value(stream, 0.5 * df1, 0.5 * df2);
    if (qx_is_missing(x)) return x;
    if (x == 1.0) return DBL_MAX;
    return rng_clamped_quotient(rng_clamped_quotient(df2 * x, df1), 1.0 - x);
}

bool fisher_f_valid(double df1, double df2) {
    return rng_finite_above(df1, 0.0) && rng_finite_above(df2, 0.0) && rng_beta_pair_valid(0.5 * df1, 0.5 * df2);
}

}  // namespace

RNG_VARIATE_METHODS(beta, (RandomStream * stream, double a, double b), rng_beta_pair_valid(a, b),
                    rng_beta_value(stream, a, b))
RNG_VARIATE_METHODS(fisher_f, (RandomStream * stream, double df1, double df2), fisher_f_valid(df1, df2),
                    fisher_f_value(stream, df1, df2))
