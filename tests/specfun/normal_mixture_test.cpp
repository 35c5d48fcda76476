// Normal mixtures. References: scipy.stats.norm on the same mixture, the
// quantiles by brentq to 1e-14:
//   w = (0.2, 0.5, 0.3), mean = (-1, 2, 0.5), sd = (0.5, 1.5, 0.8)
//   F(x) = sum w_i norm.cdf((x - mean_i)/sd_i); brentq(F(x) - p, -50, 50)
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "specfun/specfun.h"

namespace {
struct Mixture {
    std::vector<double> w{0.4, 1.0, 0.6}, mean{-1.0, 2.0, 0.5}, sd{0.5, 1.5, 0.8};
    NormalMixture m{};
    explicit Mixture(int32_t options) {
        m.options = options;
        m.count = 3;
        m.weights = w.data();
        m.means = mean.data();
        m.sds = sd.data();
    }
};
}  // namespace

TEST(SfNormalMixture, LogProbabilitiesAtAPoint) {
    Mixture mix(SF_MIXTURE_LOG_PROBS);
    mix.m.point = 0.7;
    EXPECT_EQ(with_traps([&] { return sf_normal_mixture_prepare(&mix.m); }), 0);
    EXPECT_EQ(mix.m.flags & 1, 1);
    EXPECT_TRUE(NearRel(mix.w[0], 0.2, 1e-15));  // normalised in place, unsorted
    EXPECT_TRUE(NearRel(mix.m.log_cdf, -0.7421784449040287, 1e-14));
    EXPECT_TRUE(NearRel(mix.m.log_sf, -0.6464080333794506, 1e-14));
    EXPECT_TRUE(NearRel(mix.m.log_density, -1.440375028832745, 1e-14));
}

TEST(SfNormalMixture, QuantilesInEveryRegion) {
    struct Case {
        double p, expected;
    };
    const Case cases[] = {
        {1e-6, -4.917074140267385},   // left of the first mean
        {0.05, -1.4063764556940836},
        {0.3, -0.10607552810985074},  // between means
        {0.6, 1.2406921637526092},
        {0.97, 4.332166685723067},    // right of the last mean
        {1 - 1e-7, 9.603436624647738},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p);
        Mixture lower(SF_MIXTURE_QUANTILE_LOWER);
        lower.m.lower_prob = c.p;
        ASSERT_EQ(with_traps([&] { return sf_normal_mixture_prepare(&lower.m); }), 0);
        EXPECT_EQ(lower.mean[0], -1.0);  // sorted by mean
        EXPECT_EQ(lower.mean[1], 0.5);
        EXPECT_EQ(lower.sd[1], 0.8);     // moved with its mean
        // The solver stops within 1e-5 in log probability and in x.
        EXPECT_NEAR(lower.m.point, c.expected, 1e-4);
        Mixture upper(SF_MIXTURE_QUANTILE_UPPER);
        upper.m.upper_prob = 1 - c.p;
        ASSERT_EQ(with_traps([&] { return sf_normal_mixture_prepare(&upper.m); }), 0);
        EXPECT_NEAR(upper.m.point, c.expected, 1e-4);
    }
}

TEST(SfNormalMixture, PrepareRejectsBadComponents) {
    struct Case {
        std::vector<double> w, sd;
        int32_t expected;
    };
    const Case cases[] = {
        {{0.5, -0.1, 0.5}, {1, 1, 1}, 3 + 1},   // negative weight at 1
        {{0.5, 0.5, 0.5}, {1, 1, -2}, 6 + 2},   // negative sd at 2
        {{0.0, 0.0, 0.0}, {1, 1, 1}, 30},       // no positive weight
    };
    for (const auto& c : cases) {
        Mixture mix(SF_MIXTURE_LOG_PROBS);
        mix.w = c.w;
        mix.sd = c.sd;
        mix.m.weights = mix.w.data();
        mix.m.sds = mix.sd.data();
        EXPECT_EQ(with_traps([&] { return sf_normal_mixture_prepare(&mix.m); }), c.expected);
        EXPECT_EQ(mix.m.flags & 1, 0);
    }
    Mixture bad(7);
    bad.m.flags = 1;
    EXPECT_EQ(with_traps([&] { return sf_normal_mixture_quantile(&bad.m); }), 1);  // not a quantile option
}
