// A model of the log time fits a time in any units as in its own: the
// exponential, Weibull and generalized gamma outcomes of R's fixtures (right,
// left and interval censoring, frequencies and case weights), their times
// multiplied by factors c from 2^-1000 and 1e-300 to 1e150 and 2^400, give
// the estimates, standard errors, effects, objective, reports and bootstrap
// of the run at c = 1, the intercept moved by ln c, and R's fits
// (tests/oracles/run_survival_fits.R, run_gengamma_fit.R) so moved.
//
// Before, the start weighed the rows by t^2 and clamped ln t at the model's
// epsilon: times near 1e-24 started every row at the clamp and the fit
// stopped short, times near 1e-165 had weights that underflowed and every
// column of both models was taken as aliased, and times near 1e150 had
// cross-products that overflowed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/bits.h"
#include "run_harness.h"

namespace {

RunModelSpec log_time_model(int32_t family) {
    RunModelSpec outcome;
    outcome.family = family;
    outcome.link = LINK_DEFAULT;
    outcome.location_scale = 1;
    outcome.log_response = 1;
    return outcome;
}

std::vector<RunSurvivalCase> log_time_cases() {
    std::vector<RunSurvivalCase> cases;
    for (const RunSurvivalCase& c : run_survival_cases())
        if (c.name == "weibull_left_right" || c.name == "weibull_interval" ||
            c.name == "exponential_right_weighted" || c.name == "exponential_interval")
            cases.push_back(c);
    for (const RunSurvivalCase& c : run_survival_cases("run_gengamma_cases.txt"))
        if (c.name == "gengamma_censored") cases.push_back(c);
    return cases;
}

double smallest_time(const RunData& d) {
    double t = d.y[0];
    for (double y : d.y) t = std::fmin(t, y);
    return t;
}

// The spacing of the doubles at |x|.
double ulp(double x) { return std::nextafter(std::fabs(x), INFINITY) - std::fabs(x); }

// What a run gives, and on the ratio scale of these models its ratios and
// the bootstrap's standard errors of the excess relative risks and ratios.
struct LogTimeResults : RunResults {
    std::vector<double> ratios, ratios_se, bootstrap_excess_se, bootstrap_ratios_se;
};

LogTimeResults run_at(const RunSurvivalCase& c, double factor) {
    RunData d = c.data;
    for (double& y : d.y) y *= factor;
    for (double& u : d.upper) u *= factor;
    RunHarness h(2);
    EXPECT_EQ(h.load(d, log_time_model(c.family), RunModelSpec{}), 0);
    // One setting: a* = 0, a = 1, m = 0, the covariates at their first row.
    std::vector<double> setting = {0.0, 1.0, 0.0};
    for (const std::vector<double>& column : d.covariates) setting.push_back(column[0]);
    EXPECT_EQ(h.set_evaluations({setting}, d.k()), 0);
    EXPECT_EQ(h.set_bootstrap(run_bootstrap_options(20, 73)), 0);
    EXPECT_EQ(h.run(), 0);
    LogTimeResults r;
    static_cast<RunResults&>(r) = run_results(h);
    r.ratios = h.doubles(RESULT_RATIOS);
    r.ratios_se = h.doubles(RESULT_RATIOS_SE);
    r.bootstrap_excess_se = h.doubles(RESULT_BOOT_EXCESS_STD_ERROR);
    r.bootstrap_ratios_se = h.doubles(RESULT_BOOT_RATIOS_STD_ERROR);
    return r;
}

// d no larger than the tolerance; a missing difference (a missing value on
// one side) fails without an ordered comparison, which would trap.
::testing::AssertionResult within(double d, double tolerance) {
    if (d != d) return ::testing::AssertionFailure() << "a missing value on one side";
    if (d <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << d << " above " << tolerance;
}

// values against the run at c = 1, on the scale of its standard errors (or
// relative, for standard errors themselves): the same bits where `exact`,
// else within the tolerance. The worst difference goes to *worst.
void expect_same(const char* which, const std::vector<double>& values, const std::vector<double>& base,
                 const std::vector<double>& base_se, bool errors, bool exact, double tolerance, double* worst) {
    SCOPED_TRACE(which);
    ASSERT_EQ(values.size(), base.size());
    ASSERT_EQ(base_se.size(), base.size());
    for (size_t i = 0; i < values.size(); ++i) {
        if (exact || values[i] != values[i] || base[i] != base[i]) {
            EXPECT_TRUE(SameBits(values[i], base[i])) << i;
            continue;
        }
        const double d = run_relative_difference(values[i], base[i], errors ? 0.0 : base_se[i]);
        *worst = std::fmax(*worst, d);
        EXPECT_TRUE(within(d, tolerance)) << i << ": " << values[i] << " vs " << base[i];
    }
}

}  // namespace

// Each fit at each factor is the fit at c = 1 with its intercept moved by
// ln c: the time's own unit, a power of two, takes up the factor, so that a
// power of two gives the same bits in every other number (but for the
// generalized gamma at 2^-1000, whose scale starts from the moments of the
// times, and the squares of times near 1e-300 leave the normal doubles),
// and the intercept differs from the one at c = 1 plus ln c by the rounding
// of ln u added to it (1.1e-13 where ln u is near -693). Any other factor
// differs by the rounding of the scaled times, measured below 1e-13 (of the
// larger of value and standard error); 1e-10 leaves room for other data.
// The bootstrap refits start from the full data's intercept carried to the
// time's own unit, which the same rounding moves: their standard errors
// are within 1e-10 (measured below 5e-15) at every factor. The objective is
// that of ln t, which no factor moves. Against R as the other end-to-end
// tests are (1e-6; measured below 2e-13, the generalized gamma's 3.3e-7 at
// every factor, nlminb's own convergence).
TEST(EndToEndLogTimeUnits, FitsInAnyUnitsAreTheFitInTheTimesOwnUnit) {
    const double tolerance = 1e-10;
    const double factors[] = {0x1p-1000, 1e-300, 1e-150, 1e-40, 1e-24, 1e-6, 1e6, 1e24, 1e40, 1e150, 0x1p400};
    const std::vector<RunSurvivalCase> cases = log_time_cases();
    ASSERT_EQ(cases.size(), 5u);
    std::printf("%-28s %9s %10s %10s %10s %10s %10s\n", "case", "factor", "intercept", "others", "effects",
                "bootstrap", "against R");
    for (const RunSurvivalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LogTimeResults base = run_at(c, 1.0);
        ASSERT_EQ(base.replicates, 20);
        ASSERT_EQ(base.bootstrap_ratios_se.size(), base.ratios.size());
        for (double se : base.bootstrap_ratios_se) EXPECT_TRUE(se == se && se > 0.0);
        for (const auto& [stage, code] : base.reports) EXPECT_NE(code, RUN_FIT_FAILED) << stage;
        ASSERT_FALSE(base.outcome_estimates.empty());
        for (double factor : factors) {
            SCOPED_TRACE(factor);
            // A power of two scales every number of the path exactly; the
            // generalized gamma's scale starts from the moments of the times,
            // whose weighted sum of squares is exact only while every square
            // is a normal number.
            int exponent = 0;
            const bool squares_normal = c.family != FAMILY_GENERALIZED_GAMMA || smallest_time(c.data) * factor >= 0x1p-511;
            const bool exact = std::frexp(factor, &exponent) == 0.5 && squares_normal;
            const LogTimeResults r = run_at(c, factor);
            EXPECT_EQ(r.reports, base.reports);
            EXPECT_EQ(r.replicates, base.replicates);
            EXPECT_EQ(r.outcome_estimates.size(), base.outcome_estimates.size());
            if (r.outcome_estimates.size() != base.outcome_estimates.size()) {
                std::printf("%-28s %9.1e no estimates\n", c.name.c_str(), factor);
                continue;
            }
            // The intercept, carried back by ln c: at a power of two within
            // the rounding of ln u added to it and of ln c taken from it (four
            // units in the last place of the larger).
            const double carried = r.outcome_estimates[0] - std::log(factor);
            const double intercept = run_relative_difference(carried, base.outcome_estimates[0], base.outcome_se[0]);
            if (exact)
                EXPECT_LE(std::fabs(carried - base.outcome_estimates[0]), 4.0 * ulp(r.outcome_estimates[0]))
                    << r.outcome_estimates[0] << " - ln c vs " << base.outcome_estimates[0];
            else
                EXPECT_TRUE(within(intercept, tolerance))
                    << r.outcome_estimates[0] << " - ln c vs " << base.outcome_estimates[0];
            std::vector<double> outcome = r.outcome_estimates;
            outcome[0] = base.outcome_estimates[0];
            double others = 0.0, effects = 0.0, bootstrap = 0.0;
            expect_same("outcome", outcome, base.outcome_estimates, base.outcome_se, false, exact, tolerance, &others);
            expect_same("outcome errors", r.outcome_se, base.outcome_se, base.outcome_se, true, exact, tolerance,
                        &others);
            expect_same("mediator", r.mediator_estimates, base.mediator_estimates, base.mediator_se, false, exact,
                        tolerance, &others);
            expect_same("mediator errors", r.mediator_se, base.mediator_se, base.mediator_se, true, exact, tolerance,
                        &others);
            expect_same("effects", r.effects, base.effects, base.effects_se, false, exact, tolerance, &effects);
            expect_same("effect errors", r.effects_se, base.effects_se, base.effects_se, true, exact, tolerance,
                        &effects);
            expect_same("ratios", r.ratios, base.ratios, base.ratios_se, false, exact, tolerance, &effects);
            expect_same("ratio errors", r.ratios_se, base.ratios_se, base.ratios_se, true, exact, tolerance, &effects);
            expect_same("bootstrap errors", r.bootstrap_excess_se, base.bootstrap_excess_se, base.bootstrap_excess_se,
                        true, false, tolerance, &bootstrap);
            expect_same("bootstrap ratio errors", r.bootstrap_ratios_se, base.bootstrap_ratios_se,
                        base.bootstrap_ratios_se, true, false, tolerance, &bootstrap);
            if (exact)
                EXPECT_TRUE(SameBits(r.outcome_objective, base.outcome_objective));
            else
                EXPECT_TRUE(within(run_relative_difference(r.outcome_objective, base.outcome_objective, 1.0), 1e-12));
            // Against R, the intercept carried back.
            RunFitDifferences against_r;
            std::vector<double> own = r.outcome_estimates;
            own[0] -= std::log(factor);
            bool numbers = true;
            for (size_t i = 0; i < own.size(); ++i) numbers = numbers && own[i] == own[i] && r.outcome_se[i] == r.outcome_se[i];
            EXPECT_TRUE(numbers) << "a missing estimate or standard error";
            if (numbers) compare_fit("outcome against R", own, r.outcome_se, r.outcome_objective, c.fit, &against_r);
            std::printf("%-28s %9.1e %10.1e %10.1e %10.1e %10.1e %10.1e\n", c.name.c_str(), factor, intercept, others,
                        effects, bootstrap, std::fmax(against_r.estimate, against_r.std_error));
        }
    }
}

// A host's design whose column 0 holds zeros has no intercept to take up
// ln u: a Weibull model of the log time without one is a model of ln t in
// the data's units, and each factor of the times has a fit of its own,
// R's (tests/oracles/run_log_time_no_intercept_fits.R; survreg without an
// intercept, to 1e-6 as every fit against R). Before, measured in the time's
// own unit (2^-10 and 2^10 at c = 1e-3 and 1e3), the fit was one of ln(t / u)
// without an intercept, another model.
TEST(EndToEndLogTimeUnits, WithoutAnInterceptTheTimeKeepsTheDataUnits) {
    const std::vector<RunSurvivalCase> cases = run_survival_cases("run_log_time_no_intercept_cases.txt");
    ASSERT_EQ(cases.size(), 3u);
    for (const RunSurvivalCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunData d = c.data;
        d.intercept = 0.0;
        RunHarness h(2);
        ASSERT_EQ(h.load(d, log_time_model(c.family), RunModelSpec{}), 0);
        ASSERT_EQ(h.run(), 0);
        const RunResults r = run_results(h);
        for (const auto& [stage, code] : r.reports) EXPECT_NE(code, RUN_FIT_FAILED) << stage;
        RunFitDifferences against_r;
        compare_fit("outcome against R", r.outcome_estimates, r.outcome_se, r.outcome_objective, c.fit, &against_r);
    }
}
