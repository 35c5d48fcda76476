// The Poisson variate that the Poisson and negative binomial methods share,
// with its cache in the stream. Means from 85 on go by a normal approximation
// (floor of a Box-Muller normal around the mean, at least 0); below, a
// search: from 0 for means under 8 that are not integral, else outwards from
// the mode m = floor(mean) with the Poisson(m) probabilities, plus a search
// from 0 for the fractional part mean - m when there is one.
#pragma once

#include <cmath>

#include "rng/variate_frame.h"
#include "rng/variate_math.h"

namespace rng_poisson_detail {

constexpr double kCumLimit = 0.9999999999999999;  // 1 - 2^-53
constexpr double kTermFloor = 1.110223024625157e-16;
constexpr double kTwoPi = 6.283185307179586;

enum : int32_t { kFromZero = 0, kFromMode = 1, kNormal = 2 };

inline void setup(PoissonCache& c, double mean) {
    c.mean = mean;
    if (mean >= 85.0) {
        c.method = kNormal;
        return;
    }
    c.cum_limit = kCumLimit;
    const double m = std::floor(mean);
    c.mode = m;
    c.exp_frac = sf_exp(m - mean);
    c.exp_neg_mean = sf_exp(-mean);
    c.method = (mean >= 8.0 || m == mean) ? kFromMode : kFromZero;
    double pmf = sf_exp(-m);
    double cdf = pmf;
    const int32_t top = static_cast<int32_t>(m);
    for (int32_t j = 1; j <= top; ++j) {
        pmf = pmf * (m / j);
        cdf = cdf + pmf;
    }
    c.mode_pmf = pmf;
    c.mode_cdf = cdf;
}

// The count k at which the cumulative probabilities e, e rho, e rho^2/2, ...
// first reach a uniform.
inline double search_from_zero(RandomStream* stream, double rho, double e, double cum_limit) {
    const double u = rng_next_uniform(stream);
    double k = 0.0;
    double term = e;
    double cum = e;
    while (!(cum >= u) && !(cum > cum_limit) && !(term < kTermFloor)) {
        k = k + 1.0;
        term = term * (rho / k);
        cum = cum + term;
    }
    return k;
}

inline double search_from_mode(RandomStream* stream, const PoissonCache& c) {
    const double u = rng_next_uniform(stream);
    const double m = c.mode;
    double cdf = c.mode_cdf;
    double f = c.mode_pmf;
    double j = m;
    if (cdf >= u) {
        // Below the mode; a mode of 0 has nowhere lower to go.
        while (j != 0.0) {
            cdf = cdf - f;
            if (u > cdf) break;
            f = f * (j / m);
            j = j - 1.0;
        }
    } else {
        for (;;) {
            j = j + 1.0;
            f = f * (m / j);
            cdf = cdf + f;
            if (cdf >= u || cdf >= c.cum_limit || f <= kTermFloor) break;
        }
    }
    if (m == c.mean) return j;
    return j + search_from_zero(stream, c.mean - m, c.exp_frac, c.cum_limit);
}

inline double normal_approximation(RandomStream* stream, double mean) {
    const double u1 = rng_next_uniform(stream);
    const double u2 = rng_next_uniform(stream);
    if (!(u1 > 0.0)) return MISSING_INVALID;  // a zero uniform has no logarithm
    const double c = std::cos(u2 * kTwoPi);
    const double x = (0.5 + mean) + std::sqrt((-2.0 * mean) * std::log(u1)) * c;
    const double k = std::floor(x);
    return k > 0.0 ? k : 0.0;
}

}  // namespace rng_poisson_detail

// Means from 2^1013 on would overflow -2 mean ln U in the approximation.
constexpr double RNG_POISSON_MEAN_LIMIT = 0x1p1013;

// Means the Poisson variate is defined for: finite, 0 <= mean < 2^1013.
inline bool rng_poisson_mean_valid(double mean) {
    return rng_finite_at_least(mean, 0.0) && mean < RNG_POISSON_MEAN_LIMIT;
}

// A Poisson variate of the mean, for a mean with rng_poisson_mean_valid.
inline double rng_poisson_value(RandomStream* stream, double mean) {
    using namespace rng_poisson_detail;
    PoissonCache& c = stream->poisson_cache;
    if (!(c.mean == mean)) setup(c, mean);
    switch (c.method) {
        case kNormal:
            return normal_approximation(stream, mean);
        case kFromMode:
            return search_from_mode(stream, c);
        default:
            return search_from_zero(stream, mean, c.exp_neg_mean, c.cum_limit);
    }
}
