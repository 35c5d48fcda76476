// Bootstraps of survival outcomes end to end, on small data: a Cox outcome
// with a binary mediator, a Weibull and a generalized gamma outcome. Each
// copy of a model starts its refits from its own model's full-data fit, so
// on data where every resample keeps its key columns estimable and no
// resample separates, every replicate fits and is stored; the replicates'
// coefficients spread around the full-data estimates.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "common/fp_trap_scope.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "qxvela/missing.h"
#include "run_harness.h"

namespace {

// Survival times with an exposure a, a covariate c on the scale of an age
// (40 to 75 years) and a mediator m (binary or normal); the rows in
// decreasing order of time, as a Cox outcome needs them. About a quarter of
// the rows are censored on the right.
RunData survival_data(int32_t n, bool binary_mediator, uint32_t seed) {
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform;
    std::vector<RunSurvivalRow> rows;
    for (int32_t i = 0; i < n; ++i) {
        const double c = 40.0 + 35.0 * uniform(gen), a = i % 2 == 0 ? 1.0 : 0.0;
        const double lm = -2.7 + 0.9 * a + 0.04 * c;
        const double m = binary_mediator ? (uniform(gen) < 1.0 / (1.0 + std::exp(-lm)) ? 1.0 : 0.0)
                                         : lm + 0.5 * normal(gen);
        const double eta = 0.6 * a + 0.5 * m + 0.02 * (c - 57.0);
        const double t = -std::log(uniform(gen)) * std::exp(-eta) * 10.0 + 0.05;
        const double censor = -std::log(uniform(gen)) * 30.0;
        rows.push_back({std::min(t, censor), t <= censor ? 0.0 : -1.0, c, a, m});
    }
    return run_survival_rows(std::move(rows), false);
}

struct BootRun {
    int32_t status = 0;
    int64_t drawn = 0, succeeded = 0, fit_failures = 0, aliasing_failures = 0, other_failures = 0;
    std::vector<double> outcome, mediator;  // the full-data estimates
    std::vector<double> boot_se, delta_se;  // excess set: bootstrap and delta-method standard errors
};

BootRun bootstrap(const RunData& d, const RunModelSpec& outcome, const RunModelSpec& mediator, int32_t replicates) {
    RunHarness h(2);
    BootRun r;
    EXPECT_EQ(h.load(d, outcome, mediator), 0);
    EXPECT_EQ(h.set_evaluations({{0.0, 1.0, 1.0, 57.0}}, 1), 0);
    EXPECT_EQ(h.set_bootstrap(run_bootstrap_options(replicates, 20240)), 0);
    r.status = with_traps([&] { return h.run(); });
    r.drawn = h.int_item(RESULT_BOOT_DRAWN);
    r.succeeded = h.int_item(RESULT_BOOT_SUCCEEDED);
    r.fit_failures = h.int_item(RESULT_BOOT_FIT_FAILURES);
    r.aliasing_failures = h.int_item(RESULT_BOOT_ALIASING_FAILURES);
    r.other_failures = h.int_item(RESULT_BOOT_OTHER_FAILURES);
    r.outcome = h.doubles(RESULT_OUTCOME_ESTIMATES);
    r.mediator = h.doubles(RESULT_MEDIATOR_ESTIMATES);
    r.boot_se = h.doubles(RESULT_BOOT_EXCESS_STD_ERROR);
    r.delta_se = h.doubles(RESULT_EXCESS_SE);
    std::printf("drawn %lld, stored %lld, fit failures %lld, aliased %lld, other %lld\n",
                static_cast<long long>(r.drawn), static_cast<long long>(r.succeeded),
                static_cast<long long>(r.fit_failures), static_cast<long long>(r.aliasing_failures),
                static_cast<long long>(r.other_failures));
    return r;
}

// Every replicate stored but at most `failed_fits` failed fits, and the
// bootstrap's standard errors of the excess components within a factor of
// two of the delta method's: 40 replicates on 80 rows estimate a spread to
// about 11% (1/sqrt(2B)), and a replicate refitted from a start far from its
// own optimum, or stopped short, would stand out by far more.
void expect_replicates_stored(const BootRun& r, int64_t replicates, int64_t failed_fits = 0) {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.drawn, replicates);
    EXPECT_LE(r.fit_failures, failed_fits);
    EXPECT_EQ(r.aliasing_failures, 0);
    EXPECT_EQ(r.other_failures, 0);
    EXPECT_EQ(r.succeeded + r.fit_failures, replicates);
    ASSERT_EQ(r.boot_se.size(), r.delta_se.size());
    int32_t compared = 0;
    for (size_t i = 0; i < r.delta_se.size(); ++i) {
        if (qx_is_missing(r.boot_se[i]) || !(r.delta_se[i] > 1e-12)) continue;
        const double ratio = r.boot_se[i] / r.delta_se[i];
        EXPECT_TRUE(ratio > 0.5 && ratio < 2.0) << "position " << i << ": " << r.boot_se[i] << " against "
                                                << r.delta_se[i];
        ++compared;
    }
    EXPECT_GE(compared, 3);
}

}  // namespace

// A Cox outcome has no intercept, a binomial mediator model has one: the
// mediator copy starts from the mediator's own full-data fit, not from a
// start laid out by the outcome's aliasing.
TEST(SurvivalBootstrap, CoxOutcomeWithBinaryMediator) {
    const RunData d = survival_data(80, true, 7);
    const RunModelSpec cox{FAMILY_PROPORTIONAL_HAZARDS, LINK_DEFAULT, 1};
    const BootRun r = bootstrap(d, cox, RunModelSpec{FAMILY_BINOMIAL, LINK_LOGIT}, 40);
    ASSERT_EQ(r.outcome.size(), 3u);   // c, a, m
    ASSERT_EQ(r.mediator.size(), 3u);  // 1, c, a
    expect_replicates_stored(r, 40);
}

// A Weibull outcome refits its coefficients and its scale from the full
// data's.
TEST(SurvivalBootstrap, WeibullOutcome) {
    const RunData d = survival_data(80, false, 8);
    RunModelSpec weibull{FAMILY_WEIBULL, LINK_DEFAULT};
    weibull.location_scale = weibull.log_response = 1;
    const BootRun r = bootstrap(d, weibull, RunModelSpec{}, 40);
    ASSERT_EQ(r.outcome.size(), 5u);  // 1, c, a, m, scale
    expect_replicates_stored(r, 40);
}

// A generalized gamma outcome refits its coefficients, scale and shape
// from the full data's; these times are Weibull (a shape of 1). The
// generalized gamma's maximum-likelihood estimates do not exist in some
// samples: here the refits of 3 of the 40 resamples run off along the ridge
// where the shape grows and the scale shrinks together, to shapes of 2e4
// and beyond, and stop there without converging (the optimiser's flag set),
// failed fits all three.
TEST(SurvivalBootstrap, GeneralizedGammaOutcome) {
    const RunData d = survival_data(80, false, 9);
    RunModelSpec gengamma{FAMILY_GENERALIZED_GAMMA, LINK_DEFAULT};
    gengamma.location_scale = gengamma.log_response = 1;
    const BootRun r = bootstrap(d, gengamma, RunModelSpec{}, 40);
    ASSERT_EQ(r.outcome.size(), 6u);  // 1, c, a, m, scale, shape
    std::printf("shape %.6g, scale %.6g\n", r.outcome[5], r.outcome[4]);
    EXPECT_GT(r.outcome[5], 0.1);
    expect_replicates_stored(r, 40, 3);
}
