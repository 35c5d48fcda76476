// Proportional-hazards outcome fits through the public interface against
// R's survival::coxph with Breslow's ties (tests/fixtures/run_cox_cases.txt,
// from tests/oracles/run_cox_fits.R): heavy and light ties, censored rows tied
// with events, frequencies (0 among them), on one and on several workers, and
// with the tests' small store windows, where tie groups straddle the blocks.
// Then the rows the fit leaves out, unsorted rows, and data without events.
//
// Tolerance: coxph converged to a relative change of 1e-12 in the
// log-likelihood with Newton steps, so its estimates are good to about 1e-9
// of their standard errors, and its variance is the exact inverse of the
// Breslow information at them. 1e-8 relative (estimates relative to the
// larger of the value and its standard error) for estimates and standard
// errors, 1e-10 for the objective.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <utility>

#include "common/fp_trap_scope.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "qxvela/missing.h"
#include "run_harness.h"

namespace {

constexpr double kTolerance = 1e-8;
constexpr double kObjectiveTolerance = 1e-10;
const RunModelSpec kCox{FAMILY_PROPORTIONAL_HAZARDS, LINK_DEFAULT, 1};
constexpr int64_t kTestWindow = 10;  // rows of a window of qxhost_store_test_config

struct CoxRun {
    int32_t status = 0;
    std::vector<double> estimates, std_errors;
    double objective = 0.0;
    std::vector<QxRunCall> calls;
    std::string journal;
};

CoxRun run_cox(const RunData& data, int32_t workers, bool paged) {
    RunHarness h(workers, 0, nullptr, paged);
    CoxRun r;
    EXPECT_EQ(h.load(data, kCox, RunModelSpec{}), 0);
    r.status = with_traps([&] { return h.run(); });
    r.estimates = h.doubles(RESULT_OUTCOME_ESTIMATES);
    r.std_errors = h.doubles(RESULT_OUTCOME_STD_ERRORS);
    r.objective = h.instance()->outcome_model ? h.instance()->outcome_model->objective : NAN;
    r.calls = qxhost_run_calls();
    for (const QxJournalEntry& e : qxhost_journal_entries(h.instance()->journal)) r.journal += e.text + "\n";
    return r;
}

bool has_report(const CoxRun& r, int32_t code) {
    return std::any_of(r.calls.begin(), r.calls.end(), [&](const QxRunCall& c) {
        return c.kind == QxRunCallKind::status && c.a == 1 && c.b == code;
    });
}

// The case shows what it is meant to: a tie group across a window boundary,
// a censored row tied with an event, rows of frequency 0.
void check_case_shape(const RunSurvivalCase& c) {
    const RunData& d = c.data;
    bool straddles = false, censored_tied = false, zero = false;
    for (size_t i = 1; i < d.rows(); ++i) {
        if (i % kTestWindow == 0 && d.y[i] == d.y[i - 1]) straddles = true;
        if (d.y[i] == d.y[i - 1] && d.status[i] != d.status[i - 1]) censored_tied = true;
        if (d.f[i] == 0.0) zero = true;
    }
    if (c.name == "cox_heavy_ties") {
        EXPECT_TRUE(straddles);
    }
    EXPECT_TRUE(censored_tied);
    EXPECT_TRUE(zero);
}

}  // namespace

TEST(EndToEndCox, FitsMatchCoxphBreslow) {
    const std::vector<RunSurvivalCase> cases = run_survival_cases("run_cox_cases.txt");
    ASSERT_EQ(cases.size(), 2u);
    std::printf("%-16s %7s %5s %12s %12s %12s\n", "case", "workers", "paged", "estimates", "std errors",
                "objective");
    for (const RunSurvivalCase& c : cases) {
        SCOPED_TRACE(c.name);
        check_case_shape(c);
        for (int32_t workers : {1, 3}) {
            for (bool paged : {false, true}) {
                SCOPED_TRACE(testing::Message() << workers << " workers, paged " << (paged ? 1 : 0));
                const CoxRun r = run_cox(c.data, workers, paged);
                ASSERT_EQ(r.status, 0) << r.journal;
                EXPECT_FALSE(has_report(r, RUN_FIT_FAILED));
                EXPECT_FALSE(has_report(r, RUN_NOT_POSITIVE_DEFINITE));
                ASSERT_EQ(r.estimates.size(), c.fit.estimates.size());
                ASSERT_EQ(r.std_errors.size(), c.fit.std_errors.size());
                double worst_est = 0.0, worst_se = 0.0;
                for (size_t j = 0; j < r.estimates.size(); ++j) {
                    const double se = c.fit.std_errors[j];
                    worst_est = std::fmax(worst_est, run_relative_difference(r.estimates[j], c.fit.estimates[j], se));
                    worst_se = std::fmax(worst_se, run_relative_difference(r.std_errors[j], se, 0.0));
                }
                const double worst_objective = run_relative_difference(r.objective, c.fit.objective, 0.0);
                EXPECT_LE(worst_est, kTolerance);
                EXPECT_LE(worst_se, kTolerance);
                EXPECT_LE(worst_objective, kObjectiveTolerance);
                std::printf("%-16s %7d %5d %12.2e %12.2e %12.2e\n", c.name.c_str(), workers, paged ? 1 : 0,
                            worst_est, worst_se, worst_objective);
            }
        }
    }
}

// Excluded rows (holding anything: a time out of order, no design value)
// and rows without a status take no part: the fit has the bits of the fit
// without them. The rows without a status are counted as left out.
TEST(EndToEndCox, RowsLeftOutTakeNoPart) {
    const RunSurvivalCase c = run_survival_cases("run_cox_cases.txt").front();
    const CoxRun want = run_cox(c.data, 2, true);
    ASSERT_EQ(want.status, 0);
    RunData d;
    d.covariates.assign(2, {});
    for (size_t i = 0; i < c.data.rows(); ++i) {
        auto copy_row = [&](double y, double status, double exclusion, double c1) {
            run_data_add_row(d, y, c.data.m[i], c.data.f[i], 1.0, c1, c.data.covariates[1][i], c.data.a[i]);
            d.status.push_back(status);
            d.upper.push_back(NAN);
            d.exclusion.push_back(exclusion);
        };
        if (i % 37 == 5) copy_row(1e6, 0.0, 1.0, NAN);
        if (i % 53 == 7) copy_row(c.data.y[i], NAN, 0.0, c.data.covariates[0][i]);
        copy_row(c.data.y[i], c.data.status[i], 0.0, c.data.covariates[0][i]);
    }
    const CoxRun got = run_cox(d, 2, true);
    ASSERT_EQ(got.status, 0) << got.journal;
    EXPECT_EQ(got.estimates, want.estimates);
    EXPECT_EQ(got.std_errors, want.std_errors);
    EXPECT_EQ(got.objective, want.objective);
    EXPECT_NE(got.journal.find("rows without a censoring status are left out"), std::string::npos) << got.journal;
}

// Rows out of time order are refused before any fit, with the row.
TEST(EndToEndCox, UnsortedRowsAreRefused) {
    RunSurvivalCase c = run_survival_cases("run_cox_cases.txt").front();
    std::swap(c.data.y[40], c.data.y[200]);
    const CoxRun r = run_cox(c.data, 2, false);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.journal.find("Row 42 has the time"), std::string::npos) << r.journal;
    EXPECT_TRUE(r.estimates.empty());
}

// Without an event the partial likelihood is flat (and the estimability
// cross-products, which see only events, alias every column): the outcome's
// fit is reported as failed, with the reason, never as a fit without
// parameters.
TEST(EndToEndCox, NoEventsIsAFailedFit) {
    RunSurvivalCase c = run_survival_cases("run_cox_cases.txt").front();
    for (size_t i = 0; i < c.data.rows(); ++i) {
        // Events only where the frequency is 0: still none that counts.
        if (c.data.f[i] != 0.0) c.data.status[i] = -1.0;
    }
    const CoxRun r = run_cox(c.data, 2, false);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has_report(r, RUN_FIT_FAILED));
    EXPECT_NE(r.journal.find("The proportional-hazards outcome has no events"), std::string::npos) << r.journal;
    EXPECT_TRUE(r.estimates.empty());
}

// Only the intercept's column varies nowhere else: the covariates, the
// exposure and the mediator are constant, so the sweep aliases them with the
// intercept, which the partial likelihood drops too. The outcome has no
// parameters, and its objective is sum over events f_i ln sum_{t_j >= t_i}
// f_j (every linear predictor 0).
TEST(EndToEndCox, NoParametersRuns) {
    RunSurvivalCase c = run_survival_cases("run_cox_cases.txt").front();
    RunData& d = c.data;
    for (auto& column : d.covariates) std::fill(column.begin(), column.end(), 0.5);
    std::fill(d.a.begin(), d.a.end(), 1.0);
    std::fill(d.m.begin(), d.m.end(), 2.0);
    long double want = 0;
    for (size_t i = 0; i < d.rows(); ++i) {
        if (d.status[i] != 0.0) continue;
        long double risk = 0;
        for (size_t j = 0; j < d.rows(); ++j)
            if (d.y[j] >= d.y[i]) risk += d.f[j];
        want += d.f[i] * std::log(risk);
    }
    const CoxRun r = run_cox(d, 2, true);
    EXPECT_FALSE(has_report(r, RUN_FIT_FAILED)) << r.journal;
    EXPECT_TRUE(r.estimates.empty());
    EXPECT_NEAR(r.objective, static_cast<double>(want), 1e-12 * static_cast<double>(want));
}

// The bootstrap of a Cox outcome: every worker refits on its own copy of
// all rows, in order, with the replicate's frequencies. Its standard errors
// of B = 2000 replicates on 2000 rows against the delta method's (both
// estimate the same spread; Monte Carlo error near 1/sqrt(2B) = 1.6%, the
// delta method's first-order error a few per cent here): 10%.
TEST(EndToEndCox, BootstrapAgreesWithTheDeltaMethod) {
    std::mt19937_64 gen(31);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform;
    std::vector<RunSurvivalRow> rows;
    for (int i = 0; i < 2000; ++i) {
        const double c = uniform(gen), a = uniform(gen) < 0.5 ? 1.0 : 0.0;
        const double m = 0.5 + 0.8 * a + 0.3 * c + normal(gen);
        const double eta = 0.5 * a + 0.4 * m + 0.2 * a * m + 0.4 * c;
        const double t = std::round(-std::log(uniform(gen)) * std::exp(-eta) * 50.0) / 50.0 + 0.01;
        const double censor = -std::log(uniform(gen)) * 2.0;
        rows.push_back({std::min(t, censor), t <= censor ? 0.0 : -1.0, c, a, m});
    }
    const RunData d = run_survival_rows(std::move(rows), true);
    const BootstrapOptions o = run_bootstrap_options(2000, 77);
    RunHarness h(4);
    ASSERT_EQ(h.load(d, kCox, RunModelSpec{}), 0);
    ASSERT_EQ(h.set_evaluations({{0.0, 1.0, 1.0, 0.5}}, 1), 0);
    ASSERT_EQ(h.set_bootstrap(o), 0);
    ASSERT_EQ(with_traps([&] { return h.run(); }), 0);
    EXPECT_EQ(h.int_item(RESULT_BOOT_SUCCEEDED), 2000);
    int32_t compared = 0;
    for (const auto& [delta_item, boot_item] : {std::pair{RESULT_EXCESS_SE, RESULT_BOOT_EXCESS_STD_ERROR},
                                                std::pair{RESULT_RATIOS_SE, RESULT_BOOT_RATIOS_STD_ERROR}}) {
        const std::vector<double> delta = h.doubles(delta_item), boot = h.doubles(boot_item);
        ASSERT_FALSE(delta.empty());
        ASSERT_EQ(boot.size(), delta.size());
        for (size_t i = 0; i < delta.size(); ++i) {
            if (qx_is_missing(boot[i]) || !(delta[i] > 1e-12)) continue;
            EXPECT_NEAR(boot[i] / delta[i], 1.0, 0.10) << "item " << delta_item << " position " << i;
            ++compared;
        }
    }
    EXPECT_GE(compared, 4);
}
