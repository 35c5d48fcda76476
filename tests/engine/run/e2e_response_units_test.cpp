// A response in any units is fitted as in its own: the outcome or the
// mediator of a whole run multiplied by factors from 1e-12 to 1e12 (and by
// 2^-40 and 2^40) gives the estimates, standard errors, reports, effects,
// objective and bootstrap of the run in the response's own units, carried
// over by the units each number has. The families and links whose
// likelihood follows the response's units: normal, gamma and inverse
// Gaussian GLMs on the identity, log, reciprocal and inverse-square links,
// and censored normal and logistic models of the time itself. The runs in
// the response's own units match R (tests/oracles/run_glm_fits.R,
// run_survival_fits.R, run_mediator_link_fits.R).
//
// Before, a normal variance below 1e-8 in the data's units was held on its
// lower bound as if fitted, starts of gamma and inverse Gaussian responses
// below the model's epsilon were refused, and a response in large units met
// the optimiser's absolute gradient test at its start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "common/bits.h"
#include "effects/evaluation.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "run_harness.h"

namespace {

enum class Role { outcome, mediator };

// The power of the factor c by which a coefficient follows a response
// multiplied by c: the link's degree in the mean. On the log link the
// intercept takes ln c instead and the other coefficients stay.
int link_power(int32_t link) {
    switch (link) {
    case LINK_IDENTITY: return 1;
    case LINK_RECIPROCAL: return -1;
    case LINK_INVERSE_SQUARE: return -2;
    default: return 0;
    }
}

// The power of c in the scale: a normal variance 2, an inverse Gaussian
// dispersion -1 (the variance is the dispersion times the mean cubed), a
// gamma shape 0, the sigma of a censored model of the time itself 1.
int scale_power(const RunModelSpec& m) {
    if (m.location_scale) return 1;
    if (m.family == FAMILY_NORMAL) return 2;
    if (m.family == FAMILY_INVERSE_GAUSSIAN) return -1;
    return 0;
}

struct UnitsCase {
    std::string name;
    RunData data;
    RunModelSpec outcome, mediator;
    Role role;
    RunReferenceModel outcome_fit, mediator_fit;  // R's, in the response's own units
};

RunData scaled_data(const UnitsCase& c, double factor) {
    RunData d = c.data;
    if (c.role == Role::mediator) {
        for (double& m : d.m) m *= factor;
        return d;
    }
    for (double& y : d.y) y *= factor;
    for (double& u : d.upper) u *= factor;
    return d;
}

// The scaled model's packed covariance, when asked for.
RunResults run_at(const UnitsCase& c, double factor, std::vector<double>* covariance = nullptr) {
    const RunData d = scaled_data(c, factor);
    RunHarness h(2);
    EXPECT_EQ(h.load(d, c.outcome, c.mediator), 0);
    // One setting: a* = 0, a = 1, m = 0, the covariates at their first row.
    std::vector<double> setting = {0.0, 1.0, 0.0};
    for (const std::vector<double>& column : d.covariates) setting.push_back(column[0]);
    EXPECT_EQ(h.set_evaluations({setting}, d.k()), 0);
    EXPECT_EQ(h.set_bootstrap(run_bootstrap_options(20, 69)), 0);
    EXPECT_EQ(h.run(), 0);
    if (covariance)
        *covariance =
            h.doubles(c.role == Role::outcome ? RESULT_OUTCOME_COVARIANCE : RESULT_MEDIATOR_COVARIANCE);
    return run_results(h);
}

// How each parameter of a model follows the factor: the power of c it
// carries, and whether it takes ln c instead (a log link's intercept).
struct Follows {
    std::vector<int> power;
    std::vector<uint8_t> takes_log;
};

// The scaled model's parameters: its coefficients by its link, its scale.
Follows scaled_model(const RunModelSpec& m, size_t count) {
    const bool has_scale = m.location_scale || m.family == FAMILY_NORMAL || m.family == FAMILY_GAMMA ||
                           m.family == FAMILY_INVERSE_GAUSSIAN;
    const int32_t link = m.location_scale ? LINK_IDENTITY : m.link;
    Follows f{std::vector<int>(count, link_power(link)), std::vector<uint8_t>(count, 0)};
    if (link == LINK_LOG) f.takes_log[0] = 1;
    if (has_scale) f.power[count - 1] = scale_power(m);
    return f;
}

// The outcome's parameters when the mediator is scaled: its mediator
// column's coefficient (after the intercept, the covariates and the
// exposure) and the interaction's carry 1 / c.
Follows outcome_beside_mediator(const RunData& d, size_t count) {
    Follows f{std::vector<int>(count, 0), std::vector<uint8_t>(count, 0)};
    const size_t m = 1 + static_cast<size_t>(d.k()) + 1;
    if (m < count) f.power[m] = -1;
    if (d.with_interaction && m + 1 < count) f.power[m + 1] = -1;
    return f;
}

// value carried back to the response's own units.
double own_units(double value, int power, bool takes_log, double factor) {
    if (takes_log) return value - std::log(factor);
    return value * std::pow(factor, -power);
}

// Estimates (compared on the scale of their standard errors in the
// response's own units) or standard errors (relative), carried back, against
// the run in its own units. A value that has no positive standard error
// there must be the same bits. The worst difference goes to *worst.
void expect_follows(const char* which, const std::vector<double>& values, const std::vector<double>& base,
                    const std::vector<double>& base_se, const Follows& f, bool errors, double factor,
                    double tolerance, double* worst) {
    SCOPED_TRACE(which);
    ASSERT_EQ(values.size(), base.size());
    ASSERT_EQ(base_se.size(), base.size());
    ASSERT_EQ(f.power.size(), base.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const bool takes_log = f.takes_log[i] && !errors;
        const double value = own_units(values[i], f.power[i], takes_log, factor);
        if (!(std::isfinite(base_se[i]) && base_se[i] > 0.0)) {
            EXPECT_TRUE(SameBits(value, base[i])) << i << ": " << value << " vs " << base[i];
            continue;
        }
        const double allowed = tolerance;
        const double d = run_relative_difference(value, base[i], errors ? 0.0 : base_se[i]);
        EXPECT_LE(d, allowed) << i << ": " << value << " vs " << base[i];
        *worst = std::fmax(*worst, d);
    }
}

// The objective in the data's units less the one in the response's own: the
// change of variables of the likelihood's normalising term, ln c per unit
// of the scale's power over 2 for each row of a GLM (the variance's half
// log, the inverse Gaussian dispersion's), per unit of sigma's power for
// each exact row of a censored model, each row as its frequency (and a
// censored row's weight) counts it.
double objective_shift(const UnitsCase& c, double factor) {
    const RunModelSpec& m = c.role == Role::outcome ? c.outcome : c.mediator;
    const RunData& d = c.data;
    double rows = 0.0;
    for (size_t i = 0; i < d.rows(); ++i) {
        const double f = d.f.empty() ? 1.0 : d.f[i];
        if (!m.location_scale) {
            rows += f;
        } else if (d.status.empty() || d.status[i] == 0.0) {
            rows += f * (d.with_weight ? d.w[i] : 1.0);
        }
    }
    const double per_row = m.location_scale ? scale_power(m) : 0.5 * scale_power(m);
    return per_row * std::log(factor) * rows;
}

std::vector<UnitsCase> units_cases() {
    std::vector<UnitsCase> cases;
    for (const RunReferenceCase& r : run_reference_cases()) {
        if (r.name == "outcome_normal_identity" || r.name == "outcome_normal_log" ||
            r.name == "outcome_gamma_reciprocal" || r.name == "outcome_gamma_log" ||
            r.name == "outcome_invgauss_inverse_square")
            cases.push_back({r.name, r.data, r.outcome, r.mediator, Role::outcome, r.outcome_fit, r.mediator_fit});
    }
    for (const RunSurvivalCase& s : run_survival_cases()) {
        if (s.name != "gaussian_left_right" && s.name != "logistic_interval") continue;
        RunModelSpec outcome{s.family, LINK_DEFAULT};
        outcome.location_scale = 1;
        outcome.log_response = s.log_response;
        cases.push_back({s.name, s.data, outcome, RunModelSpec{}, Role::outcome, s.fit, s.mediator_fit});
    }
    for (const RunReferenceCase& r : run_reference_cases("run_mediator_link_cases.txt")) {
        const int32_t f = r.mediator.family;
        if (f == FAMILY_NORMAL || f == FAMILY_GAMMA || f == FAMILY_INVERSE_GAUSSIAN)
            cases.push_back({r.name, r.data, r.outcome, r.mediator, Role::mediator, r.outcome_fit, r.mediator_fit});
    }
    return cases;
}

// How every number of a case's run follows the factor: each model's
// parameters, the effects (additive effects in the outcome's link units
// follow its link; a scaled mediator leaves them where its formulas hold,
// on the identity link, and the effects of another link's mediator follow
// no rule of units), and the link of the scaled model.
struct CaseFollows {
    Follows outcome, mediator, effects;
    bool effects_compared;
    int32_t scaled_link;
};

CaseFollows case_follows(const UnitsCase& c, const RunResults& base) {
    const bool outcome_scaled = c.role == Role::outcome;
    const size_t outcome_count = base.outcome_estimates.size(), mediator_count = base.mediator_estimates.size();
    const int32_t outcome_link = c.outcome.location_scale ? LINK_IDENTITY : c.outcome.link;
    CaseFollows f{
        outcome_scaled ? scaled_model(c.outcome, outcome_count) : outcome_beside_mediator(c.data, outcome_count),
        outcome_scaled ? Follows{std::vector<int>(mediator_count, 0), std::vector<uint8_t>(mediator_count, 0)}
                       : scaled_model(c.mediator, mediator_count),
        Follows{std::vector<int>(base.effects.size(), outcome_scaled ? link_power(outcome_link) : 0),
                std::vector<uint8_t>(base.effects.size(), 0)},
        outcome_scaled || c.mediator.link == LINK_IDENTITY, outcome_scaled ? outcome_link : c.mediator.link};
    return f;
}

// Both models' estimates and standard errors against the run at factor 1.
void expect_models_follow(const RunResults& r, const RunResults& base, const CaseFollows& f, double factor,
                          double allowed, double* estimates, double* errors) {
    expect_follows("outcome", r.outcome_estimates, base.outcome_estimates, base.outcome_se, f.outcome, false, factor,
                   allowed, estimates);
    expect_follows("mediator", r.mediator_estimates, base.mediator_estimates, base.mediator_se, f.mediator, false,
                   factor, allowed, estimates);
    expect_follows("outcome errors", r.outcome_se, base.outcome_se, base.outcome_se, f.outcome, true, factor, allowed,
                   errors);
    expect_follows("mediator errors", r.mediator_se, base.mediator_se, base.mediator_se, f.mediator, true, factor,
                   allowed, errors);
}

}  // namespace

// Each fit at each scale is the fit in the response's own units carried
// over: a power of two gives the same bits (the response's own unit, a power
// of two, takes up the factor, and every number of the path scales exactly;
// a log link's intercept alone moves by ln c), any other factor differs by
// the rounding of the scaled data (measured below 2e-13 of the larger of
// value and standard error for estimates, effects and errors alike; 1e-10
// leaves room for other data and summation orders, far below any stop
// short of the maximum). The reports are the same, the bootstrap refits
// the same resamples as successfully, and the objective in the data's units
// differs from the one in the response's own by the change of variables.
TEST(EndToEndResponseUnits, FitsReportsAndBootstrapDoNotFollowTheResponsesUnits) {
    const double tolerance = 1e-10;
    const double factors[] = {0x1p-40, 1e-12, 1e-9, 1e-6, 1e-3, 1e3, 1e6, 1e9, 1e12, 0x1p40};
    const std::vector<UnitsCase> cases = units_cases();
    ASSERT_EQ(cases.size(), 19u);
    std::printf("%-34s %8s %10s %10s %10s %10s %10s %s\n", "case", "factor", "estimates", "errors", "effects",
                "objective", "against R", "reports");
    for (const UnitsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResults base = run_at(c, 1.0);
        ASSERT_EQ(base.replicates, 20);
        for (const auto& [stage, code] : base.reports) EXPECT_NE(code, RUN_FIT_FAILED) << stage;
        const bool outcome_scaled = c.role == Role::outcome;
        const CaseFollows follows = case_follows(c, base);
        const Follows &outcome = follows.outcome, &mediator = follows.mediator, &effects = follows.effects;
        for (double factor : factors) {
            SCOPED_TRACE(factor);
            // On the log link the intercept moves by ln c, which no power of
            // two gives exactly, and the path with it.
            int exponent = 0;
            const bool exact = std::frexp(factor, &exponent) == 0.5 && follows.scaled_link != LINK_LOG;
            const double allowed = exact ? 0.0 : tolerance;
            const RunResults r = run_at(c, factor);
            EXPECT_EQ(r.reports, base.reports);
            double estimates = 0.0, errors = 0.0, effect = 0.0;
            expect_models_follow(r, base, follows, factor, allowed, &estimates, &errors);
            if (follows.effects_compared) {
                expect_follows("effects", r.effects, base.effects, base.effects_se, effects, false, factor, allowed,
                               &effect);
                expect_follows("effect errors", r.effects_se, base.effects_se, base.effects_se, effects, true,
                               factor, allowed, &effect);
                expect_follows("bootstrap errors", r.bootstrap_se, base.bootstrap_se, base.bootstrap_se, effects,
                               true, factor, allowed, &effect);
            }
            EXPECT_EQ(r.replicates, base.replicates);
            // The objective in the data's units.
            const double shift = objective_shift(c, factor);
            const double scaled_objective = outcome_scaled ? r.outcome_objective : r.mediator_objective;
            const double base_objective = outcome_scaled ? base.outcome_objective : base.mediator_objective;
            const double objective =
                run_relative_difference(scaled_objective - shift, base_objective, std::fabs(shift) + 1.0);
            EXPECT_LE(objective, 1e-12) << scaled_objective << " - " << shift << " vs " << base_objective;
            // Against R, carried back to the response's own units.
            RunFitDifferences against_r;
            std::vector<double> own_estimates = r.outcome_estimates, own_se = r.outcome_se;
            for (size_t i = 0; i < own_estimates.size(); ++i) {
                own_estimates[i] = own_units(own_estimates[i], outcome.power[i], outcome.takes_log[i], factor);
                own_se[i] = own_units(own_se[i], outcome.power[i], false, factor);
            }
            compare_fit("outcome against R", own_estimates, own_se,
                        outcome_scaled ? r.outcome_objective - shift : r.outcome_objective, c.outcome_fit,
                        &against_r);
            if (!c.mediator_fit.estimates.empty()) {
                own_estimates = r.mediator_estimates;
                own_se = r.mediator_se;
                for (size_t i = 0; i < own_estimates.size(); ++i) {
                    own_estimates[i] = own_units(own_estimates[i], mediator.power[i], mediator.takes_log[i], factor);
                    own_se[i] = own_units(own_se[i], mediator.power[i], false, factor);
                }
                compare_fit("mediator against R", own_estimates, own_se,
                            outcome_scaled ? r.mediator_objective : r.mediator_objective - shift, c.mediator_fit,
                            &against_r);
            }
            std::string reports;
            for (const auto& [stage, code] : r.reports)
                reports += " " + std::to_string(stage) + ":" + std::to_string(code);
            std::printf("%-34s %8.1e %10.1e %10.1e %10.1e %10.1e %10.1e%s\n", c.name.c_str(), factor, estimates,
                        errors, effect, objective, std::fmax(against_r.estimate, against_r.std_error),
                        reports.c_str());
        }
    }
}

// A normal response that the design fits exactly has residuals of rounding
// alone and no maximum of the likelihood above any positive variance: the
// variance ends on its lower bound, that of a spread 1e-12 times the
// response's own unit, and the fit says so: it is flagged, and the flag's
// report carries the bound, in any units of the response. Before, the
// bound was 1e-8 in the data's units, far above the spread of a response in
// units of 1e-6, and a variance held there was reported as a fit. The
// gradient there is the rounding of the residuals over the held variance:
// no gradient or relative check is reported (before: a gradient check in
// most units), and the held variance's standard error is missing in every
// unit, its Hessian there being negative (before: 0 from units near 1e-30
// down, where that Hessian's inverse fell below 1.49e-154).
TEST(EndToEndResponseUnits, AVarianceHeldAtItsBoundIsSaid) {
    RunData exact = run_simulated_data(120, 6901);
    for (size_t i = 0; i < exact.rows(); ++i)
        exact.y[i] = 2.0 + 0.5 * exact.covariates[0][i] - 0.25 * exact.covariates[1][i] + 0.75 * exact.a[i] +
                     0.125 * exact.m[i];
    for (double factor : {1.0, 1e-6, 0x1p20, 1e-30, 1e30}) {
        SCOPED_TRACE(factor);
        RunData d = exact;
        for (double& y : d.y) y *= factor;
        const double unit = run_own_unit(d.y);
        const double bound = (1e-12 * unit) * (1e-12 * unit);
        RunHarness h(2);
        ASSERT_EQ(h.load(d, RunModelSpec{}, RunModelSpec{}), 0);
        qxhost_run_calls_clear();
        EXPECT_EQ(h.run(), 0);
        const std::vector<double> estimates = h.doubles(RESULT_OUTCOME_ESTIMATES);
        ASSERT_FALSE(estimates.empty());
        EXPECT_EQ(estimates.back(), bound);
        EXPECT_TRUE(qx_is_missing(h.doubles(RESULT_OUTCOME_STD_ERRORS).back()));
        int flags = 0;
        for (const QxRunCall& call : qxhost_run_calls()) {
            if (call.kind != QxRunCallKind::status) continue;
            EXPECT_NE(call.b, RUN_GRADIENT_CHECK);
            EXPECT_NE(call.b, RUN_RELATIVE_CHECK);
            if (call.b != RUN_OPTIMIZER_FLAG) continue;
            ++flags;
            EXPECT_EQ(call.a, 1);
            EXPECT_EQ(call.value1, bound);
        }
        EXPECT_EQ(flags, 1);
        // The mediator, an ordinary fit, is not flagged.
        EXPECT_EQ(h.instance()->mediator_model->optimizer_flag, 0);
    }
}

namespace {

// An element of the scaled model's covariance carried from the run at
// factor 1 by the powers of the factor its two parameters carry, in long
// double, whose range holds it where the doubles do not.
long double carried(double own, int power_i, int power_j, double factor) {
    return static_cast<long double>(own) * std::pow(static_cast<long double>(factor), power_i + power_j);
}

}  // namespace

// Near the ends of the doubles, where a normal variance has a curvature
// below their precision (values near 1e80) or one that overflows (near
// 1e-100), and an inverse Gaussian start's variance mu^3 underflows (near
// 1e-112), each fit is still the fit in the response's own units carried
// over: its estimates, standard errors, effects and bootstrap, as above
// (the same bits for a power of two but on the log link, 1e-10 otherwise),
// and every element of its covariance that the doubles hold there. The
// elements that they do not hold (the variance of a normal variance follows
// the factor to the power 4, that of an inverse-square link's coefficient
// to the power -4) are infinities or numbers below the normal doubles, the
// run reports them (RUN_COVARIANCE_BEYOND_DOUBLES, with what they are of),
// and the effects, which take both models' covariances of their
// coefficients and the mediator's of its scale in the ratio formulas, have
// no standard errors where those they take are beyond. Before,
// the normal identity-link outcome near 1e80 had no standard error of its
// variance, its covariance was said not to be positive definite, its effects
// had no standard errors and the bootstrap was skipped (the first case,
// where the test stopped; in qxmed's runs a normal outcome near 1e80 stopped
// short of its maximum, one near 1e-100 failed at its start, an inverse
// Gaussian mediator near 1e-112 was fitted to a wrong maximum).
TEST(EndToEndResponseUnits, FitsNearTheEndsOfTheDoublesAreTheOwnUnitsFitCarriedOver) {
    const double tolerance = 1e-10;
    const std::vector<std::string> names = {"outcome_normal_log", "outcome_normal_identity",
                                            "outcome_invgauss_inverse_square", "mediator_invgauss_log"};
    // A scaled mediator is a design column of the outcome, whose
    // coefficients of it carry the factor's inverse: large factors would
    // take their variances below the estimates' fixed zero-variance rule
    // (1.49e-154), a matter apart; small ones are the inverse Gaussian
    // mediator's edge.
    const std::vector<double> outcome_factors = {1e80, 1e125, 0x1p400, 1e-100, 1e-120, 0x1p-450};
    const std::vector<double> mediator_factors = {1e-112, 1e-120, 0x1p-450, 1e-150};
    std::vector<UnitsCase> cases;
    for (const UnitsCase& c : units_cases())
        for (const std::string& name : names)
            if (c.name == name) cases.push_back(c);
    ASSERT_EQ(cases.size(), names.size());
    std::printf("%-34s %8s %10s %10s %10s %s\n", "case", "factor", "estimates", "errors", "covariance", "reports");
    for (const UnitsCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> base_covariance;
        const RunResults base = run_at(c, 1.0, &base_covariance);
        ASSERT_EQ(base.replicates, 20);
        const bool outcome_scaled = c.role == Role::outcome;
        const CaseFollows follows = case_follows(c, base);
        const Follows& scaled = outcome_scaled ? follows.outcome : follows.mediator;
        const Follows& effects = follows.effects;
        const size_t p = scaled.power.size();
        ASSERT_EQ(base_covariance.size(), p * (p + 1) / 2);
        for (double factor : outcome_scaled ? outcome_factors : mediator_factors) {
            SCOPED_TRACE(factor);
            int exponent = 0;
            const bool exact = std::frexp(factor, &exponent) == 0.5 && follows.scaled_link != LINK_LOG;
            const double allowed = exact ? 0.0 : tolerance;
            std::vector<double> covariance;
            const RunResults r = run_at(c, factor, &covariance);
            double estimates = 0.0, errors = 0.0, effect = 0.0, worst_covariance = 0.0;
            expect_models_follow(r, base, follows, factor, allowed, &estimates, &errors);
            // The covariance: each element the doubles hold, carried over;
            // the others beyond them, of the coefficients (1) or the scale (2).
            ASSERT_EQ(covariance.size(), base_covariance.size());
            // Each element is compared on the scale of its two standard
            // errors: one near 0 is rounding (the scale's covariances with
            // the coefficients at the maximum).
            int32_t beyond = 0;
            const auto variance = [&](size_t i) {
                return carried(base_covariance[i * (i + 3) / 2], scaled.power[i], scaled.power[i], factor);
            };
            for (size_t i = 0, at = 0; i < p; ++i) {
                for (size_t j = 0; j <= i; ++j, ++at) {
                    const double own = base_covariance[at];
                    if (own == 0.0) continue;
                    const long double want = carried(own, scaled.power[i], scaled.power[j], factor);
                    const long double size = std::fabs(want);
                    if (size > DBL_MAX) {
                        EXPECT_TRUE(std::isinf(covariance[at])) << i << "," << j << ": " << covariance[at];
                    } else if (size < DBL_MIN) {
                        EXPECT_LT(std::fabs(covariance[at]), DBL_MIN) << i << "," << j;
                    } else {
                        const long double scale = std::sqrt(std::fabs(variance(i) * variance(j)));
                        const double d = static_cast<double>(std::fabs(covariance[at] - want) / scale);
                        EXPECT_LE(d, 1e-9) << i << "," << j << ": " << covariance[at] << " vs "
                                           << static_cast<double>(want);
                        worst_covariance = std::fmax(worst_covariance, d);
                        continue;
                    }
                    beyond |= i + 1 == p || j + 1 == p ? 2 : 1;
                }
            }
            // The reports: the run's own, with the covariance beyond the
            // doubles and the effects without standard errors where they
            // take it.
            std::vector<std::pair<int32_t, int32_t>> want = base.reports;
            const int32_t stage = outcome_scaled ? 1 : 2;
            if (beyond != 0) want.emplace_back(stage, RUN_COVARIANCE_BEYOND_DOUBLES);
            // The mediator's scale enters the ratio formulas of a mediator
            // taken as normal alone.
            const bool scale_taken = !outcome_scaled && eff_is_ratio_scale(c.outcome.family, c.outcome.log_response) &&
                                     !eff_is_binary_mediator(c.mediator.family);
            const bool effects_lose_errors = (beyond & 1) != 0 || ((beyond & 2) != 0 && scale_taken);
            if (effects_lose_errors) want.emplace_back(0, RUN_EFFECTS_AFTER_PROBLEM);
            std::vector<std::pair<int32_t, int32_t>> got = r.reports;
            std::sort(want.begin(), want.end());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want);
            if (follows.effects_compared) {
                expect_follows("effects", r.effects, base.effects, base.effects_se, effects, false, factor, allowed,
                               &effect);
                // An effect's standard error whose variance lies below the
                // effects' fixed zero-variance rule (1.49e-154, not relative
                // to the effect's size) is given as 0 in any fit; the others
                // follow.
                std::vector<double> errors_kept = r.effects_se, base_kept = base.effects_se;
                for (size_t i = 0; i < errors_kept.size(); ++i) {
                    const double se = base.effects_se[i] * std::pow(factor, effects.power[i]);
                    if (!(se * se > 1.491668147e-154)) errors_kept[i] = base_kept[i] = 0.0;
                }
                if (!effects_lose_errors)
                    expect_follows("effect errors", errors_kept, base_kept, base_kept, effects, true, factor, allowed,
                                   &effect);
                expect_follows("bootstrap errors", r.bootstrap_se, base.bootstrap_se, base.bootstrap_se, effects,
                               true, factor, allowed, &effect);
            }
            EXPECT_EQ(r.replicates, base.replicates);
            std::string reports;
            for (const auto& [stage_of, code] : r.reports)
                reports += " " + std::to_string(stage_of) + ":" + std::to_string(code);
            std::printf("%-34s %8.1e %10.1e %10.1e %10.1e%s\n", c.name.c_str(), factor, estimates, errors,
                        worst_covariance, reports.c_str());
        }
    }
}

// A fit in the response's own unit whose estimate cannot be carried over to
// the data's units: a normal mediator of values near 1.5 2^-497 (typical
// size 2^-497, within the units it takes, and a design column of the
// outcome whose sums of squares leave the sweep its room) with a spread of
// 5e-5 has a variance near 2^-1025 there, a subnormal number. The run ends with the error, saying
// which response, its typical size and what left the doubles; the outcome's
// fit stands, the mediator's is not given. Before, the mediator's fit
// failed with a likelihood not finite at its start (its curvature in the
// data's units overflowed).
TEST(EndToEndResponseUnits, AFitWhoseEstimatesLeaveTheDoublesIsRefused) {
    RunData d = run_simulated_data(120, 6903);
    for (size_t i = 0; i < d.rows(); ++i) d.m[i] = 0x1p-497 * (1.5 + 5e-5 * std::sin(static_cast<double>(i)));
    RunHarness h(2);
    ASSERT_EQ(h.load(d, RunModelSpec{}, RunModelSpec{}), 0);
    EXPECT_EQ(h.run(), 1);
    const RunJournalSaid said = run_journal_said(h.instance(), [](const QxJournalEntry& e) {
        return e.code == ENG_ERR_RESPONSE_BEYOND_DOUBLES ||
               e.text.starts_with("The mediator model's response has values too large or too small");
    });
    EXPECT_EQ(said.entries.size(), 1u);
    EXPECT_EQ(said.lines, std::vector<std::string>{
                              "The mediator response (column 1) has values of typical size 2.44e-150 (2^-497), too "
                              "small for double precision in the mediator model: fitted in a unit of that size, the "
                              "estimate of its variance in the data's units, which follows the unit squared, falls "
                              "below the normal doubles. No estimate of the mediator model is given."});
    EXPECT_EQ(h.instance()->outcome_fitted, 1);
    EXPECT_EQ(h.instance()->mediator_fitted, 0);
}
