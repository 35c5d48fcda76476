// ln Gamma(x): Stirling's series from 15 on, below it a reduction to (1, 2]
// and rational forms of the library's own.
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "platform/plat_raise.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"
#include "specfun/horner.h"
#include "specfun/inverse_square.h"
#include "specfun/specfun.h"

namespace {
constexpr double kSmallestArgument = 2.225073858507202e-308;  // smallest normal + 1 ulp
constexpr double kTolerance = 1.110223024625157e-16;         // 2^-53 + 2 ulp
constexpr double kLnSqrt2Pi = 0.9189385332046728;
constexpr double kMinusLnGammaThreeHalves = 0.12078223763524522;

// Stirling series, B_2k/(2k(2k-1)).
constexpr double kStirling[] = {0.08333333333333333,    -0.002777777777777778, 0.0007936507936507937,
                                -0.0005952380952380953, 0.0008417508417508417, -0.0019175269175269176};
// 1 <= b < 1.5, in c = b - 1: c*N(c) / (1 + c*D(c)).
constexpr double kNearOneNum[] = {-0.5772156649015329, -0.8017986934675778,  0.2079812846119617,
                                  0.7494577256954738,  0.36252537533106266,  0.05692342633165193,
                                  0.002126546376940967};
constexpr double kNearOneDen[] = {2.8139668163177345,  2.9550965510668346,   1.4276752135116328,
                                  0.31469269123782706, 0.026724016735058816, 0.0005124543681927987};
// 1.5 <= b <= 2, in z = b - 2.
constexpr double kNearTwoNum[] = {0.42278433509846713, 0.9712118746069075,   0.8058203645027399,
                                  0.3098673634213962,  0.05678875296955259,  0.004410493669232917,
                                  9.627912858833401e-05};
constexpr double kNearTwoDen[] = {1.5344580849517535,  0.8949255863507323,    0.24611091348667924,
                                  0.03194668377437606, 0.0016767266689027731, 2.1326962979603636e-05};

// Above this, (x - 0.5) ln x can exceed the largest double while ln Gamma(x)
// itself does not (up to about 2.56e305).
constexpr double kStirlingProductCheck = 2.5e305;

double stirling(double x) {
    const double t = sf_inverse_square(x);
    const double lx = std::log(x);
    const double correction = (1.0 / x) * sf_horner(t, kStirling);
    // Halving one factor is exact, so the halved product exceeds half the
    // largest double exactly when the product itself overflows; only then is
    // -x folded into the logarithm's factor.
    if (x > kStirlingProductCheck && (x - 0.5) * (0.5 * lx) > 0.5 * DBL_MAX)
        return (x - 0.5) * (lx - 1.0) + (kLnSqrt2Pi - 0.5) + correction;
    return kLnSqrt2Pi - x + (x - 0.5) * lx + correction;
}
}  // namespace

double sf_log_gamma(double x) {
    if (x <= kSmallestArgument) return SF_LOG_GAMMA_SENTINEL;
    if (std::isnan(x)) {
        // Only in the quiet mode; the half-integer test must not truncate a NaN.
        plat_raise(EXCEPTION_FLT_INVALID_OPERATION);
        return MISSING_INVALID;
    }
    if (std::fabs(x - 1.0) < kTolerance || std::fabs(x - 2.0) < kTolerance) return 0.0;
    if (x >= 15.0) return stirling(x);
    // Gamma(x) = a * Gamma(b) with b in (1, 2].
    double a = 1.0, b = x;
    while (b < 1.0) {
        a = a / b;
        b = b + 1.0;
    }
    while (b > 2.0) {
        b = b - 1.0;
        a = a * b;
    }
    if (std::fabs(x - 0.5 - static_cast<int32_t>(x)) < kTolerance) return std::log(a) - kMinusLnGammaThreeHalves;
    if (b < 1.5) {
        double c = b - 1.0;
        return std::log(a) + c * sf_horner(c, kNearOneNum) / (1.0 + c * sf_horner(c, kNearOneDen));
    }
    double z = b - 2.0;
    return std::log(a) + z * sf_horner(z, kNearTwoNum) / (1.0 + z * sf_horner(z, kNearTwoDen));
}

int32_t sf_multivariate_log_gamma(double x, int32_t p, double* result) {
    double y = x - (p - 1) * 0.5;
    if (!(y > 0.0) || p <= 0) {
        *result = MISSING_INVALID;
        return 1;
    }
    double chain[2];
    chain[0] = sf_log_gamma(y);
    if (chain[0] == SF_LOG_GAMMA_SENTINEL) {
        *result = MISSING_INVALID;
        return 1;
    }
    double total = 0.28618247146235004 * p * (p - 1) + chain[0];  // p(p-1)/4 ln(pi)
    if (p >= 2) {
        chain[1] = sf_log_gamma(y + 0.5);
        if (chain[1] == SF_LOG_GAMMA_SENTINEL) {
            *result = MISSING_INVALID;
            return 1;
        }
        total = total + chain[1];
        // ln Gamma(v + 1) = ln v + ln Gamma(v), alternating between the chains
        // that start at y and at y + 1/2.
        for (int32_t k = 2; k < p; ++k) {
            double v = y + (k - 2) * 0.5;
            chain[k & 1] = std::log(v) + chain[k & 1];
            total = total + chain[k & 1];
        }
    }
    *result = total;
    return 0;
}
