// The same analysis on 1 to 4 workers, repeated without a reset, and from a
// paged main store: the fits must not depend on how the rows are split or
// read.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "run_harness.h"

namespace {

struct FitResult {
    std::vector<double> outcome, mediator;
    double outcome_objective = 0.0, mediator_objective = 0.0;
};

FitResult fit(RunHarness& h) {
    FitResult r;
    EXPECT_EQ(h.run(), 0);
    r.outcome = h.doubles(RESULT_OUTCOME_ESTIMATES);
    r.mediator = h.doubles(RESULT_MEDIATOR_ESTIMATES);
    r.outcome_objective = h.instance()->outcome_model->objective;
    r.mediator_objective = h.instance()->mediator_model->objective;
    return r;
}

// Objectives are the same sums in another order: 1e-12 relative is a
// thousand rounding units of sums over 2000 rows. Estimates then follow the
// same Newton path to within the rounding of those sums.
void expect_same(const FitResult& a, const FitResult& b) {
    EXPECT_NEAR(a.outcome_objective, b.outcome_objective, 1e-12 * std::fabs(b.outcome_objective));
    EXPECT_NEAR(a.mediator_objective, b.mediator_objective, 1e-12 * std::fabs(b.mediator_objective));
    ASSERT_EQ(a.outcome.size(), b.outcome.size());
    ASSERT_EQ(a.mediator.size(), b.mediator.size());
    for (size_t i = 0; i < a.outcome.size(); ++i) EXPECT_NEAR(a.outcome[i], b.outcome[i], 1e-10 * std::fabs(b.outcome[i]));
    for (size_t i = 0; i < a.mediator.size(); ++i)
        EXPECT_NEAR(a.mediator[i], b.mediator[i], 1e-10 * std::fabs(b.mediator[i]));
}

const RunModelSpec kNormal{FAMILY_NORMAL, LINK_IDENTITY};
const RunModelSpec kLogistic{FAMILY_BINOMIAL, LINK_LOGIT};

RunData logistic_outcome_data() {
    RunData d = run_simulated_data(2000, 7);
    for (size_t i = 0; i < d.rows(); ++i) d.y[i] = d.y[i] > 2.0 ? 1.0 : 0.0;
    return d;
}

TEST(EndToEndWorkers, OneToFourWorkersGiveTheSameFit) {
    const RunData data = logistic_outcome_data();
    FitResult first;
    for (int32_t workers = 1; workers <= 4; ++workers) {
        SCOPED_TRACE(workers);
        RunHarness h(workers);
        ASSERT_EQ(h.load(data, kLogistic, kNormal), 0);
        ASSERT_EQ(h.instance()->worker_count, workers);
        const FitResult r = fit(h);
        if (workers == 1)
            first = r;
        else
            expect_same(r, first);
    }
}

TEST(EndToEndWorkers, RepeatedRunWithoutResetIsIdentical) {
    RunHarness h(3);
    ASSERT_EQ(h.load(logistic_outcome_data(), kLogistic, kNormal), 0);
    const FitResult a = fit(h);
    const FitResult b = fit(h);
    EXPECT_EQ(a.outcome, b.outcome);
    EXPECT_EQ(a.mediator, b.mediator);
    EXPECT_EQ(a.outcome_objective, b.outcome_objective);
}

TEST(EndToEndWorkers, PagedMainStoreGivesTheInWindowFit) {
    const RunData data = logistic_outcome_data();
    FitResult a, b;
    {
        RunHarness in_window(2);
        ASSERT_EQ(in_window.load(data, kLogistic, kNormal), 0);
        a = fit(in_window);
    }
    {
        RunHarness paged(2, 0, nullptr, true);
        ASSERT_EQ(paged.load(data, kLogistic, kNormal), 0);
        b = fit(paged);
        for (int32_t i = 0; i < paged.instance()->worker_count; ++i)
            EXPECT_EQ(paged.instance()->workers[i].in_memory, 0);
    }
    // The same rows in the same order on each worker: the same bits.
    EXPECT_EQ(a.outcome, b.outcome);
    EXPECT_EQ(a.mediator, b.mediator);
}

}  // namespace

namespace {

// Every reference case of the R fixtures on one and on four workers: the
// sums differ only in their order, so the fits agree to rounding, 1e-12 of
// the larger of the value and 1 (they agree to about 4e-14). An optimiser
// that stops at a point it does not hold the Hessian of, or that drops a
// polishing step for a rise of the objective at rounding level, ends some
// fits up to 5e-9 apart.
TEST(EndToEndWorkers, EveryReferenceCaseFitsAlikeOnOneAndFourWorkers) {
    for (const RunReferenceCase& c : run_reference_cases()) {
        SCOPED_TRACE(c.name);
        std::vector<double> fits[2];
        for (int32_t i = 0; i < 2; ++i) {
            RunHarness h(i == 0 ? 1 : 4);
            ASSERT_EQ(h.load(c.data, c.outcome, c.mediator), 0);
            ASSERT_EQ(h.run(), 0);
            for (int32_t item : {RESULT_OUTCOME_ESTIMATES, RESULT_OUTCOME_STD_ERRORS, RESULT_MEDIATOR_ESTIMATES,
                                 RESULT_MEDIATOR_STD_ERRORS}) {
                const std::vector<double> v = h.doubles(item);
                fits[i].insert(fits[i].end(), v.begin(), v.end());
            }
            fits[i].push_back(h.instance()->outcome_model->objective);
            fits[i].push_back(h.instance()->mediator_model->objective);
        }
        ASSERT_EQ(fits[0].size(), fits[1].size());
        for (size_t k = 0; k < fits[0].size(); ++k)
            EXPECT_NEAR(fits[0][k], fits[1][k], 1e-12 * std::fmax(std::fabs(fits[0][k]), 1.0)) << "value " << k;
    }
}

// Three settings of which one overflows the ratio-scale kernel: it is marked
// and counted once, the others are evaluated, and the run succeeds, also
// when the trapped setting is the last one (the run's result does not
// follow the last evaluation's status).
TEST(EndToEndEffects, TrappedSettingIsMarkedAndCounted) {
    const std::vector<double> good1 = {0.0, 1.0, 0.0, 0.5, 0.5}, good2 = {0.0, 2.0, 1.0, 0.2, 0.1};
    const std::vector<double> overflowing = {0.0, 1e6, 0.0, 0.5, 0.5};
    for (const int32_t trapped : {1, 2}) {
        SCOPED_TRACE(trapped);
        RunHarness h(2);
        ASSERT_EQ(h.load(logistic_outcome_data(), kLogistic, kNormal), 0);
        std::vector<std::vector<double>> settings = {good1, good2};
        settings.insert(settings.begin() + trapped, overflowing);
        ASSERT_EQ(h.set_evaluations(settings, 2), 0);
        qxhost_run_calls_clear();
        ASSERT_EQ(h.run(), 0);
        int failed_rows_calls = 0;
        for (const QxRunCall& c : qxhost_run_calls()) {
            if (c.kind != QxRunCallKind::failed_rows) continue;
            ++failed_rows_calls;
            EXPECT_EQ(c.a, 1);
        }
        EXPECT_EQ(failed_rows_calls, 1);
        ASSERT_EQ(h.instance()->results_count, 3);
        for (int32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(h.handle->methods->set_input_item(h.handle, INPUT_CURRENT_ROW, &i, sizeof i), 0);
            EXPECT_EQ(h.int_item(RESULT_ROW_STATUS), i == trapped ? 1 : 0);
            if (i != trapped) {
                EXPECT_EQ(h.doubles(RESULT_EFFECTS).size(), 11u);
            }
        }
    }
}

}  // namespace
