// The beta variate that the beta and F methods share, with its cache in the
// stream. The branch follows the parameters: Atkinson and Whittaker's
// switching algorithm when both are below 1, Cheng's BB when both are above
// 1, Cheng's BC when one is below 1 and the other above, and a power of one
// uniform when either is 1.
//
// BetaCache.w by branch:
//   switching  w1 t, w2 p
//   BB         w1 min, w2 max, w3 alpha, w4 beta, w5 gamma
//   BC         w1 max, w2 min, w3 alpha, w4 beta = 1/min, w5 delta, w6 k1,
//              w7 k2, w8 the overflow guard
//   power      w1 1/a (b = 1), w2 1/b (a = 1)
#pragma once

#include <cfloat>
#include <cmath>

#include "rng/variate_frame.h"
#include "rng/variate_math.h"

// Parameter pairs whose set-up fits in doubles: both finite and at least the
// smallest normal double (1/a of a subnormal overflows), the BB product
// 2 max min and the BC ratio max/min (which scales every term of its final
// test, up to a factor of about 3000) finite.
inline bool rng_beta_pair_valid(double a, double b) {
    if (!rng_finite_at_least(a, DBL_MIN) || !rng_finite_at_least(b, DBL_MIN)) return false;
    const double mn = a < b ? a : b;
    const double mx = a < b ? b : a;
    if (mn > 1.0) return mx <= (0.5 * DBL_MAX) / mn;
    if (mn < 1.0 && mx > 1.0) return mx <= mn * 0x1p1012;
    return true;
}

// The odds X / (1 - X) of a beta variate X as the branch that drew it knows
// them, before X itself is rounded: (num / den) e^exponent, num and den
// finite and not negative. Near 1, 1 - X formed from the rounded X has lost
// every digit (X rounds to 1 as soon as 1 - X is below 2^-54); the branches
// take it from their own terms instead. The exponent is 0 except where BC's w
// lies beyond the largest double.
struct RngBetaOdds {
    double num;
    double den;
    double exponent;
};

namespace rng_beta_detail {

constexpr double kLn4 = 1.38629436;
constexpr double kGuardLog = 709.782712893384;  // ln of the largest double
constexpr double kTiny = 2.225073858507202e-308;
// Below this an exponential is far enough from overflow for any error of
// sf_exp; BC's guard can round up to kGuardLog when max is within 1e-13 of 1.
constexpr double kExpSafe = 709.7827128933;

inline void setup_switching(double* w, double a, double b) {
    const double r = std::sqrt((((1.0 - b) * b) / a) / (1.0 - a));
    const double t = 1.0 / (r + 1.0);
    w[0] = t;
    w[1] = (b * t) / ((1.0 - t) * a + b * t);
}

inline void setup_bb(double* w, double mn, double mx) {
    const double alpha = mx + mn;
    const double beta = std::sqrt((alpha - 2.0) / ((mx * 2.0) * mn - alpha));
    w[0] = mn;
    w[1] = mx;
    w[2] = alpha;
    w[3] = beta;
    w[4] = 1.0 / beta + mn;
}

inline void setup_bc(double* w, double mn, double mx) {
    const double beta = 1.0 / mn;
    const double delta = (1.0 - mn) + mx;
    w[0] = mx;
    w[1] = mn;
    w[2] = mn + mx;
    w[3] = beta;
    w[4] = delta;
    w[5] = (delta * (0.0416666667 * mn + 0.0138888889)) / (beta * mx - 0.777777778);
    w[6] = (0.25 / delta + 0.5) * mn + 0.25;
    w[7] = kGuardLog - std::log(mx);
}

inline double switching(RandomStream* stream, const double* w, double a, double b, RngBetaOdds* odds) {
    const double t = w[0];
    const double p = w[1];
    // When b/a is below about 1e-32, 1 - t rounds to 0 and every candidate
    // would divide by it: the pair is beyond what the algorithm resolves.
    if (!(t < 1.0)) return MISSING_INVALID;
    for (int32_t attempt = 0; attempt < RNG_ATTEMPT_CAP; ++attempt) {
        const double u1 = rng_next_uniform(stream);
        const double u2 = rng_next_uniform(stream);
        if (!(u2 > 0.0)) continue;  // a zero uniform has no logarithm
        const double e = -std::log(u2);
        if (p >= u1) {
            const double x = t * rng_power_inverse(u1 / p, a);
            if (e >= ((t - x) * (1.0 - b)) / (1.0 - t) || e >= (1.0 - b) * std::log((1.0 - x) / (1.0 - t))) {
                if (odds) *odds = {x, 1.0 - x, 0.0};
                return x;
            }
        } else {
            const double rest = (1.0 - t) * rng_power_inverse((1.0 - u1) / (1.0 - p), b);  // 1 - x
            const double x = 1.0 - rest;
            if (e >= (x / t - 1.0) * (1.0 - a) || e >= (1.0 - a) * std::log(x / t)) {
                if (odds) *odds = {x, rest, 0.0};
                return x;
            }
        }
    }
    return MISSING_INVALID;
}

inline double cheng_bb(RandomStream* stream, const double* w, double a, RngBetaOdds* odds) {
    const double mn = w[0], mx = w[1], alpha = w[2], beta = w[3], gamma = w[4];
    for (int32_t attempt = 0; attempt < RNG_ATTEMPT_CAP; ++attempt) {
        const double u1 = rng_next_uniform(stream);
        const double u2 = rng_next_uniform(stream);
        if (!(u1 > 0.0 && u2 > 0.0)) continue;  // a zero uniform has no logarithm
        const double v = std::log(u1 / (1.0 - u1)) * beta;
        const double wv = sf_exp(v) * mn;
        const double z = u2 * (u1 * u1);
        const double r = v * gamma - kLn4;
        const double s = (r - wv) + mn;
        bool accept = 2.60943791 + s > 5.0 * z;
        if (!accept) {
            const double lz = std::log(z);
            accept = s >= lz || !(r + alpha * std::log(alpha / (wv + mx)) < lz);
        }
        if (!accept) continue;
        if (a == mn) {
            if (odds) *odds = {wv, mx, 0.0};
            return wv / (mx + wv);
        }
        if (odds) *odds = {mx, wv, 0.0};
        return mx / (wv + mx);
    }
    return MISSING_INVALID;
}

// BC's w from v: the largest double beyond the guard (or wherever mx e^v
// would overflow), else mx e^v.
inline double bc_w(double v, double mx, double guard) {
    if (v > guard || v > kExpSafe) return DBL_MAX;
    return rng_clamped_product(sf_exp(v), mx);
}

inline double cheng_bc(RandomStream* stream, const double* w, double a, RngBetaOdds* odds) {
    const double mx = w[0], mn = w[1], alpha = w[2], beta = w[3];
    const double k1 = w[5], k2 = w[6], guard = w[7];
    for (int32_t attempt = 0; attempt < RNG_ATTEMPT_CAP; ++attempt) {
        const double u1 = rng_next_uniform(stream);
        const double u2 = rng_next_uniform(stream);
        if (!(u1 > 0.0 && u2 > 0.0)) continue;  // a zero uniform has no logarithm
        double z;
        bool final_test = true;
        if (u1 < 0.5) {
            const double y = u1 * u2;
            z = u1 * y;
            if ((u2 * 0.25 + z) - y >= k1) continue;
        } else {
            z = (u1 * u1) * u2;
            if (z <= 0.25) {
                final_test = false;
            } else if (z >= k2) {
                continue;
            }
        }
        const double v = std::log(u1 / (1.0 - u1)) * beta;
        const double wv = bc_w(v, mx, guard);
        if (final_test) {
            double q = alpha / (mn + wv);
            if (wv == DBL_MAX) q += kTiny;
            if (!((v + std::log(q)) * alpha - kLn4 >= std::log(z))) continue;
        }
        // Beyond the guard the odds of a == mx are mx e^v / mn, kept apart.
        if (a == mx) {
            if (wv == DBL_MAX) {
                if (odds) *odds = {mx, mn, v};
                return 1.0;
            }
            if (odds) *odds = {wv, mn, 0.0};
            return wv / (mn + wv);
        }
        if (wv == DBL_MAX) {
            if (odds) *odds = {0.0, 1.0, 0.0};
            return 0.0;
        }
        if (odds) *odds = {mn, wv, 0.0};
        return mn / (mn + wv);
    }
    return MISSING_INVALID;
}

inline double power(RandomStream* stream, double* w, double a, double b, RngBetaOdds* odds) {
    const double u = rng_next_uniform(stream);
    if (a == 1.0 && b == 1.0) {
        if (odds) *odds = {u, 1.0 - u, 0.0};
        return u;
    }
    if (b == 1.0) {
        const double x = rng_power(u, w[0]);
        if (odds) {
            // x = e^(ln(u)/a) rounds to 1 only where ln(u)/a is below 2^-53
            // in magnitude, and there 1 - x is -ln(u)/a to working precision.
            const double rest = x == 1.0 && u > 0.0 ? rng_clamped_product(-std::log(u), w[0]) : 1.0 - x;
            *odds = {x, rest, 0.0};
        }
        return x;
    }
    const double rest = rng_power(u, w[1]);  // 1 - x
    if (odds) *odds = {1.0 - rest, rest, 0.0};
    return 1.0 - rest;
}

}  // namespace rng_beta_detail

// A beta variate of (a, b), for a pair with rng_beta_pair_valid(a, b); odds,
// when given, receive its odds (not written for a missing value).
inline double rng_beta_value(RandomStream* stream, double a, double b, RngBetaOdds* odds = nullptr) {
    using namespace rng_beta_detail;
    BetaCache& c = stream->beta_cache;
    const bool hit = c.a == a && c.b == b;
    if (a < 1.0 && b < 1.0) {
        if (!hit) setup_switching(c.w, a, b);
        c.a = a;
        c.b = b;
        return switching(stream, c.w, a, b, odds);
    }
    const double mn = a < b ? a : b;
    const double mx = a < b ? b : a;
    if (mn > 1.0) {
        if (!hit) setup_bb(c.w, mn, mx);
        c.a = a;
        c.b = b;
        return cheng_bb(stream, c.w, a, odds);
    }
    if (mn < 1.0 && mx > 1.0) {
        if (!hit) setup_bc(c.w, mn, mx);
        c.a = a;
        c.b = b;
        return cheng_bc(stream, c.w, a, odds);
    }
    if (!(a == 1.0 && b == 1.0) && !hit) {
        if (b == 1.0) c.w[0] = 1.0 / a;
        else c.w[1] = 1.0 / b;
        c.a = a;
        c.b = b;
    }
    return power(stream, c.w, a, b, odds);
}
