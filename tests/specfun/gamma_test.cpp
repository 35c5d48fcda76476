// Log-gamma, digamma, trigamma, log1p, expm1 and the packed index at their
// branch boundaries. References: mpmath (the calls are in
// tests/oracles/specfun_reference.py; single values noted beside them).
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "common/table.h"
#include "specfun/specfun.h"

TEST(SfLogGamma, SentinelExactZerosAndBranches) {
    for (double x : {0.0, -0.0, -3.5, 2.2250738585072014e-308, 2.225073858507202e-308, 4.9e-324, -1e300}) {
        EXPECT_TRUE(SameBits(with_traps([&] { return sf_log_gamma(x); }), SF_LOG_GAMMA_SENTINEL)) << x;
    }
    EXPECT_GT(with_traps([] { return sf_log_gamma(2.2250738585072024e-308); }), 700.0);  // two ulps up
    EXPECT_TRUE(SameBits(with_traps([] { return sf_log_gamma(1.0); }), 0.0));
    EXPECT_TRUE(SameBits(with_traps([] { return sf_log_gamma(2.0); }), 0.0));
    EXPECT_TRUE(SameBits(with_traps([] { return sf_log_gamma(1.0 + 1e-16); }), 0.0));
    // Half-integers: ln a - 0.12078223763524522, a the reduction factor.
    EXPECT_TRUE(SameBits(with_traps([] { return sf_log_gamma(0.5); }), std::log(2.0) - 0.12078223763524522));
    EXPECT_TRUE(SameBits(with_traps([] { return sf_log_gamma(2.5); }), std::log(1.5) - 0.12078223763524522));
    // Stirling from 15 on, the recurrence below.
    EXPECT_TRUE(NearRel(with_traps([] { return sf_log_gamma(15.0); }), 25.191221182738681, 4e-16));
    EXPECT_TRUE(NearRel(with_traps([] { return sf_log_gamma(14.9); }), 24.924132002217278, 4e-16));
}

TEST(SfMultivariateLogGamma, SumsAndFailures) {
    double r;
    EXPECT_EQ(with_traps([&] { return sf_multivariate_log_gamma(3.7, 1, &r); }), 0);
    EXPECT_TRUE(SameBits(r, with_traps([] { return sf_log_gamma(3.7); })));
    EXPECT_EQ(with_traps([&] { return sf_multivariate_log_gamma(4.25, 3, &r); }), 0);
    EXPECT_TRUE(NearRel(r, 6.2541692659266142, 1e-15));
    EXPECT_EQ(with_traps([&] { return sf_multivariate_log_gamma(7.5, 5, &r); }), 0);
    EXPECT_TRUE(NearRel(r, 34.245132648273739, 1e-15));
    EXPECT_EQ(with_traps([&] { return sf_multivariate_log_gamma(1.0, 3, &r); }), 1);  // y = 0
    EXPECT_TRUE(SameBits(r, MISSING_INVALID));
    EXPECT_EQ(with_traps([&] { return sf_multivariate_log_gamma(5.0, 0, &r); }), 1);
    EXPECT_TRUE(SameBits(r, MISSING_INVALID));
}

TEST(SfDigamma, PolesZeroAndReflection) {
    for (double x : {0.0, -2.0, 1e-13, -2.0 + 1e-12, -3e9}) {
        double psi = 0;
        EXPECT_EQ(with_traps([&] { return sf_digamma(x, &psi); }), 1) << x;
        EXPECT_TRUE(SameBits(psi, MISSING_INVALID)) << x;
    }
    double psi;
    EXPECT_EQ(with_traps([&] { return sf_digamma(1.4616321449683622, &psi); }), 0);
    EXPECT_LT(std::fabs(psi), 1e-16);
    EXPECT_EQ(with_traps([&] { return sf_digamma(-24.5, &psi); }), 0);
    // mpmath digamma(-24.5); cos(pi x) of the rounded pi x is not exactly 0,
    // which costs about 1e-14 on the reflection.
    EXPECT_TRUE(NearRel(psi, 3.2189424728839198, 1e-14));
    EXPECT_EQ(with_traps([&] { return sf_digamma(1e-11, &psi); }), 0);  // outside the pole band
    EXPECT_TRUE(NearRel(psi, -1e11 - 0.5772156649015329, 1e-15));
}

TEST(SfDigammaDifference, EqualSwappedAndPoles) {
    double d = -1;
    EXPECT_EQ(with_traps([&] { return sf_digamma_difference(7.0, 7.0, &d); }), 0);
    EXPECT_TRUE(SameBits(d, 0.0));
    double d1, d2;
    with_traps([&] { return sf_digamma_difference(100.0, 100.5, &d1); });
    with_traps([&] { return sf_digamma_difference(100.5, 100.0, &d2); });
    EXPECT_TRUE(SameBits(d1, -d2));
    EXPECT_TRUE(NearRel(d1, -0.0050124998437578117, 1e-15, 0));  // mpmath
    EXPECT_EQ(with_traps([&] { return sf_digamma_difference(0.0, 3.0, &d); }), 1);
    EXPECT_TRUE(SameBits(d, 0.0));
    // The combined form steps lo up to hi: psi(x + 5) - psi(x) = sum 1/(x + k).
    with_traps([&] { return sf_digamma_difference(30.0, 35.0, &d); });
    EXPECT_TRUE(NearRel(d, -(1 / 30.0 + 1 / 31.0 + 1 / 32.0 + 1 / 33.0 + 1 / 34.0), 4e-16, 0));
}

TEST(SfTrigamma, PoleReflectionAndSeriesSwitch) {
    int32_t pole = 0;
    EXPECT_TRUE(SameBits(with_traps([&] { return sf_trigamma(-2.0, &pole); }), SF_TRIGAMMA_POLE));
    EXPECT_EQ(pole, 1);
    struct Case {
        double x, expected;
    };
    const Case cases[] = {
        {-30.5, 9.8373491328206849},     // series at 31.5, subtracted from pi^2/sin^2
        {25.0, 0.040810663257225579},    // recurrence
        {25.01, 0.040794017255502688},   // series
        {1.0, 1.6449340668482264},       // pi^2/6
    };
    for_each_case(cases, [](const Case& c) {
        int32_t p = 7;
        EXPECT_TRUE(NearRel(with_traps([&] { return sf_trigamma(c.x, &p); }), c.expected, 4e-15));
        EXPECT_EQ(p, 0);
    });
    EXPECT_TRUE(SameBits(with_traps([&] { return sf_trigamma(1e36, &pole); }), 1e-36));
}

TEST(SfExpm1Log1p, BranchBoundaries) {
    // 0.01 takes the series, 0.0100001 the exponential; both close to mpmath.
    EXPECT_TRUE(NearRel(with_traps([] { return sf_expm1(0.01); }), 0.010050167084168058, 4e-16, 0));
    EXPECT_TRUE(NearRel(with_traps([] { return sf_expm1(0.0100001); }), 0.010050268089189816, 2e-14, 0));
    EXPECT_TRUE(SameBits(with_traps([] { return sf_expm1(0.0); }), 0.0));
    EXPECT_TRUE(NearRel(with_traps([] { return sf_log1p(0.03125); }), 0.030771658666753688, 4e-16, 0));
    EXPECT_TRUE(SameBits(with_traps([] { return sf_log1p(-0.5); }), std::log(0.5)));
    EXPECT_TRUE(SameBits(with_traps([] { return sf_log1p(0.0); }), 0.0));
    EXPECT_TRUE(SameBits(with_traps([] { return sf_log1p(-1e-300); }), -1e-300));
}

TEST(SfPackedIndex, EitherOrderAnd64Bits) {
    EXPECT_EQ(sf_packed_index(2, 3), 8);
    EXPECT_EQ(sf_packed_index(3, 2), 8);
    EXPECT_EQ(sf_packed_index(0, 0), 0);
    EXPECT_EQ(sf_packed_index(5, 0), 15);
    // m(m + 1) passes 2^31 from m = 46341 on.
    EXPECT_EQ(sf_packed_index(46341, 46341), int64_t{46341} * 46342 / 2 + 46341);
    EXPECT_EQ(sf_packed_index(0, 2147483647), (int64_t{1} << 61) - (int64_t{1} << 30));
}

// Poles on the asymptotic path of the difference, and arguments where 1/x^2
// or (x - 1/2) ln x used to overflow although the result is finite: each
// gives its documented value with no floating-point exception raised. Run in
// the quiet mode so that a regression shows as a flag, not a crash.
TEST(SfGammaFamily, NoSpuriousExceptionAtPolesAndHugeArguments) {
    const auto clean = [](auto f) {
        std::feclearexcept(FE_ALL_EXCEPT);
        f();
        return std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID) == 0;
    };
    const struct {
        double a, b;
    } poles[] = {{0.0, 25.0}, {-2.0, 25.0}, {25.0, -3.0}, {-900.0, 21.0}, {1e-13, 30.0}, {-4.0 + 1e-13, 50.0}};
    for (const auto& p : poles) {
        double d = 1.0;
        int32_t code = -1;
        EXPECT_TRUE(clean([&] { code = sf_digamma_difference(p.a, p.b, &d); })) << p.a << ", " << p.b;
        EXPECT_EQ(code, 1) << p.a << ", " << p.b;
        EXPECT_TRUE(SameBits(d, 0.0)) << p.a << ", " << p.b;
    }
    for (double x : {0x1p512, 1e300, 1.7976931348623157e308}) {
        double psi = 0.0, r = 0.0;
        int32_t code = -1;
        EXPECT_TRUE(clean([&] { code = sf_digamma(x, &psi); })) << x;
        EXPECT_EQ(code, 0) << x;
        EXPECT_NEAR(psi, std::log(x), 1e-13 * std::log(x)) << x;
        EXPECT_TRUE(clean([&] { code = sf_mills_ratio(x, &r); })) << x;
        EXPECT_EQ(code, 0) << x;
        EXPECT_EQ(r, 1.0 / x) << x;
        if (x < 1.8e154) {  // beyond it ln phi(x) itself is below the largest double's negative
            double lc, ls, lp;
            EXPECT_TRUE(clean([&] { code = sf_normal_log_tails(x, &lc, &ls, &lp); })) << x;
            EXPECT_EQ(code, 0) << x;
        }
    }
    // ln Gamma near 2.56e305: finite, and (x - 1/2)(ln x - 1) there.
    for (double x : {0x1p512, 1e300, 2.5563e305, 2.5599e305}) {
        double g = 0.0;
        EXPECT_TRUE(clean([&] { g = sf_log_gamma(x); })) << x;
        EXPECT_NEAR(g, x * (std::log(x) - 1.0), 1e-15 * g) << x;
    }
}
