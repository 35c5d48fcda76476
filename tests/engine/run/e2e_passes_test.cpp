// How many passes over the rows a run makes: a start that is already optimal
// costs one full pass (objective, gradient and Hessian), a logistic fit of a
// million rows at most five; a start without a likelihood moves to the
// intercept-only start after the optimiser's first pass.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/models/glm_kernel.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "qxvela/missing.h"
#include "run_harness.h"

namespace {

// Passes of one model, counted on worker 0 (every pass runs on every worker).
struct Passes {
    int objective = 0, gradient = 0, full = 0, failed = 0;
    int first_full_status = 1;  // the kernel's answer to the first full pass
};
Passes g_passes[2];  // outcome, mediator

int32_t counting_rows(WorkerSlot* slot) {
    const int32_t status = eng_accumulate_rows(slot);
    if (slot->index != 0) return status;
    Passes& p = g_passes[slot->current_model->is_mediator ? 1 : 0];
    if (slot->eval_kind == JOB_OBJECTIVE) ++p.objective;
    if (slot->eval_kind == JOB_GRADIENT) ++p.gradient;
    if (slot->eval_kind == JOB_HESSIAN && p.full++ == 0) p.first_full_status = status;
    if (status != ENG_KERNEL_OK) ++p.failed;
    return status;
}
const WorkerKernels kCounting{counting_rows, nullptr, nullptr};

// Loads the data, counts the passes of the run and runs it.
void counted_run(RunHarness& h, const RunData& data, const RunModelSpec& outcome, const RunModelSpec& mediator) {
    ASSERT_EQ(h.load(data, outcome, mediator), 0);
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

}  // namespace
