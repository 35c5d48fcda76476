// The worker-local callbacks on a Poisson model: the objective, gradient and
// Hessian the optimiser receives are the negated log-likelihood terms of the
// GLM kernel, and an optimiser without a gradient buffer gets the previous
// objective back untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "engine/fit/optimizer_setup.h"
#include "engine/models/bind_family_link.h"
#include "engine/models/sweep_host.h"
#include "fit_rows.h"
#include "qxvela/missing.h"

namespace {

class FitCallbacksTest : public SweepHostTest {
protected:
    void SetUp() override {
        SweepHostTest::SetUp();
        // Poisson, log link, one design column (the intercept): the
        // log-likelihood at b is sum(y b - e^b) without the log y! terms.
        for (double y : {0.0, 1.0, 3.0, 4.0}) rows.add(y, {1.0});
        std::memset(&model, 0, sizeof model);
        model.family = FAMILY_POISSON;
        model.link = LINK_LOG;
        model.columns = 1;
        model.design_columns = 1;
        model.fixed_scale = -1.0;
        model.epsilon = 1e-8;
        model.param_count = 1;
        model.estimates = estimates;
        model.aliasing = aliasing;
        ASSERT_EQ(eng_bind_family_link(&model), 0);
        rows.slot_for(&model, pool);
        options.owner = &rows.slot;
        point.gradient = &gradient;
        iteration.objective_out = &objective_out;
        hessian_record.packed = &hessian;
        o.options = &options;
        o.point = &point;
        o.iteration = &iteration;
        o.hessian = &hessian_record;
    }
    FitRows rows{1};
    ModelState model;
    double estimates[2] = {std::log(2.0), 0.0};
    char aliasing[3] = "1";
    QxOptimizer o{};
    QxOptimizerOptions options{};
    QxOptimizerPoint point{};
    QxOptimizerIteration iteration{};
    QxOptimizerHessian hessian_record{};
    double gradient = -9.0, hessian = -9.0, objective_out = -9.0;
};

TEST_F(FitCallbacksTest, NegatedLikelihoodTermsReachTheOptimizer) {
    // At b = ln 2: loglik = 8 ln 2 - 8, score = 8 - 8 = 0, d2 = -8.
    ASSERT_EQ(with_traps([&] { return eng_hessian_local(&o); }), 0);
    EXPECT_TRUE(NearRel(model.objective, 8.0 - 8.0 * std::log(2.0), 1e-15));
    EXPECT_EQ(model.objective_factor, -1.0);
    EXPECT_TRUE(SameBits(point.objective, model.objective));
    EXPECT_TRUE(SameBits(objective_out, model.objective));
    EXPECT_EQ(iteration.evaluations, 1);
    EXPECT_NEAR(gradient, 0.0, 1e-15);
    EXPECT_TRUE(NearRel(hessian, 8.0, 1e-15));
    ASSERT_EQ(with_traps([&] { return eng_objective_local(&o); }), 0);
    EXPECT_EQ(iteration.evaluations, 2);
}

TEST_F(FitCallbacksTest, NoGradientBufferHandsBackThePreviousObjective) {
    ASSERT_EQ(with_traps([&] { return eng_objective_local(&o); }), 0);
    const double before = model.objective;
    point.gradient = nullptr;
    estimates[0] = 5.0;  // would change the objective if evaluated
    EXPECT_EQ(with_traps([&] { return eng_gradient_local(&o); }), 0);
    EXPECT_TRUE(SameBits(model.objective, before));
    EXPECT_EQ(iteration.evaluations, 2);
}

TEST_F(FitCallbacksTest, FailedEvaluationLeavesAMissingObjective) {
    estimates[0] = MISSING_INVALID;
    EXPECT_EQ(with_traps([&] { return eng_objective_local(&o); }), 1);
    EXPECT_TRUE(qx_is_missing(model.objective));
    EXPECT_TRUE(qx_is_missing(point.objective));
}

}  // namespace
