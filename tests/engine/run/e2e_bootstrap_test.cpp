// The bootstrap of whole runs through the public interface: how the
// replicates are shared out and reported, the closing messages, seeds and
// reproducibility, what the workers hold afterwards, and bootstrap standard
// errors against the delta-method ones on simulated data.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "common/fp_trap_scope.h"
#include "effects/bootstrap/bootstrap.h"
#include "engine/fit/irls.h"
#include "engine/models/irls_step.h"
#include "engine/models/kernel_table.h"
#include "engine/records/bootstrap_state.h"
#include "engine/records/evaluation_result.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "host/qxhost.h"
#include "qxvela/missing.h"
#include "run_harness.h"

namespace {

BootstrapOptions options(int32_t replicates, int32_t seed) { return run_bootstrap_options(replicates, seed); }

// A normal mediator and a normal or logistic outcome with an interaction:
// a ~ Bernoulli(1/2), c1 ~ U(0, 1), m = 0.5 + 0.8 a + 0.3 c1 + N(0, 1).
RunData simulated(int32_t n, bool binary_outcome, uint32_t seed) {
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform;
    RunData d;
    d.with_frequency = d.with_weight = false;
    d.with_interaction = true;
    d.covariates.assign(1, {});
    for (int32_t i = 0; i < n; ++i) {
        const double c = uniform(gen), a = uniform(gen) < 0.5 ? 1.0 : 0.0;
        const double m = 0.5 + 0.8 * a + 0.3 * c + normal(gen);
        const double eta = binary_outcome ? -1.0 + 0.5 * a + 0.6 * m + 0.3 * a * m + 0.4 * c
                                          : 1.0 + 0.5 * a + 0.7 * m + 0.2 * a * m + 0.4 * c + normal(gen);
        const double y = binary_outcome ? (uniform(gen) < 1.0 / (1.0 + std::exp(-eta)) ? 1.0 : 0.0) : eta;
        d.covariates[0].push_back(c);
        d.a.push_back(a);
        d.m.push_back(m);
        d.y.push_back(y);
    }
    return d;
}

struct Loaded {
    RunHarness h;
    Loaded(int32_t workers, const RunData& d, bool binary_outcome, const BootstrapOptions& o) : h(workers) {
        const RunModelSpec outcome = binary_outcome ? RunModelSpec{FAMILY_BINOMIAL, LINK_LOGIT, 0}
                                                    : RunModelSpec{FAMILY_NORMAL, LINK_IDENTITY, 0};
        EXPECT_EQ(h.load(d, outcome, RunModelSpec{}), 0);
        EXPECT_EQ(h.set_evaluations({{0.0, 1.0, 1.0, 0.5}}, 1), 0);
        EXPECT_EQ(h.set_bootstrap(o), 0);
        qxhost_run_calls_clear();
    }
};

std::vector<std::pair<int32_t, int32_t>> calls_of(QxRunCallKind kind) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const QxRunCall& c : qxhost_run_calls())
        if (c.kind == kind) out.emplace_back(c.a, c.b);
    return out;
}

std::vector<std::tuple<int32_t, int32_t, int32_t>> messages() {
    std::vector<std::tuple<int32_t, int32_t, int32_t>> out;
    for (const QxRunCall& c : qxhost_run_calls())
        if (c.kind == QxRunCallKind::message) out.emplace_back(c.a, c.b, c.c);
    return out;
}

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

// Shares of ceil(B/W) in slot order, at most ceil(100/W) per worker and
// batch, progress before each batch.
TEST(Bootstrap, BatchesAndProgressReports) {
    struct Case {
        int32_t replicates, workers;
        Pairs progress;
    } cases[] = {
        {250, 4, {{1, 100}, {101, 200}, {201, 250}}},
        {101, 1, {{1, 100}, {101, 101}}},
        {5, 4, {{1, 5}}},
    };
    const RunData d = simulated(80, false, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "B = " << c.replicates << ", W = " << c.workers);
        Loaded run(c.workers, d, false, options(c.replicates, 11));
        ASSERT_EQ(run.h.run(), 0);
        EXPECT_EQ(calls_of(QxRunCallKind::progress), c.progress);
        EXPECT_EQ(run.h.int_item(RESULT_BOOT_DRAWN), c.replicates);
        EXPECT_EQ(run.h.int_item(RESULT_BOOT_SUCCEEDED), c.replicates);
        EXPECT_EQ(run.h.int_item(RESULT_BOOT_WORKERS), c.workers);
        using M = std::tuple<int32_t, int32_t, int32_t>;
        EXPECT_EQ(messages(), (std::vector<M>{M{BOOT_MSG_COMPLETE, c.replicates, c.replicates}}));
        // Everything the bootstrap gave the workers is gone again.
        Instance* instance = run.h.instance();
        for (int32_t i = 0; i < instance->worker_count; ++i) {
            EXPECT_EQ(instance->workers[i].bootstrap, nullptr);
            EXPECT_EQ(instance->workers[i].store, nullptr);
            EXPECT_EQ(instance->workers[i].outcome_model, nullptr);
        }
        EXPECT_EQ(instance->bootstrap->coefficients.mediator_intercept, nullptr);
    }
}

// Closing messages by the minimum counts; a normal-theory minimum above the
// percentile one is reported even when the percentile limits are made.
TEST(Bootstrap, ClosingMessagesByMinimumCounts) {
    using M = std::tuple<int32_t, int32_t, int32_t>;
    struct Case {
        int32_t min_replicates, min_percentile, min_normal;
        std::vector<M> expected;
        bool summarised;
    } cases[] = {
        {30, 2, 2, {M{BOOT_MSG_COMPLETE, 20, 20}, M{BOOT_MSG_NO_RESULTS, 30, 20}}, false},
        {10, 50, 40,
         {M{BOOT_MSG_COMPLETE, 20, 20}, M{BOOT_MSG_NO_BIAS_CORRECTED, 50, 20}, M{BOOT_MSG_NO_PERCENTILE, 50, 20},
          M{BOOT_MSG_NO_NORMAL, 40, 20}},
         true},
        {10, 10, 40, {M{BOOT_MSG_COMPLETE, 20, 20}, M{BOOT_MSG_NO_NORMAL, 40, 20}}, true},
        {20, 20, 20, {M{BOOT_MSG_COMPLETE, 20, 20}}, true},
    };
    const RunData d = simulated(80, false, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min_replicates << "/" << c.min_percentile << "/" << c.min_normal);
        BootstrapOptions o = options(20, 5);
        o.min_replicates = c.min_replicates;
        o.min_percentile_replicates = c.min_percentile;
        o.min_normal_replicates = c.min_normal;
        Loaded run(2, d, false, o);
        ASSERT_EQ(run.h.run(), 0);
        EXPECT_EQ(messages(), c.expected);
        EXPECT_EQ(run.h.int_item(RESULT_REPLICATES_USED), c.summarised ? 20 : 0);
        const std::vector<double> se = run.h.doubles(RESULT_BOOT_EFFECTS_STD_ERROR);
        EXPECT_EQ(se.empty(), !c.summarised);
    }
}

// The same seed and worker count draw the same replicates; another seed
// draws others; the seed in use is the one asked for.
TEST(Bootstrap, SeedsReproduce) {
    const RunData d = simulated(200, true, 6);
    auto boot_se = [&](int32_t seed, int32_t workers) {
        Loaded run(workers, d, true, options(40, seed));
        EXPECT_EQ(run.h.run(), 0);
        EXPECT_EQ(run.h.int_item(RESULT_BOOT_SEED), seed);
        return run.h.doubles(RESULT_BOOT_RATIOS_STD_ERROR);
    };
    const std::vector<double> a = boot_se(1234, 3), b = boot_se(1234, 3), c = boot_se(1235, 3);
    ASSERT_EQ(a.size(), size_t{RATIO_SET_WIDTH});
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(std::memcmp(&a[i], &b[i], sizeof(double)), 0) << i;
        EXPECT_NE(a[i], c[i]) << i;
    }
}

// Bootstrap standard errors of B = 2000 replicates against the delta
// method's on 2000 rows: both estimate the same sampling spread, the
// bootstrap's with a Monte Carlo error near 1/sqrt(2B) = 1.6%, and the
// delta method's first-order error is a few per cent at this size (the
// largest ratio seen is 1.054, on the excess scale of the logistic
// outcome); 10% leaves room for both.
TEST(Bootstrap, StandardErrorsAgreeWithTheDeltaMethod) {
    struct Case {
        bool binary_outcome;
        std::vector<std::pair<int32_t, int32_t>> items;  // delta SE item, bootstrap SE item
    } cases[] = {
        {false, {{RESULT_EFFECTS_SE, RESULT_BOOT_EFFECTS_STD_ERROR}}},
        {true, {{RESULT_EXCESS_SE, RESULT_BOOT_EXCESS_STD_ERROR}, {RESULT_RATIOS_SE, RESULT_BOOT_RATIOS_STD_ERROR}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binary_outcome ? "logistic outcome" : "normal outcome");
        Loaded run(4, simulated(2000, c.binary_outcome, 7), c.binary_outcome, options(2000, 99));
        ASSERT_EQ(run.h.run(), 0);
        EXPECT_EQ(run.h.int_item(RESULT_BOOT_SUCCEEDED), 2000);
        int32_t compared = 0;
        for (const auto& [delta_item, boot_item] : c.items) {
            const std::vector<double> delta = run.h.doubles(delta_item), boot = run.h.doubles(boot_item);
            ASSERT_FALSE(delta.empty());
            ASSERT_EQ(boot.size(), delta.size());
            for (size_t i = 0; i < delta.size(); ++i) {
                if (qx_is_missing(boot[i]) || !(delta[i] > 1e-12)) continue;
                EXPECT_NEAR(boot[i] / delta[i], 1.0, 0.10) << "position " << i;
                ++compared;
            }
        }
        EXPECT_GE(compared, 4);
    }
}

// On the ratio scale the normal-theory limits of the ratios (the ratio set
// and the total ratio of the excess set) are on the log scale, exp(ln r -+
// z SE/r) with the bootstrap SE, and positive; the excess components and
// the proportions keep est -+ z SE.
TEST(Bootstrap, NormalLimitsOfRatiosAreOnTheLogScale) {
    Loaded run(2, simulated(300, true, 5), true, options(200, 21));
    ASSERT_EQ(run.h.run(), 0);
    ASSERT_EQ(run.h.int_item(RESULT_BOOT_SUCCEEDED), 200);
    const double z = 1.959963984540054;  // Phi^-1(0.975), alpha 0.05
    struct Set {
        const char* name;
        int32_t estimates, std_errors, limits;
        size_t ratio_first, ratio_end;
    } sets[] = {
        {"ratios", RESULT_RATIOS, RESULT_BOOT_RATIOS_STD_ERROR, RESULT_BOOT_RATIOS_LIMITS, 0, 4},
        {"excess", RESULT_EXCESS, RESULT_BOOT_EXCESS_STD_ERROR, RESULT_BOOT_EXCESS_LIMITS, 9, 10},
        {"proportions", RESULT_PROPORTIONS, RESULT_BOOT_PROPORTIONS_STD_ERROR, RESULT_BOOT_PROPORTIONS_LIMITS, 0, 0},
    };
    int32_t ratios = 0;
    for (const Set& set : sets) {
        SCOPED_TRACE(set.name);
        const std::vector<double> est = run.h.doubles(set.estimates), se = run.h.doubles(set.std_errors);
        const std::vector<double> lower = run.h.doubles(set.limits + BOOT_LIMIT_NORMAL_LOWER);
        const std::vector<double> upper = run.h.doubles(set.limits + BOOT_LIMIT_NORMAL_UPPER);
        ASSERT_EQ(se.size(), lower.size());
        for (size_t i = 0; i < se.size(); ++i) {
            if (qx_is_missing(se[i])) continue;
            if (i >= set.ratio_first && i < set.ratio_end) {
                ASSERT_GT(est[i], 0.0);
                const double half = z * se[i] / est[i];
                EXPECT_NEAR(lower[i], std::exp(std::log(est[i]) - half), 1e-13 * est[i]) << i;
                EXPECT_NEAR(upper[i], std::exp(std::log(est[i]) + half), 1e-12 * upper[i]) << i;
                EXPECT_GT(lower[i], 0.0) << i;
                ++ratios;
            } else {
                EXPECT_NEAR(lower[i], est[i] - z * se[i], 1e-13 * std::fabs(est[i]) + 1e-15) << i;
                EXPECT_NEAR(upper[i], est[i] + z * se[i], 1e-13 * std::fabs(est[i]) + 1e-15) << i;
            }
        }
    }
    EXPECT_EQ(ratios, 5);
}

// A trap in one replicate's row passes rejects that replicate alone as
// a failed fit; the others are stored and the counters add up.
std::atomic<int32_t> irls_calls{0};
int32_t trap_at_call = -1;

double trapping_irls_step(WorkerSlot* slot, ModelState* model, const double* response, double* z, double* w) {
    if (slot->replicate_frequencies && irls_calls.fetch_add(1) == trap_at_call) {
        volatile double zero = 0.0;
        *z = 1.0 / zero;
    }
    return eng_irls_step(slot, model, response, z, w);
}

TEST(Bootstrap, TrappedReplicateIsRejectedAlone) {
    if (qx_running_on_valgrind()) GTEST_SKIP() << "Valgrind does not model unmasked FP exceptions";
    const RunData d = simulated(80, false, 8);
    Loaded run(1, d, false, options(10, 21));
    static const WorkerKernels kernels = {nullptr, trapping_irls_step, eff_run_replicates};
    Instance* instance = run.h.instance();
    for (int32_t i = 0; i < instance->worker_count; ++i) instance->workers[i].kernels = &kernels;
    irls_calls = 0;
    // A row pass of a later replicate outside the optimiser's callbacks:
    // its cross-products or a least-squares start.
    trap_at_call = 80 * 3 + 17;
    ASSERT_EQ(run.h.run(), 0);
    trap_at_call = -1;
    EXPECT_EQ(run.h.int_item(RESULT_BOOT_DRAWN), 10);
    EXPECT_EQ(run.h.int_item(RESULT_BOOT_SUCCEEDED), 9);
    EXPECT_EQ(run.h.int_item(RESULT_BOOT_FIT_FAILURES), 1);
    using M = std::tuple<int32_t, int32_t, int32_t>;
    EXPECT_EQ(messages(), (std::vector<M>{M{BOOT_MSG_INCOMPLETE, 10, 9}}));
    EXPECT_EQ(run.h.int_item(RESULT_REPLICATES_USED), 9);
}

// Six events, five of them exposed: a resample without the unexposed event
// (about a third of them, (1 - 1/n)^n) separates the exposure, whose
// coefficient then runs off towards infinity until the optimiser's gradient
// test holds. Such a refit is a failed fit and counted as one; the stored
// replicates are finite, and so are the bootstrap's standard errors, of the
// delta method's size (a separated replicate stored would make them
// astronomical).
TEST(Bootstrap, SeparatedResamplesAreFailedFits) {
    RunData d = simulated(60, true, 12);
    int32_t exposed = 0, unexposed = 0;
    for (size_t i = 0; i < d.rows(); ++i) {
        const bool event = d.a[i] == 1.0 ? exposed++ < 5 : unexposed++ < 1;
        d.y[i] = event ? 1.0 : 0.0;
    }
    Loaded run(2, d, true, options(60, 5));
    // The optimiser's own limits, as a host that sets none: its test of the
    // Newton decrement ends a separated fit with |eta| near 17 as converged
    // (the tests' tighter limits run it into the iteration limit).
    for (ModelNode* node : {run.h.instance()->outcome_node, run.h.instance()->mediator_node}) {
        node->limit_first = node->limit_ninth = 0;
        node->limits[0] = 0.0;
    }
    ASSERT_EQ(run.h.run(), 0);
    const int64_t drawn = run.h.int_item(RESULT_BOOT_DRAWN), succeeded = run.h.int_item(RESULT_BOOT_SUCCEEDED);
    const int64_t failed = run.h.int_item(RESULT_BOOT_FIT_FAILURES);
    std::printf("drawn %lld, stored %lld, failed fits %lld\n", static_cast<long long>(drawn),
                static_cast<long long>(succeeded), static_cast<long long>(failed));
    // About 22 of 60 resamples separate (binomial spread 3.7).
    EXPECT_EQ(drawn, 60);
    EXPECT_GE(failed, 12);
    EXPECT_EQ(succeeded + failed, drawn);
    EXPECT_EQ(run.h.int_item(RESULT_REPLICATES_USED), succeeded);
    using M = std::tuple<int32_t, int32_t, int32_t>;
    EXPECT_EQ(messages(), (std::vector<M>{M{BOOT_MSG_INCOMPLETE, 60, static_cast<int32_t>(succeeded)}}));
    // Six events leave a heavy-tailed bootstrap distribution all the same
    // (the largest ratio here is 17, a resample of three events whose
    // maximum is finite); a separated replicate stored makes it 10^9.
    int32_t compared = 0;
    for (const auto& [delta_item, boot_item] : {std::pair{RESULT_EXCESS_SE, RESULT_BOOT_EXCESS_STD_ERROR},
                                                std::pair{RESULT_RATIOS_SE, RESULT_BOOT_RATIOS_STD_ERROR}}) {
        const std::vector<double> delta = run.h.doubles(delta_item), boot = run.h.doubles(boot_item);
        ASSERT_EQ(boot.size(), delta.size());
        for (size_t i = 0; i < delta.size(); ++i) {
            if (qx_is_missing(boot[i]) || !(delta[i] > 1e-12)) continue;
            EXPECT_LT(boot[i], 100.0 * delta[i]) << "item " << delta_item << " position " << i;
            ++compared;
        }
    }
    EXPECT_GE(compared, 10);
}

// A batch whose job fails ends the bootstrap with 1, without messages or
// summaries; what the workers held is released all the same, and a repeated
// run leaves the workers' pools and the host's threads where the first left
// them.
int32_t failing_replicates(WorkerSlot*) { return 1; }

TEST(Bootstrap, EveryExitReleasesTheWorkers) {
    const RunData d = simulated(80, false, 9);
    Loaded run(3, d, false, options(30, 3));
    Instance* instance = run.h.instance();
    ASSERT_EQ(run.h.run(), 0);
    std::vector<int64_t> blocks;
    for (int32_t i = 0; i < instance->worker_count; ++i)
        blocks.push_back(qxhost_pool_live_blocks(instance->workers[i].work_pool));
    const int64_t threads = qxhost_running_threads();
    ASSERT_EQ(run.h.run(), 0);
    for (int32_t i = 0; i < instance->worker_count; ++i)
        EXPECT_EQ(qxhost_pool_live_blocks(instance->workers[i].work_pool), blocks[i]) << "worker " << i;
    EXPECT_EQ(qxhost_running_threads(), threads);

    static const WorkerKernels kernels = {nullptr, nullptr, failing_replicates};
    instance->workers[1].kernels = &kernels;
    qxhost_run_calls_clear();
    EXPECT_EQ(run.h.run(), 1);
    EXPECT_TRUE(messages().empty());
    for (int32_t i = 0; i < instance->worker_count; ++i) {
        EXPECT_EQ(instance->workers[i].bootstrap, nullptr);
        EXPECT_EQ(instance->workers[i].store, nullptr);
        EXPECT_EQ(qxhost_pool_live_blocks(instance->workers[i].work_pool), blocks[i]) << "worker " << i;
    }
    EXPECT_EQ(instance->bootstrap->coefficients.mediator_intercept, nullptr);
    EXPECT_EQ(qxhost_running_threads(), threads);
}

// A column that only one row carries is absent from about a third of the
// resamples (1 - 1/n)^n: a covariate column then aliases alone, which
// rejects the replicate, counted under that reason, unless covariate
// aliasing is allowed (then it is refitted and counted all the same); an
// exposure column aliases a key column, a rejection counted as an aliasing
// failure. Every rejection counts under one reason, so that with the
// successes they add up to the replicates drawn.
TEST(Bootstrap, NewlyAliasedColumnsByKind) {
    struct Case {
        const char* name;
        bool rare_exposure;
        uint8_t allow_covariates;
    } cases[] = {{"covariate, not allowed", false, 0}, {"covariate, allowed", false, 1}, {"exposure", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunData d = simulated(80, false, 10);
        for (size_t i = 0; i < d.rows(); ++i) {
            if (c.rare_exposure)
                d.a[i] = i == 7 ? 1.0 : 0.0;
            else
                d.covariates[0][i] = i == 5 ? 1.0 : 0.0;
        }
        BootstrapOptions o = options(40, 12);
        o.allow_covariate_aliasing = c.allow_covariates;
        Loaded run(2, d, false, o);
        ASSERT_EQ(run.h.run(), 0);
        const int64_t drawn = run.h.int_item(RESULT_BOOT_DRAWN), succeeded = run.h.int_item(RESULT_BOOT_SUCCEEDED);
        const int64_t fit = run.h.int_item(RESULT_BOOT_FIT_FAILURES);
        const int64_t aliasing = run.h.int_item(RESULT_BOOT_ALIASING_FAILURES);
        const int64_t other = run.h.int_item(RESULT_BOOT_OTHER_FAILURES);
        const int64_t covariates_only = run.h.int_item(RESULT_BOOT_COVARIATES_ONLY);
        EXPECT_EQ(drawn, 40);
        EXPECT_EQ(fit, 0);
        EXPECT_EQ(other, 0);
        const int64_t covariate_rejections = c.allow_covariates ? 0 : covariates_only;
        EXPECT_EQ(succeeded + fit + aliasing + other + covariate_rejections, drawn);
        if (c.rare_exposure) {
            EXPECT_GT(aliasing, 0);
            EXPECT_EQ(covariates_only, 0);
        } else if (!c.allow_covariates) {
            EXPECT_GT(covariates_only, 0);
            EXPECT_EQ(aliasing, 0);
        } else {
            EXPECT_EQ(succeeded, 40);
            EXPECT_GT(covariates_only, 0);
        }
        EXPECT_EQ(run.h.int_item(RESULT_REPLICATES_USED), succeeded);
    }
}

}  // namespace

namespace {

// A key column that the data themselves leave aliased stays so in every
// replicate. Without the exposure (here a copy of the covariate before it)
// or the mediator no effect can be estimated: such a replicate is rejected
// and counted as aliased, where it was refitted and stored as a success
// with zeros for the missing coefficients ("30 succeeded, 0 aliased"). An
// interaction the data leave aliased (the mediator is 0 wherever the
// exposure is 1) takes nothing from the effects, which go without it, and
// its replicates succeed.
TEST(Bootstrap, KeyColumnsTheDataLeaveAliasedInEveryReplicate) {
    const struct Case {
        const char* name;
        bool exposure_as_covariate;  // else the interaction column is 0
        const char* aliasing;        // the outcome model's in the data: 1, c, a, m, a*m
        int64_t succeeded, aliasing_failures, exposure_aliased, interaction_aliased;
    } cases[] = {
        {"the exposure, a copy of the covariate", true, "11011", 0, 30, 30, 0},
        {"the interaction, a column of zeros", false, "11110", 30, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunData d = simulated(80, false, 21);
        for (size_t i = 0; i < d.rows(); ++i) {
            if (c.exposure_as_covariate)
                d.covariates[0][i] = d.a[i];
            else if (d.a[i] == 1.0)
                d.m[i] = 0.0;
        }
        Loaded run(2, d, false, options(30, 4));
        ASSERT_EQ(run.h.run(), 0);
        const ModelState* outcome = run.h.instance()->outcome_model;
        EXPECT_EQ(std::string(outcome->aliasing, static_cast<size_t>(outcome->columns)), c.aliasing);
        EXPECT_EQ(run.h.int_item(RESULT_BOOT_DRAWN), 30);
        EXPECT_EQ(run.h.int_item(RESULT_BOOT_SUCCEEDED), c.succeeded);
        EXPECT_EQ(run.h.int_item(RESULT_BOOT_ALIASING_FAILURES), c.aliasing_failures);
        EXPECT_EQ(run.h.int_item(RESULT_BOOT_FIT_FAILURES), 0);
        EXPECT_EQ(run.h.int_item(RESULT_BOOT_OTHER_FAILURES), 0);
        const ReplicateCounters& counters = run.h.instance()->bootstrap->counters;
        EXPECT_EQ(counters.exposure_aliased, c.exposure_aliased);
        EXPECT_EQ(counters.mediator_aliased, 0);
        EXPECT_EQ(counters.interaction_aliased, c.interaction_aliased);
    }
}

}  // namespace
