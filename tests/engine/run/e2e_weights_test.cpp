// Weights of any size. A weight is a prior weight: a row's variance is the
// model's scale over its weight, so a normal mediator's scale is the
// variance of a row of weight 1 and grows with the weights. The ratio-scale
// formulas take the mediator's variance of a row of the rows' mean weight
// (the scale over sum f w / sum f; a gamma shape times it), so that every
// effect, ratio, proportion and excess value, and every bootstrap limit,
// stays what it is when every weight is multiplied by one constant, while
// the fits keep the weights' meaning: the coefficients of a model without a
// free scale have standard errors that shrink as the weights grow (as R's
// glm and survreg weights do), those of a model whose scale takes up the
// weights (negative binomial, normal, gamma, inverse Gaussian) keep theirs.
//
// Before, the formulas took the scale at weight 1 as the variance: with
// every weight 10, 100 or 1000 the demo's total odds ratio of 3.12 became
// 9.0, 3.6e5 and 3.8e51, and at 10000 the evaluation failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "effects/bootstrap/bootstrap.h"
#include "rng/random_stream.h"
#include "run_harness.h"

namespace {

enum class Outcome { logistic, poisson, negbin, weibull, exponential, normal };
enum class Mediator { normal, gamma, invgauss, negbin };

RunModelSpec outcome_spec(Outcome o) {
    switch (o) {
    case Outcome::logistic: return {FAMILY_BINOMIAL, LINK_LOGIT};
    case Outcome::poisson: return {FAMILY_POISSON, LINK_LOG};
    case Outcome::negbin: return {FAMILY_NEGATIVE_BINOMIAL, LINK_LOG};
    // Models of the log time: their effects are time ratios.
    case Outcome::weibull: return {FAMILY_WEIBULL, LINK_DEFAULT, 0, 1, 1};
    case Outcome::exponential: return {FAMILY_EXPONENTIAL, LINK_DEFAULT, 0, 1, 1};
    case Outcome::normal: return {FAMILY_NORMAL, LINK_IDENTITY};
    }
    return {};
}

RunModelSpec mediator_spec(Mediator m) {
    switch (m) {
    case Mediator::normal: return {FAMILY_NORMAL, LINK_IDENTITY};
    case Mediator::gamma: return {FAMILY_GAMMA, LINK_LOG};
    case Mediator::invgauss: return {FAMILY_INVERSE_GAUSSIAN, LINK_LOG};
    case Mediator::negbin: return {FAMILY_NEGATIVE_BINOMIAL, LINK_LOG};
    }
    return {};
}

// n rows of two covariates, a binary exposure, a mediator of the family and
// an outcome of the family with an exposure-mediator interaction; weights
// given (1 here), frequencies none. The mediator is centred near 1 so that
// the ratio formulas' exponents stay moderate.
RunData simulated(Outcome o, Mediator med, int32_t n, uint32_t seed) {
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform;
    RunData d;
    d.with_frequency = false;
    d.with_interaction = true;
    d.covariates.assign(2, {});
    for (int32_t i = 0; i < n; ++i) {
        const double c1 = uniform(gen), c2 = normal(gen), a = uniform(gen) < 0.5 ? 1.0 : 0.0;
        const double mean_m = std::exp(0.1 + 0.2 * c1 - 0.1 * c2 + 0.3 * a);
        double m = 0.0;
        switch (med) {
        case Mediator::normal: m = mean_m + 0.5 * normal(gen); break;
        case Mediator::gamma: m = mean_m * std::gamma_distribution<double>(4.0, 0.25)(gen); break;
        case Mediator::invgauss: m = mean_m * std::exp(0.3 * normal(gen) - 0.045); break;
        case Mediator::negbin:
            m = static_cast<double>(
                std::poisson_distribution<int>(mean_m * 3.0 * std::gamma_distribution<double>(2.0, 0.5)(gen))(gen));
            break;
        }
        const double eta = -0.5 + 0.3 * c1 - 0.2 * c2 + 0.4 * a + 0.3 * m + 0.2 * a * m;
        double y = 0.0;
        switch (o) {
        case Outcome::logistic: y = uniform(gen) < 1.0 / (1.0 + std::exp(-eta)) ? 1.0 : 0.0; break;
        case Outcome::poisson: y = std::poisson_distribution<int>(std::exp(eta))(gen); break;
        case Outcome::negbin:
            y = std::poisson_distribution<int>(std::exp(eta) * std::gamma_distribution<double>(2.0, 0.5)(gen))(gen);
            break;
        case Outcome::weibull: y = std::exp(eta + 0.6 * std::log(-std::log(uniform(gen)))); break;
        case Outcome::exponential: y = std::exp(eta) * -std::log(uniform(gen)); break;
        case Outcome::normal: y = eta + 0.8 * normal(gen); break;
        }
        d.y.push_back(y);
        d.m.push_back(m);
        d.covariates[0].push_back(c1);
        d.covariates[1].push_back(c2);
        d.a.push_back(a);
        d.w.push_back(1.0);
    }
    return d;
}

// Everything a setting gives, with its delta-method standard errors.
struct SettingSets {
    std::vector<double> effects, proportions, excess, ratios;
    std::vector<double> effects_se, proportions_se, excess_se, ratios_se;
    std::vector<double> outcome_se, mediator_se;
};

// Two settings: a* = 0, a = 1, m = 1 at the covariates' first row, and
// a* = 1, a = 0, m = 0.5 at other covariates.
std::vector<std::vector<double>> settings_of(const RunData& d) {
    return {{0.0, 1.0, 1.0, d.covariates[0][0], d.covariates[1][0]}, {1.0, 0.0, 0.5, 0.7, -0.4}};
}

std::vector<SettingSets> run_sets(const RunData& d, const RunModelSpec& outcome, const RunModelSpec& mediator) {
    RunHarness h(2);
    EXPECT_EQ(h.load(d, outcome, mediator), 0);
    const auto settings = settings_of(d);
    EXPECT_EQ(h.set_evaluations(settings, d.k()), 0);
    EXPECT_EQ(with_traps([&] { return h.run(); }), 0);
    std::vector<SettingSets> out;
    for (int32_t i = 0; i < static_cast<int32_t>(settings.size()); ++i) {
        EXPECT_EQ(h.handle->methods->set_input_item(h.handle, INPUT_CURRENT_ROW, &i, sizeof i), 0);
        EXPECT_EQ(h.int_item(RESULT_ROW_STATUS), 0);
        SettingSets s;
        s.effects = h.doubles(RESULT_EFFECTS);
        s.proportions = h.doubles(RESULT_PROPORTIONS);
        s.excess = h.doubles(RESULT_EXCESS);
        s.ratios = h.doubles(RESULT_RATIOS);
        s.effects_se = h.doubles(RESULT_EFFECTS_SE);
        s.proportions_se = h.doubles(RESULT_PROPORTIONS_SE);
        s.excess_se = h.doubles(RESULT_EXCESS_SE);
        s.ratios_se = h.doubles(RESULT_RATIOS_SE);
        s.outcome_se = h.doubles(RESULT_OUTCOME_STD_ERRORS);
        s.mediator_se = h.doubles(RESULT_MEDIATOR_STD_ERRORS);
        out.push_back(std::move(s));
    }
    return out;
}

// |got - want| relative to the larger of |want| and `floor` (an effect near
// 0 is measured on the scale of its neighbours); the worst goes to *worst.
void expect_same(const char* what, const std::vector<double>& got, const std::vector<double>& want, double scale,
                 double tolerance, double floor, double* worst) {
    SCOPED_TRACE(what);
    ASSERT_EQ(got.size(), want.size());
    ASSERT_FALSE(want.empty());
    for (size_t i = 0; i < want.size(); ++i) {
        const double g = got[i] * scale;
        const double d = std::fabs(g - want[i]) / std::fmax(std::fabs(want[i]), floor);
        EXPECT_LE(d, tolerance) << i << ": " << g << " vs " << want[i];
        *worst = std::fmax(*worst, d);
    }
}

struct FamilyCase {
    const char* name;
    Outcome outcome;
    Mediator mediator;
    // The outcome's scale takes up a common factor of the weights: its
    // coefficients' standard errors stay, and so do the effects'.
    bool free_outcome_scale;
};

// The fits converge to a relative step of about 1e-10 and a gradient far
// below it; weights scaled by a constant change the path of the optimiser,
// not the optimum, so the estimates agree to the fits' convergence. The
// worst differences measured: 5e-11 for values, 8e-11 for standard errors;
// 1e-8 leaves room for other summation orders. Before, the values differed
// by factors up to e^40 at weights of 1e3 and the evaluations of 1e6
// failed.
constexpr double kTolerance = 1e-8;

}  // namespace

// Every outcome family of the ratio scale beside a normal mediator (and a
// Poisson outcome beside the other mediators whose scale the formulas take
// as the mediator's variance) with every weight 1e-6 ... 1e6 gives the
// effects of the run without weights. A weight column of ones is the run
// without weights, bit for bit.
TEST(EndToEndWeights, ConstantWeightsGiveTheEffectsOfTheRunWithoutWeights) {
    const FamilyCase cases[] = {
        {"logistic outcome, normal mediator", Outcome::logistic, Mediator::normal, false},
        {"Poisson outcome, normal mediator", Outcome::poisson, Mediator::normal, false},
        {"negative binomial outcome, normal mediator", Outcome::negbin, Mediator::normal, true},
        {"Weibull outcome, normal mediator", Outcome::weibull, Mediator::normal, false},
        {"exponential outcome, normal mediator", Outcome::exponential, Mediator::normal, false},
        {"negative binomial outcome, gamma mediator", Outcome::negbin, Mediator::gamma, true},
        {"negative binomial outcome, inverse Gaussian mediator", Outcome::negbin, Mediator::invgauss, true},
        {"Poisson outcome, negative binomial mediator", Outcome::poisson, Mediator::negbin, false},
    };
    const double weights[] = {1e-6, 1e-3, 1.0, 7.0, 1e3, 1e6};
    std::printf("%-55s %12s %12s\n", "case", "values", "std errors");
    for (const FamilyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RunModelSpec outcome = outcome_spec(c.outcome), mediator = mediator_spec(c.mediator);
        RunData plain = simulated(c.outcome, c.mediator, 300, 20261216);
        plain.with_weight = false;
        const std::vector<SettingSets> base = run_sets(plain, outcome, mediator);
        double worst_value = 0.0, worst_se = 0.0;
        for (double w : weights) {
            SCOPED_TRACE(w);
            RunData weighted = plain;
            weighted.with_weight = true;
            weighted.w.assign(plain.rows(), w);
            const std::vector<SettingSets> got = run_sets(weighted, outcome, mediator);
            ASSERT_EQ(got.size(), base.size());
            for (size_t s = 0; s < base.size(); ++s) {
                SCOPED_TRACE(s);
                const SettingSets& g = got[s];
                const SettingSets& b = base[s];
                if (w == 1.0) {
                    // A weight column of ones is no weight at all.
                    for (const auto& [x, y] : {std::pair{&g.effects, &b.effects}, {&g.effects_se, &b.effects_se},
                                               {&g.ratios, &b.ratios}, {&g.ratios_se, &b.ratios_se}}) {
                        ASSERT_EQ(x->size(), y->size());
                        for (size_t i = 0; i < x->size(); ++i) EXPECT_TRUE(SameBits((*x)[i], (*y)[i])) << i;
                    }
                }
                const double floor = 1e-3;
                expect_same("effects", g.effects, b.effects, 1.0, kTolerance, floor, &worst_value);
                expect_same("proportions", g.proportions, b.proportions, 1.0, kTolerance, floor, &worst_value);
                expect_same("excess", g.excess, b.excess, 1.0, kTolerance, floor, &worst_value);
                expect_same("ratios", g.ratios, b.ratios, 1.0, kTolerance, floor, &worst_value);
                // The fits keep the weights' meaning: a model without a free
                // scale has the information of w copies of each row.
                // The negative binomial dispersion, the last parameter,
                // follows the weights (a row's is the scale over its weight).
                const double shrink = c.free_outcome_scale ? 1.0 : std::sqrt(w);
                const size_t coefficients = g.outcome_se.size() - (c.free_outcome_scale ? 1 : 0);
                expect_same("outcome std errors", std::vector<double>(g.outcome_se.begin(), g.outcome_se.begin() + coefficients),
                            std::vector<double>(b.outcome_se.begin(), b.outcome_se.begin() + coefficients), shrink,
                            kTolerance, 0.0, &worst_se);
                // The mediator's coefficients keep their standard errors;
                // its scale follows the weights.
                if (c.mediator != Mediator::negbin) {
                    const std::vector<double> coefficients(g.mediator_se.begin(), g.mediator_se.end() - 1);
                    const std::vector<double> base_coefficients(b.mediator_se.begin(), b.mediator_se.end() - 1);
                    expect_same("mediator std errors", coefficients, base_coefficients, 1.0, kTolerance, 0.0,
                                &worst_se);
                }
                if (!c.free_outcome_scale) continue;
                // With every fit's standard errors as they were, so are the
                // delta method's, the mediator's variance row taken to the
                // mean weight with its value.
                expect_same("effects' std errors", g.effects_se, b.effects_se, 1.0, kTolerance, 0.0, &worst_se);
                expect_same("ratios' std errors", g.ratios_se, b.ratios_se, 1.0, kTolerance, 0.0, &worst_se);
                expect_same("excess std errors", g.excess_se, b.excess_se, 1.0, kTolerance, 0.0, &worst_se);
                expect_same("proportions' std errors", g.proportions_se, b.proportions_se, 1.0, kTolerance, 0.0,
                            &worst_se);
            }
        }
        std::printf("%-55s %12.2e %12.2e\n", c.name, worst_value, worst_se);
    }
}

namespace {

// The bootstrap's standard errors and its three kinds of limits over the
// effects, proportions, excess values and ratios of the first setting.
std::vector<std::vector<double>> bootstrap_numbers(const RunData& d, const RunModelSpec& outcome,
                                                   const RunModelSpec& mediator, const BootstrapOptions& options,
                                                   int32_t workers) {
    // The options carry the seed: an instance made with replicates would
    // bind its stream to an automatic seed first.
    RunHarness h(workers);
    EXPECT_EQ(h.load(d, outcome, mediator), 0);
    EXPECT_EQ(h.set_evaluations({settings_of(d)[0]}, d.k()), 0);
    EXPECT_EQ(h.set_bootstrap(options), 0);
    EXPECT_EQ(with_traps([&] { return h.run(); }), 0);
    EXPECT_EQ(h.int_item(RESULT_BOOT_SUCCEEDED), options.replicates);
    std::vector<std::vector<double>> out;
    for (int32_t item : {RESULT_BOOT_EFFECTS_STD_ERROR, RESULT_BOOT_PROPORTIONS_STD_ERROR,
                         RESULT_BOOT_EXCESS_STD_ERROR, RESULT_BOOT_RATIOS_STD_ERROR})
        out.push_back(h.doubles(item));
    for (int32_t first : {RESULT_BOOT_EFFECTS_LIMITS, RESULT_BOOT_PROPORTIONS_LIMITS, RESULT_BOOT_EXCESS_LIMITS,
                          RESULT_BOOT_RATIOS_LIMITS})
        for (int32_t k = 0; k < 6; ++k) out.push_back(h.doubles(first + k));
    return out;
}

void expect_same_numbers(const std::vector<std::vector<double>>& got, const std::vector<std::vector<double>>& want,
                         double tolerance, double* worst) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t j = 0; j < want.size(); ++j) {
        SCOPED_TRACE(j);
        ASSERT_EQ(got[j].size(), want[j].size());
        for (size_t i = 0; i < want[j].size(); ++i) {
            // A limit that no replicate set gives is missing in both.
            if (std::isnan(want[j][i])) {
                EXPECT_TRUE(std::isnan(got[j][i])) << i;
                continue;
            }
            const double d = std::fabs(got[j][i] - want[j][i]) / std::fmax(std::fabs(want[j][i]), 1e-3);
            EXPECT_LE(d, tolerance) << i << ": " << got[j][i] << " vs " << want[j][i];
            *worst = std::fmax(*worst, d);
        }
    }
}

}  // namespace

// A bootstrap with every weight 1000 gives the standard errors and the
// normal, percentile and bias-corrected limits of the run without weights
// (same seed, same workers): every replicate's effects are those of its
// resample without weights. Before, each replicate took its scale at weight
// 1 as the mediator's variance, and the limits moved with the weights. So
// do weights of 1e-300 and 1e300, which the refits take in the full data's
// unit of the weights (before: every column aliased at 1e-300, the
// floating-point exception at 1e300).
TEST(EndToEndWeights, ABootstrapWithWeightsOfAThousandGivesTheLimitsWithoutWeights) {
    const struct {
        const char* name;
        Outcome outcome;
        Mediator mediator;
    } cases[] = {{"logistic outcome, normal mediator", Outcome::logistic, Mediator::normal},
                 {"Weibull outcome, gamma mediator", Outcome::weibull, Mediator::gamma}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunData plain = simulated(c.outcome, c.mediator, 200, 20261217);
        plain.with_weight = false;
        const BootstrapOptions options = run_bootstrap_options(30, 4242);
        const auto base = bootstrap_numbers(plain, outcome_spec(c.outcome), mediator_spec(c.mediator), options, 2);
        for (double w : {1000.0, 1e-300, 1e300}) {
            SCOPED_TRACE(w);
            RunData weighted = plain;
            weighted.with_weight = true;
            weighted.w.assign(plain.rows(), w);
            const auto got =
                bootstrap_numbers(weighted, outcome_spec(c.outcome), mediator_spec(c.mediator), options, 2);
            double worst = 0.0;
            expect_same_numbers(got, base, kTolerance, &worst);
            std::printf("%-40s weights %g: worst bootstrap difference %.2e\n", c.name, w, worst);
        }
    }
}

namespace {

// The frequencies of the rows in the replicates a worker's stream draws
// first, as the replicate job draws them: n uniforms scaled by n, each
// counting the unit at its integer part (the rows are the units: no
// frequency column, no strata).
std::vector<std::vector<double>> resamples(double seed, int32_t n, int32_t replicates) {
    auto stream = std::make_unique<RandomStream>();
    stream->method_name = "MTSWITCH";
    stream->seed_option = seed;
    EXPECT_EQ(with_traps([&] { return rng_open_stream(stream.get()); }), 0);
    std::vector<std::vector<double>> out;
    std::vector<double> u(static_cast<size_t>(n));
    for (int32_t r = 0; r < replicates; ++r) {
        stream->fill_array = u.data();
        stream->fill_count = n;
        EXPECT_EQ(with_traps([&] { return stream->variates.fill_uniform(stream.get()); }), 0);
        std::vector<double> counts(static_cast<size_t>(n), 0.0);
        for (double v : u) counts[std::min(static_cast<size_t>(v * n), static_cast<size_t>(n - 1))] += 1.0;
        out.push_back(std::move(counts));
    }
    return out;
}

}  // namespace

// Each replicate takes the mean weight of its own resample: a bootstrap of
// two replicates on one worker has, as its percentile limits, the smaller
// and the larger of the two replicates' effects, which are those of the runs
// on the two resamples (the rows with their drawn counts as frequencies)
// with the same weights. The weights are uneven (log-normal near 50), so that
// each resample's mean weight differs from the data's; a normal mediator's
// scale estimated, or fixed (then the variance at weight 1, which the
// replicates keep too).
TEST(EndToEndWeights, EachReplicateTakesTheMeanWeightOfItsResample) {
    const int32_t n = 150;
    RunData d = simulated(Outcome::poisson, Mediator::normal, n, 20261218);
    std::mt19937_64 gen(99);
    std::lognormal_distribution<double> spread(std::log(50.0), 1.0);
    for (double& w : d.w) w = spread(gen);
    const RunModelSpec outcome = outcome_spec(Outcome::poisson);
    BootstrapOptions options = run_bootstrap_options(2, 777);
    options.want_normal = options.want_bias_corrected = 0;
    // The one worker's stream: the seed after the main one.
    const auto drawn = resamples(eff_worker_seed(777, 0, 0), n, 2);
    for (double fixed : {-1.0, 12.5}) {
        SCOPED_TRACE(fixed);
        RunModelSpec mediator = mediator_spec(Mediator::normal);
        mediator.fixed_scale = fixed;
        RunHarness h(1);
        ASSERT_EQ(h.load(d, outcome, mediator), 0);
        ASSERT_EQ(h.set_evaluations({settings_of(d)[0]}, d.k()), 0);
        ASSERT_EQ(h.set_bootstrap(options), 0);
        ASSERT_EQ(with_traps([&] { return h.run(); }), 0);
        ASSERT_EQ(h.int_item(RESULT_BOOT_SUCCEEDED), 2);
        const std::vector<double> lower = h.doubles(RESULT_BOOT_RATIOS_LIMITS);
        const std::vector<double> upper = h.doubles(RESULT_BOOT_RATIOS_LIMITS + 1);

        std::vector<std::vector<double>> ratios;
        for (const std::vector<double>& counts : drawn) {
            RunData r = d;
            r.with_frequency = true;
            r.f = counts;
            RunHarness each(1);
            ASSERT_EQ(each.load(r, outcome, mediator), 0);
            ASSERT_EQ(each.set_evaluations({settings_of(d)[0]}, d.k()), 0);
            ASSERT_EQ(with_traps([&] { return each.run(); }), 0);
            ratios.push_back(each.doubles(RESULT_RATIOS));
        }
        ASSERT_EQ(lower.size(), 4u);
        ASSERT_EQ(upper.size(), 4u);
        double worst = 0.0;
        for (size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const double low = std::fmin(ratios[0][i], ratios[1][i]), high = std::fmax(ratios[0][i], ratios[1][i]);
            EXPECT_NE(ratios[0][i], ratios[1][i]);
            for (const auto& [got, want] : {std::pair{lower[i], low}, {upper[i], high}}) {
                const double diff = std::fabs(got - want) / std::fabs(want);
                EXPECT_LE(diff, kTolerance) << got << " vs " << want;
                worst = std::fmax(worst, diff);
            }
        }
        std::printf("replicates against their resamples, scale %g: worst difference %.2e\n", fixed, worst);
    }
}

// A fixed normal scale is the variance of a row of weight 1, as an estimated
// one is: with every weight 4 and the scale fixed at 0.3 the rows' variance
// is 0.075, and the run gives the effects, their standard errors and the
// bootstrap of the run without weights whose scale is fixed at 0.075.
TEST(EndToEndWeights, AFixedNormalScaleIsTheVarianceAtWeightOne) {
    RunData plain = simulated(Outcome::negbin, Mediator::normal, 200, 20261219);
    plain.with_weight = false;
    RunData weighted = plain;
    weighted.with_weight = true;
    weighted.w.assign(plain.rows(), 4.0);
    const RunModelSpec outcome = outcome_spec(Outcome::negbin);
    RunModelSpec at_one = mediator_spec(Mediator::normal), at_four = at_one;
    at_one.fixed_scale = 0.3;
    at_four.fixed_scale = 0.075;
    double worst = 0.0;
    const std::vector<SettingSets> got = run_sets(weighted, outcome, at_one);
    const std::vector<SettingSets> want = run_sets(plain, outcome, at_four);
    ASSERT_EQ(got.size(), want.size());
    for (size_t s = 0; s < want.size(); ++s) {
        SCOPED_TRACE(s);
        expect_same("effects", got[s].effects, want[s].effects, 1.0, kTolerance, 1e-3, &worst);
        expect_same("ratios", got[s].ratios, want[s].ratios, 1.0, kTolerance, 1e-3, &worst);
        expect_same("effects' std errors", got[s].effects_se, want[s].effects_se, 1.0, kTolerance, 0.0, &worst);
        expect_same("ratios' std errors", got[s].ratios_se, want[s].ratios_se, 1.0, kTolerance, 0.0, &worst);
    }
    const BootstrapOptions options = run_bootstrap_options(20, 31);
    expect_same_numbers(bootstrap_numbers(weighted, outcome, at_one, options, 2),
                        bootstrap_numbers(plain, outcome, at_four, options, 2), kTolerance, &worst);
    std::printf("fixed scale at weight 1 against the rows' variance: worst difference %.2e\n", worst);
}

namespace {

// What a run gives that a constant factor of the weights must leave alone:
// the coefficients and the effects of every set, and beside them the
// standard errors, which the factor moves by its powers.
struct RunNumbers {
    std::vector<double> outcome, mediator, outcome_se, mediator_se;
    std::vector<std::vector<double>> values, errors;
};

RunNumbers run_numbers(const RunData& d, const RunModelSpec& outcome, const RunModelSpec& mediator) {
    RunNumbers out;
    RunHarness h(2);
    EXPECT_EQ(h.load(d, outcome, mediator), 0);
    const auto settings = settings_of(d);
    EXPECT_EQ(h.set_evaluations(settings, d.k()), 0);
    EXPECT_EQ(with_traps([&] { return h.run(); }), 0);
    out.outcome = h.doubles(RESULT_OUTCOME_ESTIMATES);
    out.mediator = h.doubles(RESULT_MEDIATOR_ESTIMATES);
    out.outcome_se = h.doubles(RESULT_OUTCOME_STD_ERRORS);
    out.mediator_se = h.doubles(RESULT_MEDIATOR_STD_ERRORS);
    for (int32_t i = 0; i < static_cast<int32_t>(settings.size()); ++i) {
        EXPECT_EQ(h.handle->methods->set_input_item(h.handle, INPUT_CURRENT_ROW, &i, sizeof i), 0);
        EXPECT_EQ(h.int_item(RESULT_ROW_STATUS), 0);
        for (int32_t item : {RESULT_EFFECTS, RESULT_PROPORTIONS, RESULT_EXCESS, RESULT_RATIOS})
            out.values.push_back(h.doubles(item));
        for (int32_t item : {RESULT_EFFECTS_SE, RESULT_PROPORTIONS_SE, RESULT_EXCESS_SE, RESULT_RATIOS_SE})
            out.errors.push_back(h.doubles(item));
    }
    return out;
}

// Same bits, number for number (a missing value by its bits too).
void expect_same_bits(const char* what, const std::vector<double>& got, const std::vector<double>& want) {
    SCOPED_TRACE(what);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(SameBits(got[i], want[i])) << i << ": " << got[i] << " vs " << want[i];
}

struct WeightUnitCase {
    const char* name;
    Outcome outcome;
    Mediator mediator;
    // The weights multiply the outcome's log-likelihood (no scale of its own
    // takes them up): its standard errors shrink with the root of a factor.
    bool outcome_information;
};

// A normal variance's own variance follows the weights' unit squared, so at
// the far ends it leaves the doubles in the data's units of the weights;
// the scale's standard error and every estimate stay doubles there.
bool is_scale_of(const std::vector<double>& estimates, size_t i, bool has_scale) {
    return has_scale && i + 1 == estimates.size();
}

}  // namespace

// The weights are taken in their own unit, a power of four near their
// typical size: every fit then sees the same weights whatever their unit,
// and a constant factor of them from 1e-300 to 1e300 changes no coefficient,
// effect, proportion or ratio beyond the rounding of the fits' paths (the
// same bits for a power of four). Log-normal weights times 1e12 and 1e-12
// likewise give the run of the log-normal weights. The scale of a normal,
// gamma or negative binomial model takes up the factor (the scale of a row
// of weight 1), and the standard errors of a model whose weights multiply
// its log-likelihood shrink by its root; the others, and the effects'
// standard errors where no such model enters them, stay.
//
// Before, the fits' tolerances, pivots, bounds and floors were absolute in
// the weights' unit: weights of 1e-17 and 1e-300 left every row below the
// kernels' floor of 1e-16 (every column aliased, no effect), 1e300 stopped
// the run with a floating-point exception, a logistic outcome's
// coefficients moved by 4.5e-4 at 1e-8, a gamma mediator's shape was held
// at its bound of 1e-8 from 1e10 on, and a Weibull fit's coefficients
// moved by 150% at 1e-14.
TEST(EndToEndWeights, AConstantFactorOfAnySizeChangesNoFit) {
    const WeightUnitCase cases[] = {
        {"normal outcome, normal mediator", Outcome::normal, Mediator::normal, false},
        {"logistic outcome, normal mediator", Outcome::logistic, Mediator::normal, true},
        {"logistic outcome, gamma mediator", Outcome::logistic, Mediator::gamma, true},
        {"negative binomial outcome, normal mediator", Outcome::negbin, Mediator::normal, false},
        {"Weibull outcome, normal mediator", Outcome::weibull, Mediator::normal, true},
        {"Poisson outcome, normal mediator", Outcome::poisson, Mediator::normal, true},
    };
    // Powers of four: the same weights in their own unit, the same bits.
    const double exact[] = {std::ldexp(1.0, -800), std::ldexp(1.0, 700)};
    const double factors[] = {1e-300, 1e-17, 1e-8, 1e8, 1e300};
    // The fits converge to a relative step near 1e-10 and a gradient far
    // below it, and a factor that is no power of four changes their path,
    // not their optimum: measured, the coefficients agree to 2e-13 and the
    // effects to 3e-13 of their size (of 1e-3 at least: an effect that is
    // the difference of two close ones carries its neighbours' rounding).
    constexpr double kFitTolerance = 1e-11;
    std::printf("%-45s %12s %12s\n", "case", "fits", "effects");
    for (const WeightUnitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RunModelSpec outcome = outcome_spec(c.outcome), mediator = mediator_spec(c.mediator);
        const RunData ones = simulated(c.outcome, c.mediator, 200, 20261220);
        RunData spread = ones;
        std::mt19937_64 gen(123);
        std::lognormal_distribution<double> lognormal(0.0, 1.0);
        for (double& w : spread.w) w = lognormal(gen);
        const RunNumbers base = run_numbers(ones, outcome, mediator);
        const RunNumbers spread_base = run_numbers(spread, outcome, mediator);
        const bool outcome_scale = c.outcome == Outcome::normal || c.outcome == Outcome::negbin;
        const bool mediator_scale = true;
        for (double f : exact) {
            SCOPED_TRACE(f);
            RunData d = ones;
            for (double& w : d.w) w *= f;
            const RunNumbers got = run_numbers(d, outcome, mediator);
            // The coefficients; the scales, of a row of weight 1, take up f.
            const auto coefficients = [](const std::vector<double>& v, bool has_scale) {
                return std::vector<double>(v.begin(), v.end() - (has_scale && !v.empty() ? 1 : 0));
            };
            expect_same_bits("outcome", coefficients(got.outcome, outcome_scale),
                             coefficients(base.outcome, outcome_scale));
            expect_same_bits("mediator", coefficients(got.mediator, true), coefficients(base.mediator, true));
            for (size_t j = 0; j < base.values.size(); ++j) {
                expect_same_bits("effects", got.values[j], base.values[j]);
                expect_same_bits("effects' standard errors",
                                 c.outcome_information ? std::vector<double>{} : got.errors[j],
                                 c.outcome_information ? std::vector<double>{} : base.errors[j]);
            }
            // The coefficients' standard errors follow the factor's root
            // exactly where the weights multiply the log-likelihood.
            const double root = c.outcome_information ? std::sqrt(f) : 1.0;
            for (size_t i = 0; i + (outcome_scale ? 1 : 0) < base.outcome_se.size(); ++i)
                EXPECT_TRUE(SameBits(got.outcome_se[i] * root, base.outcome_se[i])) << i;
            for (size_t i = 0; i + 1 < base.mediator_se.size(); ++i)
                EXPECT_TRUE(SameBits(got.mediator_se[i], base.mediator_se[i])) << i;
        }
        double worst_fit = 0.0, worst_effect = 0.0;
        const auto check = [&](const RunNumbers& got, const RunNumbers& want, double f) {
            for (const auto& [g, w, has_scale] : {std::tuple{&got.outcome, &want.outcome, outcome_scale},
                                                  {&got.mediator, &want.mediator, mediator_scale}}) {
                ASSERT_EQ(g->size(), w->size());
                for (size_t i = 0; i < w->size(); ++i) {
                    // The scale of a row of weight 1 takes up the factor.
                    if (is_scale_of(*w, i, has_scale)) continue;
                    const double d = std::fabs((*g)[i] - (*w)[i]) / std::fabs((*w)[i]);
                    EXPECT_LE(d, kFitTolerance) << i << ": " << (*g)[i] << " vs " << (*w)[i];
                    worst_fit = std::fmax(worst_fit, d);
                }
            }
            for (size_t j = 0; j < want.values.size(); ++j) {
                // The additive scale has no excess values or ratios.
                ASSERT_EQ(got.values[j].size(), want.values[j].size());
                if (want.values[j].empty()) continue;
                expect_same("effects", got.values[j], want.values[j], 1.0, kFitTolerance, 1e-3, &worst_effect);
            }
            // Every standard error is there, none lost to the data's units.
            const double root = c.outcome_information ? std::sqrt(f) : 1.0;
            for (size_t i = 0; i + (outcome_scale ? 1 : 0) < want.outcome_se.size(); ++i)
                EXPECT_LE(std::fabs(got.outcome_se[i] * root - want.outcome_se[i]) / want.outcome_se[i], 1e-9) << i;
            for (size_t j = 0; j < want.errors.size(); ++j)
                for (size_t i = 0; i < want.errors[j].size(); ++i)
                    EXPECT_EQ(std::isnan(got.errors[j][i]), std::isnan(want.errors[j][i])) << j << ", " << i;
        };
        for (double f : factors) {
            SCOPED_TRACE(f);
            RunData d = ones;
            for (double& w : d.w) w *= f;
            check(run_numbers(d, outcome, mediator), base, f);
        }
        for (double f : {1e12, 1e-12}) {
            SCOPED_TRACE(f);
            RunData d = spread;
            for (double& w : d.w) w *= f;
            check(run_numbers(d, outcome, mediator), spread_base, f);
        }
        std::printf("%-45s %12.2e %12.2e\n", c.name, worst_fit, worst_effect);
    }
}
