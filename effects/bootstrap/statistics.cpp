// The statistics of one position of a bootstrapped effect set: mean,
// standard error and the normal-theory, percentile and bias-corrected
// limits, each phase under its own trap guard.
#include <algorithm>
#include <cmath>

#include "effects/bootstrap/bootstrap.h"
#include "effects/covariance_scale.h"
#include "platform/pool_memory.h"
#include "platform/scalar_helpers.h"
#include "platform/trap_guard.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"
#include "specfun/specfun.h"

namespace {

// A variance at most this share of the replicates' mean square is the
// rounding of values that do not vary (a standard error below 1e-16 of
// their size), which gives no standard error. Relative, so that an effect
// in small units (a response in units of 1e-9 on the inverse-square link
// has effects near 1e-18) keeps its standard error, as in its own units.
constexpr double kSmallestRelativeVariance = 1e-32;

// Values whose largest lies within 2^-256 .. 2^256 in size have their
// deviations squared as they are.
constexpr int32_t kOrdinaryExponent = 256;

// The sum of the values (copied into the buffer when given); mean = sum/n.
// Under the phase's guard in the caller.
//
// Values beyond 2^256 in size (the ratios and excess values of a total
// ratio near 1e200) have squares beyond the doubles, and values below
// 2^-256 squares below them: their deviations are taken divided by
// 2^shift, the power of two of the largest value, so that the sum of
// squares, the variance and the mean square are those of the values in
// that unit, and the standard error is scaled back. Values of ordinary size
// keep the shift 0 and every operation they had.
struct Phase {
    int32_t n, width, position;
    const double* values;
    double* buffer;
    double mean;
    double ss;
    int32_t largest;  // the binary exponent of the largest value, by bits
    int32_t shift;    // the deviations and the mean divided by 2^shift
};

double value_of(const Phase* p, int32_t r) { return p->values[int64_t{r} * p->width + p->position]; }

void sum_phase(Phase* p) {
    double sum = 0.0;
    int32_t largest = -1023;
    for (int32_t r = 0; r < p->n; ++r) {
        const double x = value_of(p, r);
        if (p->buffer) p->buffer[r] = x;
        largest = eng_max_int(largest, eff_exponent_of(x));
        sum += x;
    }
    p->mean = sum / p->n;
    p->largest = largest;
}

// The shift of values whose largest has the binary exponent `largest`
// (-1023 when every value is 0).
int32_t shift_for(int32_t largest) {
    if (largest == -1023) return 0;
    return largest > kOrdinaryExponent || largest < -kOrdinaryExponent ? largest : 0;
}

// x times 2^shift; beyond the doubles an infinity, below them 0.
double scaled_back(double x, int32_t shift) {
    return shift >= 0 ? eff_times_scale(x, std::ldexp(1.0, shift)) : std::ldexp(x, shift);
}

void dispersion_phase(Phase* p) {
    double ss = 0.0;
    const double mean = eff_scaled_down(p->mean, p->shift);
    for (int32_t r = 0; r < p->n; ++r) {
        const double d = eff_scaled_down(p->buffer ? p->buffer[r] : value_of(p, r), p->shift) - mean;
        ss += d * d;
    }
    p->ss = ss;
}

// Runs one phase under a trap guard. 0 done; 1 trapped; 2 no registration.
int32_t guarded(void (*phase)(Phase*), Phase* p) {
    ResumeBlock block;
    TrapGuard guard;
    if (eng_trap_guard_add(&guard, &block) != 0) return 2;
    volatile int32_t result = 0;
    if (ENG_TRAP_ARM(&block) == 0) {
        phase(p);
    } else {
        eng_trap_guard_resumed();
        result = 1;
    }
    eng_trap_guard_remove(&guard);
    return result;
}

bool present(const double* a, const double* b) { return a && b; }

// Without a trap guard nothing is computed, and the zeros the arrays were
// made with would read as results: every statistic of the position is
// missing instead. Returns 0.
int32_t all_missing(double* const (&arrays)[8], int32_t position) {
    for (double* a : arrays)
        if (a) a[position] = MISSING_INVALID;
    return 0;
}

void set_pair(double* lower, double* upper, int32_t position, double lo, double up) {
    if (!present(lower, upper)) return;
    lower[position] = lo;
    upper[position] = up;
}

// A limit, and whether it is formed from the smallest or the largest
// value: an extreme order statistic, where the bootstrap has the fewest
// replicates to tell where the limit lies.
struct Limit {
    double value;
    bool extreme;
};

// The sorted value at index j, or the mean of j and j - 1 when averaging;
// indices outside the values fall back to the nearest single value.
Limit pick(const double* y, int32_t n, int64_t j, bool average) {
    if (average && j >= 1 && j <= n - 1) return {(y[j] + y[j - 1]) * 0.5, j == 1 || j == n - 1};
    if (j < 0) j = 0;
    if (j > n - 1) j = n - 1;
    return {y[j], j == 0 || j == n - 1};
}

// A limit at a level: t = level * n; y_j when t is not whole, else the mean
// of y_j and y_(j-1).
Limit limit_at(const double* y, int32_t n, double level) {
    const double t = level * n;
    const int64_t j = t > 0.0 ? static_cast<int64_t>(t < n ? t : n) : 0;
    return pick(y, n, j, !(t > static_cast<double>(j)));
}

// The extremes bits of a pair: `lower_bit` for its lower limit, twice it for
// its upper one.
int32_t extreme_bits(const Limit& lower, const Limit& upper, int32_t lower_bit) {
    return (lower.extreme ? lower_bit : 0) | (upper.extreme ? 2 * lower_bit : 0);
}

// SE/r beyond this: z SE/r is beyond 1e284 for any z of a level below 1 (z
// is at least 1.4e-16), so that the lower limit is 0 and the upper one
// beyond the doubles, and SE/r itself may be no double.
constexpr double kLargestRelativeError = 0x1p1000;

// The normal-theory limits of a ratio r on the log scale, where the delta
// method gives ln r the standard error SE/r: exp(ln r -+ z SE/r). A lower
// limit below the doubles is 0; an upper one beyond them is none. r and SE
// are positive usable numbers; no operation can trap.
void ratio_limits(double ratio, double se, double z, double* lower, double* upper) {
    if (se / kLargestRelativeError > ratio) {
        *lower = 0.0;
        *upper = MISSING_INVALID;
        return;
    }
    const double log_ratio = std::log(ratio);
    const double half_width = z * (se / ratio);
    const double low = log_ratio - half_width, high = log_ratio + half_width;
    *lower = low < SF_EXP_GUARD_LOW ? 0.0 : sf_exp(low);
    *upper = high > SF_EXP_GUARD_HIGH ? MISSING_INVALID : sf_exp(high);
}

}  // namespace

int32_t eff_ratio_normal_limits(BootstrapStats* stats, int32_t position, const double* estimates, double alpha) {
    if (!present(stats->normal_lower, stats->normal_upper)) return 0;
    const double ratio = estimates ? estimates[position] : MISSING_INVALID;
    const double se = stats->std_error ? stats->std_error[position] : MISSING_INVALID;
    // A ratio that is no positive number has no logarithm, and a position
    // without a standard error has no limits.
    double lower = MISSING_INVALID, upper = MISSING_INVALID;
    if (eng_positive(ratio) && eng_positive(se))
        ratio_limits(ratio, se, sf_normal_quantile(1.0 - 0.5 * alpha), &lower, &upper);
    set_pair(stats->normal_lower, stats->normal_upper, position, lower, upper);
    return 0;
}

int32_t eff_alloc_bootstrap_stats(BootstrapStats* stats, int32_t width, int32_t with_bc, int32_t with_percentile,
                                  int32_t with_normal, QxPool* pool) {
    double** arrays[] = {&stats->mean,
                         &stats->std_error,
                         with_normal ? &stats->normal_lower : nullptr,
                         with_normal ? &stats->normal_upper : nullptr,
                         with_percentile ? &stats->percentile_lower : nullptr,
                         with_percentile ? &stats->percentile_upper : nullptr,
                         with_bc ? &stats->bc_lower : nullptr,
                         with_bc ? &stats->bc_upper : nullptr};
    for (double** a : arrays) {
        if (!a) continue;
        eng_pool_free(pool, *a);
        if (width < 1) continue;
        *a = eng_pool_new<double>(pool, static_cast<uint64_t>(width));
        if (!*a) return 1;
    }
    // The order-statistic kinds say which of their limits are extremes.
    if (!with_percentile && !with_bc) return 0;
    eng_pool_free(pool, stats->extremes);
    stats->extremes = nullptr;
    if (width < 1) return 0;
    stats->extremes = eng_pool_new<int32_t>(pool, static_cast<uint64_t>(width));
    return stats->extremes ? 0 : 1;
}

int32_t eff_effect_statistics(BootstrapStats* stats, int32_t position, int32_t n, int32_t width,
                              const double* values, const double* estimates, double* sort_buffer, double alpha) {
    double* all[] = {stats->mean,         stats->std_error,        stats->normal_lower, stats->normal_upper,
                     stats->percentile_lower, stats->percentile_upper, stats->bc_lower,     stats->bc_upper};
    const bool sorted_kinds = present(stats->percentile_lower, stats->percentile_upper) ||
                              present(stats->bc_lower, stats->bc_upper);
    Phase p = {n,    width, position, values, sorted_kinds ? sort_buffer : nullptr, MISSING_INVALID, MISSING_INVALID,
               -1023, 0};
    bool failed = n < 1 || !values;
    if (!failed) {
        const int32_t mean_phase = guarded(sum_phase, &p);
        if (mean_phase == 2) return all_missing(all, position);
        // A missing replicate value makes the mean a NaN: no statistic then.
        failed = mean_phase != 0 || std::isnan(p.mean);
        if (failed) p.mean = MISSING_INVALID;
    }
    if (!failed) {
        p.shift = shift_for(p.largest);
        const int32_t spread = guarded(dispersion_phase, &p);
        if (spread == 2) return all_missing(all, position);
        if (spread != 0 || std::isnan(p.ss)) p.ss = MISSING_INVALID;
    }
    stats->mean[position] = p.mean;
    double se = MISSING_INVALID;
    if (!failed && n >= 2 && !std::isnan(p.ss)) {
        const double v = p.ss / (n - 1);
        const double mean = eff_scaled_down(p.mean, p.shift);
        const double mean_square = p.ss / n + mean * mean;
        if (v > kSmallestRelativeVariance * mean_square) se = scaled_back(std::sqrt(v), p.shift);
        if (!eng_usable(se)) se = MISSING_INVALID;
    }
    if (qx_is_missing(se)) failed = true;
    stats->std_error[position] = se;

    const double est = estimates ? estimates[position] : MISSING_INVALID;
    const bool centred = !std::isnan(est);
    const double z = sf_normal_quantile(1.0 - 0.5 * alpha);
    if (failed || !centred)
        set_pair(stats->normal_lower, stats->normal_upper, position, MISSING_INVALID, MISSING_INVALID);
    else
        set_pair(stats->normal_lower, stats->normal_upper, position, est - se * z, se * z + est);
    if (!sorted_kinds) return 0;
    if (stats->extremes) stats->extremes[position] = 0;
    if (failed || !p.buffer) {
        set_pair(stats->percentile_lower, stats->percentile_upper, position, MISSING_INVALID, MISSING_INVALID);
        set_pair(stats->bc_lower, stats->bc_upper, position, MISSING_INVALID, MISSING_INVALID);
        return 0;
    }
    double* y = p.buffer;
    std::sort(y, y + n);
    int32_t extremes = 0;
    if (present(stats->percentile_lower, stats->percentile_upper)) {
        const double t = (0.5 * alpha) * n;
        const int64_t j = t > 0.0 ? static_cast<int64_t>(t < n ? t : n) : 0;
        const bool whole = !(t > static_cast<double>(j));
        const Limit lower = pick(y, n, j, whole);
        const Limit upper = whole ? pick(y, n, n - j, true) : pick(y, n, n - 1 - j, false);
        set_pair(stats->percentile_lower, stats->percentile_upper, position, lower.value, upper.value);
        extremes |= extreme_bits(lower, upper, BOOT_EXTREME_PERCENTILE_LOWER);
    }
    if (stats->extremes) stats->extremes[position] = extremes;
    if (!present(stats->bc_lower, stats->bc_upper)) return 0;
    int32_t c = 0;
    if (centred)
        while (c < n && y[c] <= est) ++c;
    if (!centred || c == 0 || c == n) {
        set_pair(stats->bc_lower, stats->bc_upper, position, MISSING_INVALID, MISSING_INVALID);
        return 0;
    }
    const double z0 = sf_normal_quantile(static_cast<double>(c) / n);
    const double za = sf_normal_quantile(0.5 * alpha);
    double lower_level = 0.5 * alpha, upper_level = 1.0 - 0.5 * alpha;
    if (z0 != 0.0) {
        lower_level = sf_normal_cdf(za + 2.0 * z0);
        upper_level = sf_normal_cdf(2.0 * z0 - za);
    }
    const Limit lower = limit_at(y, n, lower_level), upper = limit_at(y, n, upper_level);
    set_pair(stats->bc_lower, stats->bc_upper, position, lower.value, upper.value);
    if (stats->extremes) stats->extremes[position] = extremes | extreme_bits(lower, upper, BOOT_EXTREME_BC_LOWER);
    return 0;
}
