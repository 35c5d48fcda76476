// Normal mixtures: normalising and sorting the components, log probabilities
// at a point, and the quantile of a lower- or upper-tail probability. Nothing
// in the analysis calls them.
#include <cfloat>
#include <cmath>

#include "qxvela/missing.h"
#include "specfun/specfun.h"

namespace {
constexpr double kLn2 = 0.6931471805599453;
constexpr double kMinSd = 1.053671212772351e-08;  // one ulp above 2^-26.5
constexpr double kLogStart = -9007199254740992.0;  // -2^53: "log of nothing yet"
constexpr double kTolerance = 1e-5;
constexpr int kOuterSteps = 40;
constexpr int kInnerSteps = 30;
constexpr int kFallbackSteps = 40;
constexpr double kProbe = 5.0;  // standard deviations probed inside each end of a bracket

enum SolverState : int32_t { STATE_LEFT = 1, STATE_BETWEEN = 2, STATE_RIGHT = 3 };
constexpr int32_t kQuantileOptions = SF_MIXTURE_QUANTILE_LOWER | SF_MIXTURE_QUANTILE_UPPER;
constexpr int32_t kStateInvalid = 1000;

double log_sum_exp(double u, double v) {
    if (u == v) return kLn2 + u;
    double high = u > v ? u : v;
    return high + sf_log1p(sf_exp(-std::fabs(u - v)));
}

void swap_values(double* a, double* b) {
    double t = *a;
    *a = *b;
    *b = t;
}

// Shell sort by mean with gaps count/2, count/4, ..., 1; weights and standard
// deviations move with their means.
void sort_by_mean(NormalMixture* m) {
    for (int32_t gap = m->count / 2; gap > 0; gap /= 2) {
        for (int32_t i = gap; i < m->count; ++i) {
            for (int32_t j = i - gap; j >= 0 && m->means[j] >= m->means[j + gap]; j -= gap) {
                swap_values(&m->means[j], &m->means[j + gap]);
                swap_values(&m->sds[j], &m->sds[j + gap]);
                swap_values(&m->weights[j], &m->weights[j + gap]);
            }
        }
    }
}

// The log probabilities at x; 1 when an evaluation failed.
int32_t evaluate_at(NormalMixture* m, double x) {
    m->point = x;
    return sf_normal_mixture_log_probs(m);
}

// The mixture's distribution function and density at x, for the cubic model.
struct Knot {
    double x, cdf, density;
};

int32_t knot_at(NormalMixture* m, double x, Knot* k) {
    if (evaluate_at(m, x) != 0) return 1;
    k->x = x;
    k->cdf = sf_exp(m->log_cdf);
    k->density = sf_exp(m->log_density);
    return 0;
}

// Root in [a.x, b.x] of the Hermite cubic through both knots with their
// slopes, at probability p, by Newton from `start`. 0 with *root, 1 when the
// iteration leaves the bracket.
int32_t cubic_root(const Knot& a, const Knot& b, double p, double start, double* root) {
    const double h = b.x - a.x;
    double x = start;
    for (int step = 0; step < kInnerSteps; ++step) {
        double t = (x - a.x) / h;
        double t2 = t * t, t3 = t2 * t;
        double h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
        double value = h00 * a.cdf + h10 * h * a.density + h01 * b.cdf + h11 * h * b.density;
        double d00 = 6 * t2 - 6 * t, d10 = 3 * t2 - 4 * t + 1, d01 = -6 * t2 + 6 * t, d11 = 3 * t2 - 2 * t;
        double slope = (d00 * a.cdf + d01 * b.cdf) / h + d10 * a.density + d11 * b.density;
        if (!(slope > 0.0)) return 1;
        double move = (value - p) / slope;
        x = x - move;
        if (!(x >= a.x && x <= b.x)) return 1;
        if (std::fabs(move) < 1e-7 * std::fmax(std::fabs(x), 0.001)) break;
    }
    *root = x;
    return 0;
}

struct Solver {
    double target_log_cdf;
    double target_log_sf;
    double lo, hi;  // bracket; +-inf where a side is open
};

// Distance of the evaluated log probability from its target (on the log
// survival to the right of the means, on the log CDF elsewhere).
double miss(const NormalMixture* m, const Solver& s) {
    return m->state == STATE_RIGHT ? m->log_sf - s.target_log_sf : m->log_cdf - s.target_log_cdf;
}

// Regula falsi on the bracket, bisection where its values nearly agree.
int32_t fallback(NormalMixture* m, Solver* s) {
    if (!std::isfinite(s->lo) || !std::isfinite(s->hi)) return 1;
    if (evaluate_at(m, s->lo) != 0) return 1;
    double f_lo = m->log_cdf - s->target_log_cdf;
    if (evaluate_at(m, s->hi) != 0) return 1;
    double f_hi = m->log_cdf - s->target_log_cdf;
    double value = f_hi;
    for (int step = 0; step < kFallbackSteps && !(std::fabs(value) < kTolerance); ++step) {
        if (s->hi - s->lo < kTolerance) return 1;
        double x = std::fabs(f_hi - f_lo) <= kMinSd ? 0.5 * (s->lo + s->hi)
                                                     : s->lo - f_lo * (s->hi - s->lo) / (f_hi - f_lo);
        if (evaluate_at(m, x) != 0) return 1;
        value = m->log_cdf - s->target_log_cdf;
        if (value < 0.0) {
            s->lo = x;
            f_lo = value;
        } else {
            s->hi = x;
            f_hi = value;
        }
    }
    return std::fabs(value) < kTolerance ? 0 : 1;
}
}  // namespace

int32_t sf_normal_mixture_log_probs(NormalMixture* m) {
    m->log_cdf = kLogStart;
    m->log_sf = kLogStart;
    m->log_density = kLogStart;
    for (int32_t i = 0; i < m->count; ++i) {
        const double w = m->weights[i];
        if (!(w > 0.0)) continue;
        const double sigma = std::fmax(m->sds[i], kMinSd);
        const double z = (m->point - m->means[i]) / sigma;
        double lc, ls, lp;
        if (sf_normal_log_tails(z, &lc, &ls, &lp) != 0) {
            m->log_cdf = m->log_sf = m->log_density = MISSING_INVALID;
            return 1;
        }
        const double lw = std::log(w);
        m->log_cdf = std::fmin(0.0, log_sum_exp(m->log_cdf, lw + lc));
        m->log_sf = std::fmin(0.0, log_sum_exp(m->log_sf, lw + ls));
        m->log_density = log_sum_exp(m->log_density, lw + lp - std::log(sigma));
    }
    return 0;
}

int32_t sf_normal_mixture_prepare(NormalMixture* m) {
    if ((m->flags & 1) == 0) {
        const int32_t n = m->count;
        double largest = -1.0;
        for (int32_t i = 0; i < n; ++i) {
            if (m->weights[i] < 0.0) return n + i;
            if (m->weights[i] > largest) largest = m->weights[i];
        }
        if (n > 0) {
            if (!(largest > 0.0)) return 10 * n;
            // Scale by the largest weight only where the sum could overflow.
            const double divisor = DBL_MAX / n <= largest ? largest : 1.0;
            double sum = 0.0;
            for (int32_t i = 0; i < n; ++i) {
                m->weights[i] = m->weights[i] / divisor;
                sum = sum + m->weights[i];
                if (m->sds[i] < 0.0) return 2 * n + i;
            }
            if (!(sum > 0.0)) return 10 * n;
            for (int32_t i = 0; i < n; ++i) m->weights[i] = m->weights[i] / sum;
            if (m->options & kQuantileOptions) sort_by_mean(m);
            m->flags |= 1;
        }
    }
    if (m->options & kQuantileOptions) return sf_normal_mixture_quantile(m);
    return sf_normal_mixture_log_probs(m);
}

int32_t sf_normal_mixture_quantile(NormalMixture* m) {
    Solver s{};
    double z;  // the standard normal quantile of the target, for the start
    if (m->options == SF_MIXTURE_QUANTILE_LOWER) {
        s.target_log_cdf = std::log(m->lower_prob);
        s.target_log_sf = sf_log1p(-m->lower_prob);
        z = sf_normal_quantile(m->lower_prob);
    } else if (m->options == SF_MIXTURE_QUANTILE_UPPER) {
        s.target_log_cdf = sf_log1p(-m->upper_prob);
        s.target_log_sf = std::log(m->upper_prob);
        z = -sf_normal_quantile(m->upper_prob);
    } else {
        return 1;
    }
    const int32_t n = m->count;
    if (n <= 0) return 1;
    // The first mean at which the log CDF passes its target.
    int32_t first = 0;
    while (first < n) {
        if (evaluate_at(m, m->means[first]) != 0) return 1;
        if (m->log_cdf > s.target_log_cdf) break;
        ++first;
    }
    s.lo = -INFINITY;
    s.hi = INFINITY;
    double x;
    if (first == 0) {
        m->state = STATE_LEFT;
        s.hi = m->means[0];
        x = m->means[0] + m->sds[0] * z;
    } else if (first == n) {
        m->state = STATE_RIGHT;
        s.lo = m->means[n - 1];
        x = m->means[n - 1] + m->sds[n - 1] * z;
    } else {
        m->state = STATE_BETWEEN;
        s.lo = m->means[first - 1];
        s.hi = m->means[first];
        double probe = s.lo + kProbe * m->sds[first - 1];
        if (probe < s.hi) {
            if (evaluate_at(m, probe) != 0) return 1;
            if (m->log_cdf < s.target_log_cdf) s.lo = probe;
        }
        probe = s.hi - kProbe * m->sds[first];
        if (probe > s.lo) {
            if (evaluate_at(m, probe) != 0) return 1;
            if (m->log_cdf > s.target_log_cdf) s.hi = probe;
        }
        x = 0.5 * (s.lo + s.hi);
    }
    double moved = DBL_MAX;
    for (int step = 0; step < kOuterSteps; ++step) {
        if (evaluate_at(m, x) != 0) return 1;
        if (std::fabs(miss(m, s)) < kTolerance && moved < kTolerance) {
            m->point = x;
            return 0;
        }
        double next;
        switch (m->state) {
        case STATE_LEFT:
            if (m->log_cdf < s.target_log_cdf) s.lo = std::fmax(s.lo, x);
            next = x + sf_exp(m->log_cdf - m->log_density) * (s.target_log_cdf - m->log_cdf);
            if (next > s.hi) next = s.hi;
            break;
        case STATE_RIGHT:
            if (m->log_cdf > s.target_log_cdf) s.hi = std::fmin(s.hi, x);
            next = x - sf_exp(m->log_sf - m->log_density) * (s.target_log_sf - m->log_sf);
            if (next < s.lo) next = s.lo;
            break;
        case STATE_BETWEEN: {
            if (m->log_cdf < s.target_log_cdf) {
                s.lo = x;
            } else {
                s.hi = x;
            }
            Knot a, b;
            if (knot_at(m, s.lo, &a) != 0 || knot_at(m, s.hi, &b) != 0) return 1;
            const double p = sf_exp(s.target_log_cdf);
            if (cubic_root(a, b, p, a.x, &next) != 0 && cubic_root(a, b, p, b.x, &next) != 0) {
                return fallback(m, &s);
            }
            break;
        }
        default:
            return kStateInvalid;
        }
        moved = std::fabs(next - x);
        x = next;
    }
    return fallback(m, &s);
}
