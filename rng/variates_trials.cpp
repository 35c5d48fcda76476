// The discrete variates without caches: geometric (the number of the first
// trial that succeeds), hypergeometric (successes among n items drawn without
// replacement from N of which R are successes) and the table distribution (a
// category 1 ... k by its probabilities, k + 1 when they sum to less than the
// uniform).
#include <cfloat>
#include <cmath>

#include "rng/variate_frame.h"
#include "rng/variate_math.h"

namespace {

constexpr double kLogSwitch = 0.001;

// Success probabilities below 0.001 take the closed form; larger ones count
// trials, at most up to the attempt cap.
double geometric_value(RandomStream* stream, double p) {
    if (p == 1.0) return 1.0;
    if (p < kLogSwitch) {
        const double u = rng_next_uniform(stream);
        if (!(u > 0.0)) return MISSING_INVALID;  // a zero uniform has no logarithm
        // -ln U / -ln(1 - p) with both signs turned, so that a p too small
        // for the quotient gives the largest double rather than an overflow.
        return std::ceil(rng_clamped_quotient(-std::log(u), -sf_log1p(-p)));
    }
    for (int32_t k = 0; k < RNG_ATTEMPT_CAP; ++k)
        if (rng_next_uniform(stream) <= p) return static_cast<double>(k) + 1.0;
    return MISSING_INVALID;
}

double hypergeometric_value(RandomStream* stream, int32_t total, int32_t successes, int32_t n) {
    double x = 0.0;
    double r = successes;
    double m = total;
    const double limit = successes;
    for (int64_t i = 1; i <= n && x <= limit; ++i) {
        if (r / m >= rng_next_uniform(stream)) {
            x = x + 1.0;
            r = r - 1.0;
        }
        m = m - 1.0;
    }
    return x;
}

bool hypergeometric_valid(int32_t total, int32_t successes, int32_t n) {
    return total > 0 && successes <= total && n <= total;
}

// Probabilities are neither checked against [0, 1] nor normalised, but a NaN,
// an infinity or a running sum that overflows would leave the search without
// a defined answer; such tables, and a missing one, are rejected.
bool table_valid(int32_t k, const double* probabilities) {
    if (k <= 0) return true;
    if (!probabilities) return false;
    double sum = 0.0;
    for (int32_t i = 0; i < k; ++i) {
        const double q = probabilities[i];
        if (!rng_is_finite(q)) return false;
        if (q > 0.0 ? sum > DBL_MAX - q : sum < -DBL_MAX - q) return false;
        sum = sum + q;
    }
    return true;
}

double table_value(RandomStream* stream, int32_t k, const double* probabilities) {
    const double u = rng_next_uniform(stream);
    int64_t i = 1;  // k + 1 when the sum stays below u: beyond int32 for the largest k
    double sum = 0.0;
    while (i <= k) {
        sum = sum + probabilities[i - 1];
        if (sum >= u) break;
        ++i;
    }
    return static_cast<double>(i);
}

}  // namespace

RNG_VARIATE_METHODS(geometric, (RandomStream * stream, double p), rng_finite_within(p, 0.0, 1.0) && p > 0.0,
                    geometric_value(stream, p))
RNG_VARIATE_METHODS(hypergeometric, (RandomStream * stream, int32_t total, int32_t successes, int32_t n),
                    hypergeometric_valid(total, successes, n), hypergeometric_value(stream, total, successes, n))
RNG_VARIATE_METHODS(table, (RandomStream * stream, int32_t k, const double* probabilities),
                    table_valid(k, probabilities), table_value(stream, k, probabilities))
