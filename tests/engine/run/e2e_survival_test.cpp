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

// The outcome model of a censored location-scale family.
RunModelSpec location_scale(int32_t family, uint8_t log_response) {
    RunModelSpec outcome;
    outcome.family = family;
    outcome.link = LINK_DEFAULT;
    outcome.location_scale = 1;
    outcome.log_response = log_response;
    return outcome;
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
        const RunModelSpec outcome = location_scale(c.family, c.log_response);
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

// Columns that vary only among censored rows (the exposure, a covariate) and
// data without an exact row (tests/fixtures/run_censored_only_cases.txt,
// from tests/oracles/run_censored_only_fits.R): the likelihood estimates
// every column, so does the fit, and both models meet survreg and least
// squares (1e-6, as above); the setting's effects are evaluated. The
// mediator's estimability comes from the same rows.
TEST(EndToEndSurvival, ColumnsSeenOnlyInCensoredRowsAreEstimated) {
    const std::vector<SurvivalCase> cases = survival_cases("run_censored_only_cases.txt");
    ASSERT_EQ(cases.size(), 4u);
    for (const SurvivalCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness h(2);
        const RunModelSpec outcome = location_scale(c.family, c.log_response);
        ASSERT_EQ(h.load(c.data, outcome, RunModelSpec{}), 0);
        ASSERT_EQ(h.set_evaluations({{0.0, 1.0, 0.5, 0.0, 0.0}}, 2), 0);
        ASSERT_EQ(h.run(), 0);
        for (const QxRunCall& call : qxhost_run_calls()) {
            if (call.kind == QxRunCallKind::status) {
                EXPECT_NE(call.b, RUN_FIT_FAILED) << "stage " << call.a;
            }
        }
        int64_t size = 0;
        ASSERT_EQ(h.handle->methods->get_result_item(h.handle, RESULT_OUTCOME_ALIASING, nullptr, &size), 0);
        std::string aliasing(static_cast<size_t>(size), ' ');
        ASSERT_EQ(h.handle->methods->get_result_item(h.handle, RESULT_OUTCOME_ALIASING, aliasing.data(), &size), 0);
        EXPECT_EQ(aliasing.substr(0, 5), "11111");
        RunFitDifferences worst;
        compare_fit("outcome", h.doubles(RESULT_OUTCOME_ESTIMATES), h.doubles(RESULT_OUTCOME_STD_ERRORS),
                    h.instance()->outcome_model->objective, c.fit, &worst);
        const std::vector<double> m = h.doubles(RESULT_MEDIATOR_ESTIMATES), se = h.doubles(RESULT_MEDIATOR_STD_ERRORS);
        ASSERT_EQ(m.size(), c.mediator_fit.estimates.size());
        ASSERT_EQ(se.size(), c.mediator_fit.std_errors.size());
        for (size_t i = 0; i < m.size(); ++i) {
            const double ref_se = c.mediator_fit.std_errors[i];
            EXPECT_LE(run_relative_difference(m[i], c.mediator_fit.estimates[i], ref_se), 1e-6) << "mediator " << i;
            EXPECT_LE(run_relative_difference(se[i], ref_se, 0.0), 1e-6) << "mediator SE " << i;
        }
        EXPECT_EQ(h.int_item(RESULT_ROW_STATUS), 0);
        std::printf("%-30s %12.2e %12.2e %12.2e\n", c.name.c_str(), worst.estimate, worst.std_error, worst.objective);
    }
}

// Exposed rows all censored but two, with the exposure-mediator
// interaction (tests/fixtures/run_exact_start_case.txt, from
// tests/oracles/run_exact_start_fit.R): the exact rows determine every
// column, but the two put the starts of the exposure and the interaction
// far from their estimates, where the fit stalls; it is tried again from the
// start of every row and meets survreg (1e-6, as above).
TEST(EndToEndSurvival, AFitThatFailsFromTheExactRowsStartIsTriedFromEveryRow) {
    SurvivalCase c = survival_cases("run_exact_start_case.txt").front();
    c.data.with_interaction = true;
    RunHarness h(2);
    ASSERT_EQ(h.load(c.data, location_scale(c.family, c.log_response), RunModelSpec{}), 0);
    qxhost_run_calls_clear();
    ASSERT_EQ(h.run(), 0);
    for (const QxRunCall& call : qxhost_run_calls()) {
        if (call.kind == QxRunCallKind::status) {
            EXPECT_NE(call.b, RUN_FIT_FAILED) << "stage " << call.a;
        }
    }
    RunFitDifferences worst;
    compare_fit("outcome", h.doubles(RESULT_OUTCOME_ESTIMATES), h.doubles(RESULT_OUTCOME_STD_ERRORS),
                h.instance()->outcome_model->objective, c.fit, &worst);
    std::printf("%-30s %12.2e %12.2e %12.2e\n", c.name.c_str(), worst.estimate, worst.std_error, worst.objective);
}

// An exposure that really is aliased (the same in every row) leaves no
// effect to estimate: the setting fails its evaluation, and the journal
// says which column is aliased.
TEST(EndToEndSurvival, AnAliasedExposureIsSaidSo) {
    SurvivalCase c = survival_cases("run_censored_only_cases.txt").front();
    for (double& a : c.data.a) a = 1.0;
    RunHarness h(2);
    const RunModelSpec outcome = location_scale(c.family, c.log_response);
    ASSERT_EQ(h.load(c.data, outcome, RunModelSpec{}), 0);
    ASSERT_EQ(h.set_evaluations({{0.0, 1.0, 0.5, 0.0, 0.0}}, 2), 0);
    qxhost_run_calls_clear();
    h.run();
    std::string journal;
    for (const QxJournalEntry& e : qxhost_journal_entries(h.instance()->journal)) journal += e.text + "\n";
    EXPECT_NE(journal.find("Every exposure column of the outcome model is aliased"), std::string::npos) << journal;
    EXPECT_EQ(journal.find("floating-point"), std::string::npos) << journal;
    EXPECT_EQ(h.int_item(RESULT_ROW_STATUS), 1);
}

// A bootstrap of the case whose exposure varies only among censored rows,
// two exposed rows made exact: a resample without both (about one in ten)
// still has exposed rows, which count whatever their censoring, so no
// replicate loses the exposure and every one is stored.
TEST(EndToEndSurvival, CensoredRowsKeepTheirColumnsInEveryResample) {
    SurvivalCase c = survival_cases("run_censored_only_cases.txt").front();
    int32_t made_exact = 0;
    for (size_t i = 0; i < c.data.rows() && made_exact < 2; ++i) {
        if (c.data.a[i] != 1.0 || c.data.status[i] != -1.0 || c.data.f[i] != 1.0) continue;
        c.data.status[i] = 0.0;
        ++made_exact;
    }
    ASSERT_EQ(made_exact, 2);
    RunHarness h(2);
    const RunModelSpec outcome = location_scale(c.family, c.log_response);
    ASSERT_EQ(h.load(c.data, outcome, RunModelSpec{}), 0);
    ASSERT_EQ(h.set_evaluations({{0.0, 1.0, 0.5, 0.0, 0.0}}, 2), 0);
    BootstrapOptions o{};
    o.replicates = 30;
    o.min_replicates = o.min_percentile_replicates = o.min_normal_replicates = 2;
    o.want_percentile = 1;
    o.seed = 8;
    ASSERT_EQ(h.set_bootstrap(o), 0);
    ASSERT_EQ(h.run(), 0);
    EXPECT_EQ(h.doubles(RESULT_OUTCOME_ESTIMATES).size(), 6u);
    EXPECT_EQ(h.int_item(RESULT_BOOT_DRAWN), 30);
    EXPECT_EQ(h.int_item(RESULT_BOOT_ALIASING_FAILURES), 0);
    EXPECT_EQ(h.int_item(RESULT_BOOT_OTHER_FAILURES), 0);
    EXPECT_EQ(h.int_item(RESULT_BOOT_SUCCEEDED), 30);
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
    const RunModelSpec outcome = location_scale(FAMILY_WEIBULL, log_response);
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

// Without an uncensored row the likelihood still has its maximum when rows
// are censored on both sides (or in intervals): such data are fitted. When
// every row is censored on one side it has none, and the outcome's fit is
// reported as failed, with the reason.
TEST(EndToEndSurvival, OneSidedCensoringIsAFailedFit) {
    const RefusalRun right = run_changed([](RunData& d) {
        for (double& s : d.status) s = -1.0;
    });
    EXPECT_EQ(right.status, 1);
    EXPECT_NE(right.journal.find("Every row of the survival outcome is right-censored"), std::string::npos)
        << right.journal;
    EXPECT_FALSE(right.outcome_fitted);
    EXPECT_TRUE(right.fit_failed_reported);

    const RefusalRun left = run_changed([](RunData& d) {
        for (double& s : d.status) s = -2.0;
    });
    EXPECT_EQ(left.status, 1);
    EXPECT_NE(left.journal.find("Every row of the survival outcome is left-censored"), std::string::npos)
        << left.journal;
    EXPECT_TRUE(left.fit_failed_reported);

    const RefusalRun both = run_changed([](RunData& d) {
        for (size_t i = 0; i < d.rows(); ++i)
            if (d.status[i] == 0.0) d.status[i] = i % 2 ? -1.0 : -2.0;
    });
    EXPECT_EQ(both.status, 0) << both.journal;
    EXPECT_TRUE(both.outcome_fitted);
    EXPECT_FALSE(both.fit_failed_reported);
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
    const RunModelSpec outcome = location_scale(c.family, c.log_response);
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
// R's exact likelihood has it at Q = 0.00888 (721.2434219), where the fit
// ends too (the next test compares the whole fit). Its maximum is at least
// as good as the log-normal model's (the limit Q -> 0, fitted by survreg); a
// shape at the bound is never reported as a clean fit, and a clean fit has
// usable standard errors.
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

// The same fit near the log-normal limit (Q = 0.00888, a = 12700) against
// the maximum of the exact likelihood written in R from the gamma
// distribution (tests/oracles/run_gengamma_lognormal_fit.R: nlminb at 1e-14,
// standard errors from a Richardson-extrapolated Hessian): every estimate
// and standard error to 1e-6, the shape's included, where a normal
// approximation of the censored rows exact to first order in Q left the
// shape's standard error 8% off.
TEST(EndToEndSurvival, GeneralizedGammaNearTheLogNormalMatchesTheExactLikelihood) {
    const std::vector<SurvivalCase> cases = survival_cases("run_gengamma_lognormal_case.txt");
    ASSERT_EQ(cases.size(), 1u);
    const SurvivalRun r = fit_case(cases[0]);
    for (int32_t code : r.reports) EXPECT_NE(code, RUN_FIT_FAILED);
    RunFitDifferences worst;
    compare_fit("outcome", r.estimates, r.std_errors, r.objective, cases[0].fit, &worst);
    std::printf("%-30s %12.2e %12.2e %12.2e\n", cases[0].name.c_str(), worst.estimate, worst.std_error,
                worst.objective);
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
