// The host's direct entry: argument checks, the trap handler, exhausted
// memory, missing levels, and the edge cases of the kernels' formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "effects/compute_effects.h"
#include "effects/effect_types.h"
#include "effects/kernel_support.h"
#include "effect_outputs.h"
#include "effects_fixture.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"
#include "qxvela/packed.h"

namespace {

// One call's inputs, with diagonal covariances large enough for every row
// the kernels might read (order 8 covers k' <= 3).
struct Call {
    int32_t code = COMPUTE_RATIO_CONTINUOUS;
    double beta0 = 0.2, beta1 = 0.5, sigma2 = 0.7, theta1 = 0.3, theta2 = -0.4, theta3 = 0.25;
    int32_t has_intercept = 1;
    int32_t k = 2;
    double a = 1.5, a_ref = 0.5, m = 0.8;
    int32_t with_se = 1;
    std::vector<double> betac = {0.1, -0.2};
    std::vector<double> covariates = {1.0, 2.0};
    std::vector<double> outcome_cov = identity(8, 0.01);
    std::vector<double> mediator_cov = identity(8, 0.02);

    static std::vector<double> identity(int n, double d) {
        std::vector<double> p(qx_packed_size(n), 0.0);
        for (int i = 0; i < n; ++i) p[qx_packed_index(i, i)] = d;
        return p;
    }
};

int32_t compute(InstanceHandle* handle, const Call& c, Outputs* out) {
    FpTrapScope traps;
    return eff_compute_effects(handle, c.code, out->effects.data(), out->ratios.data(), out->ratios_cov.data(),
                               out->effects_cov.data(), c.outcome_cov.data(), c.mediator_cov.data(), c.beta0,
                               c.beta1, c.betac.data(), c.sigma2, c.theta1, c.theta2, c.theta3, c.has_intercept,
                               c.k, c.a, c.a_ref, c.m, c.covariates.data(), c.with_se);
}

class ComputeEntryTest : public EffectsTest {};

TEST_F(ComputeEntryTest, RefusesBadArgumentsAndWritesNothing) {
    Outputs out;
    const int32_t bad = qx_status(QX_BAD_ARGUMENT);
    for (int32_t code : {-1, 4, 100}) {
        Call c;
        c.code = code;
        EXPECT_EQ(compute(&handle, c, &out), bad) << code;
    }
    Call negative;
    negative.k = -1;
    EXPECT_EQ(compute(&handle, negative, &out), bad);
    EXPECT_EQ(compute(nullptr, Call{}, &out), bad);
    InstanceHandle empty{};
    EXPECT_EQ(compute(&empty, Call{}, &out), bad);
    EXPECT_TRUE(out.untouched());

    // Missing arrays, one at a time: which ones a call needs depends on the
    // code and on with_se.
    FpTrapScope traps;
    const Call c;
    double e[EFFECT_COUNT] = {}, r[RATIO_COUNT] = {}, ec[EFFECT_COV_SIZE] = {}, rc[RATIO_COV_SIZE] = {};
    auto call = [&](int32_t code, double* effects, double* ratios, double* rcov, double* ecov, const double* ocov,
                    const double* mcov, const double* betac, const double* covs, int32_t with_se) {
        return eff_compute_effects(&handle, code, effects, ratios, rcov, ecov, ocov, mcov, c.beta0, c.beta1, betac,
                                   c.sigma2, c.theta1, c.theta2, c.theta3, 1, c.k, c.a, c.a_ref, c.m, covs, with_se);
    };
    const double* oc = c.outcome_cov.data();
    const double* mc = c.mediator_cov.data();
    const double* bc = c.betac.data();
    const double* cv = c.covariates.data();
    EXPECT_EQ(call(0, nullptr, r, rc, ec, oc, mc, bc, cv, 1), bad);
    EXPECT_EQ(call(0, e, nullptr, rc, ec, oc, mc, bc, cv, 0), bad);
    EXPECT_EQ(call(1, e, r, nullptr, ec, oc, mc, bc, cv, 1), bad);
    EXPECT_EQ(call(2, e, r, rc, nullptr, oc, mc, bc, cv, 1), bad);
    EXPECT_EQ(call(3, e, r, rc, ec, nullptr, mc, bc, cv, 1), bad);
    EXPECT_EQ(call(3, e, r, rc, ec, oc, nullptr, bc, cv, 1), bad);
    EXPECT_EQ(call(2, e, r, rc, ec, oc, mc, nullptr, cv, 0), bad);
    EXPECT_EQ(call(2, e, r, rc, ec, oc, mc, bc, nullptr, 0), bad);
    for (double x : e) EXPECT_EQ(x, 0.0);
    // What a call does not need may be absent: the additive kernels take no
    // ratios, nothing needs a covariance without standard errors.
    EXPECT_EQ(call(2, e, nullptr, nullptr, ec, oc, mc, bc, cv, 1), 0);
    EXPECT_EQ(call(0, e, r, nullptr, nullptr, nullptr, nullptr, bc, cv, 0), 0);
}

TEST_F(ComputeEntryTest, ATrapComesBackAsTrappedAndTheNextCallWorks) {
    QX_SKIP_WITHOUT_HARDWARE_TRAPS();
    for (int32_t code : {COMPUTE_RATIO_BINARY, COMPUTE_RATIO_CONTINUOUS}) {
        SCOPED_TRACE(code);
        Call huge;
        huge.code = code;
        huge.theta1 = 1000.0;  // theta1*delta beyond the exponential's range
        Outputs out;
        EXPECT_EQ(compute(&handle, huge, &out), EVAL_TRAPPED);
        Call fine;
        fine.code = code;
        Outputs again;
        EXPECT_EQ(compute(&handle, fine, &again), 0);
        EXPECT_TRUE(std::isfinite(again.effects[EFFECT_TOTAL]));
    }
    // A NaN linear predictor reaches the logistic mean's range tests.
    Call nan;
    nan.code = COMPUTE_ADDITIVE_BINARY;
    nan.beta0 = std::nan("");
    Outputs out;
    EXPECT_EQ(compute(&handle, nan, &out), EVAL_TRAPPED);
}

TEST_F(ComputeEntryTest, ExhaustedMemoryWritesNothingAndKeepsNoBlock) {
    // The additive kernels use three work blocks, the ratio kernels five.
    struct Case {
        int32_t code;
        int blocks;
    };
    const Case cases[] = {{COMPUTE_ADDITIVE_CONTINUOUS, 3}, {COMPUTE_ADDITIVE_BINARY, 3},
                          {COMPUTE_RATIO_CONTINUOUS, 5}, {COMPUTE_RATIO_BINARY, 5}};
    for (const Case& k : cases) {
        for (int failing = 1; failing <= k.blocks; ++failing) {
            SCOPED_TRACE(::testing::Message() << "code " << k.code << " block " << failing);
            Call c;
            c.code = k.code;
            Outputs out;
            qxhost_fail_allocation(services, failing);
            EXPECT_EQ(compute(&handle, c, &out), 1);
            qxhost_fail_allocation(services, 0);
            EXPECT_TRUE(out.untouched());
            EXPECT_EQ(qxhost_pool_live_blocks(pool), 0);
        }
    }
}

TEST_F(ComputeEntryTest, MissingLevelsTakeTheirDefaults) {
    for (int32_t code = 0; code < 4; ++code) {
        SCOPED_TRACE(code);
        Call missing;
        missing.code = code;
        missing.a = MISSING_INVALID;
        missing.a_ref = MISSING_INVALID;
        missing.m = MISSING_INVALID;
        Call given = missing;
        given.a = 1.0;
        given.a_ref = 0.0;
        given.m = 0.0;
        Outputs x, y;
        ASSERT_EQ(compute(&handle, missing, &x), 0);
        ASSERT_EQ(compute(&handle, given, &y), 0);
        for (int i = 0; i < EFFECT_COUNT; ++i) EXPECT_TRUE(SameBits(x.effects[i], y.effects[i])) << i;
        for (int i = 0; i < EFFECT_COV_SIZE; ++i) EXPECT_TRUE(SameBits(x.effects_cov[i], y.effects_cov[i])) << i;
    }
}

// Every NaN level takes its level's default (exposure 1, reference and
// mediator 0), whatever its bits: the missing pattern, the default NaN of
// a failed operation of either sign, and signalling NaNs, which must not
// reach an operation at all. Each kernel gives the bits it gives at the
// default, with status 0 in the trapping mode.
constexpr uint64_t kNanLevels[] = {0xFFFFD10000000000ull, 0xFFFF000000000000ull, 0x7FF8000000000000ull,
                                   0xFFF8000000000000ull, 0x7FF0000000000001ull, 0xFFF4000000000000ull,
                                   0x7FF7FFFFFFFFFFFFull};

TEST_F(ComputeEntryTest, EveryNanLevelTakesItsDefault) {
    struct Level {
        const char* name;
        double Call::*field;
        double fallback;
    } levels[] = {{"a0", &Call::a_ref, 0.0}, {"a1", &Call::a, 1.0}, {"m", &Call::m, 0.0}};
    for (int32_t code = 0; code < 4; ++code) {
        for (const Level& level : levels) {
            Call given;
            given.code = code;
            given.*level.field = level.fallback;
            Outputs expected;
            ASSERT_EQ(compute(&handle, given, &expected), 0);
            for (const uint64_t bits : kNanLevels) {
                SCOPED_TRACE(testing::Message() << "code " << code << ", " << level.name << " 0x" << std::hex << bits);
                Call nan = given;
                nan.*level.field = std::bit_cast<double>(bits);
                Outputs out;
                ASSERT_EQ(compute(&handle, nan, &out), 0);
                for (int i = 0; i < EFFECT_COUNT; ++i) EXPECT_TRUE(SameBits(out.effects[i], expected.effects[i])) << i;
                for (int i = 0; i < RATIO_COUNT; ++i) EXPECT_TRUE(SameBits(out.ratios[i], expected.ratios[i])) << i;
                for (int i = 0; i < EFFECT_COV_SIZE; ++i)
                    EXPECT_TRUE(SameBits(out.effects_cov[i], expected.effects_cov[i])) << i;
                for (int i = 0; i < RATIO_COV_SIZE; ++i)
                    EXPECT_TRUE(SameBits(out.ratios_cov[i], expected.ratios_cov[i])) << i;
            }
        }
    }
}

// A covariate has no default: a covariate value that is not a usable number
// (a NaN of any pattern, an infinity) is a bad argument for every kernel,
// with nothing written, where an additive kernel gave NaN effects with
// status 0 and a ratio kernel trapped.
TEST_F(ComputeEntryTest, ACovariateThatIsNoNumberIsABadArgumentForEveryKernel) {
    std::vector<uint64_t> values(std::begin(kNanLevels), std::end(kNanLevels));
    values.insert(values.end(), {0x7FF0000000000000ull, 0xFFF0000000000000ull});
    for (int32_t code = 0; code < 4; ++code) {
        for (int32_t position = 0; position < 2; ++position) {
            for (const uint64_t bits : values) {
                SCOPED_TRACE(testing::Message() << "code " << code << ", covariate " << position << " 0x" << std::hex
                                                << bits);
                Call c;
                c.code = code;
                c.covariates[position] = std::bit_cast<double>(bits);
                Outputs out;
                EXPECT_EQ(compute(&handle, c, &out), qx_status(QX_BAD_ARGUMENT));
                EXPECT_TRUE(out.untouched());
            }
        }
    }
}

// Equal exposure levels: every effect is exactly 0 and every ratio exactly
// 1, with no variance, for every kernel and wherever the mediator's linear
// predictor lies (the logistic mediator's P*M - 1 rounds off zero there);
// a missing exposure level defaults to 1 and meets a reference of 1.
TEST_F(ComputeEntryTest, NoExposureContrastGivesNoEffect) {
    for (int32_t code = 0; code < 4; ++code) {
        for (const double beta0 : {0.2, 3.7, -11.3, 20.0}) {
            for (const double level : {0.7, -2.5, MISSING_INVALID}) {
                SCOPED_TRACE(testing::Message() << "code " << code << ", beta0 " << beta0 << ", level " << level);
                Call c;
                c.code = code;
                c.beta0 = beta0;
                c.a = level;
                c.a_ref = qx_is_missing(level) ? 1.0 : level;
                Outputs out;
                ASSERT_EQ(compute(&handle, c, &out), 0);
                const bool ratio = code < 2;
                for (int i = 0; i < EFFECT_COUNT; ++i) {
                    if (i == EFFECT_TOTAL_RATIO) continue;
                    EXPECT_EQ(out.effects[i], 0.0) << i;
                }
                EXPECT_EQ(out.effects[EFFECT_TOTAL_RATIO], ratio ? 1.0 : 0.0);
                if (ratio) {
                    for (double r : out.ratios) EXPECT_EQ(r, 1.0);
                }
                for (double x : out.effects_cov) EXPECT_EQ(x, 0.0);
                for (double x : out.ratios_cov) EXPECT_EQ(x, 0.0);
            }
        }
    }
}

TEST_F(ComputeEntryTest, AdditiveKernelsAddIntoTheSet) {
    // Without an interaction the interaction components are not written; a set
    // that was not zeroed keeps what it held there, and every composite
    // includes its own old value.
    for (int32_t code : {COMPUTE_ADDITIVE_CONTINUOUS, COMPUTE_ADDITIVE_BINARY}) {
        SCOPED_TRACE(code);
        Call c;
        c.code = code;
        c.theta3 = 0.0;
        c.with_se = 0;
        Outputs zeroed, preset;
        ASSERT_EQ(compute(&handle, c, &zeroed), 0);
        EXPECT_EQ(zeroed.effects[EFFECT_INTMED], 0.0);
        EXPECT_EQ(zeroed.effects[EFFECT_INTREF], 0.0);
        EXPECT_EQ(zeroed.effects[EFFECT_PNDE], zeroed.effects[EFFECT_CDE]);
        EXPECT_EQ(zeroed.effects[EFFECT_TNIE], zeroed.effects[EFFECT_PIE]);
        for (double& x : preset.effects) x = 1.0;
        ASSERT_EQ(compute(&handle, c, &preset), 0);
        EXPECT_EQ(preset.effects[EFFECT_INTMED], 1.0);
        EXPECT_EQ(preset.effects[EFFECT_INTREF], 1.0);
        EXPECT_EQ(preset.effects[EFFECT_TOTAL_RATIO], 1.0);
        EXPECT_DOUBLE_EQ(preset.effects[EFFECT_CDE], zeroed.effects[EFFECT_CDE] + 1.0);
        // PNDE = old PNDE + CDE (already updated) + INTREF (still 1).
        EXPECT_DOUBLE_EQ(preset.effects[EFFECT_PNDE], 1.0 + (zeroed.effects[EFFECT_CDE] + 1.0) + 1.0);
    }
}

TEST_F(ComputeEntryTest, ANanInteractionCountsAsPresent) {
    // The interaction terms are computed with it, so every component and
    // composite of the additive decomposition is NaN; nothing traps.
    for (int32_t code : {COMPUTE_ADDITIVE_CONTINUOUS, COMPUTE_ADDITIVE_BINARY}) {
        SCOPED_TRACE(code);
        Call c;
        c.code = code;
        c.theta3 = std::nan("");
        Outputs out;
        ASSERT_EQ(compute(&handle, c, &out), 0);
        for (int i = 0; i < EFFECT_COUNT; ++i)
            if (i != EFFECT_TOTAL_RATIO) {
                EXPECT_TRUE(std::isnan(out.effects[i])) << i;
            }
        EXPECT_EQ(out.effects[EFFECT_TOTAL_RATIO], 0.0);
    }
}

TEST_F(ComputeEntryTest, LogisticMeansSaturateOutsideTheExponentialsRange) {
    // Far below, both means are 0; far above, both 1: the mediator then does
    // not move, and neither do its coefficients.
    for (double beta0 : {-800.0, 709.0}) {
        SCOPED_TRACE(beta0);
        Call c;
        c.code = COMPUTE_ADDITIVE_BINARY;
        c.beta0 = beta0;
        c.k = 0;
        Outputs out;
        ASSERT_EQ(compute(&handle, c, &out), 0);
        EXPECT_EQ(out.effects[EFFECT_PIE], 0.0);
        EXPECT_EQ(out.effects[EFFECT_INTMED], 0.0);
        const double e0 = beta0 > 0 ? 1.0 : 0.0;
        EXPECT_DOUBLE_EQ(out.effects[EFFECT_INTREF], c.theta3 * (c.a - c.a_ref) * (e0 - c.m));
    }
}

TEST_F(ComputeEntryTest, TotalRatioOfTheLogisticMediatorStaysInRange) {
    // a*theta1 far beyond the exponential's range while theta1*delta is
    // small: the total ratio is J*A0*C1/(A1*B0) with J = e^(theta1*delta),
    // which equals the product form of the total.
    for (double level : {800.0, -800.0}) {
        SCOPED_TRACE(level);
        Call c;
        c.code = COMPUTE_RATIO_BINARY;
        c.theta1 = 1.0;
        c.theta3 = 0.0;
        c.beta1 = 0.001;
        c.a = level;
        c.a_ref = level - 0.5;
        Outputs out;
        ASSERT_EQ(compute(&handle, c, &out), 0);
        EXPECT_TRUE(std::isfinite(out.effects[EFFECT_TOTAL_RATIO]));
        EXPECT_NEAR(out.effects[EFFECT_TOTAL_RATIO], out.ratios[RATIO_TOTAL], 1e-13 * out.ratios[RATIO_TOTAL]);
        EXPECT_NEAR(out.effects[EFFECT_TOTAL], out.effects[EFFECT_TOTAL_RATIO] - 1.0, 1e-13);
    }
}

// theta1*delta = 700 without covariates, at eta* = eta = beta0, V = 0.5 and
// S = 0.75.
Call huge_total_ratio(int32_t code, double beta0) {
    Call c;
    c.code = code;
    c.k = 0;
    c.betac.clear();
    c.covariates.clear();
    c.beta0 = beta0;
    c.beta1 = 0.0;
    c.theta1 = 700.0;
    c.theta2 = 0.5;
    c.theta3 = 0.25;
    c.a = 1.0;
    c.a_ref = 0.0;
    c.m = 0.0;
    return c;
}

// theta1*delta = 700 with eta* = 20: J*A0 alone overflows, the total ratio
// J*A0*C1/(A1*B0) does not, and the setting must compute in the trapping mode.
TEST_F(ComputeEntryTest, TotalRatioComputesWheneverItIsFinite) {
    Call c = huge_total_ratio(COMPUTE_RATIO_BINARY, 20.0);
    c.with_se = 0;
    Outputs out;
    ASSERT_EQ(compute(&handle, c, &out), 0);
    // The ratio in logarithms: theta1*delta + ln A0 - ln B0 + ln C1 - ln A1,
    // eta* = eta = beta0, V = theta2 + theta3*a*, S = theta2 + theta3*a.
    const long double eta = 20.0L, v = 0.5L, s = 0.75L;
    const auto ln1p_exp = [](long double z) { return std::log1p(std::exp(z)); };
    const long double log_ratio = 700.0L + ln1p_exp(eta) - ln1p_exp(eta + v) + ln1p_exp(eta + s) - ln1p_exp(eta);
    const double expected = static_cast<double>(std::exp(log_ratio));
    EXPECT_TRUE(NearRel(out.effects[EFFECT_TOTAL_RATIO], expected, 1e-12)) << out.effects[EFFECT_TOTAL_RATIO];
    EXPECT_TRUE(NearRel(out.ratios[RATIO_TOTAL], expected, 1e-12)) << out.ratios[RATIO_TOTAL];
}

// The same setting with standard errors: the covariances come out as far as
// they are doubles, the total ratio's variance (near 1e608) as infinity,
// and the setting computes in the trapping mode on both ratio kernels (the
// normal mediator's at eta* = 0.2: at 20 its CDE's gradient, e^707.9 times
// 19.7, is itself beyond the doubles).
TEST_F(ComputeEntryTest, AVarianceBeyondTheDoubleRangeIsInfinite) {
    for (const int32_t code : {COMPUTE_RATIO_BINARY, COMPUTE_RATIO_CONTINUOUS}) {
        SCOPED_TRACE(code);
        const Call c = huge_total_ratio(code, code == COMPUTE_RATIO_BINARY ? 20.0 : 0.2);
        Outputs out;
        ASSERT_EQ(compute(&handle, c, &out), 0);
        EXPECT_TRUE(std::isfinite(out.effects[EFFECT_TOTAL_RATIO]));
        EXPECT_GT(out.effects[EFFECT_TOTAL_RATIO], 1e300);
        EXPECT_EQ(out.effects_cov[qx_packed_index(9, 9)], HUGE_VAL);
        EXPECT_EQ(out.ratios_cov[qx_packed_index(RATIO_TOTAL, RATIO_TOTAL)], HUGE_VAL);
        // The pure indirect effect does not grow with the total.
        EXPECT_TRUE(std::isfinite(out.effects_cov[qx_packed_index(EFFECT_PIE, EFFECT_PIE)]));
    }
}

// Both models' covariances times 2^e, a power of two: every variance the
// kernels form is its own times 2^e, bit for bit, while it is a double.
// With the mediator level at 200 the variances that take it lie far above
// the rest (near 2^153 against 2^-3 and below on the ratio kernels, 2^8
// against 2^-6 on the additive ones), and an e in that gap puts them beyond
// the doubles and leaves the rest 2^8 or more inside: on each of the four
// kernels the call computes in the trapping mode, with the same values,
// those variances +infinity and every other one the drawn variance times
// 2^e. (The covariances are diagonal: no variance is a difference of
// larger products.) Before, the products' overflow stopped the kernel:
// EVAL_TRAPPED.
TEST_F(ComputeEntryTest, AVarianceBeyondTheDoublesIsInfinityAndStopsNothing) {
    for (const int32_t code : {COMPUTE_RATIO_BINARY, COMPUTE_RATIO_CONTINUOUS, COMPUTE_ADDITIVE_CONTINUOUS,
                               COMPUTE_ADDITIVE_BINARY}) {
        SCOPED_TRACE(code);
        Call c;
        c.code = code;
        c.m = 200.0;
        Outputs drawn;
        ASSERT_EQ(compute(&handle, c, &drawn), 0);
        // The variances of the effects (the additive kernels have no total
        // ratio) and of the ratios, by their packed positions.
        const bool ratio = code == COMPUTE_RATIO_BINARY || code == COMPUTE_RATIO_CONTINUOUS;
        struct Variance {
            bool of_ratio;
            int position;
        };
        std::vector<Variance> variances;
        for (int i = 0; i < EFFECT_COUNT; ++i)
            if (ratio || i != EFFECT_TOTAL_RATIO) variances.push_back({false, i});
        for (int j = 0; ratio && j < RATIO_COUNT; ++j) variances.push_back({true, j});
        const auto variance = [](const Outputs& o, const Variance& v) {
            return (v.of_ratio ? o.ratios_cov : o.effects_cov)[qx_packed_index(v.position, v.position)];
        };
        // The widest gap between the variances' binary exponents.
        std::vector<int> exponents;
        for (const Variance& v : variances) {
            ASSERT_TRUE(std::isfinite(variance(drawn, v)) && variance(drawn, v) > 0.0) << v.of_ratio << v.position;
            exponents.push_back(std::ilogb(variance(drawn, v)));
        }
        std::sort(exponents.begin(), exponents.end());
        int low = exponents.front(), high = exponents.front();
        for (size_t i = 1; i < exponents.size(); ++i)
            if (exponents[i] - exponents[i - 1] > high - low) low = exponents[i - 1], high = exponents[i];
        ASSERT_GE(high - low, 10) << "no gap among the variances";
        const int e = 1024 - high;
        for (double& x : c.outcome_cov) x = std::ldexp(x, e);
        for (double& x : c.mediator_cov) x = std::ldexp(x, e);
        Outputs scaled;
        ASSERT_EQ(compute(&handle, c, &scaled), 0);
        for (int i = 0; i < EFFECT_COUNT; ++i) EXPECT_TRUE(SameBits(scaled.effects[i], drawn.effects[i])) << i;
        for (int j = 0; ratio && j < RATIO_COUNT; ++j) EXPECT_TRUE(SameBits(scaled.ratios[j], drawn.ratios[j])) << j;
        for (const Variance& v : variances) {
            const double d = variance(drawn, v);
            const double want = std::ilogb(d) >= high ? HUGE_VAL : std::ldexp(d, e);
            EXPECT_TRUE(SameBits(variance(scaled, v), want)) << v.of_ratio << " " << v.position;
        }
    }
}

// A variance whose products overflow with both signs: J = (2^30, -2^30)
// and B = 2^1000 [[1, 1/2], [1/2, 1]], where J B J' = 2^1060 and the first
// sum J B_0 meets +infinity and -infinity. The variance is +infinity, not
// the NaN of those products, and nothing traps; a row that holds a NaN
// keeps the NaN it gives.
TEST(DeltaMethodSandwich, AVarianceBeyondTheDoublesIsInfinityWhateverTheSigns) {
    const double h = std::ldexp(1.0, 1000), b = std::ldexp(1.0, 30);
    const double block[3] = {h, h / 2.0, h};
    const double rows[2][2] = {{b, -b}, {std::nan(""), 1.0}};
    double cov[2][1] = {{0.0}, {0.0}};
    {
        FpTrapScope traps;
        for (int r = 0; r < 2; ++r) eff_add_sandwich(cov[r], rows[r], 1, 2, block);
    }
    EXPECT_EQ(cov[0][0], HUGE_VAL);
    EXPECT_TRUE(std::isnan(cov[1][0]));
}

// theta1*delta = -720: J = e^(theta1*delta) lies below the doubles, and so
// do the ratios it enters. They cannot be represented: missing, with
// missing variances, never 0, on both ratio kernels; the excess effects
// they give (about -1) are numbers.
TEST_F(ComputeEntryTest, ARatioBelowTheDoublesIsMissing) {
    for (const int32_t code : {COMPUTE_RATIO_BINARY, COMPUTE_RATIO_CONTINUOUS}) {
        SCOPED_TRACE(code);
        Call c;
        c.code = code;
        c.theta1 = -720.0;
        c.theta3 = 0.0;
        c.a = 1.0;
        c.a_ref = 0.0;
        Outputs out;
        ASSERT_EQ(compute(&handle, c, &out), 0);
        EXPECT_TRUE(SameBits(out.effects[EFFECT_TOTAL_RATIO], MISSING_INVALID)) << out.effects[EFFECT_TOTAL_RATIO];
        for (const int32_t j : {RATIO_CDE, RATIO_PNDE, RATIO_TOTAL}) {
            EXPECT_TRUE(SameBits(out.ratios[j], MISSING_INVALID)) << j << " " << out.ratios[j];
            EXPECT_TRUE(std::isnan(out.ratios_cov[qx_packed_index(j, j)])) << j;
        }
        EXPECT_TRUE(std::isfinite(out.ratios[RATIO_TNIE]));
        EXPECT_TRUE(std::isnan(out.effects_cov[qx_packed_index(EFFECT_TOTAL_RATIO, EFFECT_TOTAL_RATIO)]));
        EXPECT_NEAR(out.effects[EFFECT_TOTAL], -1.0, 1e-12);
        EXPECT_TRUE(std::isfinite(out.effects_cov[qx_packed_index(EFFECT_TOTAL, EFFECT_TOTAL)]));
    }
}

TEST_F(ComputeEntryTest, ProportionalHazardsOutcomeBlockStartsWithoutTheIntercept) {
    // With has_intercept 0 the theta block sits one row earlier: give the
    // rows after it a huge variance that would show if read.
    Call c;
    c.code = COMPUTE_RATIO_CONTINUOUS;
    c.k = 0;
    c.outcome_cov = Call::identity(8, 0.01);
    c.outcome_cov[qx_packed_index(3, 3)] = 1e6;
    Outputs without, with;
    c.has_intercept = 0;
    ASSERT_EQ(compute(&handle, c, &without), 0);
    c.has_intercept = 1;
    ASSERT_EQ(compute(&handle, c, &with), 0);
    EXPECT_LT(without.effects_cov[qx_packed_index(EFFECT_TOTAL, EFFECT_TOTAL)], 1.0);
    EXPECT_GT(with.effects_cov[qx_packed_index(EFFECT_TOTAL, EFFECT_TOTAL)], 1.0);
}

}  // namespace

