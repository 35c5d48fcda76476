// The verdict on a fitted covariance does not depend on the units of a
// column: whole runs with one covariate in units from a millionth to a
// hundred million times its own (an income in cents has coefficient
// variances near 1e-19) give the same verdict at every scale, and the
// standard errors of that covariate's coefficients scale by the inverse of
// the factor while every other standard error and the effects' stay put;
// the bootstrap runs at every scale and its refits of the same resamples
// succeed alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "common/bits.h"
#include "run_harness.h"

namespace {

struct ScaleRun {
    std::vector<double> outcome_se, mediator_se, effects_se, bootstrap_se;
    bool not_positive_definite = false, fit_failed = false;
    int64_t replicates = -1;
};

ScaleRun run_at(const RunData& base, const RunModelSpec& outcome, double factor) {
    RunData d = base;
    for (double& v : d.covariates[0]) v *= factor;
    ScaleRun r;
    RunHarness h(2);
    EXPECT_EQ(h.load(d, outcome, RunModelSpec{}), 0);
    // One setting: a* = 0, a = 1, m = 0, the covariates at their first row.
    EXPECT_EQ(h.set_evaluations({{0.0, 1.0, 0.0, d.covariates[0][0], d.covariates[1][0]}}, 2), 0);
    // The same resamples at every scale: their refits judge their own
    // soundness from their Hessians.
    EXPECT_EQ(h.set_bootstrap(run_bootstrap_options(20, 57)), 0);
    EXPECT_EQ(h.run(), 0);
    for (const QxRunCall& call : qxhost_run_calls()) {
        r.not_positive_definite = r.not_positive_definite || call.b == RUN_NOT_POSITIVE_DEFINITE;
        r.fit_failed = r.fit_failed || call.b == RUN_FIT_FAILED;
    }
    r.outcome_se = h.doubles(RESULT_OUTCOME_STD_ERRORS);
    r.mediator_se = h.doubles(RESULT_MEDIATOR_STD_ERRORS);
    r.effects_se = h.doubles(RESULT_EFFECTS_SE);
    r.bootstrap_se = h.doubles(RESULT_BOOT_EFFECTS_STD_ERROR);
    r.replicates = h.int_item(RESULT_BOOT_SUCCEEDED);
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
