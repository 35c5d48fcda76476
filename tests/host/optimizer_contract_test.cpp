// The optimiser's side of the contract beyond convergence: floating-point
// modes, missing option values, limits, saddles, and a run abandoned by a
// long jump out of a callback.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cmath>

#include "common/fp_trap_scope.h"
#include "host/optimizer.h"
#include "optimizer_objectives.h"
#include "qxvela/fpmode.h"
#include "qxvela/missing.h"

namespace {

// Callbacks run in the caller's trapping mode even though the optimiser
// computes in the quiet one.
TEST(OptimizerContract, CallbacksRunInTheCallersMode) {
    TestProblem pb = half_space();
    const FitResult r = run_fit(pb);
    EXPECT_EQ(r.status, QXH_OPT_CONVERGED_DECREMENT);
    for (uint32_t m : pb.modes) EXPECT_EQ(m, QX_MXCSR_TRAPPING);
}

// Every double limit missing: each falls back to its default.
TEST(OptimizerContract, MissingLimitsTakeDefaults) {
    TestProblem pb = rosenbrock();
    FitOptions fo;
    fo.limits_missing = true;
    const FitResult r = run_fit(pb, fo);
    EXPECT_EQ(r.status, QXH_OPT_CONVERGED_DECREMENT);
    EXPECT_NEAR(r.x[0], 1.0, 1e-10);
    EXPECT_NEAR(r.x[1], 1.0, 1e-10);
}

TEST(OptimizerContract, EvaluationLimitIsAFailure) {
    TestProblem pb = rosenbrock();
    FitOptions fo;
    fo.max_evaluations = 4;
    const FitResult r = run_fit(pb, fo);
    EXPECT_EQ(r.status, QXH_OPT_EVALUATION_LIMIT);
    // The record still ends at the best point, evaluated last with f+g+H.
    EXPECT_EQ(pb.kinds.back(), 3);
    EXPECT_EQ(pb.points.back(), r.x);
}

// A saddle with a zero gradient at the start: converged by the gradient
// test, but reported with the flag and 101; the covariance is the
// indefinite inverse diag(1/2, -1/2), for the caller's eigenvalue check.
TEST(OptimizerContract, SaddleIsFlagged) {
    TestProblem pb;
    pb.p = 2;
    pb.start = {0.0, 0.0};
    pb.eval = [](const double* x, double* f, double* g, double* h) {
        *f = x[0] * x[0] - x[1] * x[1];
        g[0] = 2.0 * x[0];
        g[1] = -2.0 * x[1];
        h[0] = 2.0;
        h[1] = h[2] = 0.0;
        h[3] = -2.0;
        return true;
    };
    const FitResult r = run_fit(pb);
    EXPECT_EQ(r.status, QXH_OPT_NOT_POSITIVE_DEFINITE);
    EXPECT_EQ(r.flag, 1);
    ASSERT_EQ(r.covariance_status, 0);
    EXPECT_EQ(r.confirm_status, 0);
    EXPECT_NEAR(r.covariance[0], 0.5, 1e-15);
    EXPECT_NEAR(r.covariance[1], 0.0, 1e-15);
    EXPECT_NEAR(r.covariance[2], -0.5, 1e-15);
}

// A trap handler may long-jump out of a callback, abandoning the run; the
// optimiser holds nothing on the abandoned frames, so Release frees it all
// (checked by the sanitizer builds).
std::jmp_buf g_resume;

TEST(OptimizerContract, ReleaseAfterAnAbandonedRun) {
    TestProblem pb = rosenbrock();
    pb.before_call = [](int call) {
        if (call == 3) std::longjmp(g_resume, 1);
    };
    QxOptimizer* opt = qxhost_optimizer_create();
    opt->methods->qxOptimizerReset(opt);
    opt->callbacks->objective = [](QxOptimizer*) { return 1; };
    opt->callbacks->objective_gradient_hessian = [](QxOptimizer* o) {
        auto* p = static_cast<TestProblem*>(o->options->owner);
        double g[2], h[4], f;
        p->before_call(static_cast<int>(p->kinds.size()));
        p->kinds.push_back(3);
        p->eval(o->options->start, &f, g, h);
        o->point->objective = f;
        o->point->gradient[0] = g[0];
        o->point->gradient[1] = g[1];
        o->hessian->packed[0] = h[0];
        o->hessian->packed[1] = h[2];
        o->hessian->packed[2] = h[3];
        return 0;
    };
    opt->methods->qxOptimizerInitOptions(opt, opt->options);
    double x[2] = {-1.2, 1.0};
    opt->options->param_count = 2;
    opt->options->start = x;
    opt->options->owner = &pb;
    opt->methods->qxOptimizerApplyOptions(opt);
    const uint32_t saved = qx_mxcsr_read();
    volatile int jumped = 0;
    if (setjmp(g_resume) == 0) {
        opt->methods->qxOptimizerRun(opt);
    } else {
        jumped = 1;
    }
    qx_mxcsr_write(saved);
    EXPECT_EQ(jumped, 1);
    EXPECT_EQ(pb.kinds.size(), 3u);
    opt->methods->qxOptimizerRelease(&opt);
    EXPECT_EQ(opt, nullptr);
}

}  // namespace

namespace {

// Started on the ridge of the double well (x = 0, where the gradient has no x
// component and the curvature in x is negative): Newton's ridged steps can
// only move y and end on the saddle (0, 1), reported as 101 with the flag;
// the trust region follows the negative curvature to a true minimum (+-1, 1).
// Newton stops there by the gradient test (|g| <= 1e-5, unpolished since the
// Hessian is indefinite), hence its looser y.
TEST(OptimizerContract, TrustRegionLeavesASaddleRidge) {
    struct Case {
        int64_t technique;
        int32_t status;
        double x_abs;
        uint8_t flag;
        double y_tolerance;
    };
    const Case cases[] = {{QXH_OPT_NEWTON, QXH_OPT_NOT_POSITIVE_DEFINITE, 0.0, 1, 1e-4},
                          {QXH_OPT_TRUST_REGION, QXH_OPT_CONVERGED_DECREMENT, 1.0, 0, 1e-10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.technique);
        TestProblem pb = double_well();
        pb.start = {0.0, 0.0};
        FitOptions fo;
        fo.technique = c.technique;
        const FitResult r = run_fit(pb, fo);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NEAR(std::fabs(r.x[0]), c.x_abs, 1e-10);
        EXPECT_NEAR(r.x[1], 1.0, c.y_tolerance);
        EXPECT_EQ(r.flag, c.flag);
    }
}

}  // namespace
