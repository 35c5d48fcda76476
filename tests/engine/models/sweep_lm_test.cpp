// The shared sweep against weighted least squares from R's lm(): both
// models' coefficients and residual sums of squares, aliased zero and
// duplicate columns, and a mediator with one design column.
#include <gtest/gtest.h>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "engine/models/sweep.h"
#include "sweep_host.h"

namespace {

// Rscript tests/oracles/fit_sweep_lm.R (data rounded to 2 decimals there).
const double kX[] = {2.7400000000000002, -1.6100000000000001, 1.49, -0.26000000000000001, 1.5800000000000001, 1.1399999999999999, 2.1299999999999999, -1.73, 0.5, 1.8100000000000001, 1.74, 0.48999999999999999, 0.33000000000000002, -1.6299999999999999, 0.93000000000000005, -1.97, -1.23, 2.5, -0.29999999999999999, 1.0800000000000001};
const double kM[] = {2.3399999999999999, -2.1400000000000001, 2.1400000000000001, 0.58999999999999997, 1.3799999999999999, 1.6799999999999999, 1.99, -0.69999999999999996, 2.5699999999999998, 3.02, 2.4100000000000001, 0.70999999999999996, -0.64000000000000001, -1.1599999999999999, 0.81999999999999995, -0.97999999999999998, 0.79000000000000004, 3.29, 0.28999999999999998, 1.02};
const double kZ[] = {-1.55, -2.0499999999999998, 0.55000000000000004, 1.0900000000000001, -0.23000000000000001, 1.2, -0.93000000000000005, 2.1200000000000001, -0.39000000000000001, -0.13, 0.53000000000000003, -1.1399999999999999, 0.22, 0.089999999999999997, -0.19, -0.040000000000000001, -1.5, 0.32000000000000001, 1.51, -0.33000000000000002};
const double kY[] = {-1.1200000000000001, 1.23, -0.12, 0.29999999999999999, 0.81999999999999995, 1.9299999999999999, -0.56999999999999995, 0.47999999999999998, -1.0900000000000001, 0.14999999999999999, 0.13, 0.73999999999999999, 2, 0.98999999999999999, 0.46000000000000002, 1.3500000000000001, 0.25, -0.029999999999999999, 0.64000000000000001, -0.31};
const double kW[] = {2.1600000000000001, 2.0299999999999998, 1.1899999999999999, 0.34000000000000002, 1.23, 1.74, 1.8300000000000001, 2.9399999999999999, 2.6899999999999999, 2.4500000000000002, 2.02, 1.26, 2.7599999999999998, 0.93999999999999995, 2.71, 1.72, 1.3, 2.6400000000000001, 2.0299999999999998, 2.9100000000000001};
// coef(lm(y ~ x + m + z, weights = w)), sum(w * residuals^2)
const double kOutcomeCoef[] = {0.81202997170041802, 0.26857592958173881, -0.5776829958233769, 0.25496241024938243};
const double kOutcomeRss = 14.632171720363603;
// coef(lm(m ~ x, weights = w)), sum(w * residuals^2)
const double kMediatorCoef[] = {0.51380304621467643, 0.89899479093859158};
// coef(lm(m ~ 1, weights = w))
const double kInterceptOnly = 1.0461841090254564;
// The first row's weight times 1e10: coef(lm(y ~ x + m + z, weights = wh)),
// coef(lm(m ~ x, weights = wh)).
const double kHeavyOutcomeCoef[] = {0.65882468484934154, -0.012806104121517392, -0.44727217346573006,
                                    0.44975424084476273};
const double kHeavyMediatorCoef[] = {0.43469253211442821, 0.69536768914055458};

// Normal equations square the condition number (about 10 here), so 1e-12
// relative leaves room for the accumulated rounding of 20 rows.
constexpr double kTol = 1e-12;

std::vector<double> column(const double* v) { return std::vector<double>(v, v + 20); }
std::vector<double> constant(double c) { return std::vector<double>(20, c); }

class SweepLmTest : public SweepHostTest {};

TEST_F(SweepLmTest, BothModelsMatchWeightedLeastSquares) {
    std::vector<std::vector<double>> cols = {constant(1), column(kX), column(kM), column(kZ), column(kY)};
    auto a = weighted_crossproducts(cols, column(kW));
    TestModel outcome(4), mediator(2);
    int32_t rc = with_traps([&] {
        return eng_sweep_shared_crossproducts(nullptr, a.data(), &outcome.state, &mediator.state, pool, 1, 0);
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(outcome.text(), "1111");
    EXPECT_EQ(mediator.text(), "11");
    EXPECT_EQ(outcome.state.estimable_count, 4);
    EXPECT_EQ(mediator.state.estimable_count, 2);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(NearRel(outcome.estimates[i], kOutcomeCoef[i], kTol)) << i;
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(NearRel(mediator.estimates[i], kMediatorCoef[i], kTol)) << i;
    EXPECT_TRUE(NearRel(a[qx_packed_index(4, 4)], kOutcomeRss, kTol));
}

TEST_F(SweepLmTest, ZeroAndDuplicateColumnsAreAliased) {
    // Design: 1, x | m, zeros, x again, z. The mediator keeps "11"; the
    // outcome aliases the zero and the duplicate column and fits the rest.
    std::vector<std::vector<double>> cols = {constant(1), column(kX), column(kM), constant(0),
                                             column(kX), column(kZ), column(kY)};
    auto a = weighted_crossproducts(cols, column(kW));
    TestModel outcome(6), mediator(2);
    int32_t rc = with_traps([&] {
        return eng_sweep_shared_crossproducts(nullptr, a.data(), &outcome.state, &mediator.state, pool, 1, 0);
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(outcome.text(), "111001");
    EXPECT_EQ(outcome.aliasing[6], 0);
    EXPECT_EQ(mediator.text(), "11");
    EXPECT_EQ(mediator.aliasing[2], 0);
    EXPECT_EQ(outcome.state.estimable_count, 4);
    EXPECT_EQ(mediator.state.estimable_count, 2);
    const int estimable[] = {0, 1, 2, 5};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(NearRel(outcome.estimates[estimable[i]], kOutcomeCoef[i], kTol)) << i;
    EXPECT_TRUE(NearRel(a[qx_packed_index(6, 6)], kOutcomeRss, kTol));
    // The aliased rows and columns of the design take no further part.
    for (int j = 0; j <= 3; ++j) EXPECT_EQ(a[qx_packed_index(3, j)], 0.0);
    EXPECT_EQ(a[qx_packed_index(5, 4)], 0.0);
}

TEST_F(SweepLmTest, MediatorWithOneColumnTakesItsFitAfterThePivot) {
    // Design 1 | m, x: c_m = 1, so the mediator's fit is the weighted mean.
    std::vector<std::vector<double>> cols = {constant(1), column(kM), column(kX), column(kY)};
    auto a = weighted_crossproducts(cols, column(kW));
    TestModel outcome(3), mediator(1);
    ASSERT_EQ(with_traps([&] {
                  return eng_sweep_shared_crossproducts(nullptr, a.data(), &outcome.state, &mediator.state, pool,
                                                        1, 0);
              }),
              0);
    EXPECT_EQ(mediator.text(), "1");
    EXPECT_EQ(mediator.state.estimable_count, 1);
    EXPECT_TRUE(NearRel(mediator.estimates[0], kInterceptOnly, kTol));
    EXPECT_EQ(outcome.text(), "111");
}

TEST_F(SweepLmTest, KeptSweepIsReusedWithTheSameResult) {
    std::vector<std::vector<double>> cols = {constant(1), column(kX), column(kM), column(kZ), column(kY)};
    const auto fresh = weighted_crossproducts(cols, column(kW));
    SweepHandle* kept = nullptr;
    TestModel outcome(4), mediator(2);
    auto first = fresh, second = fresh;
    with_traps([&] {
        EXPECT_EQ(eng_sweep_shared_crossproducts(&kept, first.data(), &outcome.state, &mediator.state, pool, 1, 1), 0);
        EXPECT_EQ(eng_sweep_shared_crossproducts(&kept, second.data(), &outcome.state, &mediator.state, pool, 1, 1), 0);
        return 0;
    });
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->context->task_count, 1);
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(double)), 0);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(NearRel(outcome.estimates[i], kOutcomeCoef[i], kTol)) << i;
    eng_sweep_free(kept);
}

// One row 1e10 times heavier than the others: what they tell of x, m and z
// lies near 1e-10 of the weighted sums of squares, under the shared
// sweep's tolerance, which calls columns aliased that the rows estimate.
// Judged on the unweighted sums, every column is estimable, and the sweep
// of the weighted sums pivots them down to its floor: R's coefficients, to
// what normal equations of condition near 1e10 keep (measured 2.5e-6 beside
// the larger of 1 and the coefficient; 1e-5): a start the fit refines.
// With the row 1e16 times heavier, x keeps less than the floor of its sum:
// the sweep stops there, 2, and names it.
TEST_F(SweepLmTest, AJudgedSweepPivotsTheColumnsTheWeightedSumsHold) {
    std::vector<std::vector<double>> cols = {constant(1), column(kX), column(kM), column(kZ), column(kY)};
    std::vector<double> heavy = column(kW);
    heavy[0] *= 1e10;
    auto unweighted = weighted_crossproducts(cols, constant(1));
    TestModel judge(4), judge_mediator(2);
    ASSERT_EQ(with_traps([&] {
                  return eng_sweep_shared_crossproducts(nullptr, unweighted.data(), &judge.state,
                                                        &judge_mediator.state, pool, 1, 0);
              }),
              0);
    ASSERT_EQ(judge.text(), "1111");
    const std::string judged = judge.text();

    auto shared = weighted_crossproducts(cols, heavy);
    TestModel alone(4), alone_mediator(2);
    ASSERT_EQ(with_traps([&] {
                  return eng_sweep_shared_crossproducts(nullptr, shared.data(), &alone.state, &alone_mediator.state,
                                                        pool, 1, 0);
              }),
              0);
    EXPECT_NE(alone.text(), "1111");

    auto a = weighted_crossproducts(cols, heavy);
    TestModel outcome(4), mediator(2);
    int32_t lost = -2;
    ASSERT_EQ(with_traps([&] {
                  return eng_sweep_judged_crossproducts(nullptr, a.data(), &outcome.state, &mediator.state,
                                                        judged.c_str(), pool, 1, 0, &lost);
              }),
              0);
    EXPECT_EQ(lost, -1);
    EXPECT_EQ(outcome.text(), "1111");
    EXPECT_EQ(mediator.text(), "11");
    EXPECT_EQ(outcome.state.estimable_count, 4);
    EXPECT_EQ(mediator.state.estimable_count, 2);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(NearRel(outcome.estimates[i], kHeavyOutcomeCoef[i], 1e-5)) << i;
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(NearRel(mediator.estimates[i], kHeavyMediatorCoef[i], 1e-5)) << i;

    heavy[0] *= 1e6;
    auto beyond = weighted_crossproducts(cols, heavy);
    ASSERT_EQ(with_traps([&] {
                  return eng_sweep_judged_crossproducts(nullptr, beyond.data(), &outcome.state, &mediator.state,
                                                        judged.c_str(), pool, 1, 0, &lost);
              }),
              2);
    EXPECT_EQ(lost, 1);
}

}  // namespace
