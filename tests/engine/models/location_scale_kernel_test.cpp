// The location-scale kernel: gradient and Hessian in (beta, sigma, Q)
// against central differences of its own objective for every family with
// every censoring code, weights and frequencies; the Jacobian's weight; the
// row screening and the inputs it refuses; a fixed scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/table.h"
#include "engine/models/glm_kernel.h"
#include "glm_kernel_fixture.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"

namespace {

struct ScaleFamily {
    int32_t code;
    uint8_t log_response;
    std::vector<double> theta;  // beta_0, beta_1, sigma [, Q]
};

// Twelve rows of every kind: exact, right, left and interval-censored (one
// interval without a finite upper bound, so right-censored), with
// frequencies and weights that are not 1.
GlmRows censored_rows(const ScaleFamily& f) {
    GlmRows rows(f.code, LINK_DEFAULT, 2, true);
    rows.model.location_scale = 1;
    rows.model.log_response = f.log_response;
    const double t[12] = {0.8, 1.7, 2.9, 0.35, 4.2, 1.1, 2.2, 0.6, 3.3, 1.4, 0.9, 2.6};
    const double x[12] = {-1.0, -0.4, 0.3, 1.2, 0.7, -0.2, 0.1, 1.5, -1.3, 0.5, 0.9, -0.6};
    const double status[12] = {0, 0, -1, 0, -1, -2, -3, 0, -3, -2, -3, 0};
    const double upper[12] = {NAN, NAN, NAN, NAN, NAN, NAN, 3.1, NAN, 4.0, NAN, INFINITY, NAN};
    for (int i = 0; i < 12; ++i) {
        const double y = f.log_response ? t[i] : std::log(t[i]) * 2.0;
        const double u = f.log_response ? upper[i] : (std::isfinite(upper[i]) ? std::log(upper[i]) * 2.0 : upper[i]);
        rows.add_censored(y, {1.0, x[i]}, status[i], u, 1.0 + (i % 3), 0.5 + 0.25 * (i % 4));
    }
    return rows;
}

const ScaleFamily kFamilies[] = {
    {FAMILY_WEIBULL, 1, {0.4, -0.3, 0.8}},
    {FAMILY_EXPONENTIAL, 1, {0.5, -0.2}},
    {FAMILY_CENSORED_NORMAL, 0, {0.6, -0.5, 1.3}},
    {FAMILY_CENSORED_LOGISTIC, 0, {0.2, 0.4, 0.7}},
    {FAMILY_GENERALIZED_GAMMA, 1, {0.4, -0.3, 0.8, 0.6}},
    {FAMILY_GENERALIZED_GAMMA, 1, {0.3, 0.1, 1.2, 1.7}},
};

}  // namespace

// Steps of 1e-6 in each parameter; the differences of the objective (about
// 10 in size) and of the gradient agree with the kernel's derivatives to
// 1e-6 of the largest derivative.
TEST(LocationScaleKernel, DerivativesMatchCentralDifferences) {
    for_each_case(kFamilies, [](const ScaleFamily& f) {
        GlmRows rows = censored_rows(f);
        const KernelEval at = rows.evaluate(JOB_HESSIAN, f.theta);
        ASSERT_EQ(at.status, ENG_KERNEL_OK);
        const size_t p = f.theta.size();
        double size = 1.0;
        for (double g : at.gradient) size = std::fmax(size, std::fabs(g));
        for (double h : at.hessian) size = std::fmax(size, std::fabs(h));
        for (size_t i = 0; i < p; ++i) {
            const double step = 1e-6;
            std::vector<double> up = f.theta, down = f.theta;
            up[i] += step;
            down[i] -= step;
            const KernelEval hi = rows.evaluate(JOB_GRADIENT, up), lo = rows.evaluate(JOB_GRADIENT, down);
            ASSERT_EQ(hi.status | lo.status, ENG_KERNEL_OK);
            EXPECT_NEAR((hi.objective - lo.objective) / (2 * step), at.gradient[i], 1e-6 * size) << "parameter " << i;
            for (size_t j = 0; j < p; ++j) {
                const size_t r = i > j ? i : j, c = i > j ? j : i;
                EXPECT_NEAR((hi.gradient[j] - lo.gradient[j]) / (2 * step), at.hessian[r * (r + 1) / 2 + c],
                            1e-6 * size)
                    << "element " << i << "," << j;
            }
        }
        // The objective and gradient kinds agree with the Hessian kind.
        const KernelEval obj = rows.evaluate(JOB_OBJECTIVE, f.theta);
        EXPECT_EQ(obj.objective, at.objective);
    });
}

// Weights are case weights: every term, the exact rows' Jacobian -ln sigma
// included, counts frequency * weight. Doubling every weight doubles the
// log-likelihood at any sigma, and a frequency of 2 is the row twice.
TEST(LocationScaleKernel, TheJacobianCountsFrequencyTimesWeight) {
    const ScaleFamily weibull = kFamilies[0];
    GlmRows once = censored_rows(weibull);
    GlmRows doubled = censored_rows(weibull);
    const int32_t width = kRowX + 2 + 2;
    for (size_t r = 0; r < doubled.rows.size(); r += width) doubled.rows[r + kRowWeight] *= 2.0;
    const KernelEval a = once.evaluate(JOB_HESSIAN, weibull.theta), b = doubled.evaluate(JOB_HESSIAN, weibull.theta);
    EXPECT_NEAR(b.objective, 2.0 * a.objective, 1e-13 * std::fabs(a.objective));
    for (size_t i = 0; i < a.gradient.size(); ++i) EXPECT_NEAR(b.gradient[i], 2.0 * a.gradient[i], 1e-13);

    GlmRows twice(FAMILY_WEIBULL, LINK_DEFAULT, 2, true), repeated(FAMILY_WEIBULL, LINK_DEFAULT, 2, true);
    for (GlmRows* r : {&twice, &repeated}) {
        r->model.location_scale = 1;
        r->model.log_response = 1;
    }
    twice.add_censored(1.5, {1.0, 0.3}, 0, NAN, 2.0, 1.5);
    repeated.add_censored(1.5, {1.0, 0.3}, 0, NAN, 1.0, 1.5);
    repeated.add_censored(1.5, {1.0, 0.3}, 0, NAN, 1.0, 1.5);
    EXPECT_NEAR(twice.evaluate(JOB_OBJECTIVE, weibull.theta).objective,
                repeated.evaluate(JOB_OBJECTIVE, weibull.theta).objective, 1e-14);
}

// Rows the kernel leaves out change nothing; inputs it cannot take fail the
// evaluation (the run refuses them before a fit); a missing weight counts as
// 1.
TEST(LocationScaleKernel, RowScreening) {
    const ScaleFamily weibull = kFamilies[0];
    const KernelEval base = censored_rows(weibull).evaluate(JOB_HESSIAN, weibull.theta);
    struct Extra {
        double y, status, upper, frequency, weight, exclusion;
        int32_t expected;  // ENG_KERNEL_OK: left out; else the failure
    };
    const Extra extras[] = {
        {1.0, 0.0, NAN, 0.0, 1.0, 0.0, ENG_KERNEL_OK},          // frequency 0
        {1.0, 0.0, NAN, 1.0, 0.5e-16, 0.0, ENG_KERNEL_OK},      // weight below 1e-16
        {1.0, 0.0, NAN, 1.0, 1.0, 1.0, ENG_KERNEL_OK},          // excluded
        {1.0, MISSING_INVALID, NAN, 1.0, 1.0, 0.0, ENG_KERNEL_OK},  // no status
        {NAN, 0.0, NAN, 1.0, 1.0, 0.0, ENG_KERNEL_OK},          // no response
        {1.0, 1.0, NAN, 1.0, 1.0, 0.0, ENG_KERNEL_FAILED},      // a status outside the four
        {1.0, -4.0, NAN, 1.0, 1.0, 0.0, ENG_KERNEL_FAILED},
        {1.0, -INFINITY, NAN, 1.0, 1.0, 0.0, ENG_KERNEL_FAILED},
        {0.0, 0.0, NAN, 1.0, 1.0, 0.0, ENG_KERNEL_FAILED},      // a time of 0 under the log
        {2.0, -3.0, 1.5, 1.0, 1.0, 0.0, ENG_KERNEL_FAILED},     // upper bound below the lower
        {2.0, -3.0, 2.0, 1.0, 1.0, 0.0, ENG_KERNEL_FAILED},     // an interval without width
        {1.0, 0.0, NAN, -1.0, 1.0, 0.0, ENG_KERNEL_FAILED},     // a negative frequency
        {1.0, 0.0, NAN, 1.0, INFINITY, 0.0, ENG_KERNEL_FAILED}, // an infinite weight
    };
    for_each_case(extras, [&](const Extra& e) {
        GlmRows rows = censored_rows(weibull);
        rows.add_censored(e.y, {1.0, 0.2}, e.status, e.upper, e.frequency, e.weight);
        rows.rows[rows.rows.size() - (kRowX + 4) + kRowExclusion] = e.exclusion;
        const KernelEval got = rows.evaluate(JOB_HESSIAN, weibull.theta);
        ASSERT_EQ(got.status, e.expected);
        if (e.expected != ENG_KERNEL_OK) return;
        EXPECT_EQ(got.objective, base.objective);
        EXPECT_EQ(got.gradient, base.gradient);
        EXPECT_EQ(got.hessian, base.hessian);
    });
    // A weight of exactly 1e-16 is used (a frequency of 1e16 makes it count).
    GlmRows rows = censored_rows(weibull);
    rows.add_censored(1.0, {1.0, 0.2}, 0.0, NAN, 1e16, 1e-16);
    EXPECT_NE(rows.evaluate(JOB_OBJECTIVE, weibull.theta).objective, base.objective);
    // A missing weight counts as 1: the row is used, unweighted.
    GlmRows one = censored_rows(weibull);
    one.add_censored(1.0, {1.0, 0.2}, -1.0, NAN, 2.0, 1.0);
    const KernelEval unweighted = one.evaluate(JOB_HESSIAN, weibull.theta);
    ASSERT_EQ(unweighted.status, ENG_KERNEL_OK);
    EXPECT_NE(unweighted.objective, base.objective);
    for (double missing : {static_cast<double>(NAN), MISSING_INVALID}) {
        GlmRows r = censored_rows(weibull);
        r.add_censored(1.0, {1.0, 0.2}, -1.0, NAN, 2.0, missing);
        const KernelEval got = r.evaluate(JOB_HESSIAN, weibull.theta);
        ASSERT_EQ(got.status, ENG_KERNEL_OK);
        EXPECT_EQ(got.objective, unweighted.objective);
        EXPECT_EQ(got.gradient, unweighted.gradient);
        EXPECT_EQ(got.hessian, unweighted.hessian);
    }
}

// An interval without a finite upper bound is right-censored at its lower
// bound; a status is truncated toward zero.
TEST(LocationScaleKernel, OpenIntervalsAndTruncatedStatus) {
    const ScaleFamily weibull = kFamilies[0];
    auto one_row = [&](double status, double upper) {
        GlmRows rows(FAMILY_WEIBULL, LINK_DEFAULT, 2, true);
        rows.model.location_scale = 1;
        rows.model.log_response = 1;
        rows.add_censored(1.7, {1.0, 0.4}, status, upper, 2.0, 0.7);
        return rows.evaluate(JOB_HESSIAN, weibull.theta);
    };
    const KernelEval right = one_row(-1.0, NAN);
    for (const KernelEval& e : {one_row(-3.0, NAN), one_row(-3.0, INFINITY), one_row(-1.6, NAN)}) {
        ASSERT_EQ(e.status, ENG_KERNEL_OK);
        EXPECT_EQ(e.objective, right.objective);
        EXPECT_EQ(e.gradient, right.gradient);
    }
    EXPECT_EQ(one_row(-0.5, NAN).objective, one_row(0.0, NAN).objective);
}

// A fixed scale is sigma itself: the objective is the estimated-scale
// objective at that sigma, and the coefficients' derivatives are the same.
// With a fixed scale and a free shape the shape is the last parameter.
TEST(LocationScaleKernel, FixedScaleIsUsedAsSigma) {
    for (const ScaleFamily& f : {kFamilies[0], kFamilies[4]}) {
        GlmRows free_rows = censored_rows(f);
        const KernelEval free_eval = free_rows.evaluate(JOB_HESSIAN, f.theta);
        GlmRows fixed_rows = censored_rows(f);
        fixed_rows.model.fixed_scale = f.theta[2];
        std::vector<double> theta = {f.theta[0], f.theta[1]};
        if (f.theta.size() > 3) theta.push_back(f.theta[3]);
        const KernelEval fixed_eval = fixed_rows.evaluate(JOB_HESSIAN, theta);
        ASSERT_EQ(fixed_eval.status, ENG_KERNEL_OK);
        EXPECT_NEAR(fixed_eval.objective, free_eval.objective, 1e-13);
        EXPECT_NEAR(fixed_eval.gradient[0], free_eval.gradient[0], 1e-12);
        EXPECT_NEAR(fixed_eval.gradient[1], free_eval.gradient[1], 1e-12);
        EXPECT_NEAR(fixed_eval.hessian[2], free_eval.hessian[2], 1e-12);  // (1, 1)
        if (f.theta.size() > 3) {
            EXPECT_NEAR(fixed_eval.gradient[2], free_eval.gradient[3], 1e-12);    // the shape
            EXPECT_NEAR(fixed_eval.hessian[5], free_eval.hessian[9], 1e-12);      // (Q, Q)
            EXPECT_NEAR(fixed_eval.hessian[3], free_eval.hessian[6], 1e-12);      // (Q, beta_0)
        }
    }
}

// Without a status column every row is exact; a scale of exactly 1 leaves
// the terms unscaled.
TEST(LocationScaleKernel, WithoutStatusEveryRowIsExact) {
    GlmRows plain(FAMILY_WEIBULL, LINK_DEFAULT, 2), marked(FAMILY_WEIBULL, LINK_DEFAULT, 2, true);
    for (GlmRows* r : {&plain, &marked}) {
        r->model.location_scale = 1;
        r->model.log_response = 1;
    }
    for (double t : {0.5, 1.5, 2.5}) {
        plain.add(t, {1.0, t - 1.0}, 1.0, 1.5);
        marked.add(t, {1.0, t - 1.0}, 1.0, 1.5);
    }
    for (double sigma : {1.0, 0.7}) {
        const std::vector<double> theta = {0.1, 0.2, sigma};
        const KernelEval a = plain.evaluate(JOB_HESSIAN, theta), b = marked.evaluate(JOB_HESSIAN, theta);
        EXPECT_EQ(a.objective, b.objective);
        EXPECT_EQ(a.gradient, b.gradient);
        EXPECT_EQ(a.hessian, b.hessian);
    }
}

namespace {

// sqrt(diag((-H)^-1)) of a packed Hessian of order p, by Gauss-Jordan
// elimination of -H.
std::vector<double> standard_errors_of(const std::vector<double>& packed, size_t p) {
    std::vector<double> a(p * p), inv(p * p, 0.0);
    for (size_t i = 0; i < p; ++i) {
        inv[i * p + i] = 1.0;
        for (size_t j = 0; j <= i; ++j) a[i * p + j] = a[j * p + i] = -packed[i * (i + 1) / 2 + j];
    }
    for (size_t c = 0; c < p; ++c) {
        const double pivot = a[c * p + c];
        for (size_t j = 0; j < p; ++j) {
            a[c * p + j] /= pivot;
            inv[c * p + j] /= pivot;
        }
        for (size_t r = 0; r < p; ++r) {
            if (r == c) continue;
            const double f = a[r * p + c];
            for (size_t j = 0; j < p; ++j) {
                a[r * p + j] -= f * a[c * p + j];
                inv[r * p + j] -= f * inv[c * p + j];
            }
        }
    }
    std::vector<double> se(p);
    for (size_t i = 0; i < p; ++i) se[i] = std::sqrt(inv[i * p + i]);
    return se;
}

}  // namespace

// The generalized gamma near its log-normal limit: the Hessian of 60 rows of
// every censoring code at shapes from 0.001 to 0.08, within the uniform
// expansion's band and on both sides of its switch to the continued
// fractions at 1/16, against that of the exact likelihood written from the
// gamma distribution and differentiated at 60 digits
// (tests/fixtures/gengamma_hessian.txt, from
// tests/oracles/gengamma_hessian.py). The standard errors they give agree to
// 1e-4 relative, the Hessian's elements to 1e-5 of its largest (measured:
// 5.4e-7 and 6e-10 at most within the band, 3.3e-6 and 3.4e-9 just above
// it; a normal approximation of the censored rows exact to first order in Q
// left these standard errors 59% off).
TEST(LocationScaleKernel, GeneralizedGammaHessianNearTheLogNormalIsTheExactOne) {
    std::ifstream in(std::string(QX_FIXTURES_DIR) + "/gengamma_hessian.txt");
    ASSERT_TRUE(in.good());
    GlmRows rows(FAMILY_GENERALIZED_GAMMA, LINK_DEFAULT, 2, true);
    rows.model.location_scale = 1;
    rows.model.log_response = 1;
    std::string word;
    while (in >> word && word != "shape") {
        double hi = 0.0, x = 0.0;
        int status = 0, frequency = 0;
        std::string upper;
        const double lo = std::stod(word);
        in >> upper >> status >> frequency >> x;
        hi = upper == "nan" ? NAN : std::exp(std::stod(upper));
        rows.add_censored(std::exp(lo), {1.0, x}, status, hi, frequency, 1.0);
    }
    int32_t shapes = 0;
    std::printf("%10s %14s %14s\n", "shape", "Hessian", "std errors");
    while (in) {
        std::string shape;
        in >> shape;
        std::vector<double> want(10), want_se(4);
        for (double& v : want) in >> v;
        for (double& v : want_se) in >> v;
        if (!in) break;
        SCOPED_TRACE(shape);
        const KernelEval e = rows.evaluate(JOB_HESSIAN, {0.5, -0.3, 0.8, std::stod(shape)});
        ASSERT_EQ(e.status, ENG_KERNEL_OK);
        double size = 0.0, worst_h = 0.0, worst_se = 0.0;
        for (double v : want) size = std::fmax(size, std::fabs(v));
        for (size_t i = 0; i < 10; ++i) worst_h = std::fmax(worst_h, std::fabs(e.hessian[i] - want[i]) / size);
        const std::vector<double> se = standard_errors_of(e.hessian, 4);
        for (size_t i = 0; i < 4; ++i) worst_se = std::fmax(worst_se, std::fabs(se[i] - want_se[i]) / want_se[i]);
        EXPECT_LE(worst_h, 1e-5);
        EXPECT_LE(worst_se, 1e-4);
        std::printf("%10s %14.3g %14.3g\n", shape.c_str(), worst_h, worst_se);
        ++shapes;
        in >> word;  // the next "shape"
    }
    EXPECT_EQ(shapes, 9);
}
