// The verdict on a fitted covariance does not depend on the units of a
// column: whole runs with one covariate in units from a millionth to a
// hundred million times its own (an income in cents has coefficient
// variances near 1e-19) give the same verdict at every scale, and the
// standard errors of that covariate's coefficients scale by the inverse of
// the factor while every other standard error and the effects' stay put;
// the bootstrap runs at every scale and its refits of the same resamples
// succeed alike. Then the fits themselves: a normal, a logistic, a Weibull
// and a proportional-hazards outcome, each with a normal mediator, fitted
// with one covariate in units from 1e-14 to 1e14 times its own, give the
// same estimates (the covariate's scaled), standard errors, reports and
// bootstrap as in its own units, and still match R.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "common/bits.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "run_harness.h"

namespace {

// A run's results, and whether any of its fits failed or was not positive
// definite.
struct ScaleRun : RunResults {
    bool not_positive_definite = false, fit_failed = false;
};

ScaleRun run_at(const RunData& base, const RunModelSpec& outcome, double factor) {
    RunData d = base;
    for (double& v : d.covariates[0]) v *= factor;
    RunHarness h(2);
    EXPECT_EQ(h.load(d, outcome, RunModelSpec{}), 0);
    // One setting: a* = 0, a = 1, m = 0, the covariates at their first row.
    EXPECT_EQ(h.set_evaluations({{0.0, 1.0, 0.0, d.covariates[0][0], d.covariates[1][0]}}, 2), 0);
    // The same resamples at every scale: their refits judge their own
    // soundness from their Hessians.
    EXPECT_EQ(h.set_bootstrap(run_bootstrap_options(20, 57)), 0);
    EXPECT_EQ(h.run(), 0);
    ScaleRun r;
    static_cast<RunResults&>(r) = run_results(h);
    for (const auto& [stage, code] : r.reports) {
        r.not_positive_definite = r.not_positive_definite || code == RUN_NOT_POSITIVE_DEFINITE;
        r.fit_failed = r.fit_failed || code == RUN_FIT_FAILED;
    }
    return r;
}

// Standard errors in the same order: entry `scaled` (the covariate's
// coefficient) times the factor, every other entry as it is, against the
// run at the covariate's own units; an error that is 0 or missing there
// (an effect that is 0 by the model's form) must be the same bits.
// The largest relative difference goes to *worst.
void expect_scaled(const char* which, const std::vector<double>& se, const std::vector<double>& base,
                   size_t scaled, double factor, double tolerance, double* worst) {
    SCOPED_TRACE(which);
    ASSERT_EQ(se.size(), base.size());
    for (size_t i = 0; i < se.size(); ++i) {
        if (!(std::isfinite(base[i]) && base[i] > 0.0)) {
            EXPECT_TRUE(SameBits(se[i], base[i])) << i << ": " << se[i] << " vs " << base[i];
            continue;
        }
        const double value = i == scaled ? se[i] * factor : se[i];
        const double d = run_relative_difference(value, base[i], 0.0);
        EXPECT_LE(d, tolerance) << i << ": " << value << " vs " << base[i];
        *worst = std::fmax(*worst, d);
    }
}

TEST(EndToEndCovarianceScale, RescalingACovariateChangesNoVerdictAndScalesItsErrors) {
    const RunData normal = run_simulated_data(200, 5701);
    RunData logistic = normal;
    for (double& y : logistic.y) y = y > 2.0 ? 1.0 : 0.0;
    struct Outcome {
        const char* name;
        RunData data;
        RunModelSpec spec;
    };
    // The optimiser equilibrates its Hessian, so its steps follow the units
    // of the parameters: every standard error matches the one at the
    // covariate's own units to rounding at every scale (3.4e-15 at worst,
    // both outcomes); 1e-12 leaves room for other summation orders.
    const double tolerance = 1e-12;
    const Outcome outcomes[] = {
        {"normal outcome", normal, RunModelSpec{}},
        {"logistic outcome", logistic, RunModelSpec{FAMILY_BINOMIAL, LINK_LOGIT}},
    };
    const double factors[] = {1e-6, 1e-4, 1e-2, 1e2, 1e4, 1e6, 1e8};
    for (const Outcome& o : outcomes) {
        SCOPED_TRACE(o.name);
        const ScaleRun base = run_at(o.data, o.spec, 1.0);
        ASSERT_FALSE(base.fit_failed);
        ASSERT_FALSE(base.not_positive_definite);
        ASSERT_FALSE(base.effects_se.empty());
        ASSERT_EQ(base.replicates, 20);
        std::printf("%-17s %8s %14s %14s %10s %10s %s\n", o.name, "factor", "outcome SE c1", "mediator SE c1",
                    "models", "effects", "verdict");
        for (double factor : factors) {
            SCOPED_TRACE(factor);
            const ScaleRun r = run_at(o.data, o.spec, factor);
            ASSERT_FALSE(r.fit_failed);
            EXPECT_FALSE(r.not_positive_definite);
            // Column 1 of both designs is the covariate.
            double models = 0.0, effects = 0.0;
            expect_scaled("outcome", r.outcome_se, base.outcome_se, 1, factor, tolerance, &models);
            expect_scaled("mediator", r.mediator_se, base.mediator_se, 1, factor, tolerance, &models);
            expect_scaled("effects", r.effects_se, base.effects_se, r.effects_se.size(), factor, tolerance, &effects);
            EXPECT_EQ(r.replicates, base.replicates);
            expect_scaled("bootstrap", r.bootstrap_se, base.bootstrap_se, r.bootstrap_se.size(), factor, tolerance,
                          &effects);
            std::printf("%-17s %8.0e %14.6e %14.6e %10.1e %10.1e %s\n", "", factor,
                        r.outcome_se.size() > 1 ? r.outcome_se[1] : NAN,
                        r.mediator_se.size() > 1 ? r.mediator_se[1] : NAN, models, effects,
                        r.not_positive_definite ? "not positive definite" : "positive definite");
        }
    }
}

}  // namespace

namespace {

// Estimates in the same order: entry `scaled` times the factor, every other
// entry as it is, against the run at the covariate's own units, relative to
// the larger of the value and its standard error there (a coefficient near
// 0 is compared on the scale of its uncertainty); an estimate without a
// positive error there (an effect that is 0 by the model's form) must be
// the same bits.
void expect_scaled_estimates(const char* which, const std::vector<double>& estimates,
                             const std::vector<double>& base, const std::vector<double>& base_se, size_t scaled,
                             double factor, double tolerance, double* worst) {
    SCOPED_TRACE(which);
    ASSERT_EQ(estimates.size(), base.size());
    ASSERT_EQ(base_se.size(), base.size());
    for (size_t i = 0; i < estimates.size(); ++i) {
        const double value = i == scaled ? estimates[i] * factor : estimates[i];
        if (!(std::isfinite(base_se[i]) && base_se[i] > 0.0)) {
            EXPECT_TRUE(SameBits(value, base[i])) << i << ": " << value << " vs " << base[i];
            continue;
        }
        const double d = run_relative_difference(value, base[i], base_se[i]);
        EXPECT_LE(d, tolerance) << i << ": " << value << " vs " << base[i];
        *worst = std::fmax(*worst, d);
    }
}

// The values with entry `scaled` multiplied by the factor: a fit in the
// covariate's own units.
std::vector<double> unscaled(std::vector<double> v, size_t scaled, double factor) {
    if (scaled < v.size()) v[scaled] *= factor;
    return v;
}

bool fit_problem(int32_t code) {
    return code == RUN_FIT_FAILED || code == RUN_COVARIANCE_FAILED || code == RUN_GRADIENT_CHECK ||
           code == RUN_OPTIMIZER_FLAG || code == RUN_RELATIVE_CHECK || code == RUN_NOT_POSITIVE_DEFINITE ||
           code == RUN_COVARIANCE_UNCHECKED || code == RUN_EFFECTS_AFTER_PROBLEM || code == RUN_BOOTSTRAP_SKIPPED;
}

struct UnitsCase {
    const char* name;
    RunData data;
    RunModelSpec outcome;
    RunReferenceModel outcome_fit, mediator_fit;  // R's; the mediator's may be empty
    size_t outcome_index;                         // the covariate's place among the outcome's estimates
};

std::vector<UnitsCase> units_cases() {
    std::vector<UnitsCase> cases;
    for (const RunReferenceCase& c : run_reference_cases()) {
        if (c.name == "outcome_normal_identity" || c.name == "outcome_binomial_logit") {
            EXPECT_EQ(c.mediator.family, FAMILY_NORMAL);
            EXPECT_EQ(c.mediator.link, LINK_IDENTITY);
            cases.push_back({c.name == "outcome_normal_identity" ? "normal" : "logistic", c.data, c.outcome,
                             c.outcome_fit, c.mediator_fit, 1});
        }
    }
    const RunSurvivalCase weibull = run_survival_cases().front();
    EXPECT_EQ(weibull.name, "weibull_right_weighted");
    RunModelSpec location_scale{weibull.family, LINK_DEFAULT};
    location_scale.location_scale = 1;
    location_scale.log_response = weibull.log_response;
    cases.push_back({"Weibull", weibull.data, location_scale, weibull.fit, weibull.mediator_fit, 1});
    const RunSurvivalCase cox = run_survival_cases("run_cox_cases.txt").front();
    // The partial likelihood has no intercept: the covariate comes first.
    cases.push_back({"proportional hazards", cox.data, RunModelSpec{FAMILY_PROPORTIONAL_HAZARDS, LINK_DEFAULT, 1},
                     cox.fit, cox.mediator_fit, 0});
    return cases;
}

}  // namespace

// A covariate in large or small units (a date in seconds, a sum of money in
// cents, a population count) is as determined by the data as in its own:
// the optimiser's steps, its tests and the measures it reports must not
// depend on the units of a parameter. Each fit at each scale matches the fit
// in the covariate's own units, which matches R (tests/oracles/
// run_glm_fits.R, run_survival_fits.R, run_cox_fits.R), reports exactly
// what that fit reports (nothing), and its bootstrap refits the same
// resamples as successfully.
TEST(EndToEndCovariateUnits, FitsReportsAndBootstrapDoNotFollowACovariatesUnits) {
    // Newton steps on the Hessian scaled to a unit diagonal are the same
    // steps in any units, so each fit takes the same path at every scale and
    // differs from the one in the covariate's own units by rounding alone
    // (measured: estimates 2e-14 of the larger of value and standard error,
    // standard errors 4e-15, effects and bootstrap 5e-15); 1e-12 leaves room
    // for other summation orders. A power of two rescales every number of
    // the path exactly, so the fit then has the same bits.
    const double tolerance = 1e-12;
    const double factors[] = {0x1p-40, 1e-14, 1e-12, 1e-10, 1e-8, 1e-4, 1e4, 1e8, 1e10, 1e12, 1e14, 0x1p40};
    for (const UnitsCase& c : units_cases()) {
        SCOPED_TRACE(c.name);
        const ScaleRun base = run_at(c.data, c.outcome, 1.0);
        for (const auto& [stage, code] : base.reports) EXPECT_FALSE(fit_problem(code)) << stage << ": " << code;
        ASSERT_EQ(base.replicates, 20);
        std::printf("%-20s %8s %10s %10s %10s %10s %s\n", c.name, "factor", "estimates", "errors", "effects",
                    "against R", "reports");
        for (double factor : factors) {
            SCOPED_TRACE(factor);
            int exponent = 0;
            const double allowed = std::frexp(factor, &exponent) == 0.5 ? 0.0 : tolerance;
            const ScaleRun r = run_at(c.data, c.outcome, factor);
            ASSERT_FALSE(r.fit_failed);
            EXPECT_EQ(r.reports, base.reports);
            double estimates = 0.0, errors = 0.0, effects = 0.0;
            expect_scaled_estimates("outcome", r.outcome_estimates, base.outcome_estimates, base.outcome_se,
                                    c.outcome_index, factor, allowed, &estimates);
            expect_scaled_estimates("mediator", r.mediator_estimates, base.mediator_estimates, base.mediator_se, 1,
                                    factor, allowed, &estimates);
            expect_scaled("outcome", r.outcome_se, base.outcome_se, c.outcome_index, factor, allowed, &errors);
            expect_scaled("mediator", r.mediator_se, base.mediator_se, 1, factor, allowed, &errors);
            expect_scaled_estimates("effects", r.effects, base.effects, base.effects_se, r.effects.size(), factor,
                                    allowed, &effects);
            expect_scaled("effect errors", r.effects_se, base.effects_se, r.effects_se.size(), factor,
                          allowed, &effects);
            EXPECT_EQ(r.replicates, base.replicates);
            expect_scaled("bootstrap", r.bootstrap_se, base.bootstrap_se, r.bootstrap_se.size(), factor,
                          allowed, &effects);
            // Against R with the end-to-end tests' tolerances (compare_fit).
            RunFitDifferences against_r;
            compare_fit("outcome against R", unscaled(r.outcome_estimates, c.outcome_index, factor),
                        unscaled(r.outcome_se, c.outcome_index, factor), r.outcome_objective, c.outcome_fit,
                        &against_r);
            if (!c.mediator_fit.estimates.empty())
                compare_fit("mediator against R", unscaled(r.mediator_estimates, 1, factor),
                            unscaled(r.mediator_se, 1, factor), r.mediator_objective, c.mediator_fit, &against_r);
            std::string reports;
            for (const auto& [stage, code] : r.reports)
                reports += " " + std::to_string(stage) + ":" + std::to_string(code);
            std::printf("%-20s %8.1e %10.1e %10.1e %10.1e %10.1e%s\n", "", factor, estimates, errors, effects,
                        std::fmax(against_r.estimate, against_r.std_error), reports.c_str());
        }
    }
}
