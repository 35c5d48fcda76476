// Whole runs through the public interface against R: every case of
// tests/fixtures/run_glm_cases.txt fits an outcome and a mediator GLM on a
// few hundred rows with frequencies and (except negative binomial) weights.
//
// Tolerances: the references are R's glm / MASS fits converged to 1e-14 and
// standard errors from a Richardson-extrapolated Hessian accurate to about
// 1e-9 relative; our optimiser stops on a Newton decrement of 1e-9 and then
// polishes with full Newton steps. 1e-6 relative (of the larger of the value
// and its standard error, for coefficients near 0) leaves a wide margin on
// both sides. Objectives agree to 1e-9 relative.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>

#include "effects/bootstrap/bootstrap.h"
#include "engine/models/glm_kernel.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "run_harness.h"

namespace {

// Likelihood passes begun and ended: a pass that traps resumes past its
// end. The fits' trials must stay where the kernels compute without a trap
// (a missing objective is a trial's answer there, not a trap), because a
// trap costs a resumption and cannot be resumed at all where the signal is
// deferred (ThreadSanitizer's builds).
std::atomic<int64_t> g_begun{0}, g_ended{0};

int32_t counting_rows(WorkerSlot* slot) {
    ++g_begun;
    const int32_t status = eng_accumulate_rows(slot);
    ++g_ended;
    return status;
}
const WorkerKernels kCounting{counting_rows, nullptr, eff_run_replicates};

TEST(EndToEndGlm, EveryFamilyAndLinkMatchesR) {
    const std::vector<RunReferenceCase> cases = run_reference_cases();
    ASSERT_EQ(cases.size(), 23u);
    std::printf("%-36s %12s %12s %12s\n", "case", "estimates", "std errors", "objective");
    for (const RunReferenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness h(2);
        ASSERT_NE(h.handle, nullptr);
        ASSERT_EQ(h.load(c.data, c.outcome, c.mediator), 0);
        for (int32_t i = 0; i < h.instance()->worker_count; ++i) h.instance()->workers[i].kernels = &kCounting;
        g_begun = g_ended = 0;
        ASSERT_EQ(h.run(), 0);
        EXPECT_GT(g_begun.load(), 0);
        EXPECT_EQ(g_ended.load(), g_begun.load()) << "passes that trapped";
        for (const QxRunCall& call : qxhost_run_calls()) {
            EXPECT_NE(call.b, RUN_FIT_FAILED) << "stage " << call.a;
        }
        RunFitDifferences worst;
        compare_fit("outcome", h.doubles(RESULT_OUTCOME_ESTIMATES), h.doubles(RESULT_OUTCOME_STD_ERRORS),
                h.instance()->outcome_model->objective, c.outcome_fit, &worst);
        compare_fit("mediator", h.doubles(RESULT_MEDIATOR_ESTIMATES), h.doubles(RESULT_MEDIATOR_STD_ERRORS),
                h.instance()->mediator_model->objective, c.mediator_fit, &worst);
        std::printf("%-36s %12.2e %12.2e %12.2e\n", c.name.c_str(), worst.estimate, worst.std_error, worst.objective);
    }
}

// The normal models with the identity link have R's weighted least squares
// and the maximum-likelihood variance as their exact fit, so they must match
// to rounding: 2e-13 of the larger of the value and 1 (they match to about
// 7e-14). A fit that stops polishing while the parameters are still 1e-12
// away from the optimum (a Newton decrement of 1e-25 relative to the
// objective on 200 rows) misses by up to 9e-13.
TEST(EndToEndGlm, NormalIdentityModelsMatchTheirExactFitToRounding) {
    for (const RunReferenceCase& c : run_reference_cases()) {
        SCOPED_TRACE(c.name);
        for (int32_t workers : {1, 4}) {
            RunHarness h(workers);
            ASSERT_EQ(h.load(c.data, c.outcome, c.mediator), 0);
            ASSERT_EQ(h.run(), 0);
            for (int32_t stage : {1, 2}) {
                const RunModelSpec& spec = stage == 1 ? c.outcome : c.mediator;
                if (spec.family != FAMILY_NORMAL || spec.link != LINK_IDENTITY) continue;
                const std::vector<double> estimates =
                    h.doubles(stage == 1 ? RESULT_OUTCOME_ESTIMATES : RESULT_MEDIATOR_ESTIMATES);
                const RunReferenceModel& reference = stage == 1 ? c.outcome_fit : c.mediator_fit;
                ASSERT_EQ(estimates.size(), reference.estimates.size());
                for (size_t i = 0; i < estimates.size(); ++i)
                    EXPECT_LE(run_relative_difference(estimates[i], reference.estimates[i], 1.0), 2e-13)
                        << "stage " << stage << " workers " << workers << " value " << i;
            }
        }
    }
}

}  // namespace
