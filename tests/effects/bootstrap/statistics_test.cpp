// Bootstrap statistics of one position against an independent
// re-implementation of their order-statistic rules
// (tests/oracles/bootstrap_limits.py -> tests/fixtures/bootstrap_limits.txt),
// and the positions that have no statistic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "effects/bootstrap/bootstrap.h"
#include "effects/effects_fixture.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"

namespace {

struct LimitCase {
    std::string name;
    double alpha = 0.0, est = 0.0;
    std::vector<double> values, expected;  // mean, se, normal, percentile, bc pairs
};

std::vector<LimitCase> limit_cases() {
    std::ifstream in(std::string(QX_FIXTURES_DIR) + "/bootstrap_limits.txt");
    std::vector<LimitCase> cases;
    std::string word;
    while (in >> word && word == "case") {
        LimitCase c;
        size_t n = 0;
        in >> c.name >> n >> c.alpha >> c.est;
        c.values.resize(n);
        for (double& v : c.values) in >> v;
        c.expected.resize(8);
        for (double& v : c.expected) {
            std::string s;
            in >> s;
            v = s == "nan" ? MISSING_INVALID : std::stod(s);
        }
        cases.push_back(c);
    }
    return cases;
}

// The eight arrays of one position, each present.
struct Stats {
    double v[8] = {};
    BootstrapStats record() {
        return {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], nullptr};
    }
};

class BootstrapStatistics : public EffectsTest {};

// The mean and SE to rounding of the same sums; every limit is one of the
// values or the mean of two neighbours, so it must agree exactly.
TEST_F(BootstrapStatistics, MatchTheOrderStatisticRules) {
    const std::vector<LimitCase> cases = limit_cases();
    ASSERT_EQ(cases.size(), 6u);
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        Stats s;
        BootstrapStats record = s.record();
        std::vector<double> sort(c.values.size());
        const int32_t n = static_cast<int32_t>(c.values.size());
        with_traps([&] {
            return eff_effect_statistics(&record, 0, n, 1, c.values.data(), &c.est, sort.data(), c.alpha);
        });
        EXPECT_TRUE(NearRel(s.v[0], c.expected[0], 1e-15));
        EXPECT_TRUE(NearRel(s.v[1], c.expected[1], 1e-13));
        EXPECT_TRUE(NearRel(s.v[2], c.expected[2], 1e-13));
        EXPECT_TRUE(NearRel(s.v[3], c.expected[3], 1e-13));
        for (int i = 4; i < 8; ++i) EXPECT_TRUE(SameBits(s.v[i], c.expected[i])) << i;
    }
}

// Which percentile and bias-corrected limits are extreme order statistics:
// a limit formed from the smallest or the largest replicate (alone, or
// averaged with its neighbour) sets its bit, any other clears it. Read off
// the independent limits of each case and its sorted replicates: the short
// and the skewed samples reach the extremes (20 replicates at alpha 0.05 put
// the percentile limits on them; a single value at or below the estimate
// moves both bias-corrected limits to the smallest), the others do not.
TEST_F(BootstrapStatistics, LimitsAtTheExtremesAreMarked) {
    const std::vector<LimitCase> cases = limit_cases();
    int marked = 0, clear = 0;
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> y = c.values;
        std::sort(y.begin(), y.end());
        const size_t n = y.size();
        const auto extreme = [&](double limit) {
            return limit == y[0] || limit == y[n - 1] || limit == (y[1] + y[0]) * 0.5 ||
                   limit == (y[n - 1] + y[n - 2]) * 0.5;
        };
        int32_t expected = 0;
        const int32_t bits[4] = {BOOT_EXTREME_PERCENTILE_LOWER, BOOT_EXTREME_PERCENTILE_UPPER, BOOT_EXTREME_BC_LOWER,
                                 BOOT_EXTREME_BC_UPPER};
        for (int k = 0; k < 4; ++k)
            if (extreme(c.expected[4 + k])) expected |= bits[k];
        Stats s;
        int32_t extremes = -1;
        BootstrapStats record = s.record();
        record.extremes = &extremes;
        std::vector<double> sort(n);
        with_traps([&] {
            return eff_effect_statistics(&record, 0, static_cast<int32_t>(n), 1, c.values.data(), &c.est,
                                         sort.data(), c.alpha);
        });
        EXPECT_EQ(extremes, expected);
        (expected ? marked : clear) += 1;
    }
    EXPECT_EQ(marked, 2);
    EXPECT_EQ(clear, 4);
}

// A small skewed bootstrap whose bias correction asks for a quantile beyond
// the replicates: with the estimate above 15 of 20 values, z0 = 0.674 and the
// upper level is Phi(2 z0 + 1.96) = 0.99953, so t = 19.99 takes the largest
// value; the lower level, Phi(2 z0 - 1.96) = 0.271, takes y_5. With only the
// bias-corrected pair made, the percentile bits stay clear.
TEST_F(BootstrapStatistics, BiasCorrectionBeyondTheReplicatesIsMarked) {
    std::vector<double> values;
    for (int i = 0; i < 20; ++i) values.push_back(i < 19 ? 0.01 * i : 5.0);
    const double est = 0.145;  // above y_0 ... y_14
    double v[4] = {};
    int32_t extremes = -1;
    BootstrapStats record{&v[0], &v[1], nullptr, nullptr, nullptr, nullptr, &v[2], &v[3], &extremes};
    std::vector<double> sort(values.size());
    with_traps([&] { return eff_effect_statistics(&record, 0, 20, 1, values.data(), &est, sort.data(), 0.05); });
    EXPECT_EQ(v[2], values[5]);
    EXPECT_EQ(v[3], 5.0);
    EXPECT_EQ(extremes, BOOT_EXTREME_BC_UPPER);
    // A position without limits clears what the array held.
    extremes = -1;
    const std::vector<double> equal(20, 1.0);
    with_traps([&] { return eff_effect_statistics(&record, 0, 20, 1, equal.data(), &est, sort.data(), 0.05); });
    EXPECT_EQ(extremes, 0);
}

// A ratio's normal limits on the log scale, exp(ln r -+ z SE/r), against
// tests/oracles/bootstrap_ratio_limits.py: positive where r -+ z SE would
// reach below 0 (the first case), and nothing else of the position changes.
TEST_F(BootstrapStatistics, RatioNormalLimitsAreOnTheLogScale) {
    std::ifstream in(std::string(QX_FIXTURES_DIR) + "/bootstrap_ratio_limits.txt");
    std::string word;
    int cases = 0;
    while (in >> word && word == "case") {
        std::string name;
        size_t n = 0;
        double alpha = 0.0, est = 0.0, se = 0.0, lower = 0.0, upper = 0.0;
        in >> name >> n >> alpha >> est;
        std::vector<double> values(n);
        for (double& v : values) in >> v;
        in >> se >> lower >> upper;
        SCOPED_TRACE(name);
        ++cases;
        Stats s;
        BootstrapStats record = s.record();
        std::vector<double> sort(n);
        const int32_t count = static_cast<int32_t>(n);
        with_traps([&] {
            return eff_effect_statistics(&record, 0, count, 1, values.data(), &est, sort.data(), alpha);
        });
        if (cases == 1) {
            EXPECT_LT(s.v[2], 0.0);  // est - z SE: what a ratio must not get
        }
        Stats before = s;
        with_traps([&] { return eff_ratio_normal_limits(&record, 0, &est, alpha); });
        EXPECT_TRUE(NearRel(s.v[1], se, 1e-13));
        // SE to 1e-13, times z SE/r (at most 3.3 here) in the exponent.
        EXPECT_TRUE(NearRel(s.v[2], lower, 1e-12)) << s.v[2];
        EXPECT_TRUE(NearRel(s.v[3], upper, 1e-12)) << s.v[3];
        EXPECT_GT(s.v[2], 0.0);
        for (int i : {0, 1, 4, 5, 6, 7}) EXPECT_TRUE(SameBits(s.v[i], before.v[i])) << i;
    }
    EXPECT_EQ(cases, 3);
}

// Ratios without log-scale limits: none that is positive, no standard
// error; and limits beyond the doubles: below them 0, above them none.
TEST_F(BootstrapStatistics, RatioNormalLimitsAtTheirEdges) {
    struct Case {
        const char* name;
        double ratio, se;
        bool lower_present, upper_present, lower_zero;
    } cases[] = {
        {"zero ratio", 0.0, 1.0, false, false, false},
        {"negative ratio", -2.0, 1.0, false, false, false},
        {"missing ratio", MISSING_INVALID, 1.0, false, false, false},
        {"missing standard error", 2.0, MISSING_INVALID, false, false, false},
        // SE/r = 1e10 / 1e-300 lies beyond the doubles: the limits 0 and
        // none that any z SE/r that large gives.
        {"ratio near the smallest normal", 1e-300, 1e10, true, false, true},
        // ln r + z SE/r = 690.8 + 196.0: above e^709.78.
        {"upper beyond the doubles", 1e300, 1e302, true, false, false},
        // ln r - z SE/r = -690.8 - 196.0: below the doubles.
        {"lower below the doubles", 1e-300, 1e-298, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stats s;
        s.v[1] = c.se;
        s.v[2] = s.v[3] = 123.0;
        BootstrapStats record = s.record();
        const int32_t r = with_traps([&] { return eff_ratio_normal_limits(&record, 0, &c.ratio, 0.05); });
        EXPECT_EQ(r, 0);
        EXPECT_EQ(!qx_is_missing(s.v[2]), c.lower_present);
        EXPECT_EQ(!qx_is_missing(s.v[3]), c.upper_present);
        if (c.lower_present) {
            EXPECT_EQ(s.v[2] == 0.0, c.lower_zero) << s.v[2];
        }
    }
    // No normal pair: nothing is written.
    BootstrapStats none{};
    double se = 1.0, ratio = 2.0;
    none.std_error = &se;
    EXPECT_EQ(with_traps([&] { return eff_ratio_normal_limits(&none, 0, &ratio, 0.05); }), 0);
}

// Positions without statistics: no replicate, one replicate, equal values,
// values that differ by their rounding alone, and a setting without an
// estimate of its own; and a position of small values, which has them.
TEST_F(BootstrapStatistics, PositionsWithoutStatistics) {
    struct Case {
        const char* name;
        std::vector<double> values;
        bool with_estimate;
        bool mean_present, se_present, percentile_present, centred_present;
        double estimate = 3.0;
    } cases[] = {
        {"no replicate", {}, true, false, false, false, false},
        {"one replicate", {2.5}, true, true, false, false, false},
        {"equal values", {1.5, 1.5, 1.5, 1.5}, true, true, false, false, false},
        {"values that differ by their rounding", {1e6, 1e6 + 0x1p-33, 1e6, 1e6 - 0x1p-33}, true, true, false, false,
         false},
        // An effect in small units (before, a variance below 1e-32 gave none).
        {"small values", {1e-18, 2e-18, 4e-18, 3e-18, 2e-18}, true, true, true, true, true, 2.5e-18},
        // Values whose squares overflow, and values near 1e200 that differ by
        // their rounding alone.
        {"large values", {1e200, 2e200, 4e200, 3e200, 2e200}, true, true, true, true, true, 2.5e200},
        {"large values that differ by their rounding",
         {0x1p700 * 1e6, 0x1p700 * (1e6 + 0x1p-33), 0x1p700 * 1e6, 0x1p700 * (1e6 - 0x1p-33)}, true, true, false,
         false, false, 0x1p700 * 1e6},
        {"setting without estimate", {1.0, 2.0, 3.0, 4.0, 5.0}, false, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stats s;
        for (double& v : s.v) v = 123.0;
        BootstrapStats record = s.record();
        std::vector<double> sort(c.values.size() + 1);
        const double est = c.estimate;
        const int32_t n = static_cast<int32_t>(c.values.size());
        with_traps([&] {
            return eff_effect_statistics(&record, 0, n, 1, c.values.empty() ? nullptr : c.values.data(),
                                         c.with_estimate ? &est : nullptr, sort.data(), 0.05);
        });
        EXPECT_EQ(!qx_is_missing(s.v[0]), c.mean_present);
        EXPECT_EQ(!qx_is_missing(s.v[1]), c.se_present);
        EXPECT_EQ(!qx_is_missing(s.v[4]) && !qx_is_missing(s.v[5]), c.percentile_present);
        EXPECT_EQ(!qx_is_missing(s.v[2]) && !qx_is_missing(s.v[6]), c.centred_present);
        if (!c.centred_present) {
            EXPECT_TRUE(qx_is_missing(s.v[3]));
            EXPECT_TRUE(qx_is_missing(s.v[7]));
        }
    }
}

// Values in any unit: the statistics of values 2^k times as large are those
// of the values times 2^k, bit for bit, from values near 1e-271 to values
// near 1e305, whose deviations' squares leave the doubles (before: values
// beyond 1e154 or below 1e-154 had no standard error and no limits).
TEST_F(BootstrapStatistics, StatisticsFollowTheUnitsOfTheValues) {
    const std::vector<double> base = {1.0, 2.0, 4.0, 3.0, 2.0, 7.0, 2.5, 0.5};
    const double estimate = 2.5;
    auto statistics = [&](int k) {
        std::vector<double> values = base;
        for (double& v : values) v = std::ldexp(v, k);
        const double est = std::ldexp(estimate, k);
        Stats s;
        BootstrapStats record = s.record();
        std::vector<double> sort(values.size());
        with_traps([&] {
            return eff_effect_statistics(&record, 0, static_cast<int32_t>(values.size()), 1, values.data(), &est,
                                         sort.data(), 0.2);
        });
        return std::vector<double>(s.v, s.v + 8);
    };
    const std::vector<double> at_one = statistics(0);
    for (double v : at_one) ASSERT_FALSE(qx_is_missing(v));
    for (int k : {-900, -700, -257, -200, 200, 257, 700, 1012}) {
        SCOPED_TRACE(k);
        const std::vector<double> scaled = statistics(k);
        for (int i = 0; i < 8; ++i) EXPECT_TRUE(SameBits(scaled[i], std::ldexp(at_one[i], k))) << i;
    }
}

// Only the enabled pairs are made, and only they are written.
TEST_F(BootstrapStatistics, ArraysOfTheEnabledKinds) {
    BootstrapStats stats{};
    ASSERT_EQ(eff_alloc_bootstrap_stats(&stats, 4, 0, 1, 0, pool), 0);
    EXPECT_NE(stats.mean, nullptr);
    EXPECT_NE(stats.std_error, nullptr);
    EXPECT_NE(stats.percentile_lower, nullptr);
    EXPECT_EQ(stats.normal_lower, nullptr);
    EXPECT_EQ(stats.bc_upper, nullptr);
    // Four replicates of a set of width 4; position 3 holds 1, 4, 2, 3.
    const std::vector<double> values = {9, 9, 9, 1.0, 9, 9, 9, 4.0, 9, 9, 9, 2.0, 9, 9, 9, 3.0};
    std::vector<double> sort(4);
    const double estimates[4] = {0, 0, 0, 2.5};
    with_traps([&] { return eff_effect_statistics(&stats, 3, 4, 4, values.data(), estimates, sort.data(), 0.5); });
    // t = 0.25 * 4 = 1 is whole: (y_1 + y_0)/2 and (y_3 + y_2)/2.
    EXPECT_EQ(stats.percentile_lower[3], 1.5);
    EXPECT_EQ(stats.percentile_upper[3], 3.5);
    EXPECT_EQ(stats.mean[3], 2.5);
    // An order-statistic kind has the extremes; t = 1 averages the two
    // smallest and the two largest values.
    ASSERT_NE(stats.extremes, nullptr);
    EXPECT_EQ(stats.extremes[3], BOOT_EXTREME_PERCENTILE_LOWER | BOOT_EXTREME_PERCENTILE_UPPER);
    for (double** a : {&stats.mean, &stats.std_error, &stats.percentile_lower, &stats.percentile_upper})
        pool->qxPoolFree(pool, *a);
    pool->qxPoolFree(pool, stats.extremes);
    // The normal kind alone has none.
    BootstrapStats normal_only{};
    ASSERT_EQ(eff_alloc_bootstrap_stats(&normal_only, 4, 0, 0, 1, pool), 0);
    EXPECT_EQ(normal_only.extremes, nullptr);
    for (double** a : {&normal_only.mean, &normal_only.std_error, &normal_only.normal_lower, &normal_only.normal_upper})
        pool->qxPoolFree(pool, *a);
}

}  // namespace
