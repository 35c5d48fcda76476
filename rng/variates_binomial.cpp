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

BinomialCache& cache_for(RandomStream* stream, int32_t n, double p) {
    BinomialCache& c = stream->binomial_cache;
    if (!(c.p == p && c.n == n)) setup(c, n, p);
    return c;
}

double binomial_value(RandomStream* stream, int32_t n, double p) {
    BinomialCache& c = cache_for(stream, n, p);
    return normal_branch(n, p) ? normal_approximation(stream, c, n) : inversion(stream, c, n, p);
}

// The inversion search of one fill, made once: cum[x] is the running sum the
// search holds at x, for x = 0 ... end, end being where the search stops
// whatever the uniform (the sum passed the cumulative limit or the term fell
// below the underflow bound). For every uniform u the search stops at the
// first x < end with cum[x] >= u, else at end; below end every term is
// positive, so cum rises there and a binary search finds that x. The sums
// are those of the search, in its order, so the values are its values. The
// n <= 300 of the inversion branch stop by x = n + 2, and large counts of a
// mean up to 5 well before 512; a table that would run past it is not made.
constexpr int32_t kCumTable = 512;

struct CumTable {
    double cum[kCumTable];
    int32_t end;
};

bool build_cum_table(const BinomialCache& c, CumTable* t) {
    double x = 0.0;
    double term = c.f0;
    double cum = c.f0;
    int32_t k = 0;
    t->cum[0] = cum;
    while (!(cum > kCumLimit) && !(term < kUnderflow)) {
        if (k + 1 == kCumTable) return false;
        x = x + 1.0;
        term = term * (c.scaled_ratio / x - c.ratio);
        cum = cum + term;
        t->cum[++k] = cum;
    }
    t->end = k;
    return true;
}

// The first x in 0 ... end - 1 with cum[x] >= u, else end; without a branch
// on the comparisons, which a uniform makes unpredictable.
double search_cum_table(const CumTable& t, double u) {
    const double* base = t.cum;
    int32_t len = t.end;
    if (len == 0) return 0.0;
    while (len > 1) {
        const int32_t half = len / 2;
        base = base[half - 1] < u ? base + half : base;
        len -= half;
    }
    return static_cast<double>((base - t.cum) + (*base < u ? 1 : 0));
}

bool binomial_accepted(int32_t n, double p) { return n >= 0 && probability_valid(p); }

}  // namespace

RNG_VARIATE_METHODS(bernoulli, (RandomStream * stream, double p), probability_valid(p), bernoulli_value(stream, p))

double rng_draw_binomial(RandomStream* stream, int32_t n, double p) {
    return binomial_accepted(n, p) ? binomial_value(stream, n, p) : MISSING_INVALID;
}

// Successive draws, with the inversion search made once for the whole fill
// and searched for each element's uniform.
int32_t rng_fill_binomial(RandomStream* stream, int32_t n, double p) {
    if (!binomial_accepted(n, p)) return rng_fill_rejected(stream);
    if (!stream->fill_array || stream->fill_count < 1) return 1;  // the cache stays untouched
    const BinomialCache& c = cache_for(stream, n, p);
    CumTable table;
    if (normal_branch(n, p) || c.f0 < kUnderflow || !build_cum_table(c, &table))
        return rng_fill_frame(stream, [&] { return binomial_value(stream, n, p); });
    const double nd = static_cast<double>(n);
    return rng_fill_frame(stream, [&] {
        double x = search_cum_table(table, rng_next_uniform(stream));
        if (x > nd) x = nd;
        return p > 0.5 ? nd - x : x;
    });
}
