// The normal distribution functions at their branch boundaries.
#include <gtest/gtest.h>

#include <cmath>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "common/table.h"
#include "specfun/specfun.h"

TEST(SfNormalQuantile, FixedValuesAndBranches) {
    struct Case {
        double p, expected, rel;  // rel 0: same bits
    };
    // References: scipy.special.ndtri and mpmath (tests/oracles/specfun_reference.py).
    const Case cases[] = {
        {0.0, -37.64030867301702, 0},
        {1.0, 7.941345326170997, 0},
        {0.5, -0.0, 0},
        {1.0 - 1e-17, 7.941345326170997, 0},        // 1 - 1e-17 rounds to 1
        {0.0100001, -2.3263441220136002, 4e-16},     // central form (q > 0.01)
        {0.01, -2.3263478740408408, 4e-16},          // tail form
        {1e-16, -8.222082216130435, 1e-15},          // tail form, not Newton
        {1e-300, -37.0470962993612, 1e-15},          // Newton on ln Phi
        {0.99, 2.3263478740408408, 4e-16},
    };
    for_each_case(cases, [](const Case& c) {
        double v = with_traps([&] { return sf_normal_quantile(c.p); });
        if (c.rel == 0) {
            EXPECT_TRUE(SameBits(v, c.expected));
        } else {
            EXPECT_TRUE(NearRel(v, c.expected, c.rel)) << v;
        }
    });
}

TEST(SfNormalQuantile, BelowTheSmallestNormalIsNotMonotone) {
    // Documented oddity: the Newton tail for a subnormal p lands below the
    // value returned for p = 0.
    double v = with_traps([] { return sf_normal_quantile(5e-324); });
    EXPECT_LT(v, SF_NORMAL_QUANTILE_AT_0);
    EXPECT_NEAR(v, -38.47, 0.01);
}

TEST(SfNormalCdf, TailsAndCentre) {
    EXPECT_TRUE(SameBits(with_traps([] { return sf_normal_cdf(0.0); }), 0.5));
    EXPECT_TRUE(SameBits(with_traps([] { return sf_normal_cdf(-40.0); }), 0.0));
    EXPECT_TRUE(NearRel(with_traps([] { return sf_normal_cdf(-37.0); }), 5.7255712225251388e-300, 3e-13));
    EXPECT_TRUE(SameBits(with_traps([] { return sf_normal_cdf(40.0); }), 1.0));
    // Both sides of the 0.46875 boundary of y = x/sqrt(2).
    for (double x : {0.6629126073623883, 0.6629126073623884, -0.6629126073623883, -0.6629126073623884}) {
        EXPECT_TRUE(NearRel(with_traps([&] { return sf_normal_cdf(x); }), 0.5 * std::erfc(-x / std::sqrt(2.0)),
                            4e-16)) << x;
    }
}

TEST(SfNormalLogTails, CentreAndTheMillsSwitch) {
    double c, s, d;
    ASSERT_EQ(with_traps([&] { return sf_normal_log_tails(0.0, &c, &s, &d); }), 0);
    EXPECT_TRUE(SameBits(c, std::log(0.5)));
    EXPECT_TRUE(SameBits(s, std::log(0.5)));
    EXPECT_TRUE(SameBits(d, -0.9189385332046728));
    // At |x| = 5 the smaller tail switches from erfc to the Mills ratio; the
    // two sides agree to the accuracy of either.
    for (double sign : {1.0, -1.0}) {
        double c1, s1, c2, s2;
        with_traps([&] { return sf_normal_log_tails(sign * 4.999999999999999, &c1, &s1, &d); });
        with_traps([&] { return sf_normal_log_tails(sign * 5.0, &c2, &s2, &d); });
        double smaller1 = sign > 0 ? s1 : c1, smaller2 = sign > 0 ? s2 : c2;
        EXPECT_TRUE(NearRel(smaller1, smaller2, 1e-14));
        EXPECT_TRUE(NearRel(smaller2, std::log(0.5 * std::erfc(5.0 / std::sqrt(2.0))), 1e-15));
    }
}

TEST(SfMillsRatio, ContinuedFractionAtFive) {
    double r = 0;
    EXPECT_EQ(with_traps([&] { return sf_mills_ratio(5.0, &r); }), 0);
    EXPECT_TRUE(SameBits(r, 0.19280810471531565));
    // Below 5: the exponential times the lower tail; below -10 the tail is 1.
    EXPECT_EQ(with_traps([&] { return sf_mills_ratio(-11.0, &r); }), 0);
    EXPECT_TRUE(NearRel(r, std::exp(60.5) * std::sqrt(2 * M_PI), 1e-13));
}

TEST(SfErf, SignsAndComplement) {
    for (double x : {0.0, 1e-20, 0.3, 0.46875, 0.5, 2.0, 4.0, 4.5, 6.0, 30.0}) {
        double e = with_traps([&] { return sf_erf(x); });
        double en = with_traps([&] { return sf_erf(-x); });
        double c = with_traps([&] { return sf_erfc(x); });
        double cn = with_traps([&] { return sf_erfc(-x); });
        EXPECT_TRUE(SameBits(en, -e)) << x;
        EXPECT_TRUE(NearRel(e, std::erf(x), 4e-16, 1e-300)) << x;
        EXPECT_TRUE(NearRel(c, std::erfc(x), 1e-14, 1e-300)) << x;
        EXPECT_TRUE(NearRel(cn, std::erfc(-x), 4e-16)) << x;
    }
    EXPECT_TRUE(SameBits(with_traps([] { return sf_erfc(1004.0); }), 0.0));
    EXPECT_TRUE(SameBits(with_traps([] { return sf_erfc(27.0); }), 0.0));  // -y^2 below the exponent's floor
}

TEST(SfInverseGaussianCdf, ZeroAndAKnownValue) {
    EXPECT_TRUE(SameBits(with_traps([] { return sf_inverse_gaussian_cdf(0.0, 2.0); }), 0.0));
    // mpmath: ncdf(0) + exp(4) ncdf(-2 sqrt 2).
    EXPECT_TRUE(NearRel(with_traps([] { return sf_inverse_gaussian_cdf(1.0, 2.0); }), 0.62769783815525287, 1e-15));
    // Large shape: the merged exponentials must not overflow.
    double v = with_traps([] { return sf_inverse_gaussian_cdf(1.2, 1000.0); });
    EXPECT_GT(v, 0.99);
    EXPECT_LE(v, 1.0 + 1e-15);
}

TEST(SfNormalIntervalProb, TaylorBranchMatchesTheDifference) {
    // Either side of |a - b| = 1e-4.
    for (double b : {-2.0, 0.0, 1.5}) {
        for (double d : {9.99e-5, -9.99e-5, 1.01e-4}) {
            double a = b + d;
            double v = with_traps([&] { return sf_normal_interval_prob(a, b, a - b); });
            double ref = 0.5 * (std::erfc(-a / std::sqrt(2.0)) - std::erfc(-b / std::sqrt(2.0)));
            EXPECT_TRUE(NearRel(v, ref, 1e-11, 0)) << a << " " << b;
        }
    }
}
