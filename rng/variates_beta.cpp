// Beta variates and the F variates built from them: X ~ beta(df1/2, df2/2)
// gives F = (df2 X / df1) / (1 - X).
#include <cfloat>

#include "rng/variate_beta.h"

namespace {

// F from the odds X / (1 - X) that the beta branch formed itself:
// (df2 / df1) (num / den) e^exponent, the largest double where that is
// beyond it.
double fisher_f_from_odds(const RngBetaOdds& odds, double df1, double df2) {
    const double f = rng_clamped_quotient(rng_clamped_product(odds.num, df2 / df1), odds.den);
    if (odds.exponent == 0.0) return f;
    if (odds.exponent > rng_beta_detail::kExpSafe) return DBL_MAX;
    return rng_clamped_product(f, sf_exp(odds.exponent));
}

// F = (df2 X / df1) / (1 - X) with X ~ beta(df1/2, df2/2). 1 - X formed from
// the rounded X carries an error of up to 2^-54, which is all of it where X
// rounds to 1 and leaves the values coarse, spaced by 2^-53 in 1 - X, just
// below: within 2^-26 of 1, and wherever the quotient reaches the largest
// double, the value comes from the odds the beta branch formed without that
// cancellation, from the same uniforms, and only a value truly beyond the
// largest double is clamped to it. Elsewhere the quotient is the value.
constexpr double kCoarseBand = 0x1p-26;

double fisher_f_value(RandomStream* stream, double df1, double df2) {
    RngBetaOdds odds{0.0, 1.0, 0.0};
    const double x = rng_beta_value(stream, 0.5 * df1, 0.5 * df2, &odds);
    if (qx_is_missing(x)) return x;
    const double rest = 1.0 - x;
    if (rest >= kCoarseBand) {
        const double f = rng_clamped_quotient(rng_clamped_quotient(df2 * x, df1), rest);
        if (f != DBL_MAX) return f;
    }
    return fisher_f_from_odds(odds, df1, df2);
}

bool fisher_f_valid(double df1, double df2) {
    return rng_finite_above(df1, 0.0) && rng_finite_above(df2, 0.0) && rng_beta_pair_valid(0.5 * df1, 0.5 * df2);
}

}  // namespace

RNG_VARIATE_METHODS(beta, (RandomStream * stream, double a, double b), rng_beta_pair_valid(a, b),
                    rng_beta_value(stream, a, b))
RNG_VARIATE_METHODS(fisher_f, (RandomStream * stream, double df1, double df2), fisher_f_valid(df1, df2),
                    fisher_f_value(stream, df1, df2))
