// One row's IRLS start by link and family, and the success statuses of the
// optimiser.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "common/table.h"
#include "engine/fit/irls.h"
#include "engine/fit/optimizer_setup.h"
#include "engine/models/irls_step.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"

namespace {

struct StepCase {
    int32_t family, link;
    uint8_t log_response;
    double y;
    double eta, z, w;  // expected; eta missing = no step
};

// Hand-derived from the start rules; qnorm(5/6) and dnorm(qnorm(5/6)) from R
// (sprintf("%.17g", ...)).
const double kQ56 = 0.96742156610170138, kD56 = 0.24985094061404339;
const StepCase kCases[] = {
    // logit, y = 0: mu0 = 0.25/1.5 = 1/6, eta0 = ln(0.2), m = V = 5/36.
    {FAMILY_BINOMIAL, LINK_LOGIT, 0, 0.0, std::log(0.2), -1.2 + std::log(0.2), 5.0 / 36},
    {FAMILY_BINOMIAL, LINK_LOGIT, 0, 0.5, 0.0, 0.0, 0.25},
    // log link, Poisson, y = 0: mu0 = 0.5, eta0 = ln 0.5, m = V = 0.5.
    {FAMILY_POISSON, LINK_LOG, 0, 0.0, std::log(0.5), -1.0 + std::log(0.5), 0.5},
    {FAMILY_POISSON, LINK_LOG, 0, 4.0, std::log(4.0), std::log(4.0), 4.0},
    // reciprocal, gamma, y = 0: mu0 = 0.5, eta0 = 2, m = -0.25, V = 0.25.
    {FAMILY_GAMMA, LINK_RECIPROCAL, 0, 0.0, 2.0, 4.0, 0.25},
    // identity, Poisson, y <= 0: mu0 = 1 and y taken as 1.
    {FAMILY_POISSON, LINK_IDENTITY, 0, -2.0, 1.0, 1.0, 1.0},
    {FAMILY_NORMAL, LINK_IDENTITY, 0, -2.0, -2.0, -2.0, 1.0},
    // probit, y = 1: mu0 = 5/6.
    {FAMILY_BINOMIAL, LINK_PROBIT, 0, 1.0, kQ56, (1.0 - 5.0 / 6) / kD56 + kQ56, kD56 * kD56 / (5.0 / 36)},
    // Weibull: the log link when the response is logged, W = y^2.
    {FAMILY_WEIBULL, LINK_DEFAULT, 1, 3.0, std::log(3.0), std::log(3.0), 9.0},
    // Censored normal: identity whatever the model's link, y <= 0 -> 1.
    {FAMILY_CENSORED_NORMAL, LINK_LOG, 1, -1.0, 1.0, 1.0, 1.0},
    // inverse square, inverse Gaussian: mu0 = 2, eta0 = 1/4, m = -4, V = 8.
    {FAMILY_INVERSE_GAUSSIAN, LINK_INVERSE_SQUARE, 0, 2.0, 0.25, 0.25, 2.0},
    // Poisson with mu0 < eps has no variance: no step.
    {FAMILY_POISSON, LINK_LOG, 0, 1e-12, MISSING_INVALID, 0, 0},
    // A probability clamp that stays outside (eps, 1 - eps): no step.
    {FAMILY_BINOMIAL, LINK_LOGIT, 0, 5.0, MISSING_INVALID, 0, 0},
    {FAMILY_BINOMIAL, LINK_LOGIT, 0, MISSING_INVALID, MISSING_INVALID, 0, 0},
};

TEST(IrlsStep, StartByLinkAndFamily) {
    for_each_case(kCases, [](const StepCase& c) {
        ModelState m;
        std::memset(&m, 0, sizeof m);
        m.family = c.family;
        m.link = c.link;
        m.log_response = c.log_response;
        m.epsilon = 1e-8;
        m.start_shift = 0.25;
        double z = -7.0, w = -7.0;
        const double eta = with_traps([&] { return eng_irls_step(nullptr, &m, &c.y, &z, &w); });
        if (qx_is_missing(c.eta)) {
            EXPECT_TRUE(SameBits(eta, MISSING_INVALID));
            EXPECT_EQ(z, -7.0);
            EXPECT_EQ(w, -7.0);
            return;
        }
        // A few roundings of short formulas.
        EXPECT_TRUE(NearRel(eta, c.eta, 1e-15));
        EXPECT_TRUE(NearRel(z, c.z, 1e-15));
        EXPECT_TRUE(NearRel(w, c.w, 1e-15));
    });
}

// The weights said to be equal for every row are those the step gives: the
// working weights of responses 0 and 1 (a binomial model's) or of 0.5, 2 and
// 7 (any other's) are all the same, to the rounding of 1 - mu, exactly when
// eng_irls_weights_equal says so.
TEST(IrlsStep, WeightsEqualForEveryRowAsTheStepGivesThem) {
    struct Spec {
        int32_t family, link;
        uint8_t log_response;
        bool equal;
    };
    const Spec specs[] = {
        {FAMILY_NORMAL, LINK_IDENTITY, 0, true},
        {FAMILY_NORMAL, LINK_LOG, 0, false},
        {FAMILY_BINOMIAL, LINK_LOGIT, 0, true},
        {FAMILY_BINOMIAL, LINK_PROBIT, 0, true},
        {FAMILY_BINOMIAL, LINK_CLOGLOG, 0, false},
        {FAMILY_BINOMIAL, LINK_LOG, 0, false},
        {FAMILY_POISSON, LINK_LOG, 0, false},
        {FAMILY_GAMMA, LINK_RECIPROCAL, 0, false},
        {FAMILY_WEIBULL, LINK_DEFAULT, 1, false},
        {FAMILY_WEIBULL, LINK_DEFAULT, 0, true},
        {FAMILY_GENERALIZED_GAMMA, LINK_DEFAULT, 1, false},
        {FAMILY_CENSORED_NORMAL, LINK_LOG, 1, true},
        {FAMILY_PROPORTIONAL_HAZARDS, LINK_DEFAULT, 0, true},
    };
    for (const Spec& sp : specs) {
        SCOPED_TRACE(testing::Message() << "family " << sp.family << ", link " << sp.link);
        ModelState m;
        std::memset(&m, 0, sizeof m);
        m.family = sp.family;
        m.link = sp.link;
        m.log_response = sp.log_response;
        m.epsilon = 1e-8;
        m.start_shift = 0.25;
        const bool binomial = sp.family == FAMILY_BINOMIAL;
        const std::vector<double> responses = binomial ? std::vector<double>{0.0, 1.0} : std::vector<double>{0.5, 2.0, 7.0};
        std::vector<double> weights;
        for (double y : responses) {
            double z = 0.0, w = 0.0;
            const double eta = with_traps([&] { return eng_irls_step(nullptr, &m, &y, &z, &w); });
            ASSERT_FALSE(qx_is_missing(eta));
            weights.push_back(w);
        }
        bool all_same = true;
        for (double w : weights) all_same = all_same && NearRel(w, weights[0], 1e-15);
        EXPECT_EQ(all_same, sp.equal);
        EXPECT_EQ(eng_irls_weights_equal(&m), sp.equal);
    }
}

// A pass of steps reads its model's units once, at its beginning: every
// step of the pass takes them from the pass (a unit changed in the model
// afterwards does not reach them), a step for another model takes that
// model's own, and once the pass has ended a step reads its model's units
// itself. A gamma response of 1e-12 lies above the floor of a model in units
// of 2^-30 (1e-8 2^-30 = 9.3e-18) and below that of a model in units of 1.
TEST(IrlsStep, APassReadsItsModelsUnitsOnce) {
    const auto gamma_model = [](double unit) {
        ModelState m;
        std::memset(&m, 0, sizeof m);
        m.family = FAMILY_GAMMA;
        m.link = LINK_LOG;
        m.epsilon = 1e-8;
        m.start_shift = 0.25;
        m.response_unit = unit;
        return m;
    };
    ModelState small = gamma_model(0x1p-30), other = gamma_model(1.0);
    WorkerSlot slot{};
    const double y = 1e-12;
    const auto steps = [&](ModelState* m) {
        double z = 0.0, w = 0.0;
        return !qx_is_missing(with_traps([&] { return eng_irls_step(&slot, m, &y, &z, &w); }));
    };
    eng_irls_pass_begin(&slot, &small);
    EXPECT_TRUE(steps(&small));
    EXPECT_FALSE(steps(&other));
    small.response_unit = 1.0;
    EXPECT_TRUE(steps(&small));
    eng_irls_pass_end(&slot);
    EXPECT_FALSE(steps(&small));
    small.response_unit = 0x1p-30;
    EXPECT_TRUE(steps(&small));
    // Outside any pass, without a slot.
    double z = 0.0, w = 0.0;
    EXPECT_FALSE(qx_is_missing(with_traps([&] { return eng_irls_step(nullptr, &small, &y, &z, &w); })));
}

TEST(IrlsStep, ClampedLogContinuesTheTangent) {
    EXPECT_EQ(eng_clamped_log(1.0, 1e-8), 0.0);
    EXPECT_DOUBLE_EQ(eng_clamped_log(0.0, 1e-8), std::log(1e-8) - 1.0);
    EXPECT_DOUBLE_EQ(eng_clamped_log(-1e-8, 1e-8), std::log(1e-8) - 2.0);
}

TEST(OptimizerSucceeded, StatusTable) {
    struct Case { int32_t status, expected; };
    const Case cases[] = {{0, 1}, {10, 1}, {11, 0}, {100, 0}, {101, 1}, {108, 1},
                          {109, 0}, {-1, 0}, {-12, 1}, {-13, 0}, {QX_OPT_NO_RUN, 0}};
    for_each_case(cases, [](const Case& c) { EXPECT_EQ(eng_optimizer_succeeded(c.status), c.expected); });
}

}  // namespace
