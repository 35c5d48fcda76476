// What a run makes of data and layouts it cannot take as they are: any NaN
// in a used value leaves the row out of both models alike; counts the
// design cannot hold and values that overflow the intake sums are refused
// with their reason; responses a family does not take as given are counted
// and reported; a trap during a sweep on the host's worker pool leaves no
// pool behind.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "common/fp_trap_scope.h"
#include "engine/records/instance.h"
#include "host/components.h"
#include "host/worker_pool.h"
#include "run_harness.h"

namespace {

const RunModelSpec kNormal{FAMILY_NORMAL, LINK_IDENTITY};
const RunModelSpec kPoisson{FAMILY_POISSON, LINK_LOG};
const RunModelSpec kLogistic{FAMILY_BINOMIAL, LINK_LOGIT};

RunData without_row(RunData d, size_t row) {
    const auto drop = [row](std::vector<double>& v) {
        if (!v.empty()) v.erase(v.begin() + static_cast<std::ptrdiff_t>(row));
    };
    drop(d.y);
    drop(d.m);
    drop(d.f);
    drop(d.w);
    drop(d.a);
    for (auto& c : d.covariates) drop(c);
    return d;
}

bool journal_has(const Instance* instance, const std::string& part) {
    for (const QxJournalEntry& e : qxhost_journal_entries(instance->journal))
        if (e.text.find(part) != std::string::npos) return true;
    return false;
}

// The response warnings, written by code or behind a severity prefix.
std::vector<QxJournalEntry> response_warnings(const Instance* instance) {
    std::vector<QxJournalEntry> out;
    for (const QxJournalEntry& e : qxhost_journal_entries(instance->journal))
        if (e.code == ENG_WARN_RESPONSES_NOT_TAKEN || e.text.find("family does not take the response") != std::string::npos)
            out.push_back(e);
    return out;
}

std::vector<int32_t> failed_rows_reports() {
    std::vector<int32_t> out;
    for (const QxRunCall& c : qxhost_run_calls())
        if (c.kind == QxRunCallKind::failed_rows) out.push_back(c.a);
    return out;
}

// A NaN that is not the missing-value pattern is as missing as that
// pattern: the row goes from both models, and no column is dropped for it.
TEST(DataRules, AnyNanInADesignValueLeavesTheRowOutOfBothModels) {
    const RunData data = run_simulated_data(200, 21);
    const RunData reference_data = without_row(data, 17);
    RunHarness reference(1);
    ASSERT_EQ(reference.load(reference_data, kNormal, kNormal), 0);
    ASSERT_EQ(reference.run(), 0);
    const std::vector<double> outcome = reference.doubles(RESULT_OUTCOME_ESTIMATES);
    const std::vector<double> mediator = reference.doubles(RESULT_MEDIATOR_ESTIMATES);
    ASSERT_EQ(outcome.size(), 6u);  // intercept, 2 covariates, exposure, mediator, scale

    const uint64_t nans[] = {0xFFF8000000000000ull, 0x7FF8000000000000ull, 0x7FF0000000000001ull,
                             0xFFFFD10000000000ull};
    for (uint64_t bits : nans) {
        SCOPED_TRACE(testing::Message() << std::hex << bits);
        RunData d = data;
        d.covariates[1][17] = std::bit_cast<double>(bits);
        RunHarness h(1);
        ASSERT_EQ(h.load(d, kNormal, kNormal), 0);
        ASSERT_EQ(h.run(), 0);
        const std::vector<double> o = h.doubles(RESULT_OUTCOME_ESTIMATES);
        const std::vector<double> m = h.doubles(RESULT_MEDIATOR_ESTIMATES);
        ASSERT_EQ(o.size(), outcome.size());
        ASSERT_EQ(m.size(), mediator.size());
        // Both fits converge to 1e-10 in the gradient: the same optimum.
        for (size_t i = 0; i < o.size(); ++i) EXPECT_NEAR(o[i], outcome[i], 1e-8 * (1.0 + std::fabs(outcome[i]))) << i;
        for (size_t i = 0; i < m.size(); ++i) EXPECT_NEAR(m[i], mediator[i], 1e-8 * (1.0 + std::fabs(mediator[i]))) << i;
    }
}

// An infinite weight is no more usable than a missing one: the start leaves
// the row out and the likelihood refuses it, so the fit fails and says so.
TEST(DataRules, AnInfiniteWeightFailsTheFitLikeAMissingOne) {
    for (double weight : {std::numeric_limits<double>::infinity(), std::bit_cast<double>(0xFFF8000000000000ull)}) {
        SCOPED_TRACE(weight);
        RunData d = run_simulated_data(100, 4);
        d.w[30] = weight;
        RunHarness h(2);
        ASSERT_EQ(h.load(d, kNormal, kNormal), 0);
        qxhost_run_calls_clear();
        EXPECT_EQ(h.run(), 0);
        bool failed = false;
        for (const QxRunCall& c : qxhost_run_calls())
            failed = failed || (c.kind == QxRunCallKind::status && c.a == 1 && c.b == RUN_FIT_FAILED);
        EXPECT_TRUE(failed);
    }
}

// Each refusal names its reason in the journal before any fit.
TEST(DataRules, InconsistentCountsAreRefusedWithTheirCounts) {
    RunHarness h(2);
    ASSERT_EQ(h.load(run_simulated_data(30, 3), kNormal, kNormal), 0);
    h.instance()->descriptor.exposure_count = 2;
    EXPECT_EQ(h.run(), 1);
    EXPECT_EQ(h.instance()->outcome_model, nullptr);
    EXPECT_TRUE(journal_has(h.instance(), "outcome model's 5 design columns cannot hold the intercept, 2 covariate, "
                                          "2 exposure, 1 mediator and 0 interaction columns"));
}

TEST(DataRules, ValuesOverflowingTheIntakeSumsAreNamed) {
    QX_SKIP_WITHOUT_HARDWARE_TRAPS();
    struct Case {
        const char* what;
        void (*spoil)(RunData&);
        const char* reason;
    };
    const Case cases[] = {
        {"outcome", [](RunData& d) { d.y[12] = 1e300; }, "outcome response column 0 overflow the weighted sums of the "
                                                        "data rows (first at row 13)"},
        {"mediator", [](RunData& d) { d.m[4] = -1e200; }, "mediator column 1 overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunData d = run_simulated_data(30, 3);
        c.spoil(d);
        RunHarness h(2);
        {
            FpTrapScope traps;
            ASSERT_EQ(h.load(d, kNormal, kNormal), 0);
        }
        EXPECT_EQ(h.run(), 1);
        EXPECT_TRUE(journal_has(h.instance(), c.reason));
        EXPECT_FALSE(journal_has(h.instance(), "total frequency"));
    }
}

// Responses outside the family's range are left out (counts below 0) or
// recoded (a binomial response other than 0 or 1) by the kernel; the host
// hears of them, per model, by a warning and the failed-rows report.
TEST(DataRules, ResponsesTheFamilyDoesNotTakeAreCountedPerModel) {
    RunData d = run_simulated_data(200, 8);
    std::mt19937_64 gen(8);
    std::uniform_real_distribution<double> u;
    for (size_t i = 0; i < d.rows(); ++i) {
        d.y[i] = std::floor(4.0 * u(gen));
        d.m[i] = u(gen) < 0.4 ? 1.0 : 0.0;
    }
    d.y[3] = d.y[50] = d.y[51] = d.y[199] = -1.0;  // the Poisson outcome leaves these out
    d.m[7] = d.m[9] = d.m[120] = 2.0;               // the logistic mediator counts these as successes
    // Each worker counts its own share: on 4 workers every share holds some.
    for (const int32_t workers : {1, 2, 4}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        RunHarness h(workers);
        ASSERT_EQ(h.load(d, kPoisson, kLogistic), 0);
        qxhost_run_calls_clear();
        ASSERT_EQ(h.run(), 0);
        EXPECT_EQ(failed_rows_reports(), (std::vector<int32_t>{4, 3}));
        const std::vector<QxJournalEntry> warnings = response_warnings(h.instance());
        ASSERT_EQ(warnings.size(), 2u);
        EXPECT_NE(warnings[0].text.find("outcome model's family does not take the response of 4 rows"),
                  std::string::npos)
            << warnings[0].text;
        EXPECT_NE(warnings[1].text.find("mediator model's family does not take the response of 3 rows"),
                  std::string::npos)
            << warnings[1].text;
        for (const QxJournalEntry& e : warnings) EXPECT_EQ(e.severity, QX_SEV_WARNING);
    }

    // Data the families take as given: nothing to report.
    RunData clean = d;
    clean.y[3] = clean.y[50] = clean.y[51] = clean.y[199] = 0.0;
    clean.m[7] = clean.m[9] = clean.m[120] = 1.0;
    RunHarness c(2);
    ASSERT_EQ(c.load(clean, kPoisson, kLogistic), 0);
    qxhost_run_calls_clear();
    ASSERT_EQ(c.run(), 0);
    EXPECT_TRUE(failed_rows_reports().empty());
    EXPECT_TRUE(response_warnings(c.instance()).empty());
}

// 300 rows and 201 covariates, which put the estimability sweep on a host
// worker pool: covariates 2 to 201 standard normal, the first made by
// `first` from the generator and the row's second covariate.
RunData pooled_sweep_data(uint64_t seed, double (*first)(std::mt19937_64& gen, double second)) {
    constexpr int32_t kCovariates = 201;
    RunData d = run_simulated_data(300, 13);
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> normal;
    d.covariates.assign(kCovariates, {});
    for (size_t i = 0; i < d.rows(); ++i) {
        for (int32_t j = 1; j < kCovariates; ++j) d.covariates[j].push_back(normal(gen));
        d.covariates[0].push_back(first(gen, d.covariates[1][i]));
    }
    return d;
}

// Runs in the trapping mode: the run ends with the status of a trapped run
// and gives back every component and thread it took.
void expect_trapped_run_leaves_nothing(RunHarness& h) {
    const int64_t components = qxhost_components_live();
    const int64_t threads = qxhost_running_threads();
    const int64_t pool_threads = qxhost_worker_pool_threads();
    int32_t status = 0;
    {
        FpTrapScope traps;
        status = h.run();
    }
    EXPECT_EQ(status, qx_status(QX_FAILED));
    EXPECT_TRUE(journal_has(h.instance(), "A floating-point exception (an overflow, a division by zero or an invalid "
                                          "operation) stopped the run"));
    EXPECT_EQ(qxhost_components_live(), components);
    EXPECT_EQ(qxhost_running_threads(), threads);
    EXPECT_EQ(qxhost_worker_pool_threads(), pool_threads);
}

// More than 200 mediator columns put the estimability sweep on a host worker
// pool. A covariate of values near 1e-160 makes a pivot whose reciprocal
// overflows on the run thread; the run ends with its status and gives the
// pool's threads and component back.
TEST(DataRules, TrapDuringAPooledSweepReleasesThePool) {
    QX_SKIP_WITHOUT_HARDWARE_TRAPS();
    const RunData d = pooled_sweep_data(13, [](std::mt19937_64& gen, double) {
        return 1e-160 * (1.0 + std::uniform_real_distribution<double>()(gen));
    });
    RunHarness h(2);
    ASSERT_EQ(h.load(d, kNormal, kNormal), 0);
    expect_trapped_run_leaves_nothing(h);
}

// The same sweep with the trap in a row task on a pool thread: the first
// covariate is the second scaled to 5e-156 plus a little noise, so its
// pivot's reciprocal is finite (near 1e308) but the next pivot's update of
// its swept diagonal overflows in the task that holds its row. The task's
// own guard takes the trap; the run ends as for a trap on its own thread.
TEST(DataRules, TrapInAPooledSweepTaskEndsTheRunAsATrappedSweep) {
    QX_SKIP_WITHOUT_HARDWARE_TRAPS();
    const RunData d = pooled_sweep_data(17, [](std::mt19937_64& gen, double second) {
        return 5e-156 * (second + 0.3 * std::normal_distribution<double>()(gen));
    });
    RunHarness h(2);
    ASSERT_EQ(h.load(d, kNormal, kNormal), 0);
    for (int round = 0; round < 2; ++round) {  // the instance runs again after the failure
        SCOPED_TRACE(round);
        expect_trapped_run_leaves_nothing(h);
    }
}

}  // namespace
