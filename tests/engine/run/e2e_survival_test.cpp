// Censored location-scale outcome fits through the public interface against
// R's survival::survreg: Weibull, exponential, normal and logistic models with
// right, left and interval censoring, frequencies and case weights
// (tests/fixtures/run_survival_cases.txt, from
// tests/oracles/run_survival_fits.R).
//
// Tolerance (compare_fit): survreg converged to a relative change of 1e-12
// in the log-likelihood; its coefficients are then good to about 1e-7 of
// their standard errors. 1e-6 relative (of the larger of the value and its
// standard error) for estimates and standard errors, 1e-9 for the
// objective.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "common/table.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "run_harness.h"

// The generalized gamma's normal-limit band, |Q| <= 1/64.
constexpr double GG_NORMAL_LIMIT_FOR_TEST = 0.015625;

namespace {

using SurvivalCase = RunSurvivalCase;
std::vector<SurvivalCase> survival_cases(const char* fixture = "run_survival_cases.txt") {
    return run_survival_cases(fixture);
}

}  // namespace

TEST(EndToEndSurvival, LocationScaleFitsMatchSurvreg) {
    const std::vector<SurvivalCase> cases = survival_cases();
    ASSERT_EQ(cases.size(), 10u);
    std::printf("%-30s %12s %12s %12s\n", "case", "estimates", "std errors", "objective");
    for (const SurvivalCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness h(2);
        ASSERT_NE(h.handle, nullptr);
        RunModelSpec outcome;
        outcome.family = c.family;
        outcome.link = LINK_DEFAULT;
        outcome.location_scale = 1;
        outcome.log_response = c.log_response;
        ASSERT_EQ(h.load(c.data, outcome, RunModelSpec{}), 0);
        ASSERT_EQ(h.run(), 0);
        for (const QxRunCall& call : qxhost_run_calls()) {
            EXPECT_NE(call.b, RUN_FIT_FAILED) << "stage " << call.a;
        }
        RunFitDifferences worst;
        compare_fit("outcome", h.doubles(RESULT_OUTCOME_ESTIMATES), h.doubles(RESULT_OUTCOME_STD_ERRORS),
                    h.instance()->outcome_model->objective, c.fit, &worst);
        std::printf("%-30s %12.2e %12.2e %12.2e\n", c.name.c_str(), worst.estimate, worst.std_error, worst.objective);
    }
}

namespace {

// The first survival case with one row changed, run to the end.
struct RefusalRun {
    int32_t status = 0;
    std::string journal;
    int32_t failed_rows = 0;
    bool fit_failed_reported = false;
    bool outcome_fitted = false;
};

RefusalRun run_changed(void (*change)(RunData&), uint8_t log_response = 1) {
    SurvivalCase c = survival_cases().front();
    change(c.data);
    RunHarness h(2);
    RunModelSpec outcome;
    outcome.family = FAMILY_WEIBULL;
    outcome.link = LINK_DEFAULT;
    outcome.location_scale = 1;
    outcome.log_response = log_response;
    RefusalRun r;
    EXPECT_EQ(h.load(c.data, outcome, RunModelSpec{}), 0);
    r.status = h.run();
    for (const QxJournalEntry& e : qxhost_journal_entries(h.instance()->journal)) r.journal += e.text;
    for (const QxRunCall& call : qxhost_run_calls())
        if (call.kind == QxRunCallKind::failed_rows) r.failed_rows += call.a;
        else if (call.kind == QxRunCallKind::status && call.b == RUN_FIT_FAILED) r.fit_failed_reported = true;
    r.outcome_fitted = !h.doubles(RESULT_OUTCOME_ESTIMATES).empty();
    return r;
}

}  // namespace

// Values the likelihood cannot take are refused before any fit, with the
// row that holds them; a row without a status is left out and counted.
TEST(EndToEndSurvival, RowsTheModelCannotTakeAreRefused) {
    struct Refusal {
        void (*change)(RunData&);
        const char* text;
    };
    const Refusal refusals[] = {
        {[](RunData& d) { d.status[4] = 1.0; }, "Row 5 has the censoring status 1;"},
        {[](RunData& d) { d.status[6] = -7.0; }, "Row 7 has the censoring status -7;"},
        {[](RunData& d) { d.y[2] = 0.0; }, "Row 3 has the survival time 0;"},
        {[](RunData& d) { d.y[9] = -1.5; }, "Row 10 has the survival time -1.5;"},
        {[](RunData& d) {
             d.status[3] = -3.0;
             d.upper[3] = d.y[3] * 0.5;
         },
         "In row 4 the interval's upper bound"},
        {[](RunData& d) {
             d.status[3] = -3.0;
             d.upper[3] = d.y[3];
         },
         "In row 4 the interval's upper bound"},
        {[](RunData& d) {
             d.status[8] = -3.0;
             d.upper.clear();
         },
         "Row 9 is interval-censored (status -3), but the row layout names no upper-bound column."},
    };
    for_each_case(refusals, [](const Refusal& c) {
        const RefusalRun r = run_changed(c.change);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.journal.find(c.text), std::string::npos) << r.journal;
        EXPECT_FALSE(r.outcome_fitted);
    });
    // The normal model takes the response as it is: a time of 0 is a value.
    EXPECT_EQ(run_changed([](RunData& d) { d.y[2] = 0.0; }, 0).status, 0);
}

// Without an uncensored row the sweep would alias every column (it sees
// only such rows) and the fit report a scale from nothing as a success: the
// outcome's fit is reported as failed, with the reason. One uncensored row
// is enough to run.
TEST(EndToEndSurvival, NoUncensoredRowIsAFailedFit) {
    const RefusalRun none = run_changed([](RunData& d) {
        for (size_t i = 0; i < d.rows(); ++i)
            if (d.status[i] == 0.0) d.status[i] = i % 2 ? -1.0 : -2.0;
    });
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.journal.find("The survival outcome has no uncensored row"), std::string::npos) << none.journal;
    EXPECT_FALSE(none.outcome_fitted);
    EXPECT_TRUE(none.fit_failed_reported);

    const RefusalRun one = run_changed([](RunData& d) {
        bool kept = false;
        for (size_t i = 0; i < d.rows(); ++i) {
            if (d.status[i] != 0.0) continue;
            if (kept) d.status[i] = -1.0;
            kept = true;
        }
    });
    EXPECT_EQ(one.journal.find("no uncensored row"), std::string::npos) << one.journal;
}

TEST(EndToEndSurvival, RowsWithoutStatusAreLeftOutAndCounted) {
    const RefusalRun r = run_changed([](RunData& d) {
        d.status[1] = NAN;
        d.status[5] = NAN;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.failed_rows, 2);
    EXPECT_NE(r.journal.find("2 rows without a censoring status are left out"), std::string::npos) << r.journal;
    EXPECT_TRUE(r.outcome_fitted);
}

namespace {

struct SurvivalRun {
    std::vector<double> estimates, std_errors;
    double objective = 0.0;
    std::vector<int32_t> reports;  // the outcome stage's status codes
};

SurvivalRun fit_case(const SurvivalCase& c) {
    RunHarness h(2);
    RunModelSpec outcome;
    outcome.family = c.family;
    outcome.link = LINK_DEFAULT;
    outcome.location_scale = 1;
    outcome.log_response = c.log_response;
    SurvivalRun r;
    EXPECT_EQ(h.load(c.data, outcome, RunModelSpec{}), 0);
    EXPECT_EQ(h.run(), 0);
    for (const QxRunCall& call : qxhost_run_calls())
        if (call.kind == QxRunCallKind::status && call.a == 1) r.reports.push_back(call.b);
    r.estimates = h.doubles(RESULT_OUTCOME_ESTIMATES);
    r.std_errors = h.doubles(RESULT_OUTCOME_STD_ERRORS);
    r.objective = h.instance()->outcome_model->objective;
    return r;
}

}  // namespace

// A generalized gamma fit (coefficients, scale and shape) on 300 censored
// rows of every kind against the maximum of the likelihood written in R from
// the gamma distribution (tests/oracles/run_gengamma_fit.R: nlminb at
// 1e-14, standard errors from a Richardson-extrapolated Hessian).
TEST(EndToEndSurvival, GeneralizedGammaFitMatchesTheDensityWrittenInR) {
    const std::vector<SurvivalCase> cases = survival_cases("run_gengamma_cases.txt");
    ASSERT_EQ(cases.size(), 4u);
    const SurvivalCase& c = cases[0];
    const SurvivalRun r = fit_case(c);
    for (int32_t code : r.reports) EXPECT_NE(code, RUN_FIT_FAILED);
    RunFitDifferences worst;
    compare_fit("outcome", r.estimates, r.std_errors, r.objective, c.fit, &worst);
    std::printf("%-30s %12.2e %12.2e %12.2e\n", c.name.c_str(), worst.estimate, worst.std_error, worst.objective);
}

// On log-normal times the maximum lies near a shape of 0: for these rows
// R's exact likelihood has it at Q = 0.0085 (profile 721.24343), inside the
// normal-limit band, where the fit ends too (721.24351, the band's error).
// Its maximum is at least as good as the log-normal model's (the limit
// Q -> 0, fitted by survreg); a shape at the bound is never reported as a
// clean fit, and a clean fit has usable standard errors.
TEST(EndToEndSurvival, GeneralizedGammaOnLogNormalTimesIsNotACleanFitAtTheBound) {
    const SurvivalCase c = survival_cases("run_gengamma_cases.txt")[1];
    const SurvivalRun r = fit_case(c);
    ASSERT_FALSE(r.estimates.empty());
    const double shape = r.estimates.back();
    bool problem = false;
    for (int32_t code : r.reports)
        problem = problem || code == RUN_FIT_FAILED || code == RUN_NOT_POSITIVE_DEFINITE ||
                  code == RUN_COVARIANCE_FAILED || code == RUN_OPTIMIZER_FLAG || code == RUN_GRADIENT_CHECK;
    std::printf("shape %.6g, objective %.10g (log-normal %.10g), %zu reports\n", shape, r.objective,
                c.fit.objective, r.reports.size());
    EXPECT_LE(shape, GG_NORMAL_LIMIT_FOR_TEST);
    EXPECT_LE(r.objective, c.fit.objective + 1e-4);
    if (shape < 1e-6) {
        EXPECT_TRUE(problem) << "shape " << shape;
    }
    if (!problem) {
        for (double se : r.std_errors) EXPECT_TRUE(std::isfinite(se) && se > 0.0) << se;
    }
}

// Times with a negative shape in truth (Q = -0.5): the likelihood grows as
// the shape falls to its bound 1e-8, where the normal limit is the
// log-normal. The fit ends on the bound, no worse than survreg's log-normal
// fit, and says so with the optimiser's flag: never a clean fit.
TEST(EndToEndSurvival, GeneralizedGammaHeldByTheShapeBoundIsFlagged) {
    const SurvivalCase c = survival_cases("run_gengamma_cases.txt")[2];
    const SurvivalRun r = fit_case(c);
    ASSERT_FALSE(r.estimates.empty());
    std::printf("shape %.6g, objective %.10g (log-normal %.10g)\n", r.estimates.back(), r.objective,
                c.fit.objective);
    EXPECT_LE(r.estimates.back(), 1e-8);
    EXPECT_LE(r.objective, c.fit.objective + 1e-6);
    bool flagged = false;
    for (int32_t code : r.reports) {
        EXPECT_NE(code, RUN_FIT_FAILED);
        flagged = flagged || code == RUN_OPTIMIZER_FLAG;
    }
    EXPECT_TRUE(flagged);
}

// A maximum just above the normal-limit band (Q = 0.0287, a = 1213), where
// the shape's derivatives lose the most digits: the fit from the Weibull
// start crosses nothing it cannot come back from and meets R's maximum of
// the exact likelihood.
TEST(EndToEndSurvival, GeneralizedGammaJustAboveTheNormalLimit) {
    const SurvivalCase c = survival_cases("run_gengamma_cases.txt")[3];
    const SurvivalRun r = fit_case(c);
    for (int32_t code : r.reports) EXPECT_NE(code, RUN_FIT_FAILED);
    RunFitDifferences worst;
    compare_fit("outcome", r.estimates, r.std_errors, r.objective, c.fit, &worst);
    std::printf("%-30s %12.2e %12.2e %12.2e\n", c.name.c_str(), worst.estimate, worst.std_error, worst.objective);
}
