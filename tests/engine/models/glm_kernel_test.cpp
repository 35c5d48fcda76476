// The GLM kernel: gradient and Hessian against central differences of its own
// objective for every family and link, and the row screening rules.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "common/bits.h"
#include "engine/models/glm_kernel.h"
#include "glm_kernel_fixture.h"
#include "qxvela/codes.h"

namespace {

// The linear predictor that gives mean mu under the link.
double link_of(int32_t link, double mu) {
    switch (link) {
    case LINK_IDENTITY: return mu;
    case LINK_LOGIT: return std::log(mu / (1 - mu));
    case LINK_PROBIT: return mu == 0.3 ? -0.52440051270804067 : 0.25334710313579978;  // qnorm(0.3), qnorm(0.6)
    case LINK_LOG: return std::log(mu);
    case LINK_CLOGLOG: return std::log(-std::log(1 - mu));
    case LINK_LOGLOG: return -std::log(-std::log(mu));
    case LINK_RECIPROCAL: return 1 / mu;
    default: return 1 / (mu * mu);
    }
}

// Rows for the family around mean mu0, three columns (an intercept, a
// covariate, and an aliased column holding a missing value, never read),
// frequencies 1 to 3 and weights 0.5 to 2.
GlmRows make_rows(int32_t family, int32_t link, double mu0) {
    GlmRows r(family, link, 3);
    r.aliasing = "110";
    std::mt19937 gen(20261214u + 97 * family + link);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 24; ++i) {
        double x = 0.5 + u(gen);
        double y;
        switch (family) {
        case FAMILY_NORMAL: y = mu0 + (u(gen) - 0.5); break;
        case FAMILY_BINOMIAL: y = (i == 5) ? 0.3 : (u(gen) < mu0 ? 1.0 : 0.0); break;  // 0.3 counts as a success
        case FAMILY_POISSON:
        case FAMILY_NEGATIVE_BINOMIAL: y = std::floor(3.0 * u(gen)); break;
        default: y = 0.2 + 1.5 * u(gen); break;
        }
        r.add(y, {1.0, x, MISSING_INVALID}, 1.0 + std::floor(3.0 * u(gen)), 0.5 + 1.5 * u(gen));
    }
    return r;
}

double scale_of(int32_t family) {
    switch (family) {
    case FAMILY_NORMAL: return 0.8;
    case FAMILY_GAMMA: return 1.7;
    case FAMILY_INVERSE_GAUSSIAN: return 0.6;
    case FAMILY_NEGATIVE_BINOMIAL: return 0.4;
    default: return 0.0;
    }
}

// Central differences with h = 1e-6 (relative, floor 1e-6 absolute): the
// objective is a sum of about 50 terms of size 1 to 10, so rounding adds
// about 1e-15 * 500 / 1e-6 = 5e-7 to a difference quotient and truncation
// about 1e-12; 1e-5 relative (floor 1e-4) is far from both.
void check_against_differences(GlmRows& rows, const std::vector<double>& theta) {
    const size_t p = theta.size();
    KernelEval at = rows.evaluate(JOB_HESSIAN, theta);
    ASSERT_EQ(at.status, ENG_KERNEL_OK);
    EXPECT_NE(at.objective, 0.0);
    KernelEval obj = rows.evaluate(JOB_OBJECTIVE, theta);
    EXPECT_TRUE(SameBits(obj.objective, at.objective));
    for (size_t i = 0; i < p; ++i) {
        double h = 1e-6 * std::fmax(std::fabs(theta[i]), 1.0);
        std::vector<double> up = theta, down = theta;
        up[i] += h;
        down[i] -= h;
        KernelEval a = rows.evaluate(JOB_GRADIENT, up), b = rows.evaluate(JOB_GRADIENT, down);
        ASSERT_EQ(a.status, ENG_KERNEL_OK);
        ASSERT_EQ(b.status, ENG_KERNEL_OK);
        EXPECT_TRUE(NearRel(at.gradient[i], (a.objective - b.objective) / (2 * h), 1e-5, 1e-4)) << "gradient " << i;
        for (size_t j = 0; j <= i; ++j) {
            double d = (a.gradient[j] - b.gradient[j]) / (2 * h);
            EXPECT_TRUE(NearRel(at.hessian[i * (i + 1) / 2 + j], d, 1e-5, 1e-4)) << "hessian " << i << "," << j;
        }
    }
}

}  // namespace

TEST(GlmKernel, GradientAndHessianMatchCentralDifferencesForEveryFamilyAndLink) {
    const int32_t families[] = {FAMILY_NORMAL, FAMILY_POISSON, FAMILY_BINOMIAL, FAMILY_GAMMA,
                                FAMILY_INVERSE_GAUSSIAN, FAMILY_NEGATIVE_BINOMIAL};
    for (int32_t family : families) {
        for (int32_t link = LINK_IDENTITY; link <= LINK_INVERSE_SQUARE; ++link) {
            SCOPED_TRACE(testing::Message() << "family " << family << " link " << link);
            const double mu0 = family == FAMILY_BINOMIAL ? 0.3 : 0.6;
            GlmRows rows = make_rows(family, link, mu0);
            // A small slope keeps every row's mean inside the family's range.
            const double eta0 = link_of(link, mu0);
            std::vector<double> theta = {eta0, 0.02 * (std::fabs(eta0) + 0.5)};
            if (scale_of(family) > 0) theta.push_back(scale_of(family));
            rows.model.has_scale = scale_of(family) > 0 ? 1 : 0;
            check_against_differences(rows, theta);
        }
    }
}

TEST(GlmKernel, RowScreening) {
    GlmRows rows(FAMILY_NORMAL, LINK_IDENTITY, 1);
    rows.model.has_scale = 0;
    rows.model.fixed_scale = 1.0;
    rows.add(2.0, {1.0});                   // used
    rows.add(7.0, {1.0}, 0.0);              // frequency 0
    rows.add(7.0, {1.0}, 1.0, 0.99e-16);    // weight below 1e-16
    rows.add(3.0, {1.0}, 1.0, 1e-16);       // weight exactly 1e-16: used
    rows.add(7.0, {MISSING_INVALID});       // missing design value
    rows.add(MISSING_INVALID, {1.0});       // missing response
    rows.rows[rows.rows.size() - 6 * (kRowX + 1) + kRowExclusion] = 0.0;
    rows.add(7.0, {1.0});
    rows.rows[rows.rows.size() - (kRowX + 1) + kRowExclusion] = 1.0;  // excluded
    // Any NaN is missing, and an infinite value is no more usable.
    rows.add(7.0, {std::bit_cast<double>(0xFFF8000000000000ull)});  // the hardware's default NaN
    rows.add(7.0, {std::bit_cast<double>(0x7FF8000000000001ull)});  // a parser's NaN
    rows.add(7.0, {-INFINITY});
    rows.add(std::bit_cast<double>(0xFFF8000000000000ull), {1.0});
    rows.add(INFINITY, {1.0});
    rows.add(7.0, {1.0});
    rows.rows[rows.rows.size() - (kRowX + 1) + kRowExclusion] = std::bit_cast<double>(0x7FF4000000000000ull);
    KernelEval e = rows.evaluate(JOB_OBJECTIVE, {1.0});
    ASSERT_EQ(e.status, ENG_KERNEL_OK);
    // 1/2 ln(1/w) + w r^2 / 2 for the two used rows.
    const double expected = -(0.5 * 1.0) - (0.5 * std::log(1e16) + 0.5 * 1e-16 * 4.0);
    EXPECT_TRUE(NearRel(e.objective, expected, 1e-15));
}

// A replicate's frequencies replace the frequency column row by row: the
// kernel then gives the same sums as the data with those frequencies, and a
// row whose replicate frequency is 0 is skipped whatever its column says.
TEST(GlmKernel, ReplicateFrequenciesReplaceTheColumn) {
    const std::vector<double> ys = {0.0, 1.0, 1.0, 0.0, 1.0};
    const std::vector<double> xs = {-1.0, 0.5, 2.0, 0.0, 1.5};
    const std::vector<double> column = {1.0, 2.0, 0.0, 3.0, 1.0};
    const std::vector<double> replicate = {2.0, 0.0, 3.0, 1.0, 0.0};
    GlmRows resampled(FAMILY_BINOMIAL, LINK_LOGIT, 2), expanded(FAMILY_BINOMIAL, LINK_LOGIT, 2);
    for (size_t i = 0; i < ys.size(); ++i) {
        resampled.add(ys[i], {1.0, xs[i]}, column[i]);
        expanded.add(ys[i], {1.0, xs[i]}, replicate[i]);
    }
    resampled.replicate = replicate;
    const std::vector<double> theta = {0.2, -0.7};
    KernelEval a = resampled.evaluate(JOB_HESSIAN, theta);
    KernelEval b = expanded.evaluate(JOB_HESSIAN, theta);
    ASSERT_EQ(a.status, ENG_KERNEL_OK);
    ASSERT_EQ(b.status, ENG_KERNEL_OK);
    EXPECT_TRUE(SameBits(a.objective, b.objective));
    for (size_t i = 0; i < a.gradient.size(); ++i) EXPECT_TRUE(SameBits(a.gradient[i], b.gradient[i]));
    for (size_t i = 0; i < a.hessian.size(); ++i) EXPECT_TRUE(SameBits(a.hessian[i], b.hessian[i]));
    // Without the replicate the column's frequencies count.
    resampled.replicate.clear();
    EXPECT_FALSE(SameBits(resampled.evaluate(JOB_OBJECTIVE, theta).objective, a.objective));
}

// A bootstrap refit keeps only its coefficients: the Pearson and deviance
// sums stay 0 while the objective, gradient and Hessian keep their bits.
TEST(GlmKernel, CoefficientsOnlyLeavesTheFitStatisticsOut) {
    const int32_t families[][2] = {{FAMILY_BINOMIAL, LINK_LOGIT}, {FAMILY_NORMAL, LINK_IDENTITY}};
    for (const auto& fl : families) {
        SCOPED_TRACE(fl[0]);
        GlmRows rows(fl[0], fl[1], 2);
        const std::vector<double> ys = {0.0, 1.0, 1.0, 0.0, 1.0};
        const std::vector<double> xs = {-1.0, 0.5, 2.0, 0.0, 1.5};
        for (size_t i = 0; i < ys.size(); ++i) rows.add(ys[i], {1.0, xs[i]}, 1.0 + static_cast<double>(i % 2));
        rows.replicate = {2.0, 0.0, 3.0, 1.0, 1.0};
        std::vector<double> theta = {0.2, -0.7};
        if (fl[0] == FAMILY_NORMAL) theta.push_back(0.8);
        const KernelEval all = rows.evaluate(JOB_HESSIAN, theta);
        rows.coefficients_only = true;
        const KernelEval only = rows.evaluate(JOB_HESSIAN, theta);
        ASSERT_EQ(only.status, ENG_KERNEL_OK);
        EXPECT_NE(all.pearson, 0.0);
        EXPECT_NE(all.deviance, 0.0);
        EXPECT_EQ(only.pearson, 0.0);
        EXPECT_EQ(only.deviance, 0.0);
        EXPECT_TRUE(SameBits(only.objective, all.objective));
        for (size_t i = 0; i < all.gradient.size(); ++i) EXPECT_TRUE(SameBits(only.gradient[i], all.gradient[i]));
        for (size_t i = 0; i < all.hessian.size(); ++i) EXPECT_TRUE(SameBits(only.hessian[i], all.hessian[i]));
    }
}

// An aliased column is never read: its missing value does not skip the row.
TEST(GlmKernel, AliasedColumnIsNotRead) {
    GlmRows rows(FAMILY_POISSON, LINK_LOG, 2);
    rows.aliasing = "10";
    rows.add(2.0, {1.0, MISSING_INVALID});
    KernelEval e = rows.evaluate(JOB_GRADIENT, {0.5});
    ASSERT_EQ(e.status, ENG_KERNEL_OK);
    EXPECT_TRUE(NearRel(e.objective, -(std::exp(0.5) - 2.0 * 0.5), 1e-15));
    EXPECT_TRUE(NearRel(e.gradient[0], 2.0 - std::exp(0.5), 1e-15));
}

TEST(GlmKernel, ControlsOnlyMediatorAndNoEstimableColumn) {
    GlmRows rows(FAMILY_NORMAL, LINK_IDENTITY, 2);
    rows.aliasing = "00";
    rows.model.is_mediator = 1;
    rows.model.controls_only = 1;
    rows.model.fixed_scale = 1.0;
    rows.add(0.0, {5.0, 6.0});
    rows.add(1.0, {5.0, 6.0});  // a case: skipped
    rows.rows[kRowM] = 2.0;      // mediator response of the control row
    rows.rows[kRowX + 2 + kRowM] = 9.0;
    KernelEval e = rows.evaluate(JOB_HESSIAN, {});
    ASSERT_EQ(e.status, ENG_KERNEL_OK);
    // eta = 0 for every row: only the control's mediator response 2 counts.
    EXPECT_EQ(e.objective, -0.5 * 4.0);
}

TEST(GlmKernel, EvaluationFailures) {
    struct Case {
        const char* what;
        int32_t family, link;
        double y, x, frequency, weight;
        std::vector<double> theta;
    } cases[] = {
        {"log-binomial mean at 1", FAMILY_BINOMIAL, LINK_LOG, 1.0, 1.0, 1.0, 1.0, {0.1}},
        {"identity-Poisson mean below 0", FAMILY_POISSON, LINK_IDENTITY, 1.0, 1.0, 1.0, 1.0, {-0.5}},
        {"log mean overflows", FAMILY_POISSON, LINK_LOG, 1.0, 1.0, 1.0, 1.0, {800.0}},
        {"missing parameter", FAMILY_POISSON, LINK_LOG, 1.0, 1.0, 1.0, 1.0, {MISSING_INVALID}},
        {"infinite parameter", FAMILY_POISSON, LINK_LOG, 1.0, 1.0, 1.0, 1.0, {INFINITY}},
        {"negative frequency", FAMILY_POISSON, LINK_LOG, 1.0, 1.0, -1.0, 1.0, {0.1}},
        {"missing frequency", FAMILY_POISSON, LINK_LOG, 1.0, 1.0, MISSING_INVALID, 1.0, {0.1}},
        {"missing weight", FAMILY_POISSON, LINK_LOG, 1.0, 1.0, 1.0, MISSING_INVALID, {0.1}},
        {"default-NaN weight", FAMILY_POISSON, LINK_LOG, 1.0, 1.0, 1.0, std::bit_cast<double>(0xFFF8000000000000ull),
         {0.1}},
        {"infinite weight", FAMILY_POISSON, LINK_LOG, 1.0, 1.0, 1.0, INFINITY, {0.1}},
        {"infinite frequency", FAMILY_POISSON, LINK_LOG, 1.0, 1.0, INFINITY, 1.0, {0.1}},
        {"normal scale 0", FAMILY_NORMAL, LINK_IDENTITY, 1.0, 1.0, 1.0, 1.0, {0.1, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GlmRows rows(c.family, c.link, 1);
        rows.model.has_scale = c.theta.size() > 1 ? 1 : 0;
        rows.add(c.y, {c.x}, c.frequency, c.weight);
        EXPECT_EQ(rows.evaluate(JOB_HESSIAN, c.theta).status, ENG_KERNEL_FAILED);
    }
}

// Responses the family cannot take are skipped alike at every parameter
// value, so they never decide the fit.
TEST(GlmKernel, DataInvalidRowsAreSkipped) {
    struct Case {
        int32_t family;
        double bad_y;
    } cases[] = {{FAMILY_POISSON, -1.0}, {FAMILY_NEGATIVE_BINOMIAL, -2.0}, {FAMILY_GAMMA, 0.0},
                 {FAMILY_INVERSE_GAUSSIAN, -1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        GlmRows with(c.family, LINK_LOG, 1), without(c.family, LINK_LOG, 1);
        with.model.fixed_scale = without.model.fixed_scale = 1.0;
        with.add(1.0, {1.0});
        with.add(c.bad_y, {1.0});
        without.add(1.0, {1.0});
        KernelEval a = with.evaluate(JOB_HESSIAN, {0.2}), b = without.evaluate(JOB_HESSIAN, {0.2});
        ASSERT_EQ(a.status, ENG_KERNEL_OK);
        EXPECT_TRUE(SameBits(a.objective, b.objective));
        EXPECT_TRUE(SameBits(a.gradient[0], b.gradient[0]));
    }
}

// A missing deviance term makes only that sum missing.
TEST(GlmKernel, MissingDevianceTermLeavesTheObjective) {
    GlmRows rows(FAMILY_NEGATIVE_BINOMIAL, LINK_LOG, 1);
    rows.model.has_scale = 1;
    rows.add(0.0, {1.0});
    KernelEval e = rows.evaluate(JOB_GRADIENT, {-40.0, 0.5});  // mu = 4e-18
    ASSERT_EQ(e.status, ENG_KERNEL_OK);
    EXPECT_TRUE(SameBits(e.deviance, MISSING_INVALID));
    EXPECT_FALSE(qx_is_missing(e.pearson));
    EXPECT_FALSE(qx_is_missing(e.objective));
}

// A fixed scale is the scale the likelihood uses, for the canonical and the
// general path alike.
TEST(GlmKernel, FixedScaleReachesTheLikelihood) {
    for (int32_t link : {LINK_IDENTITY, LINK_LOG}) {
        SCOPED_TRACE(link);
        GlmRows fixed = make_rows(FAMILY_NORMAL, link, 0.6), free = make_rows(FAMILY_NORMAL, link, 0.6);
        fixed.model.fixed_scale = 2.0;
        free.model.has_scale = 1;
        KernelEval a = fixed.evaluate(JOB_HESSIAN, {0.3, 0.05});
        KernelEval b = free.evaluate(JOB_HESSIAN, {0.3, 0.05, 2.0});
        ASSERT_EQ(a.status, ENG_KERNEL_OK);
        EXPECT_TRUE(NearRel(a.objective, b.objective, 1e-15));
        for (int i = 0; i < 2; ++i) EXPECT_TRUE(NearRel(a.gradient[i], b.gradient[i], 1e-14, 1e-14));
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(NearRel(a.hessian[i], b.hessian[i], 1e-14, 1e-14));
    }
}
