// Evaluation of one setting from two fitted models: the coefficients and
// covariance rows it picks (checked against the direct entry, itself checked
// against the published formulas), proportions and excess values with their
// delta-method standard errors, aliased key columns, the trap path.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "effect_outputs.h"
#include "effects/compute_effects.h"
#include "effects/evaluation.h"
#include "effects_fixture.h"
#include "evaluation_models.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"
#include "qxvela/packed.h"

namespace {

constexpr double kLevels[3] = {-0.5, 1.7, 0.6};  // a*, a, m
const std::vector<double> kCovariates = {0.3, -1.2, 2.0};

// Where the expected kernel inputs sit in the models' parameter vectors.
struct Picks {
    std::vector<int> kept;     // kept covariate positions (0-based among the k)
    int t1, t2, t3;            // outcome parameters, -1 none
    std::vector<int> mediator; // beta0, beta_c..., beta1, sigma^2 (-1 none)
    double sigma2_value = std::nan("");  // a fixed mediator variance instead of a parameter
};

std::vector<double> pick_block(const std::vector<double>& cov, int order, const std::vector<int>& rows) {
    std::vector<double> b(qx_packed_size(order), 0.0);
    for (int r = 0; r < order; ++r)
        for (int s = 0; s <= r; ++s)
            if (rows[r] >= 0 && rows[s] >= 0) b[qx_packed_index(r, s)] = cov[qx_packed_index_sym(rows[r], rows[s])];
    return b;
}

// The direct entry on inputs picked by hand.
Outputs direct(InstanceHandle* handle, const EvaluationSetup& s, const Picks& p, int32_t code, int32_t intercept) {
    const auto& t = s.outcome.estimates;
    const auto& b = s.mediator.estimates;
    const int kept = static_cast<int>(p.kept.size());
    const bool ratio = code < 2;
    const int g = ratio ? intercept + kept : kept + 1;
    std::vector<int> out_rows(g + 3, -1);
    out_rows[g] = p.t1;
    out_rows[g + 1] = p.t2;
    out_rows[g + 2] = p.t3;
    const auto out_cov = pick_block(s.outcome.covariance, g + 3, out_rows);
    const auto med_cov = pick_block(s.mediator.covariance, kept + 3, p.mediator);
    std::vector<double> covs, betac;
    for (int j = 0; j < kept; ++j) {
        covs.push_back(kCovariates[p.kept[j]]);
        betac.push_back(b[p.mediator[1 + j]]);
    }
    const int s2 = p.mediator[kept + 2];
    const double sigma2 = s2 >= 0 ? b[s2] : (std::isnan(p.sigma2_value) ? 0.0 : p.sigma2_value);
    Outputs out;
    FpTrapScope traps;
    EXPECT_EQ(eff_compute_effects(handle, code, out.effects.data(), out.ratios.data(), out.ratios_cov.data(),
                                  out.effects_cov.data(), out_cov.data(), med_cov.data(), b[p.mediator[0]],
                                  b[p.mediator[kept + 1]], betac.data(), sigma2, t[p.t1], t[p.t2],
                                  p.t3 >= 0 ? t[p.t3] : 0.0, intercept, kept, kLevels[1], kLevels[0], kLevels[2],
                                  covs.data(), 1),
              0);
    return out;
}

int32_t evaluate(Instance* instance, EvaluationSetup* s, int32_t with_se, const EffectCoefficients* c = nullptr,
                 double a_ref = kLevels[0], double a = kLevels[1]) {
    FpTrapScope traps;
    return eff_evaluate_row(instance, &s->result, c, a_ref, a, kLevels[2], kCovariates.data(), 3, with_se);
}

// The result against the direct entry: the same kernel inputs give the same
// bits; proportions and excess values against the delta method written out.
void expect_result(const EvaluationResult& r, const Outputs& d, bool ratio) {
    for (int i = 0; i < EFFECT_COUNT; ++i) {
        EXPECT_TRUE(SameBits(r.effects[i], d.effects[i])) << i;
        EXPECT_EQ(r.effects_se[i], std::sqrt(d.effects_cov[qx_packed_index(i, i)])) << i;
    }
    const double total = d.effects[EFFECT_TOTAL];
    const auto v = [&](int i, int j) { return d.effects_cov[qx_packed_index_sym(i, j)]; };
    for (int i = 0; i < 9; ++i) {
        const double e = d.effects[i];
        EXPECT_TRUE(NearRel(r.proportions[i], e / total, 1e-15, 1e-300)) << i;
        const double var = v(i, i) / (total * total) - 2.0 * e * v(i, 10) / (total * total * total) +
                           e * e * v(10, 10) / (total * total * total * total);
        // A component that is exactly 0 (no interaction on the additive scale)
        // has no variance, and a proportion without variance no standard error;
        // nor does one whose standard error is below 1e-16 of the proportion.
        if (!(var > 0.0) || std::sqrt(var) <= 1e-16 * std::fabs(e / total))
            EXPECT_TRUE(SameBits(r.proportions_se[i], MISSING_INVALID)) << i;
        else
            EXPECT_TRUE(NearRel(r.proportions_se[i], std::sqrt(var), 1e-12, 1e-300)) << i;
    }
    if (!ratio) {
        EXPECT_EQ(r.excess, nullptr);
        EXPECT_EQ(r.ratios, nullptr);
        return;
    }
    for (int j = 0; j < RATIO_COUNT; ++j) {
        EXPECT_TRUE(SameBits(r.ratios[j], d.ratios[j])) << j;
        EXPECT_EQ(r.ratios_se[j], std::sqrt(d.ratios_cov[qx_packed_index(j, j)])) << j;
    }
    EXPECT_TRUE(SameBits(r.proportions[9], d.effects[9]));
    // The excess set repeats the decomposition up to rounding.
    for (int i = 0; i < 9; ++i) {
        EXPECT_TRUE(NearRel(r.excess[i], d.effects[i], 1e-12, std::fabs(total))) << i;
        EXPECT_TRUE(NearRel(r.excess_se[i], r.effects_se[i], 1e-9, r.effects_se[EFFECT_TOTAL])) << i;
    }
    EXPECT_TRUE(SameBits(r.excess[9], d.effects[9]));
    EXPECT_EQ(r.excess_se[9], r.effects_se[9]);
}

// Outcome and mediator families of the four kernels: additive with a
// normal and a logistic mediator, ratio with a normal and a logistic one.
struct KernelFamilies {
    int32_t outcome_family, mediator_family;
    bool ratio_scale;
};
constexpr KernelFamilies kKernelFamilies[] = {{FAMILY_NORMAL, FAMILY_NORMAL, false},
                                              {FAMILY_NORMAL, FAMILY_BINOMIAL, false},
                                              {FAMILY_POISSON, FAMILY_NORMAL, true},
                                              {FAMILY_BINOMIAL, FAMILY_BINOMIAL, true}};

class EvaluateRowTest : public EffectsTest {
protected:
    std::mt19937_64 rng{17};
    EvaluationSetup s;
    void TearDown() override {
        s.release(pool);
        EffectsTest::TearDown();
    }
};

TEST_F(EvaluateRowTest, EachKernelFromTheFittedModels) {
    struct Case {
        int32_t outcome_family, mediator_family, code;
    };
    const Case cases[] = {{FAMILY_NORMAL, FAMILY_NORMAL, COMPUTE_ADDITIVE_CONTINUOUS},
                          {FAMILY_GAMMA, FAMILY_BINOMIAL, COMPUTE_ADDITIVE_BINARY},
                          {FAMILY_POISSON, FAMILY_NORMAL, COMPUTE_RATIO_CONTINUOUS},
                          {FAMILY_BINOMIAL, FAMILY_BINOMIAL_TRIALS, COMPUTE_RATIO_BINARY},
                          {FAMILY_PROPORTIONAL_HAZARDS, FAMILY_NORMAL, COMPUTE_RATIO_CONTINUOUS},
                          {FAMILY_WEIBULL, FAMILY_POISSON, COMPUTE_RATIO_CONTINUOUS}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "families " << c.outcome_family << "/" << c.mediator_family);
        const bool ph = c.outcome_family == FAMILY_PROPORTIONAL_HAZARDS;
        const bool med_scale = c.mediator_family == FAMILY_NORMAL;
        s.outcome.make(c.outcome_family, ph ? "0111111" : "1111111", c.outcome_family == FAMILY_NORMAL, rng);
        s.outcome.state.log_response = 1;
        s.mediator.make(c.mediator_family, "11111", med_scale, rng);
        s.attach(&instance, 1, 1, true);
        ASSERT_EQ(evaluate(&instance, &s, 1), 0);
        // Proportional hazards: no intercept parameter, so everything moves
        // up one; a mediator without scale has a zero sigma^2 row.
        const int h = ph ? 0 : 1;
        const Picks p = {{0, 1, 2}, h + 3, h + 4, h + 5, {0, 1, 2, 3, 4, med_scale ? 5 : -1}};
        expect_result(s.result, direct(&handle, s, p, c.code, h), c.code < 2);
        s.release(pool);
    }
}

TEST_F(EvaluateRowTest, KeyColumnsComeThroughTheParameterMap) {
    // Outcome columns: intercept, 3 covariates, E exposures, M mediators,
    // E*M interactions; mediator columns: intercept, 3 covariates, E exposures.
    struct Case {
        const char* what;
        int32_t e;
        const char* outcome_alias;
        const char* mediator_alias;
        Picks picks;
    };
    const Case cases[] = {
        {"aliased covariate", 1, "1101111", "11011", {{0, 2}, 3, 4, 5, {0, 1, 2, 3, 4}}},
        {"aliased interaction", 1, "1111110", "11111", {{0, 1, 2}, 4, 5, -1, {0, 1, 2, 3, 4, 5}}},
        // theta3 is the interaction of the exposure used (column 8), not the
        // first estimable interaction column (that of the aliased exposure).
        {"first exposure aliased", 2, "111101111", "111101", {{0, 1, 2}, 4, 5, 7, {0, 1, 2, 3, 4, 5}}},
        {"interaction of the exposure used aliased", 2, "111101110", "111101", {{0, 1, 2}, 4, 5, -1, {0, 1, 2, 3, 4, 5}}},
        {"two exposures", 2, "111111111", "111111", {{0, 1, 2}, 4, 6, 7, {0, 1, 2, 3, 4, 6}}},
    };
    for (int32_t outcome_family : {FAMILY_NORMAL, FAMILY_POISSON}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << ", outcome family " << outcome_family);
            s.outcome.make(outcome_family, c.outcome_alias, true, rng);
            s.mediator.make(FAMILY_NORMAL, c.mediator_alias, true, rng);
            s.attach(&instance, c.e, 1, true);
            ASSERT_EQ(evaluate(&instance, &s, 1), 0);
            const int32_t code = outcome_family == FAMILY_POISSON ? COMPUTE_RATIO_CONTINUOUS
                                                                  : COMPUTE_ADDITIVE_CONTINUOUS;
            expect_result(s.result, direct(&handle, s, c.picks, code, 1), code < 2);
            s.release(pool);
        }
    }
}

TEST_F(EvaluateRowTest, AFixedNormalMediatorScaleIsTheVarianceWithoutError) {
    s.outcome.make(FAMILY_POISSON, "1111111", false, rng);
    s.mediator.make(FAMILY_NORMAL, "11111", false, rng);
    s.mediator.state.fixed_scale = 0.8;
    s.attach(&instance, 1, 1, true);
    ASSERT_EQ(evaluate(&instance, &s, 1), 0);
    Picks p = {{0, 1, 2}, 4, 5, 6, {0, 1, 2, 3, 4, -1}};
    p.sigma2_value = 0.8;
    expect_result(s.result, direct(&handle, s, p, COMPUTE_RATIO_CONTINUOUS, 1), true);
}

TEST_F(EvaluateRowTest, NoEstimableExposureOrMediatorMakesTheSetsMissing) {
    for (const char* alias : {"1111011", "1111101"}) {
        SCOPED_TRACE(alias);
        s.outcome.make(FAMILY_POISSON, alias, false, rng);
        s.mediator.make(FAMILY_NORMAL, alias[4] == '0' ? "11110" : "11111", true, rng);
        s.attach(&instance, 1, 1, true);
        ASSERT_EQ(evaluate(&instance, &s, 1), EVAL_TRAPPED);
        for (double* a : {s.result.effects, s.result.effects_se, s.result.excess, s.result.ratios_se})
            for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameBits(a[i], MISSING_INVALID));
        for (int i = 0; i < 10; ++i) EXPECT_TRUE(SameBits(s.result.proportions[i], MISSING_INVALID));
        s.release(pool);
    }
}

// A covariate has no default: a kept covariate value that is not a usable
// number (a NaN of any pattern, an infinity) leaves the setting unevaluated
// on each of the four kernels, every value missing and EVAL_TRAPPED, which
// the run counts as a failed setting; before, the additive kernels gave NaN
// effects reported as a success and the ratio kernels trapped. A value whose
// outcome column is aliased is never read.
TEST_F(EvaluateRowTest, ACovariateThatIsNoNumberLeavesTheSettingUnevaluated) {
    const uint64_t values[] = {0xFFFFD10000000000ull, 0x7FF8000000000000ull, 0xFFF8000000000000ull,
                               0x7FF0000000000001ull, 0x7FF0000000000000ull, 0xFFF0000000000000ull};
    const auto run = [&](const std::vector<double>& covariates) {
        FpTrapScope traps;
        return eff_evaluate_row(&instance, &s.result, nullptr, kLevels[0], kLevels[1], kLevels[2], covariates.data(),
                                3, 1);
    };
    for (const KernelFamilies& c : kKernelFamilies) {
        for (const char* alias : {"1111111", "1101111"}) {
            const bool aliased = alias[2] == '0';
            s.outcome.make(c.outcome_family, alias, c.outcome_family == FAMILY_NORMAL, rng);
            s.mediator.make(c.mediator_family, aliased ? "11011" : "11111", c.mediator_family == FAMILY_NORMAL, rng);
            s.attach(&instance, 1, 1, true);
            for (const uint64_t bits : values) {
                SCOPED_TRACE(testing::Message() << c.outcome_family << "/" << c.mediator_family << ", " << alias
                                                << ", 0x" << std::hex << bits);
                std::vector<double> covariates = kCovariates;
                covariates[1] = std::bit_cast<double>(bits);
                if (aliased) {
                    EXPECT_EQ(run(covariates), 0);
                    EXPECT_FALSE(std::isnan(s.result.effects[EFFECT_TOTAL]));
                    continue;
                }
                ASSERT_EQ(run(covariates), EVAL_TRAPPED);
                for (int i = 0; i < EFFECT_COUNT; ++i) {
                    EXPECT_TRUE(SameBits(s.result.effects[i], MISSING_INVALID)) << i;
                    EXPECT_TRUE(SameBits(s.result.effects_se[i], MISSING_INVALID)) << i;
                }
                for (int i = 0; i < 9; ++i) EXPECT_TRUE(SameBits(s.result.proportions[i], MISSING_INVALID)) << i;
            }
            s.release(pool);
        }
    }
}

// A NaN level of a setting, whatever its bits, is evaluated at its level's
// default as the missing pattern is, on each of the four kernels: the same
// bits in every set, and status 0 with numbers, never NaN effects reported
// as a success (the additive kernels) nor a failed setting (the ratio ones).
TEST_F(EvaluateRowTest, EveryNanLevelIsEvaluatedAtItsDefault) {
    const uint64_t nans[] = {0x7FF8000000000000ull, 0xFFF8000000000000ull, 0x7FF0000000000001ull};
    const auto run = [&](double a_ref, double a, double m) {
        FpTrapScope traps;
        return eff_evaluate_row(&instance, &s.result, nullptr, a_ref, a, m, kCovariates.data(), 3, 1);
    };
    // Every set of the result with its standard errors; none where the
    // scale has no such set.
    const auto sets = [](const EvaluationResult& r) {
        const auto copy = [](const double* a, int n) {
            return a ? std::vector<double>(a, a + n) : std::vector<double>();
        };
        return std::vector<std::vector<double>>{copy(r.effects, EFFECT_COUNT),    copy(r.effects_se, EFFECT_COUNT),
                                                copy(r.proportions, 9),           copy(r.proportions_se, 9),
                                                copy(r.excess, EXCESS_SET_WIDTH), copy(r.excess_se, EXCESS_SET_WIDTH),
                                                copy(r.ratios, RATIO_COUNT),      copy(r.ratios_se, RATIO_COUNT)};
    };
    for (const KernelFamilies& c : kKernelFamilies) {
        s.outcome.make(c.outcome_family, "1111111", c.outcome_family == FAMILY_NORMAL, rng);
        s.mediator.make(c.mediator_family, "11111", c.mediator_family == FAMILY_NORMAL, rng);
        s.attach(&instance, 1, 1, true);
        for (int level = 0; level < 3; ++level) {
            double levels[3] = {kLevels[0], kLevels[1], kLevels[2]};  // a*, a, m
            levels[level] = level == 1 ? 1.0 : 0.0;
            ASSERT_EQ(run(levels[0], levels[1], levels[2]), 0);
            const std::vector<std::vector<double>> expected = sets(s.result);
            for (const uint64_t bits : nans) {
                SCOPED_TRACE(testing::Message() << c.outcome_family << "/" << c.mediator_family << ", level "
                                                << level << ", 0x" << std::hex << bits);
                double nan_levels[3] = {levels[0], levels[1], levels[2]};
                nan_levels[level] = std::bit_cast<double>(bits);
                ASSERT_EQ(run(nan_levels[0], nan_levels[1], nan_levels[2]), 0);
                const std::vector<std::vector<double>> got = sets(s.result);
                for (size_t set = 0; set < got.size(); ++set) {
                    ASSERT_EQ(got[set].size(), expected[set].size());
                    for (size_t i = 0; i < got[set].size(); ++i)
                        EXPECT_TRUE(SameBits(got[set][i], expected[set][i])) << "set " << set << ", " << i;
                }
                EXPECT_FALSE(std::isnan(s.result.effects[EFFECT_TOTAL]));
            }
        }
        s.release(pool);
    }
}

// a* = a: every effect is exactly 0 with a standard error of 0, the shares
// of a zero total are unknown, and the setting is no failure, for each of
// the four kernels.
TEST_F(EvaluateRowTest, AZeroTotalLeavesOnlyTheProportionsMissing) {
    for (const KernelFamilies& c : kKernelFamilies) {
        // Mediator intercepts at which the logistic mediator's formulas round
        // off zero when the levels are equal: with the coefficients drawn
        // here, a binary outcome's total at -3 and 10 comes to -1.1e-16 and
        // its shares to 100% unless equal levels give exact zeros. Each
        // setting draws its coefficients afresh, so that they do not depend
        // on the settings before it.
        for (const double intercept : {3.7, -11.3, 0.2, -3.0, 10.0}) {
            SCOPED_TRACE(testing::Message() << c.outcome_family << "/" << c.mediator_family << ", " << intercept);
            std::mt19937_64 draws{17};
            s.outcome.make(c.outcome_family, "1111111", true, draws);
            s.mediator.make(c.mediator_family, "11111", c.mediator_family == FAMILY_NORMAL, draws);
            s.mediator.estimates[0] = intercept;
            s.attach(&instance, 1, 1, true);
            ASSERT_EQ(evaluate(&instance, &s, 1, nullptr, 0.4, 0.4), 0);
            for (int i = 0; i < EFFECT_COUNT; ++i) {
                EXPECT_EQ(s.result.effects_se[i], 0.0) << i;
                if (c.ratio_scale && i == EFFECT_TOTAL_RATIO) continue;
                EXPECT_EQ(s.result.effects[i], 0.0) << i;
            }
            for (int i = 0; i < 9; ++i) {
                EXPECT_TRUE(SameBits(s.result.proportions[i], MISSING_INVALID)) << i;
                EXPECT_TRUE(SameBits(s.result.proportions_se[i], MISSING_INVALID)) << i;
            }
            if (c.ratio_scale) {
                EXPECT_EQ(s.result.effects[EFFECT_TOTAL_RATIO], 1.0);
                EXPECT_EQ(s.result.proportions[EFFECT_TOTAL_RATIO], 1.0);
                for (int i = 0; i < 9; ++i) EXPECT_EQ(s.result.excess[i], 0.0) << i;
                EXPECT_EQ(s.result.excess[EFFECT_TOTAL_RATIO], 1.0);
                for (int i = 0; i < RATIO_COUNT; ++i) EXPECT_EQ(s.result.ratios[i], 1.0) << i;
                for (int i = 0; i < RATIO_COUNT; ++i) EXPECT_EQ(s.result.ratios_se[i], 0.0) << i;
                for (int i = 0; i < EXCESS_SET_WIDTH; ++i) EXPECT_EQ(s.result.excess_se[i], 0.0) << i;
            }
            // The next setting computes, with trapping on.
            ASSERT_EQ(evaluate(&instance, &s, 1), 0);
            EXPECT_NE(s.result.effects[EFFECT_TOTAL], 0.0);
            s.release(pool);
        }
    }
}

// theta1*delta = 700 and eta* = eta = 20 with a logistic mediator: the total
// ratio is near 1e304 and finite, its delta-method variance near 1e608 is
// not. The setting computes all the same, with standard errors that are
// finite where they are: the total ratio's against L*sqrt(g' S g) for the
// gradient g of ln L written out here, in long double.
TEST_F(EvaluateRowTest, StandardErrorsOfAHugeTotalRatioAreFormedInRange) {
    s.outcome.make(FAMILY_BINOMIAL, "1111111", false, rng);
    s.mediator.make(FAMILY_BINOMIAL, "11111", false, rng);
    double* t = s.outcome.estimates.data();
    double* b = s.mediator.estimates.data();
    t[4] = 700.0;  // theta1
    t[5] = 0.5;    // theta2
    t[6] = 0.25;   // theta3
    b[0] = 20.0;   // beta0; the covariates' and the exposure's coefficients 0
    b[1] = b[2] = b[3] = b[4] = 0.0;
    s.attach(&instance, 1, 1, true);
    const double a_ref = 0.0, a = 1.0;
    ASSERT_EQ(evaluate(&instance, &s, 1, nullptr, a_ref, a), 0);

    using Real = long double;
    const Real eta = 20.0L, v = 0.5L, sv = 0.75L;  // V = theta2 + theta3*a*, S = theta2 + theta3*a
    const auto expit = [](Real z) { return 1.0L / (1.0L + std::exp(-z)); };
    const auto ln1p_exp = [](Real z) { return std::log1p(std::exp(z)); };
    const Real log_ratio = 700.0L + ln1p_exp(eta) - ln1p_exp(eta + v) + ln1p_exp(eta + sv) - ln1p_exp(eta);
    // ln L = theta1*delta + ln A0 - ln B0 + ln C1 - ln A1, by
    // (theta1, theta2, theta3) and (beta0, beta_c1..3, beta1).
    const Real pa = expit(eta), pb0 = expit(eta + v), pc1 = expit(eta + sv);
    const Real by_eta_ref = pa - pb0, by_eta = pc1 - pa;
    const Real g_outcome[3] = {a - a_ref, pc1 - pb0, a * pc1 - a_ref * pb0};
    Real g_mediator[5] = {by_eta_ref + by_eta, 0, 0, 0, a_ref * by_eta_ref + a * by_eta};
    for (int j = 0; j < 3; ++j) g_mediator[1 + j] = kCovariates[j] * (by_eta_ref + by_eta);
    const auto quadratic = [](const std::vector<double>& cov, const int* rows, const Real* g, int n) {
        Real q = 0.0L;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) q += g[i] * cov[qx_packed_index_sym(rows[i], rows[j])] * g[j];
        return q;
    };
    const int outcome_rows[3] = {4, 5, 6}, mediator_rows[5] = {0, 1, 2, 3, 4};
    const Real variance_of_log = quadratic(s.outcome.covariance, outcome_rows, g_outcome, 3) +
                                 quadratic(s.mediator.covariance, mediator_rows, g_mediator, 5);
    const double ratio = static_cast<double>(std::exp(log_ratio));
    const double se = static_cast<double>(std::exp(log_ratio) * std::sqrt(variance_of_log));
    ASSERT_TRUE(std::isfinite(se));
    ASSERT_GT(se * 1e-154, 1.0);  // its square is no double
    const EvaluationResult& r = s.result;
    EXPECT_TRUE(NearRel(r.effects[EFFECT_TOTAL_RATIO], ratio, 1e-12)) << r.effects[EFFECT_TOTAL_RATIO];
    EXPECT_TRUE(NearRel(r.effects_se[EFFECT_TOTAL_RATIO], se, 1e-12)) << r.effects_se[EFFECT_TOTAL_RATIO];
    EXPECT_TRUE(NearRel(r.ratios_se[RATIO_TOTAL], se, 1e-12)) << r.ratios_se[RATIO_TOTAL];
    // The total excess is the total ratio less 1, by its own product form.
    EXPECT_TRUE(NearRel(r.effects_se[EFFECT_TOTAL], se, 1e-12)) << r.effects_se[EFFECT_TOTAL];
    EXPECT_EQ(r.excess_se[EFFECT_TOTAL_RATIO], r.effects_se[EFFECT_TOTAL_RATIO]);
    for (int i = 0; i < EFFECT_COUNT; ++i) EXPECT_TRUE(std::isfinite(r.effects_se[i])) << i;
    for (int i = 0; i < 9; ++i) {
        EXPECT_TRUE(std::isfinite(r.proportions[i])) << i;
        EXPECT_TRUE(std::isfinite(r.excess[i])) << i;
        EXPECT_TRUE(std::isfinite(r.excess_se[i]) || SameBits(r.excess_se[i], MISSING_INVALID)) << i;
    }
}

// theta1 = 1 over an exposure contrast of 705 to 709.7 (theta3 = 0 and
// beta1 = 0): the total ratio is e^delta, as large as 1.7e308, and every
// entry of its gradient (delta times the ratio) lies beyond the doubles.
// The setting computes on both ratio kernels, the total ratio's standard
// error against L sqrt(g' S g) for the gradient g of ln L written out here
// in long double: by theta1 delta, by beta1 theta2 delta (normal mediator)
// or delta (expit(eta* + theta2) - expit(eta*)) (logistic mediator). With
// the models' covariances as drawn that standard error lies beyond the
// doubles itself at 709.7: none, and the setting computes all the same.
TEST_F(EvaluateRowTest, ATotalRatioNearTheTopOfTheDoublesIsEvaluated) {
    struct Case {
        int32_t mediator_family;
        double delta;
        double covariance_factor;
    };
    std::vector<Case> cases;
    for (const int32_t family : {FAMILY_NORMAL, FAMILY_BINOMIAL}) {
        for (const double delta : {705.0, 707.0, 709.0, 709.7}) cases.push_back({family, delta, 1e-8});
        cases.push_back({family, 709.7, 1.0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mediator family " << c.mediator_family << ", delta " << c.delta
                                        << ", covariances times " << c.covariance_factor);
        const bool normal = c.mediator_family == FAMILY_NORMAL;
        s.outcome.make(FAMILY_POISSON, "1111111", false, rng);
        s.mediator.make(c.mediator_family, "11111", normal, rng);
        for (double& x : s.outcome.covariance) x *= c.covariance_factor;
        for (double& x : s.mediator.covariance) x *= c.covariance_factor;
        double* t = s.outcome.estimates.data();
        double* b = s.mediator.estimates.data();
        t[4] = 1.0;  // theta1
        t[5] = std::fabs(t[5]);
        t[6] = 0.0;  // theta3
        b[4] = 0.0;  // beta1
        s.attach(&instance, 1, 1, true);
        using Real = long double;
        Real eta_ref = b[0];
        for (int j = 0; j < 3; ++j) eta_ref += static_cast<Real>(b[1 + j]) * kCovariates[j];
        // Every other ratio of the setting no larger than the total: the
        // mediator held at its mean (normal) or at 0 (logistic, theta2 > 0).
        const double m = normal ? static_cast<double>(eta_ref) : 0.0;
        const int32_t status = with_traps(
            [&] { return eff_evaluate_row(&instance, &s.result, nullptr, 0.0, c.delta, m, kCovariates.data(), 3, 1); });
        EXPECT_EQ(status, 0);
        if (status != 0) {
            s.release(pool);
            continue;
        }

        const Real delta = c.delta, theta2 = t[5];
        const auto expit = [](Real z) { return 1.0L / (1.0L + std::exp(-z)); };
        const Real by_beta1 = normal ? theta2 * delta : delta * (expit(eta_ref + theta2) - expit(eta_ref));
        const Real variance_of_log = delta * delta * s.outcome.covariance[qx_packed_index(4, 4)] +
                                     by_beta1 * by_beta1 * s.mediator.covariance[qx_packed_index(4, 4)];
        const Real ratio = std::exp(delta);
        const Real se = ratio * std::sqrt(variance_of_log);
        const EvaluationResult& r = s.result;
        EXPECT_TRUE(NearRel(r.effects[EFFECT_TOTAL_RATIO], static_cast<double>(ratio), 1e-13))
            << r.effects[EFFECT_TOTAL_RATIO];
        EXPECT_TRUE(NearRel(r.ratios[RATIO_TOTAL], static_cast<double>(ratio), 1e-13)) << r.ratios[RATIO_TOTAL];
        if (se < static_cast<Real>(std::numeric_limits<double>::max())) {
            EXPECT_TRUE(NearRel(r.effects_se[EFFECT_TOTAL_RATIO], static_cast<double>(se), 1e-12))
                << r.effects_se[EFFECT_TOTAL_RATIO];
            EXPECT_TRUE(NearRel(r.ratios_se[RATIO_TOTAL], static_cast<double>(se), 1e-12)) << r.ratios_se[RATIO_TOTAL];
            EXPECT_TRUE(NearRel(r.effects_se[EFFECT_TOTAL], static_cast<double>(se), 1e-12))
                << r.effects_se[EFFECT_TOTAL];
        } else {
            EXPECT_EQ(c.covariance_factor, 1.0) << "only the covariances as drawn put it beyond the doubles";
            EXPECT_TRUE(SameBits(r.effects_se[EFFECT_TOTAL_RATIO], MISSING_INVALID));
            EXPECT_TRUE(SameBits(r.ratios_se[RATIO_TOTAL], MISSING_INVALID));
        }
        // No mediation: the pure indirect effect is 0 (to the rounding of
        // P*M - 1 of the logistic mediator), whatever the total.
        EXPECT_NEAR(r.effects[EFFECT_PIE], 0.0, 1e-15);
        for (int i = 0; i < 9; ++i) EXPECT_TRUE(std::isfinite(r.proportions[i])) << i;
        s.release(pool);
    }
}

// The values and standard errors of a result's four sets, copied.
struct SetCopy {
    std::vector<double> values[EFFECT_SET_COUNT], errors[EFFECT_SET_COUNT];
};
SetCopy copy_sets(const EvaluationResult& r) {
    const struct {
        const double *values, *errors;
        int width;
    } sets[EFFECT_SET_COUNT] = {{r.effects, r.effects_se, DECOMPOSITION_SET_WIDTH},
                                {r.proportions, r.proportions_se, PROPORTION_SET_WIDTH},
                                {r.excess, r.excess_se, EXCESS_SET_WIDTH},
                                {r.ratios, r.ratios_se, RATIO_SET_WIDTH}};
    SetCopy out;
    for (int k = 0; k < EFFECT_SET_COUNT; ++k) {
        out.values[k].assign(sets[k].values, sets[k].values + sets[k].width);
        out.errors[k].assign(sets[k].errors, sets[k].errors + sets[k].width);
    }
    return out;
}

// The models' covariances times 4^k, a power of two: every variance of the
// setting is its own times 4^k and every standard error its own times 2^k,
// bit for bit, as long as the variance is a double. A Poisson outcome with
// theta1 = 10, theta2 = 0.1 and theta3 = -0.1 over a* = -0.5, a = 1.7, a
// normal mediator whose linear predictor is near 100, and m = 0: the CDE
// (926) has a standard error some 600 times those of the effects that do
// not take it (INTref, PAI and PE do), and its ratio e^(theta1 delta)
// (3.6e9) one larger still. A k that puts the CDE's variance near 2^1029
// puts those variances beyond the doubles and leaves the others at least
// 2^8 inside. The setting is evaluated all the same: every value
// as with the covariances as drawn; every standard error that of the drawn
// covariances times 2^k, but those whose variances passed the doubles, and
// those of the shares and excess values that take them, which are missing
// and marked in se_beyond_doubles. (Before, the sandwich's overflow
// trapped, and the setting was EVAL_TRAPPED with every value missing.)
TEST_F(EvaluateRowTest, VariancesBeyondTheDoublesCostOnlyTheirStandardErrors) {
    s.outcome.make(FAMILY_POISSON, "1111111", false, rng);
    s.mediator.make(FAMILY_NORMAL, "11111", true, rng);
    double* t = s.outcome.estimates.data();
    t[4] = 10.0;  // theta1
    t[5] = 0.1;   // theta2
    t[6] = -0.1;  // theta3
    s.mediator.estimates[0] = 100.0;  // beta0
    s.attach(&instance, 1, 1, true);
    const auto evaluate_at_m0 = [&] {
        return with_traps([&] {
            return eff_evaluate_row(&instance, &s.result, nullptr, kLevels[0], kLevels[1], 0.0, kCovariates.data(), 3,
                                    1);
        });
    };
    ASSERT_EQ(evaluate_at_m0(), 0);
    const SetCopy drawn = copy_sets(s.result);
    s.release(pool);
    for (int set = 0; set < EFFECT_SET_COUNT; ++set)
        for (size_t i = 0; i < drawn.errors[set].size(); ++i)
            ASSERT_TRUE(std::isfinite(drawn.errors[set][i]) && drawn.errors[set][i] > 0.0) << set << " " << i;

    // The binary exponent of a standard error times 2^k; its variance is
    // beyond the doubles from 512 on.
    const auto exponent = [](double se, int k) { return std::ilogb(se) + k; };
    const int k = 514 - std::ilogb(drawn.errors[DECOMPOSITION_SET][EFFECT_CDE]);
    bool beyond[EFFECT_SET_COUNT][16] = {};
    for (const int set : {int{DECOMPOSITION_SET}, int{RATIO_SET}}) {
        for (size_t i = 0; i < drawn.errors[set].size(); ++i) {
            const int e = exponent(drawn.errors[set][i], k);
            ASSERT_TRUE(e >= 514 || e < 508) << "set " << set << ", position " << i << " too near the top: 2^" << e;
            beyond[set][i] = e >= 514;
        }
    }
    const bool* effect = beyond[DECOMPOSITION_SET];
    for (const int i : {EFFECT_CDE, EFFECT_INTREF, EFFECT_INTERACTION, EFFECT_ELIMINATED}) ASSERT_TRUE(effect[i]) << i;
    for (const int i : {EFFECT_PIE, EFFECT_INTMED, EFFECT_TNIE, EFFECT_PNDE, EFFECT_TNDE, EFFECT_TOTAL})
        ASSERT_FALSE(effect[i]) << i;
    // A share takes its effect's variance and the total's; an excess value
    // its share's and those of the total ratio and the total. Those that
    // take none beyond the doubles lie well inside them themselves.
    for (int i = 0; i < PROPORTION_SET_WIDTH; ++i) {
        beyond[PROPORTION_SET][i] = effect[i] || effect[EFFECT_TOTAL];
        beyond[EXCESS_SET][i] = beyond[PROPORTION_SET][i] || effect[EFFECT_TOTAL_RATIO] || effect[EFFECT_TOTAL];
        for (const int set : {int{PROPORTION_SET}, int{EXCESS_SET}})
            ASSERT_TRUE(beyond[set][i] || exponent(drawn.errors[set][i], k) < 508) << set << " " << i;
    }
    beyond[EXCESS_SET][EFFECT_TOTAL_RATIO] = effect[EFFECT_TOTAL_RATIO];

    for (double& x : s.outcome.covariance) x = std::ldexp(x, 2 * k);
    for (double& x : s.mediator.covariance) x = std::ldexp(x, 2 * k);
    ASSERT_EQ(evaluate_at_m0(), 0);
    const SetCopy scaled = copy_sets(s.result);
    for (int set = 0; set < EFFECT_SET_COUNT; ++set) {
        SCOPED_TRACE(testing::Message() << "set " << set);
        for (size_t i = 0; i < drawn.values[set].size(); ++i) {
            EXPECT_TRUE(SameBits(scaled.values[set][i], drawn.values[set][i])) << i;
            const double want = beyond[set][i] ? MISSING_INVALID : std::ldexp(drawn.errors[set][i], k);
            EXPECT_TRUE(SameBits(scaled.errors[set][i], want)) << i << ": " << scaled.errors[set][i];
            EXPECT_EQ((s.result.se_beyond_doubles[set] >> i) & 1, beyond[set][i] ? 1 : 0) << i;
        }
    }
}

TEST_F(EvaluateRowTest, ReplicateCoefficientsWithoutStandardErrors) {
    s.outcome.make(FAMILY_POISSON, "1101111", false, rng);
    s.mediator.make(FAMILY_NORMAL, "11011", true, rng);
    s.attach(&instance, 1, 1, true);
    ASSERT_EQ(evaluate(&instance, &s, 1), 0);
    const std::vector<double> effects(s.result.effects, s.result.effects + EFFECT_COUNT);
    const std::vector<double> excess(s.result.excess, s.result.excess + EXCESS_SET_WIDTH);
    s.release(pool);

    // The same values through the coefficient record, as a replicate hands
    // them over: no standard-error array is made.
    const auto& b = s.mediator.estimates;
    const auto& t = s.outcome.estimates;
    const EffectCoefficients c = {&b[0], &b[3], &b[1], &b[4], &t[3], &t[4], &t[5]};
    ASSERT_EQ(evaluate(&instance, &s, 0, &c), 0);
    for (int i = 0; i < EFFECT_COUNT; ++i) EXPECT_TRUE(SameBits(s.result.effects[i], effects[i])) << i;
    for (int i = 0; i < EXCESS_SET_WIDTH; ++i) EXPECT_TRUE(SameBits(s.result.excess[i], excess[i])) << i;
    EXPECT_EQ(s.result.effects_se, nullptr);
    EXPECT_EQ(s.result.excess_se, nullptr);
}

TEST_F(EvaluateRowTest, ExhaustedMemoryReturnsOneAndKeepsNoTemporaryBlock) {
    s.outcome.make(FAMILY_POISSON, "1111111", false, rng);
    s.mediator.make(FAMILY_NORMAL, "11111", true, rng);
    s.attach(&instance, 1, 1, true);
    for (int failing = 1; failing <= 20; ++failing) {
        SCOPED_TRACE(failing);
        qxhost_fail_allocation(services, failing);
        const int32_t r = evaluate(&instance, &s, 1);
        qxhost_fail_allocation(services, 0);
        s.release(pool);
        EXPECT_EQ(qxhost_pool_live_blocks(pool), 0);
        if (r == 0) break;
        EXPECT_EQ(r, 1);
    }
}

TEST_F(EvaluateRowTest, LayoutsThatCannotHoldTheSettingAreRefused) {
    s.outcome.make(FAMILY_NORMAL, "11111", true, rng);  // too short for 3 covariates, E, M and an interaction
    s.mediator.make(FAMILY_NORMAL, "11111", true, rng);
    s.attach(&instance, 1, 1, true);
    EXPECT_EQ(evaluate(&instance, &s, 1), 1);
    EXPECT_EQ(qxhost_pool_live_blocks(pool), 0);
}

// A variance counts as zero only beside the size of its value: its root at
// most 1e-16 of the value's magnitude. An effect then has a standard error
// of 0 and a proportion none; a clearly negative variance gives none.
TEST(EffectStatistics, StandardErrorRules) {
    struct Case {
        double variance, value, effect_se, proportion_se;
    };
    const double quiet_nan = std::bit_cast<double>(0xFFF8000000000000ull);
    const Case cases[] = {{4.0, 1.0, 2.0, 2.0},
                          // An effect near 1e-75 with a standard error near 1e-77
                          // (before: any variance up to 1.49e-154 was 0).
                          {1e-154, 1e-75, std::sqrt(1e-154), std::sqrt(1e-154)},
                          {1.491668147e-154, 1e-75, std::sqrt(1.491668147e-154), std::sqrt(1.491668147e-154)},
                          {1e-160, -2e-80, std::sqrt(1e-160), std::sqrt(1e-160)},
                          // Roots of 1e-17 and 1e-15 beside a value of 1.
                          {1e-34, 1.0, 0.0, MISSING_INVALID},
                          {1e-30, 1.0, std::sqrt(1e-30), std::sqrt(1e-30)},
                          {1e-34, -1.0, 0.0, MISSING_INVALID},
                          // Negative: the rounding of zero beside 1, clearly
                          // negative beside 1e-80.
                          {-1e-150, 1.0, 0.0, MISSING_INVALID},
                          {-1e-150, 1e-80, MISSING_INVALID, MISSING_INVALID},
                          {-1.0, 1.0, MISSING_INVALID, MISSING_INVALID},
                          // Beside a value of 0, or of none, only 0 is negligible.
                          {0.0, 0.0, 0.0, MISSING_INVALID},
                          {0.0, 5.0, 0.0, MISSING_INVALID},
                          {1e-300, 0.0, std::sqrt(1e-300), std::sqrt(1e-300)},
                          {1e-40, MISSING_INVALID, 1e-20, 1e-20},
                          // A value near the top of the doubles: its square
                          // would overflow.
                          {1e280, 1e300, 0.0, MISSING_INVALID},
                          {1e280, 1e150, 1e140, 1e140},
                          {MISSING_INVALID, 1.0, MISSING_INVALID, MISSING_INVALID},
                          {quiet_nan, 1.0, MISSING_INVALID, MISSING_INVALID}};
    FpTrapScope traps;
    for (const Case& c : cases) {
        EXPECT_TRUE(SameBits(eff_effect_se(c.variance, c.value), c.effect_se)) << c.variance << " " << c.value;
        EXPECT_TRUE(SameBits(eff_proportion_se(c.variance, c.value), c.proportion_se)) << c.variance << " " << c.value;
    }
}

// A variance kept scaled by 2^600 (a row scaled by 2^300) is judged as the
// variance it stands for: its root 2^300 (2e90) is negligible beside 1e200,
// not beside 1e100, and an unscaled value's rule is the same.
TEST(EffectStatistics, ScaledStandardErrorRules) {
    const double scale = std::ldexp(1.0, 300);
    struct Case {
        double variance, value, effect_se, proportion_se;
    };
    const Case cases[] = {{1.0, 1e200, 0.0, MISSING_INVALID},
                          {1.0, 1e100, scale, scale},
                          {0.25, -1e100, 0.5 * scale, 0.5 * scale},
                          {-1.0, 1e200, 0.0, MISSING_INVALID},
                          {-1.0, 1e100, MISSING_INVALID, MISSING_INVALID}};
    FpTrapScope traps;
    for (const Case& c : cases) {
        EXPECT_TRUE(SameBits(eff_scaled_effect_se(c.variance, scale, c.value), c.effect_se)) << c.value;
        EXPECT_TRUE(SameBits(eff_scaled_proportion_se(c.variance, scale, c.value), c.proportion_se)) << c.value;
        EXPECT_TRUE(SameBits(eff_scaled_effect_se(c.variance, 1.0, c.value), eff_effect_se(c.variance, c.value)));
    }
}

TEST(EffectStatistics, PickByCode) {
    // Proportions p and a covariance Q of order 10 with distinct entries.
    double p[10], q[55];
    for (int i = 0; i < 10; ++i) p[i] = 0.1 * (i + 1);
    for (int i = 0; i < 55; ++i) q[i] = 0.001 * (i + 1);
    auto pick = [&](uint32_t code, double* v, double* se) {
        FpTrapScope traps;
        return eff_pick_statistic(v, se, code, p, q);
    };
    struct Case {
        uint32_t code, same_as;
    };
    for (const Case& c : {Case{14, 4}, Case{16, 6}, Case{154, 54}, Case{156, 56}}) {
        double v1, s1, v2, s2;
        pick(c.code, &v1, &s1);
        pick(c.same_as, &v2, &s2);
        EXPECT_EQ(v1, v2) << c.code;
        EXPECT_EQ(s1, s2) << c.code;
    }
    for (uint32_t code : {9u, 59u, 157u, 100u}) {
        double v, se;
        EXPECT_EQ(pick(code, &v, &se), 0);
        EXPECT_TRUE(SameBits(v, MISSING_INVALID)) << code;
        EXPECT_TRUE(SameBits(se, MISSING_INVALID)) << code;
    }
    // Excess 53: p_3 (p_9 - 1) and its delta-method variance.
    double v, se;
    pick(53, &v, &se);
    const double g = p[9] - 1.0;
    EXPECT_DOUBLE_EQ(v, p[3] * g);
    const double var = q[qx_packed_index(3, 3)] * g * g + 2 * g * p[3] * q[qx_packed_index(9, 3)] +
                       p[3] * p[3] * q[qx_packed_index(9, 9)];
    EXPECT_DOUBLE_EQ(se, std::sqrt(var));
    // Without a covariance no standard error is written.
    double untouched = 7.0;
    {
        FpTrapScope traps;
        eff_pick_statistic(&v, &untouched, 2, p, nullptr);
    }
    EXPECT_EQ(v, p[2]);
    EXPECT_EQ(untouched, 7.0);
}

}  // namespace
