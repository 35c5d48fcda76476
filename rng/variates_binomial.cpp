// Bernoulli and binomial variates. The binomial goes by a normal
// approximation when n > 300 and both n p and n (1 - p) exceed 5 (the
// truncated cosine half of a Box-Muller pair around n p + 1/2, redrawn until
// it lies in 0 ... n), else by inversion over the tail of the smaller
// probability q from P(0) = (1 - q)^n with the recurrence
// P(x) = P(x - 1) ((n + 1)/x - 1) q/(1 - q). One cache keyed by (n, p) serves
// both, since the branch follows from the key.
#include <cmath>

#include "rng/variate_frame.h"
#include "rng/variate_math.h"

namespace {

constexpr double kUnderflow = 2.2250738585072018e-307;  // just above ten times the smallest normal
constexpr double kCumLimit = 0.9999999999999999;       // 1 - 2^-53
constexpr double kTwoPi = 6.283185307179586;

bool probability_valid(double p) { return rng_finite_within(p, 0.0, 1.0); }

double bernoulli_value(RandomStream* stream, double p) { return rng_next_uniform(stream) <= p ? 1.0 : 0.0; }

bool normal_branch(int32_t n, double p) {
    const double nd = static_cast<double>(n);
    return nd > 300.0 && p * nd > 5.0 && nd * (1.0 - p) > 5.0;
}

void setup(BinomialCache& c, int32_t n, double p) {
    c.p = p;
    c.n = n;
    const double nd = static_cast<double>(n);
    if (normal_branch(n, p)) {
        c.mean = p * nd;
        c.sd = std::sqrt((1.0 - p) * c.mean);
        return;
    }
    const double q = p <= 0.5 ? p : 1.0 - p;
    c.f0 = sf_exp((p <= 0.5 ? std::log(1.0 - p) : std::log(p)) * nd);
    c.ratio = q / (1.0 - q);
    // n + 1 in double: for n = 2^31 - 1 it has no 32-bit form.
    c.scaled_ratio = (nd + 1.0) * c.ratio;
}

double normal_approximation(RandomStream* stream, const BinomialCache& c, int32_t n) {
    // Only candidates whose truncation lies in 0 ... n are kept, that is
    // -1 < x < n + 1; testing the double keeps any out-of-range value away
    // from the integer conversion.
    const double upper = static_cast<double>(n) + 1.0;
    for (int32_t attempt = 0; attempt < RNG_ATTEMPT_CAP; ++attempt) {
        const double u1 = rng_next_uniform(stream);
        const double u2 = rng_next_uniform(stream);
        if (!(u1 > 0.0)) continue;  // a zero uniform has no logarithm
        const double cs = std::cos(u2 * kTwoPi);
        const double x = (0.5 + c.mean) + (std::sqrt(std::log(u1) * -2.0) * cs) * c.sd;
        if (x > -1.0 && x < upper) return static_cast<double>(static_cast<int32_t>(x));
    }
    return MISSING_INVALID;
}

double inversion(RandomStream* stream, BinomialCache& c, int32_t n, double p) {
    if (c.f0 < kUnderflow) {
        c.underflow = 1;
        return MISSING_INVALID;
    }
    const double u = rng_next_uniform(stream);
    double x = 0.0;
    double term = c.f0;
    double cum = c.f0;
    while (!(cum >= u) && !(cum > kCumLimit) && !(term < kUnderflow)) {
        x = x + 1.0;
        term = term * (c.scaled_ratio / x - c.ratio);
        cum = cum + term;
    }
    // When the rounded probabilities sum to less than u the search runs on
    // until the recurrence's term becomes 0, one past n; the count is at
    // most n.
    const double nd = static_cast<double>(n);
    if (x > nd) x = nd;
    return p > 0.5 ? nd - x : x;
}

double binomial_value(RandomStream* stream, int32_t n, double p) {
    BinomialCache& c = stream->binomial_cache;
    if (!(c.p == p && c.n == n)) setup(c, n, p);
    return normal_branch(n, p) ? normal_approximation(stream, c, n) : inversion(stream, c, n, p);
}

}  // namespace

RNG_VARIATE_METHODS(bernoulli, (RandomStream * stream, double p), probability_valid(p), bernoulli_value(stream, p))
RNG_VARIATE_METHODS(binomial, (RandomStream * stream, int32_t n, double p), n >= 0 && probability_valid(p),
                    binomial_value(stream, n, p))
