// How many passes over the rows a run makes: a start that is already optimal
// costs one full pass (objective, gradient and Hessian), a logistic fit of a
// million rows at most five, the survival fits of 20,000 rows at most eight;
// a start without a likelihood moves to the intercept-only start after the
// optimiser's first pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "effects/bootstrap/bootstrap.h"
#include "engine/models/glm_kernel.h"
#include "engine/models/irls_step.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "qxvela/missing.h"
#include "run_harness.h"

namespace {

// Passes of one model, counted on worker 0 (every pass runs on every worker).
struct Passes {
    int objective = 0, gradient = 0, full = 0, failed = 0;
    int replicate_objective = 0, replicate_full = 0;  // in bootstrap refits
    int first_full_status = 1;  // the kernel's answer to the first full pass
    int64_t crossproducts_rows = 0;  // rows through the start's IRLS step
};
Passes g_passes[2];  // outcome, mediator

int32_t counting_rows(WorkerSlot* slot) {
    const int32_t status = eng_accumulate_rows(slot);
    if (slot->index != 0) return status;
    Passes& p = g_passes[slot->current_model->is_mediator ? 1 : 0];
    if (slot->job == JOB_REPLICATES) {
        if (slot->eval_kind == JOB_HESSIAN) ++p.replicate_full;
        else ++p.replicate_objective;
        return status;
    }
    if (slot->eval_kind == JOB_OBJECTIVE) ++p.objective;
    if (slot->eval_kind == JOB_GRADIENT) ++p.gradient;
    if (slot->eval_kind == JOB_HESSIAN && p.full++ == 0) p.first_full_status = status;
    if (status != ENG_KERNEL_OK) ++p.failed;
    return status;
}
double counting_irls_step(WorkerSlot* slot, ModelState* model, const double* response, double* z, double* w) {
    if (slot->index == 0) ++g_passes[model->is_mediator ? 1 : 0].crossproducts_rows;
    return eng_irls_step(slot, model, response, z, w);
}
const WorkerKernels kCounting{counting_rows, counting_irls_step, eff_run_replicates};

// Loads the data, counts the passes of the run and runs it; with bootstrap
// options, bootstraps it at one evaluation setting.
void counted_run(RunHarness& h, const RunData& data, const RunModelSpec& outcome, const RunModelSpec& mediator,
                 const BootstrapOptions* bootstrap = nullptr) {
    ASSERT_EQ(h.load(data, outcome, mediator), 0);
    if (bootstrap) {
        std::vector<double> setting = {0.0, 1.0, 1.0};
        setting.resize(3 + static_cast<size_t>(data.k()), 0.5);
        ASSERT_EQ(h.set_evaluations({setting}, data.k()), 0);
        ASSERT_EQ(h.set_bootstrap(*bootstrap), 0);
    }
    Instance* instance = h.instance();
    for (int32_t i = 0; i < instance->worker_count; ++i) instance->workers[i].kernels = &kCounting;
    g_passes[0] = g_passes[1] = Passes{};
    ASSERT_EQ(h.run(), 0);
}

const RunModelSpec kNormal{FAMILY_NORMAL, LINK_IDENTITY};

TEST(EndToEndPasses, OptimalStartCostsOneFullPass) {
    // Both models normal with the identity link: the least-squares start with
    // the Pearson scale is the maximum-likelihood fit. The scale start takes
    // one objective pass; the optimiser then needs one full pass, which also
    // serves the covariance. With frequencies of 1e10 the objective is near
    // 3e13 and its rounding leaves a Newton decrement of about 1e-15 to 1e-13
    // at the optimum: measured against the objective's size, that is not a
    // large gradient.
    for (double scale : {1.0, 1e10}) {
        RunData data = run_simulated_data(3000, 5);
        for (double& f : data.f) f *= scale;
        for (int32_t workers : {1, 4}) {
            SCOPED_TRACE(testing::Message() << "frequency scale " << scale << ", workers " << workers);
            RunHarness h(workers);
            ASSERT_NO_FATAL_FAILURE(counted_run(h, data, kNormal, kNormal));
            for (const Passes& p : g_passes) {
                EXPECT_EQ(p.objective, 1);
                EXPECT_EQ(p.gradient, 0);
                EXPECT_EQ(p.full, 1);
            }
            for (const ModelState* m : {h.instance()->outcome_model, h.instance()->mediator_model}) {
                EXPECT_EQ(m->fit_failed, 0);
                EXPECT_EQ(m->gradient_check, 0);
            }
        }
    }
}

TEST(EndToEndPasses, LogisticFitOfAMillionRowsTakesAtMostFiveFullPasses) {
    RunData data = run_simulated_data(1000000, 8);
    for (double& y : data.y) y = y > 2.0 ? 1.0 : 0.0;
    for (int32_t workers : {1, 4}) {
        SCOPED_TRACE(workers);
        RunHarness h(workers);
        ASSERT_NO_FATAL_FAILURE(counted_run(h, data, RunModelSpec{FAMILY_BINOMIAL, LINK_LOGIT}, kNormal));
        const Passes& outcome = g_passes[0];
        EXPECT_EQ(outcome.objective, 0);  // the start's objective comes from the first full pass
        EXPECT_EQ(outcome.gradient, 0);
        EXPECT_GE(outcome.full, 2);
        EXPECT_LE(outcome.full, 5);
        EXPECT_EQ(outcome.failed, 0);
        // Summed over a million rows in any order, a converged fit is not
        // taken for one whose gradient is large.
        const ModelState* m = h.instance()->outcome_model;
        EXPECT_EQ(m->fit_failed, 0);
        EXPECT_EQ(m->gradient_check, 0);
        EXPECT_EQ(h.instance()->mediator_model->gradient_check, 0);
        EXPECT_EQ(g_passes[1].full, 1);
    }
}

TEST(EndToEndPasses, StartWithoutLikelihoodMovesToTheInterceptOnlyStart) {
    // c2 repeats c1, so it is aliased; row 7 lacks c2 and is left out of the
    // cross-products, but the likelihood reads only c1, which is 5000 there:
    // the least-squares slope makes that row's log-link mean overflow. The
    // optimiser's first pass fails, and the fit goes on from the
    // intercept-only start.
    RunData data = run_simulated_data(400, 11);
    data.covariates[1] = data.covariates[0];
    for (size_t i = 0; i < data.rows(); ++i) data.y[i] = std::floor(std::fabs(data.y[i]) + 0.5 * data.covariates[0][i]);
    data.covariates[0][7] = 5000.0;
    data.covariates[1][7] = MISSING_INVALID;
    for (int32_t workers : {1, 3}) {
        SCOPED_TRACE(workers);
        RunHarness h(workers);
        ASSERT_NO_FATAL_FAILURE(counted_run(h, data, RunModelSpec{FAMILY_POISSON, LINK_LOG}, kNormal));
        EXPECT_NE(g_passes[0].first_full_status, ENG_KERNEL_OK);
        EXPECT_EQ(g_passes[0].objective, 0);
        const ModelState* m = h.instance()->outcome_model;
        EXPECT_EQ(m->aliasing[2], '0');
        EXPECT_EQ(m->fit_failed, 0);
        EXPECT_FALSE(qx_is_missing(m->objective));
    }
}

// Survival times for the simulated rows: log T = eta + 0.7 W with
// eta = 0.2 + 0.3 c1 - 0.2 c2 + 0.4 a + 0.2 m and W standard extreme value,
// censored on the right at exp(0.5 + N(0, 1)) (about a third of the rows,
// status -1). With `decreasing` the rows come by decreasing time, as the
// partial likelihood reads them.
RunData survival_data(int32_t n, uint32_t seed, bool decreasing) {
    RunData d = run_simulated_data(n, seed);
    std::mt19937_64 gen(seed + 1);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform;
    d.status.resize(d.rows());
    for (size_t i = 0; i < d.rows(); ++i) {
        const double eta = 0.2 + 0.3 * d.covariates[0][i] - 0.2 * d.covariates[1][i] + 0.4 * d.a[i] + 0.2 * d.m[i];
        const double t = std::exp(eta + 0.7 * std::log(-std::log(uniform(gen))));
        const double c = std::exp(0.5 + normal(gen));
        d.y[i] = std::min(t, c);
        d.status[i] = t <= c ? 0.0 : -1.0;
    }
    if (!decreasing) return d;
    std::vector<size_t> order(d.rows());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t i, size_t j) { return d.y[i] > d.y[j]; });
    const auto permute = [&](std::vector<double>& v) {
        std::vector<double> sorted(v.size());
        for (size_t i = 0; i < order.size(); ++i) sorted[i] = v[order[i]];
        v.swap(sorted);
    };
    for (auto* v : {&d.y, &d.m, &d.f, &d.w, &d.status, &d.a, &d.covariates[0], &d.covariates[1]}) permute(*v);
    return d;
}

// The outcome fits of the survival families make only full passes, and few:
// from the start (a Weibull scale at 1, far from its optimum near 0.7) the
// first Newton step overshoots once; then every step is the whole Newton
// step, and the last polishing step is evaluated by the covariance request
// alone. A start's objective, a line search's trial or a repeated point
// would show as an objective pass or as a full pass more. The normal
// mediator's start costs one pass, after which it is optimal (one full
// pass): the shared sweep weighs the rows as the outcome's likelihood does
// (a log-time outcome by its squared times, the partial likelihood not by
// the rows' weights at all), so a cross-products pass of the mediator's own
// gives its least-squares fit.
TEST(EndToEndPasses, SurvivalFitsTakeFewFullPasses) {
    const RunData data = survival_data(20000, 5, false);
    const RunData sorted = survival_data(20000, 5, true);
    struct Case {
        const char* name;
        RunModelSpec outcome;
        const RunData* data;
        int most_full;
    };
    const Case cases[] = {
        {"Weibull", RunModelSpec{FAMILY_WEIBULL, LINK_DEFAULT, 0, 1, 1}, &data, 8},
        {"generalized gamma", RunModelSpec{FAMILY_GENERALIZED_GAMMA, LINK_DEFAULT, 0, 1, 1}, &data, 8},
        {"proportional hazards", RunModelSpec{FAMILY_PROPORTIONAL_HAZARDS, LINK_DEFAULT, 1, 0, 0}, &sorted, 5},
    };
    for (const Case& c : cases)
        for (int32_t workers : {1, 4}) {
            SCOPED_TRACE(testing::Message() << c.name << ", workers " << workers);
            RunHarness h(workers);
            ASSERT_NO_FATAL_FAILURE(counted_run(h, *c.data, c.outcome, kNormal));
            const Passes& outcome = g_passes[0];
            EXPECT_EQ(outcome.objective, 0);
            EXPECT_EQ(outcome.gradient, 0);
            EXPECT_GE(outcome.full, 3);
            EXPECT_LE(outcome.full, c.most_full);
            EXPECT_EQ(outcome.failed, 0);
            const ModelState* m = h.instance()->outcome_model;
            EXPECT_EQ(m->fit_failed, 0);
            EXPECT_EQ(m->gradient_check, 0);
            EXPECT_EQ(m->any_problem, 0);
            const Passes& mediator = g_passes[1];
            const int64_t share = h.instance()->workers[0].share;
            EXPECT_EQ(mediator.objective, 0);
            EXPECT_EQ(mediator.crossproducts_rows, share);
            EXPECT_EQ(mediator.gradient, 0);
            EXPECT_EQ(mediator.full, 1);
            EXPECT_EQ(h.instance()->mediator_model->any_problem, 0);
        }
}

// A seeded percentile bootstrap of the given replicates, two of them enough
// for every interval.
BootstrapOptions percentile_bootstrap(int32_t replicates) {
    BootstrapOptions o{};
    o.replicates = replicates;
    o.min_replicates = o.min_percentile_replicates = o.min_normal_replicates = 2;
    o.want_percentile = 1;
    o.seed = 5;
    return o;
}

// A replicate's refits start at the full-data fit, from which the logistic
// outcome of 3,000 rows needs two or three Newton steps before the one it
// takes unevaluated, and at the normal mediator's own least-squares fit,
// which one full pass confirms; their soundness is judged from the Hessians
// in hand, with no evaluation more. Nothing but full passes. (Evaluating
// the last step, or the solution for its covariance, costs a pass more per
// refit.)
TEST(EndToEndPasses, BootstrapRefitsTakeFewPasses) {
    RunData data = run_simulated_data(3000, 17);
    for (double& y : data.y) y = y > 2.0 ? 1.0 : 0.0;
    constexpr int32_t kReplicates = 40;
    for (int32_t workers : {1, 2}) {
        SCOPED_TRACE(workers);
        RunHarness h(workers);
        const BootstrapOptions o = percentile_bootstrap(kReplicates);
        ASSERT_NO_FATAL_FAILURE(counted_run(h, data, RunModelSpec{FAMILY_BINOMIAL, LINK_LOGIT}, kNormal, &o));
        EXPECT_EQ(h.int_item(RESULT_BOOT_SUCCEEDED), kReplicates);
        // Worker 0's share of the replicates.
        const int32_t share = (kReplicates + workers - 1) / workers;
        const Passes& outcome = g_passes[0];
        const Passes& mediator = g_passes[1];
        EXPECT_EQ(outcome.replicate_objective, 0);
        EXPECT_EQ(mediator.replicate_objective, 0);
        EXPECT_GE(outcome.replicate_full, 3 * share);
        EXPECT_LE(outcome.replicate_full, 4 * share);
        EXPECT_EQ(mediator.replicate_full, share);
    }
}

// The times of survival_data's rows redrawn from a generalized gamma of
// shape q (log time eta + 0.7 ln(q^2 G) / q, G of gamma shape 1/q^2), with
// the same censoring.
RunData generalized_gamma_data(int32_t n, uint32_t seed, double q) {
    RunData d = survival_data(n, seed, false);
    std::mt19937_64 gen(seed + 2);
    std::gamma_distribution<double> gamma(1.0 / (q * q), 1.0);
    std::normal_distribution<double> normal;
    for (size_t i = 0; i < d.rows(); ++i) {
        const double eta = 0.2 + 0.3 * d.covariates[0][i] - 0.2 * d.covariates[1][i] + 0.4 * d.a[i] + 0.2 * d.m[i];
        const double t = std::exp(eta + 0.7 * std::log(q * q * gamma(gen)) / q);
        const double c = std::exp(0.5 + normal(gen));
        d.y[i] = std::min(t, c);
        d.status[i] = t <= c ? 0.0 : -1.0;
    }
    return d;
}

// A survival outcome's refits start at the full data's coefficients, scale
// and shape. On rows of shape 0.4 the Weibull's full-data scale is near 0.57
// and the generalized gamma's shape near 0.23: their refits take about four
// and five full passes. Started at a scale or shape of 1 instead they take
// six to nine.
TEST(EndToEndPasses, SurvivalRefitsStartAtTheFullDataScaleAndShape) {
    const RunData data = generalized_gamma_data(2000, 5, 0.4);
    constexpr int32_t kReplicates = 20;
    const struct {
        RunModelSpec outcome;
        int most_per_refit;
    } cases[] = {{RunModelSpec{FAMILY_WEIBULL, LINK_DEFAULT, 0, 1, 1}, 5},
                 {RunModelSpec{FAMILY_GENERALIZED_GAMMA, LINK_DEFAULT, 0, 1, 1}, 6}};
    for (const auto& c : cases)
        for (int32_t workers : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "family " << c.outcome.family << ", workers " << workers);
            RunHarness h(workers);
            const BootstrapOptions o = percentile_bootstrap(kReplicates);
            ASSERT_NO_FATAL_FAILURE(counted_run(h, data, c.outcome, kNormal, &o));
            EXPECT_EQ(h.int_item(RESULT_BOOT_SUCCEEDED), kReplicates);
            // Worker 0's share of the replicates.
            const int32_t share = (kReplicates + workers - 1) / workers;
            const Passes& outcome = g_passes[0];
            std::printf("workers %d: %d full passes in %d refits\n", workers, outcome.replicate_full, share);
            EXPECT_EQ(outcome.replicate_objective, 0);
            EXPECT_GE(outcome.replicate_full, 3 * share);
            EXPECT_LE(outcome.replicate_full, c.most_per_refit * share);
        }
}

}  // namespace
