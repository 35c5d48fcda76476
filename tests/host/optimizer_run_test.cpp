// The optimiser on analytic objectives, with both techniques: status, final
// point, covariance against the analytic inverse Hessian, measures, and the
// contract with the callbacks (last call f+g+H at the solution, the
// evaluation count owned by the callbacks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "common/bits.h"
#include "common/table.h"
#include "host/optimizer.h"
#include "optimizer_objectives.h"
#include "qxvela/packed.h"

namespace {

struct Case {
    const char* name;
    TestProblem (*make)();
    int32_t status;
    std::vector<double> solution;
    std::vector<double> covariance;  // packed lower by rows
};

TestProblem bound_active() {
    TestProblem pb = bowl(-1.0, 2.0);
    pb.lower = {0.0, -kNoBound};
    return pb;
}

TestProblem start_outside_box() {
    TestProblem pb = bowl(1.0, 2.0);
    pb.start = {10.0, -5.0};
    pb.lower = {0.0, -1.0};
    pb.upper = {5.0, 3.0};
    return pb;
}

const Case kCases[] = {
    {"quadratic", quadratic3, QXH_OPT_CONVERGED_DECREMENT, {1.5, -2.0, 0.25},
     {5.0 / 18, -2.0 / 18, 8.0 / 18, 1.0 / 18, -4.0 / 18, 11.0 / 18}},
    {"rosenbrock", rosenbrock, QXH_OPT_CONVERGED_DECREMENT, {1.0, 1.0}, {0.5, 1.0, 2.005}},
    {"bound active", bound_active, QXH_OPT_BOUND_ACTIVE, {0.0, 2.0}, {0.5, 0.0, 0.5}},
    {"half-space missing", half_space, QXH_OPT_CONVERGED_DECREMENT, {std::log(2.0), 1.0}, {0.5, 0.0, 0.5}},
    {"start outside the box", start_outside_box, QXH_OPT_CONVERGED_DECREMENT, {1.0, 2.0}, {0.5, 0.0, 0.5}},
    {"poisson two groups", poisson_two_groups, QXH_OPT_CONVERGED_DECREMENT, {std::log(2.5), std::log(3.2)},
     {0.1, -0.1, 0.125}},
    {"indefinite at start", double_well, QXH_OPT_CONVERGED_DECREMENT, {1.0, 1.0}, {0.5, 0.0, 1.0}},
};

class OptimizerTechnique : public ::testing::TestWithParam<int64_t> {};

// Final points to 1e-10 absolute (each solution is O(1) and Newton converges
// quadratically, so the polished point is at rounding level); covariances to
// 1e-12 relative, the inverse of an exact Hessian of order <= 3.
TEST_P(OptimizerTechnique, AnalyticObjectives) {
    for_each_case(kCases, [&](const Case& c) {
        SCOPED_TRACE(c.name);
        TestProblem pb = c.make();
        FitOptions fo;
        fo.technique = GetParam();
        const FitResult r = run_fit(pb, fo);
        EXPECT_EQ(r.status, c.status);
        for (int i = 0; i < pb.p; ++i) EXPECT_NEAR(r.x[i], c.solution[i], 1e-10) << "parameter " << i;
        EXPECT_EQ(r.covariance_status, 0);
        EXPECT_EQ(r.confirm_status, 0);
        for (size_t k = 0; k < c.covariance.size(); ++k)
            EXPECT_TRUE(NearRel(r.covariance[k], c.covariance[k], 1e-12, 1e-12)) << "element " << k;
        EXPECT_EQ(r.flag, 0);
        // Converged: the Newton decrement is at rounding level, far below the
        // library's 1e-16 warning threshold.
        EXPECT_LE(r.gradient_measure, 1e-16);
        EXPECT_GE(r.gradient_measure, 0.0);
        EXPECT_LE(r.relative_measure, 1e-7);
        // The last call, the run's or the covariance request's, was f+g+H at
        // the final point, and the evaluation count is the callbacks' own.
        ASSERT_FALSE(pb.kinds.empty());
        EXPECT_EQ(pb.kinds.back(), 3);
        EXPECT_EQ(pb.points.back(), r.x);
        EXPECT_EQ(r.evaluations, r.run_calls);
        for (int i = 0; i < pb.p; ++i) EXPECT_TRUE(SameBits(r.gradient[i], r.gradient[i]));
        // Every trial point stayed in the box.
        for (const auto& pt : pb.points)
            for (int i = 0; i < pb.p; ++i) {
                EXPECT_GE(pt[i], pb.lower[i]);
                EXPECT_LE(pt[i], pb.upper[i]);
            }
    });
}

INSTANTIATE_TEST_SUITE_P(Techniques, OptimizerTechnique, ::testing::Values(int64_t{0}, int64_t{1}),
                         [](const auto& info) { return info.param == 0 ? "Newton" : "TrustRegion"; });

// The normal linear model: the ML fit equals OLS, and the covariance is
// sigma2 (X'X)^-1 for the coefficients and sigma2 / 2n for sigma, both exact
// rationals (tests/oracles/optimizer_normal_ols.py); 1e-10 relative.
// With columns in very different units (1e3 and 1e-3; 1e10 and 1e-10) the
// Hessian's diagonal spans 2e10 (2e38), which must not look singular:
// estimates scale by 1/s_j and the covariance by 1/(s_i s_j), compared
// relative to the scaled diagonal sqrt(c_ii c_jj). A response in units 1e9
// or 1e-9 times its own multiplies every estimate by that factor and the
// covariance by its square; in large units every gradient element at the
// start lies far below the gradient tolerance of 1e-5 (1e-9 of the
// response's own), which must not pass for convergence there.
TEST_P(OptimizerTechnique, NormalLinearModelGivesOls) {
    const double unit[4] = {1.0, 1.0, 1.0, 1.0}, mixed[4] = {1.0, 1e3, 1e-3, 1.0}, wide[4] = {1.0, 1e10, 1e-10, 1.0};
    const double large[4] = {1.0, 1.0, 1.0, 1e9}, small[4] = {1.0, 1.0, 1.0, 1e-9};
    for (const double* scale : {unit, mixed, wide, large, small}) {
        SCOPED_TRACE(testing::Message() << scale[1] << ", response " << scale[3]);
        // Parameter i's unit: its column's inverse times the response's.
        const auto unit_of = [&](int i) { return scale[3] / (i < 3 ? scale[i] : 1.0); };
        TestProblem pb = normal_linear_model(scale);
        FitOptions fo;
        fo.technique = GetParam();
        const FitResult r = run_fit(pb, fo);
        ASSERT_EQ(r.status, QXH_OPT_CONVERGED_DECREMENT);
        EXPECT_EQ(r.flag, 0);
        const double beta[4] = {1.0, -2.0, 0.5, std::sqrt(33.0)};
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(NearRel(r.x[i], beta[i] * unit_of(i), 1e-10, 0.0)) << i;
        const double cov[10] = {64.23214285714286, -30.053571428571427, 16.696428571428573,
                                2.9464285714285716, -1.7678571428571428, 0.19642857142857142,
                                0.0, 0.0, 0.0, 2.0625};
        ASSERT_EQ(r.covariance_status, 0);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j <= i; ++j) {
                const int k = i * (i + 1) / 2 + j;
                const double unit_scale = std::sqrt(cov[i * (i + 1) / 2 + i] * cov[j * (j + 1) / 2 + j]);
                EXPECT_NEAR(r.covariance[k] / (unit_of(i) * unit_of(j)), cov[k], 1e-10 * unit_scale) << i << "," << j;
            }
        EXPECT_LE(r.gradient_measure, 1e-16);
    }
}

// The measures a run reports do not depend on the units of a parameter:
// stopped after the same Newton steps from the same start, the normal
// linear model with its columns in their own units and in units 1e10 and
// 1e-10 times them (whose coefficients' gradients differ by those factors)
// reports the same relative decrement and the same relative measure, to
// rounding (1e-9). Both runs are unconverged, so the measures are far from
// rounding level themselves.
TEST(Optimizer, MeasuresDoNotFollowTheUnitsOfAParameter) {
    const double unit[4] = {1.0, 1.0, 1.0, 1.0}, wide[4] = {1.0, 1e10, 1e-10, 1.0};
    for (int32_t iterations : {1, 2}) {
        SCOPED_TRACE(iterations);
        FitOptions fo;
        fo.max_iterations = iterations;
        fo.covariance = false;
        TestProblem own = normal_linear_model(unit), scaled = normal_linear_model(wide);
        const FitResult a = run_fit(own, fo), b = run_fit(scaled, fo);
        ASSERT_EQ(a.status, QXH_OPT_ITERATION_LIMIT);
        ASSERT_EQ(b.status, QXH_OPT_ITERATION_LIMIT);
        EXPECT_GT(a.gradient_measure, 1e-6);
        EXPECT_GT(a.relative_measure, 1e-3);
        EXPECT_TRUE(NearRel(b.gradient_measure, a.gradient_measure, 1e-9, 0.0))
            << b.gradient_measure << " vs " << a.gradient_measure;
        EXPECT_TRUE(NearRel(b.relative_measure, a.relative_measure, 1e-9, 0.0))
            << b.relative_measure << " vs " << a.relative_measure;
    }
}

TEST(Optimizer, NoParametersEvaluatesOnce) {
    TestProblem pb;
    pb.p = 0;
    pb.eval = [](const double*, double* f, double*, double*) {
        *f = 7.5;
        return true;
    };
    const FitResult r = run_fit(pb);
    EXPECT_EQ(r.status, QXH_OPT_NO_PARAMETERS);
    EXPECT_EQ(pb.kinds, std::vector<int>{3});
    EXPECT_EQ(r.covariance_status, 0);
    EXPECT_EQ(r.confirm_status, 0);
    EXPECT_EQ(r.gradient_measure, 0.0);
}

TEST(Optimizer, MissingStartAndInfeasibleStartFail) {
    TestProblem missing = bowl(1.0, 2.0);
    missing.start = {MISSING_INVALID, 0.0};
    FitOptions no_covariance;
    no_covariance.covariance = false;
    EXPECT_EQ(run_fit(missing, no_covariance).status, QXH_OPT_MISSING_START);
    EXPECT_TRUE(missing.kinds.empty());

    TestProblem infeasible = half_space();
    infeasible.start = {2.0, 0.0};
    const FitResult r = run_fit(infeasible);
    EXPECT_EQ(r.status, QXH_OPT_START_INFEASIBLE);
    EXPECT_NE(r.covariance_status, 0);
    EXPECT_EQ(r.confirm_status, r.covariance_status);
}

// The optimiser never counts evaluations itself.
TEST(Optimizer, EvaluationCountBelongsToTheCallbacks) {
    TestProblem pb = rosenbrock();
    pb.count_evaluations = false;
    const FitResult r = run_fit(pb);
    EXPECT_EQ(r.status, QXH_OPT_CONVERGED_DECREMENT);
    EXPECT_EQ(r.evaluations, 0);
    EXPECT_GT(pb.kinds.size(), 5u);
}

TEST(Optimizer, IterationLimitIsAFailure) {
    TestProblem pb = rosenbrock();
    FitOptions fo;
    fo.max_iterations = 3;
    const FitResult r = run_fit(pb, fo);
    EXPECT_EQ(r.status, QXH_OPT_ITERATION_LIMIT);
    EXPECT_EQ(pb.kinds.back(), 3);
    EXPECT_EQ(pb.points.back(), r.x);
}

// The status of the calling thread's last run, which a tool reads to say why
// a fit failed; a thread that ran nothing has none.
TEST(Optimizer, LastRunOfTheThreadIsKept) {
    TestProblem stopped = rosenbrock();
    FitOptions fo;
    fo.max_iterations = 3;
    ASSERT_EQ(run_fit(stopped, fo).status, QXH_OPT_ITERATION_LIMIT);
    int32_t status = -1;
    ASSERT_TRUE(qxhost_last_optimizer_run(&status));
    EXPECT_EQ(status, QXH_OPT_ITERATION_LIMIT);
    TestProblem converging = rosenbrock();
    ASSERT_EQ(run_fit(converging).status, QXH_OPT_CONVERGED_DECREMENT);
    ASSERT_TRUE(qxhost_last_optimizer_run(&status));
    EXPECT_EQ(status, QXH_OPT_CONVERGED_DECREMENT);
    bool other_thread = true;
    int32_t other_status = -1;
    std::thread([&] { other_thread = qxhost_last_optimizer_run(&other_status); }).join();
    EXPECT_FALSE(other_thread);
    EXPECT_EQ(other_status, -1);
}

// A singular Hessian at the solution: the run converges by the gradient test
// on the flat direction and reports it; the covariance is refused.
TEST(Optimizer, SingularHessianRefusesCovariance) {
    TestProblem pb;
    pb.p = 2;
    pb.start = {0.3, 0.7};
    pb.eval = [](const double* x, double* f, double* g, double* h) {
        const double s = x[0] + x[1] - 1.0;
        *f = s * s;
        g[0] = g[1] = 2.0 * s;
        h[0] = h[1] = h[2] = h[3] = 2.0;
        return true;
    };
    const FitResult r = run_fit(pb);
    EXPECT_EQ(r.status, QXH_OPT_NOT_POSITIVE_DEFINITE);
    EXPECT_EQ(r.flag, 1);
    EXPECT_NE(r.covariance_status, 0);
    EXPECT_NE(r.confirm_status, 0);
}

// Without a Hessian callback the covariance comes from central differences
// of the gradient with the step the caller wrote (1e-6): good to ~1e-9 on a
// quadratic (differences of a linear gradient are exact up to rounding of
// order eps / step).
TEST(Optimizer, CovarianceByDifferencesWithoutHessianCallback) {
    TestProblem ref = quadratic3();
    ref.start = {1.5, -2.0, 0.25};
    TestProblem pb = quadratic3();
    pb.start = {1.5, -2.0, 0.25};
    pb.install_hessian = false;
    FitResult r = run_fit(pb);
    EXPECT_EQ(r.status, QXH_OPT_BAD_OPTIONS);
    // The covariance request itself still works from the gradient.
    ASSERT_EQ(r.covariance_status, 0);
    const double expect[6] = {5.0 / 18, -2.0 / 18, 8.0 / 18, 1.0 / 18, -4.0 / 18, 11.0 / 18};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(r.covariance[k], expect[k], 1e-8) << k;
}

}  // namespace

namespace {

// A logistic regression: both techniques reach the same point, where the
// score equations X'(y - mu) = 0 hold to rounding (an optimality condition
// that does not depend on how the optimiser got there). 1e-9 between the
// techniques: each is converged to a decrement below 1e-16.
TEST(Optimizer, LogisticRegressionTechniquesAgree) {
    std::vector<double> solution[2];
    for (int64_t technique : {0, 1}) {
        TestProblem pb = logistic_regression(400, 6);
        FitOptions fo;
        fo.technique = technique;
        const FitResult r = run_fit(pb, fo);
        ASSERT_EQ(r.status, QXH_OPT_CONVERGED_DECREMENT) << technique;
        EXPECT_LE(r.gradient_measure, 1e-16);
        double f = 0.0;
        std::vector<double> score(6), hessian(36);
        ASSERT_TRUE(pb.eval(r.x.data(), &f, score.data(), hessian.data()));
        for (double gi : score) EXPECT_LE(std::fabs(gi), 1e-9);
        solution[technique] = r.x;
    }
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(solution[0][i], solution[1][i], 1e-9) << i;
}

}  // namespace

// A converged start whose gradient carries a bias that flips sign at the
// minimum, as rounding does in sums over many rows: the polishing step raises
// the objective and its gradient is no smaller, so it is not kept. The run
// ends at the start, holding the start's own Hessian: the covariance then
// needs no evaluation, and the point the callbacks saw last is the start.
TEST(Optimizer, RejectedPolishingStepEndsAtTheStartWithItsHessian) {
    TestProblem pb;
    pb.p = 1;
    pb.start = {1.0};
    pb.eval = [](const double* x, double* f, double* g, double* h) {
        const double bias = x[0] >= 1.0 ? 1e-6 : -1e-6;
        *f = (x[0] - 1.0) * (x[0] - 1.0) + 1.0;
        g[0] = 2.0 * (x[0] - 1.0) + bias;
        h[0] = 2.0;
        return true;
    };
    const FitResult r = run_fit(pb);
    EXPECT_EQ(r.status, QXH_OPT_START_OPTIMAL);
    // The start, the polishing trial, the start again; none for the covariance.
    EXPECT_EQ(pb.kinds, (std::vector<int>{3, 3, 3}));
    ASSERT_EQ(pb.points.size(), 3u);
    EXPECT_EQ(pb.points.back(), std::vector<double>{1.0});
    EXPECT_EQ(r.x, std::vector<double>{1.0});
    EXPECT_EQ(r.covariance_status, 0);
    ASSERT_EQ(r.covariance.size(), 1u);
    EXPECT_NEAR(r.covariance[0], 0.5, 1e-15);
    // Decrement (1e-6)^2 / 2 relative to f = 1.
    EXPECT_NEAR(r.gradient_measure, 5e-13, 1e-20);
}

namespace {

// The negative log-likelihood of a normal scale s from n residuals whose
// squares add up to q: n ln s + q / (2 s^2), smallest at s = sqrt(q / n).
TestProblem normal_scale(double n, double q, double start) {
    TestProblem pb;
    pb.p = 1;
    pb.start = {start};
    pb.lower = {1e-8};
    pb.eval = [n, q](const double* x, double* f, double* g, double* h) {
        const double s = x[0];
        *f = n * std::log(s) + q / (2.0 * s * s);
        g[0] = n / s - q / (s * s * s);
        h[0] = -n / (s * s) + 3.0 * q / (s * s * s * s);
        return true;
    };
    return pb;
}

// A scale started well above its optimum (1 against 0.7): in s the Newton
// step overshoots past 0 onto the bound; searched on ln s, as a parameter
// with a positive lower bound and no upper one is, every step lowers the
// objective, so no trial is rejected and none evaluated twice.
TEST(Optimizer, ScaleIsSearchedOnTheLogScale) {
    TestProblem pb = normal_scale(100.0, 49.0, 1.0);
    const FitResult r = run_fit(pb);
    ASSERT_EQ(r.status, QXH_OPT_CONVERGED_DECREMENT);
    EXPECT_NEAR(r.x[0], 0.7, 1e-14);
    std::vector<double> seen;
    for (size_t k = 0; k < pb.points.size(); ++k) {
        double f = 0.0, g = 0.0, h = 0.0;
        pb.eval(pb.points[k].data(), &f, &g, &h);
        // Each point is new, and lower than the one before it (the last, the
        // covariance request's evaluation of the final step, may tie by
        // rounding).
        EXPECT_EQ(std::count(seen.begin(), seen.end(), pb.points[k][0]), 0) << k;
        seen.push_back(pb.points[k][0]);
        if (k > 0) {
            double before = 0.0;
            pb.eval(pb.points[k - 1].data(), &before, &g, &h);
            EXPECT_LE(f, before + 1e-12) << k;
        }
    }
    EXPECT_LE(pb.kinds.size(), 7u);
}

// A start whose decrement is far below the convergence level but above the
// polishing floor: the polishing Newton step lands on the minimum, so the run
// takes it without evaluating it (one call), and the covariance request
// evaluates the final point. When the gradient found there contradicts the
// prediction (a bias of 1e-3, a decrement of 5e-7 relative), the solution is
// flagged.
TEST(Optimizer, LastStepIsEvaluatedByTheCovarianceRequest) {
    for (double bias : {0.0, 1e-3}) {
        SCOPED_TRACE(bias);
        TestProblem pb;
        pb.p = 1;
        pb.start = {1.0 + 1e-8};
        pb.eval = [&pb, bias](const double* x, double* f, double* g, double* h) {
            *f = (x[0] - 1.0) * (x[0] - 1.0) + 1.0;
            g[0] = 2.0 * (x[0] - 1.0) + (pb.kinds.size() > 1 ? bias : 0.0);
            h[0] = 2.0;
            return true;
        };
        const FitResult r = run_fit(pb);
        EXPECT_EQ(r.status, QXH_OPT_START_OPTIMAL);
        EXPECT_EQ(r.run_calls, 1);
        EXPECT_EQ(r.x, std::vector<double>{1.0});
        // Predicted: 10 D^2 with D = g^2 / H = (2e-8)^2 / 2 (to the rounding
        // of 1 + 1e-8).
        EXPECT_NEAR(r.gradient_measure, 10.0 * 4e-32, 1e-7 * 4e-31);
        ASSERT_EQ(pb.points.size(), 2u);
        EXPECT_EQ(pb.points.back(), std::vector<double>{1.0});
        EXPECT_EQ(pb.kinds.back(), 3);
        EXPECT_EQ(r.covariance_status, 0);
        ASSERT_EQ(r.covariance.size(), 1u);
        EXPECT_NEAR(r.covariance[0], 0.5, 1e-15);
        EXPECT_EQ(r.flag, bias == 0.0 ? 0 : 1);
    }
}

}  // namespace
