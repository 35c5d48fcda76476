// A covariate whose values are so small that their squares underflow (in
// units 1e-170 of its own, or 1e-158, where they are subnormal and short
// of their precision): the sums of squares and products hold 0 or a
// subnormal number for it, and the sweep took it for a combination of the
// columns before it and dropped it from both models, changing every other
// estimate, or stopped on its subnormal pivot. Such data are refused before
// any fit, naming the column. In units whose squares stay normal (1e-149)
// the fit is the one in the covariate's own units; a column of zeros is
// still aliased, and a column with one tiny value among ordinary ones is
// fitted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "run_harness.h"

namespace {

struct FamilyCase {
    const char* name;
    RunData data;
    RunModelSpec outcome;
    size_t outcome_index;  // the covariate's place among the outcome's estimates
};

// Normal, logistic and Poisson outcomes (tests/fixtures/run_glm_cases.txt),
// a Weibull one (run_survival_cases.txt) and a proportional-hazards one
// (run_cox_cases.txt), each with a normal mediator; the first covariate,
// design column 1 of both models, is the one rescaled.
std::vector<FamilyCase> family_cases() {
    std::vector<FamilyCase> cases;
    for (const RunReferenceCase& c : run_reference_cases()) {
        if (c.name == "outcome_normal_identity") cases.push_back({"normal", c.data, c.outcome, 1});
        if (c.name == "outcome_binomial_logit") cases.push_back({"logistic", c.data, c.outcome, 1});
        if (c.name == "outcome_poisson_log") cases.push_back({"Poisson", c.data, c.outcome, 1});
    }
    const RunSurvivalCase weibull = run_survival_cases().front();
    RunModelSpec location_scale{weibull.family, LINK_DEFAULT};
    location_scale.location_scale = 1;
    location_scale.log_response = weibull.log_response;
    cases.push_back({"Weibull", weibull.data, location_scale, 1});
    const RunSurvivalCase cox = run_survival_cases("run_cox_cases.txt").front();
    // The partial likelihood has no intercept: the covariate comes first.
    cases.push_back({"proportional hazards", cox.data, RunModelSpec{FAMILY_PROPORTIONAL_HAZARDS, LINK_DEFAULT, 1}, 0});
    EXPECT_EQ(cases.size(), 5u);
    return cases;
}

RunData scaled(RunData d, double factor) {
    for (double& v : d.covariates[0]) v *= factor;
    return d;
}

// The refusals of a column too small for the sums: their errors (by code,
// or their text behind a severity prefix) and the plain line after each.
RunJournalSaid refusals(const Instance* instance) {
    return run_journal_said(instance, [](const QxJournalEntry& e) {
        return e.code == ENG_ERR_DESIGN_VALUES_TOO_SMALL ||
               e.text.find("its values are too small for double precision") != std::string::npos;
    });
}

bool fit_failed() {
    for (const QxRunCall& c : qxhost_run_calls())
        if (c.kind == QxRunCallKind::status && c.b == RUN_FIT_FAILED) return true;
    return false;
}

std::string too_small_line(const char* kind, int64_t column, const char* model, const char* consequence,
                           const char* rescale = "the column") {
    return std::string("The values of the ") + kind + " column " + std::to_string(column) +
           " are too small for double precision: their squares lie so near the bottom of the doubles that the sums "
           "of squares and products of the " + model + " model's rows cannot tell the column from a combination of "
           "the columns before it, so " + consequence + ". Rescaling " + rescale + ", to other units for example, lets it be "
           "fitted.";
}

// Design column 1 of the row layout: y, m, f, w, exclusion, then 1, c1, ...
constexpr int64_t kFirstCovariateColumn = 6;

TEST(SmallColumns, ValuesWhoseSquaresUnderflowAreRefusedBeforeAnyFit) {
    // Values near 1: squares near 1e-316 (subnormal), 1e-324 (the smallest
    // subnormal or 0) and 1e-340 (0).
    for (const FamilyCase& c : family_cases()) {
        for (double factor : {1e-158, 1e-162, 1e-170}) {
            for (int32_t workers : {1, 3}) {
                SCOPED_TRACE(testing::Message() << c.name << ", factor " << factor << ", workers " << workers);
                RunHarness h(workers);
                ASSERT_EQ(h.load(scaled(c.data, factor), c.outcome, RunModelSpec{}), 0);
                qxhost_run_calls_clear();
                EXPECT_EQ(h.run(), 1);
                const RunJournalSaid r = refusals(h.instance());
                EXPECT_EQ(r.entries.size(), 1u);
                EXPECT_EQ(r.lines, std::vector<std::string>{too_small_line("design", kFirstCovariateColumn, "outcome",
                                                                            "no model was fitted")});
                EXPECT_EQ(run_status_reports(), 0);
                EXPECT_EQ(h.instance()->outcome_fitted, 0);
                EXPECT_EQ(h.instance()->mediator_fitted, 0);
            }
        }
    }
}

// |value - reference| over the larger of |reference| and the reference's
// standard error, entry `index` of the value times the factor.
double worst_scaled_difference(const std::vector<double>& values, const std::vector<double>& reference,
                               const std::vector<double>& reference_se, size_t index, double factor) {
    EXPECT_EQ(values.size(), reference.size());
    EXPECT_EQ(reference_se.size(), reference.size());
    double worst = values.size() == reference.size() && !values.empty() ? 0.0 : INFINITY;
    for (size_t i = 0; i < values.size() && i < reference.size() && i < reference_se.size(); ++i) {
        const double value = i == index ? values[i] * factor : values[i];
        worst = std::fmax(worst, run_relative_difference(value, reference[i], reference_se[i]));
    }
    return worst;
}

// In units 1e-149 the squares (near 1e-298) stay normal: the fit is the one
// in the covariate's own units, its coefficient and standard error scaled
// by the inverse of the factor. The optimiser's steps do not follow the
// units of a parameter (measured here: 4e-15 at worst); 1e-12 leaves room
// for other summation orders. (In units 1e-150 the largest square of the
// column, near 1e-300, times the models' epsilon of 1e-9 lies below the
// smallest normal double: the bound of a column too small for the sums.
// The sums that judge the columns take the rows without their weights and
// frequencies, and the logistic case's fall below the range there.)
TEST(SmallColumns, ValuesWhoseSquaresStayNormalFitAsInTheirOwnUnits) {
    const double factor = 1e-149;
    for (const FamilyCase& c : family_cases()) {
        SCOPED_TRACE(c.name);
        struct Fit {
            std::vector<double> outcome, mediator, outcome_se, mediator_se;
        };
        const auto fit = [&](double f) {
            RunHarness h(2);
            EXPECT_EQ(h.load(scaled(c.data, f), c.outcome, RunModelSpec{}), 0);
            qxhost_run_calls_clear();
            EXPECT_EQ(h.run(), 0);
            EXPECT_FALSE(fit_failed());
            EXPECT_TRUE(refusals(h.instance()).entries.empty());
            return Fit{h.doubles(RESULT_OUTCOME_ESTIMATES), h.doubles(RESULT_MEDIATOR_ESTIMATES),
                       h.doubles(RESULT_OUTCOME_STD_ERRORS), h.doubles(RESULT_MEDIATOR_STD_ERRORS)};
        };
        const Fit base = fit(1.0);
        const Fit small = fit(factor);
        ASSERT_FALSE(base.outcome.empty());
        const std::vector<double> zeros_outcome(base.outcome.size(), 0.0), zeros_mediator(base.mediator.size(), 0.0);
        EXPECT_LE(worst_scaled_difference(small.outcome, base.outcome, base.outcome_se, c.outcome_index, factor), 1e-12);
        EXPECT_LE(worst_scaled_difference(small.mediator, base.mediator, base.mediator_se, 1, factor), 1e-12);
        EXPECT_LE(worst_scaled_difference(small.outcome_se, base.outcome_se, zeros_outcome, c.outcome_index, factor),
                  1e-12);
        EXPECT_LE(worst_scaled_difference(small.mediator_se, base.mediator_se, zeros_mediator, 1, factor), 1e-12);
    }
}

// A column of zeros says nothing of its coefficient: it stays aliased in
// both models, and the run fits the other columns as it did (as without the
// column). One tiny value among ordinary ones leaves the column's sum of
// squares a normal number: it is fitted.
TEST(SmallColumns, AColumnOfZerosStaysAliasedAndOneTinyValueIsFitted) {
    for (const FamilyCase& c : family_cases()) {
        SCOPED_TRACE(c.name);
        const size_t design = 1;  // the covariate's design column in both models
        {
            SCOPED_TRACE("a column of zeros");
            RunHarness h(2);
            ASSERT_EQ(h.load(scaled(c.data, 0.0), c.outcome, RunModelSpec{}), 0);
            qxhost_run_calls_clear();
            EXPECT_EQ(h.run(), 0);
            EXPECT_TRUE(refusals(h.instance()).entries.empty());
            EXPECT_FALSE(fit_failed());
            const std::string outcome = h.instance()->outcome_model->aliasing;
            const std::string mediator = h.instance()->mediator_model->aliasing;
            ASSERT_GT(outcome.size(), design);
            ASSERT_GT(mediator.size(), design);
            EXPECT_EQ(outcome[design], '0');
            EXPECT_EQ(mediator[design], '0');
            // The estimates, which leave an aliased column out, are those of
            // the data without the column (both fits converge to 1e-10 in
            // the gradient: the same optimum to 1e-8).
            RunData without = c.data;
            without.covariates.erase(without.covariates.begin());
            RunHarness reference(2);
            ASSERT_EQ(reference.load(without, c.outcome, RunModelSpec{}), 0);
            ASSERT_EQ(reference.run(), 0);
            EXPECT_LE(worst_scaled_difference(h.doubles(RESULT_OUTCOME_ESTIMATES),
                                              reference.doubles(RESULT_OUTCOME_ESTIMATES),
                                              reference.doubles(RESULT_OUTCOME_STD_ERRORS), SIZE_MAX, 1.0),
                      1e-8);
            EXPECT_LE(worst_scaled_difference(h.doubles(RESULT_MEDIATOR_ESTIMATES),
                                              reference.doubles(RESULT_MEDIATOR_ESTIMATES),
                                              reference.doubles(RESULT_MEDIATOR_STD_ERRORS), SIZE_MAX, 1.0),
                      1e-8);
        }
        {
            SCOPED_TRACE("one tiny value");
            RunData d = c.data;
            d.covariates[0][3] = 1e-170;
            RunHarness h(2);
            ASSERT_EQ(h.load(d, c.outcome, RunModelSpec{}), 0);
            qxhost_run_calls_clear();
            EXPECT_EQ(h.run(), 0);
            EXPECT_TRUE(refusals(h.instance()).entries.empty());
            EXPECT_FALSE(fit_failed());
            EXPECT_EQ(std::string(h.instance()->mediator_model->aliasing), "1111");
        }
    }
}

// Sums below the range from the rows' weights, not from the values: a
// normal outcome on the log link near 1e-170 starts with working weights
// (its squared means) that underflow, so every diagonal sum of the design,
// the intercept's among them, is 0. No column of ordinary values is said
// to be too small for double precision (rescaling it would change nothing).
TEST(SmallColumns, OrdinaryValuesWhoseWeightsUnderflowAreNotSaidTooSmall) {
    RunData d = run_simulated_data(200, 73);
    for (double& y : d.y) y = 1e-170 * std::exp(0.1 * y);
    RunHarness h(2);
    ASSERT_EQ(h.load(d, RunModelSpec{FAMILY_NORMAL, LINK_LOG}, RunModelSpec{}), 0);
    h.run();
    EXPECT_TRUE(refusals(h.instance()).entries.empty());
}

// The mediator and the interaction are design columns of the outcome too:
// each is named when its values are too small (also where the sum of their
// squares is a normal number), the first such column in the
// design's order (a tiny exposure or mediator makes the interaction tiny as
// well, and rescaling it mends both); an interaction whose factors are
// small but whose product underflows names the interaction and its factors.
TEST(SmallColumns, TheExposureMediatorAndInteractionAreNamedAsTheOutcomesColumns) {
    const struct {
        const char* name;
        double exposure, mediator;  // factors
        const char* kind;
        int64_t column;
        const char* rescale;
    } cases[] = {
        {"exposure", 1e-170, 1.0, "design", 8, "the column"},
        {"mediator", 1.0, 1e-170, "design", 9, "the column"},
        // Squares near 1e-310, subnormal each, whose sum over the rows is a
        // normal number all the same, short of their digits: the sweep's
        // pivot on it overflowed (a floating-point exception was said).
        {"mediator whose squares sum to a normal number", 1.0, 1e-155, "design", 9, "the column"},
        {"product of the two", 1e-100, 1e-70, "interaction", 10, "the exposure or the mediator column"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunData d = run_simulated_data(200, 71);
        d.with_interaction = true;
        for (double& a : d.a) a *= c.exposure;
        for (double& m : d.m) m *= c.mediator;
        RunHarness h(2);
        ASSERT_EQ(h.load(d, RunModelSpec{}, RunModelSpec{}), 0);
        qxhost_run_calls_clear();
        EXPECT_EQ(h.run(), 1);
        const RunJournalSaid r = refusals(h.instance());
        EXPECT_EQ(r.entries.size(), 1u);
        EXPECT_EQ(r.lines,
                  std::vector<std::string>{too_small_line(c.kind, c.column, "outcome", "no model was fitted", c.rescale)});
        EXPECT_EQ(run_status_reports(), 0);
    }
}

// A mediator's own passes weigh its rows by its own working weights: a
// Poisson outcome of counts near 1e6 keeps a covariate near 1e-153 in the
// range of its sums that the sweep can judge (and is fitted), while a
// mediator's own sums of the same squares (near 1e-306, below the smallest
// normal double over the sweep's tolerance) leave its sweep no room. Each pass refuses the column as
// the shared one does, instead of its sweep stopping on the subnormal pivot
// (a floating-point exception, or no start): a normal mediator's pass
// before its fit, the outcome's fit standing, and a logistic mediator's
// pass, which judges its start's rows before any fit.
TEST(SmallColumns, AMediatorsOwnSumsRefuseAColumnTheOutcomesKeep) {
    const struct {
        const char* name;
        RunModelSpec mediator;
        bool outcome_fitted;
        const char* consequence;
    } cases[] = {
        {"normal mediator", RunModelSpec{}, true, "no estimate of the mediator model is given"},
        {"logistic mediator", RunModelSpec{FAMILY_BINOMIAL, LINK_LOGIT}, false, "no model was fitted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunData d = run_simulated_data(200, 72);
        for (size_t i = 0; i < d.rows(); ++i) {
            if (c.mediator.family == FAMILY_BINOMIAL) d.m[i] = d.m[i] > 1.5 ? 1.0 : 0.0;
            d.y[i] = std::round(1e6 * std::exp(0.1 * d.a[i] + 0.05 * d.m[i] + 0.2 * d.covariates[0][i] + 0.01 * d.y[i]));
        }
        d = scaled(d, 1e-153);
        RunHarness h(2);
        ASSERT_EQ(h.load(d, RunModelSpec{FAMILY_POISSON, LINK_LOG}, c.mediator), 0);
        qxhost_run_calls_clear();
        EXPECT_EQ(h.run(), 1);
        const RunJournalSaid r = refusals(h.instance());
        EXPECT_EQ(r.entries.size(), 1u);
        EXPECT_EQ(r.lines,
                  std::vector<std::string>{too_small_line("design", kFirstCovariateColumn, "mediator", c.consequence)});
        EXPECT_EQ(h.instance()->outcome_fitted, c.outcome_fitted ? 1 : 0);
        EXPECT_EQ(h.instance()->mediator_fitted, 0);
        EXPECT_EQ(std::string(h.instance()->outcome_model->aliasing), "11111");
        EXPECT_FALSE(fit_failed());
        if (!c.outcome_fitted) {
            EXPECT_EQ(run_status_reports(), 0);
        }
    }
}

}  // namespace
