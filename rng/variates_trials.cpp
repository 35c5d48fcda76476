// The discrete variates without caches: geometric (the number of the first
// trial that succeeds), hypergeometric (successes among n items drawn without
// replacement from N of which R are successes) and the table distribution (a
// category 1 ... k by its probabilities, k + 1 when they sum to less than the
// uniform).
#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

#include "platform/scalar_helpers.h"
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

// Finite and not negative, by bits (below those of +infinity): what a table
// usually holds.
bool plain_entry(double q) { return std::bit_cast<uint64_t>(q) < 0x7FF0000000000000ull; }

// The smallest i whose running sum of the first i probabilities reaches U,
// k + 1 when none does, 1 for k <= 0; one uniform in every case. The
// probabilities are neither checked nor normalised: the search reads each
// entry when it reaches it and nothing beyond the category it stops at, so
// a draw costs its own category and no more, however long the table. The
// sum follows IEEE arithmetic without trapping: it stays below U < 1 before
// every addition, so it never passes the largest double upwards; a negative
// sum that would pass it downwards becomes -infinity, as the addition gives
// with exceptions masked; an entry of +infinity ends the search there. A
// NaN the search reaches (or +infinity after -infinity) leaves the category
// undefined: MISSING_INVALID.
double table_value(RandomStream* stream, int32_t k, const double* probabilities) {
    constexpr double kNegInf = -std::numeric_limits<double>::infinity();
    const double u = rng_next_uniform(stream);
    double sum = 0.0;
    int64_t i = 1;  // k + 1 when the sum stays below u: beyond int32 for the largest k
    for (; i <= k; ++i) {
        const double q = probabilities[i - 1];
        // The usual entry: added as it is.
        if (plain_entry(q)) {
            sum = sum + q;
            if (sum >= u) break;
            continue;
        }
        if (!eng_usable(q)) {
            if (eng_is_nan(q)) return MISSING_INVALID;
            if (!std::signbit(q)) return sum == kNegInf ? MISSING_INVALID : static_cast<double>(i);
            sum = kNegInf;
            continue;
        }
        // A negative entry, the only one that can carry the sum past the
        // largest double. Halving is exact where it can, and the halved sum
        // rounds to -2^1023 exactly when the whole one would pass it.
        if (0.5 * sum + 0.5 * q < -0.5 * DBL_MAX) {
            sum = kNegInf;
        } else {
            sum = sum + q;
        }
        if (sum >= u) break;
    }
    return static_cast<double>(i);
}

bool table_accepted(int32_t k, const double* probabilities) { return k <= 0 || probabilities != nullptr; }

// Every entry a plain one.
bool plain_table(int32_t k, const double* probabilities) {
    uint64_t any = 0;
    for (int32_t i = 0; i < k; ++i) any |= plain_entry(probabilities[i]) ? 0 : 1;
    return any == 0;
}

}  // namespace

RNG_VARIATE_METHODS(geometric, (RandomStream * stream, double p), rng_finite_within(p, 0.0, 1.0) && p > 0.0,
                    geometric_value(stream, p))
RNG_VARIATE_METHODS(hypergeometric, (RandomStream * stream, int32_t total, int32_t successes, int32_t n),
                    hypergeometric_valid(total, successes, n), hypergeometric_value(stream, total, successes, n))

// Only a missing table with entries to read is refused, before drawing.
double rng_draw_table(RandomStream* stream, int32_t k, const double* probabilities) {
    return table_accepted(k, probabilities) ? table_value(stream, k, probabilities) : MISSING_INVALID;
}

// A fill reads the whole table once: when every entry is finite and not
// negative, every element's search takes the plain sum, which is what the
// careful one adds for such a table.
int32_t rng_fill_table(RandomStream* stream, int32_t k, const double* probabilities) {
    if (!table_accepted(k, probabilities)) return rng_fill_rejected(stream);
    if (!plain_table(k, probabilities))
        return rng_fill_frame(stream, [&] { return table_value(stream, k, probabilities); });
    return rng_fill_frame(stream, [&] {
        const double u = rng_next_uniform(stream);
        double sum = 0.0;
        int64_t i = 1;
        for (; i <= k; ++i) {
            sum = sum + probabilities[i - 1];
            if (sum >= u) break;
        }
        return static_cast<double>(i);
    });
}
