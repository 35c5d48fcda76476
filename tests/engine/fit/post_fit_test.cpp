// The post-fit checks on a scripted optimiser: success, measures, the two
// covariance requests, standard errors and positive definiteness.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "common/table.h"
#include "engine/fit/post_fit.h"
#include "engine/models/sweep_host.h"
#include "engine/records/instance.h"
#include "qxvela/missing.h"

namespace {

// An optimiser whose covariance request writes a given packed matrix.
struct ScriptedOptimizer {
    QxOptimizer o{};
    QxOptimizerMethods methods{};
    QxOptimizerCallbacks callbacks{};
    QxOptimizerOptions options{};
    QxOptimizerPoint point{};
    QxOptimizerIteration iteration{};
    QxOptimizerFlags flags{};
    QxOptimizerHessian hessian{};
    std::vector<double> packed, gradient;
    std::vector<double> covariance;
    int calls = 0;
    int fail_call = 0;  // 1 or 2: that covariance request fails
    std::vector<int32_t> modes;

    static int32_t covariance_fn(QxOptimizer* opt) {
        auto* s = reinterpret_cast<ScriptedOptimizer*>(opt);
        ++s->calls;
        s->modes.push_back(opt->covariance_mode);
        if (s->calls == s->fail_call) return 1;
        std::copy(s->covariance.begin(), s->covariance.end(), s->packed.begin());
        return 0;
    }
    explicit ScriptedOptimizer(std::vector<double> cov, int32_t p) : covariance(std::move(cov)) {
        packed.assign(covariance.size(), -99.0);
        gradient.assign(p, 0.5);
        methods.qxOptimizerCovariance = covariance_fn;
        o.methods = &methods;
        o.callbacks = &callbacks;
        o.options = &options;
        o.point = &point;
        o.iteration = &iteration;
        o.flags = &flags;
        o.hessian = &hessian;
        hessian.packed = packed.data();
        point.gradient = gradient.data();
    }
};
static_assert(offsetof(ScriptedOptimizer, o) == 0);

class PostFitTest : public SweepHostTest {
protected:
    void SetUp() override {
        SweepHostTest::SetUp();
        instance = std::make_unique<Instance>();
        std::memset(instance.get(), 0, sizeof(Instance));
        instance->pool = pool;
        // A power of two, so that 0.001 x total divides back exactly.
        instance->total_frequency = 1024.0;
    }
    ModelState model(ScriptedOptimizer& s, int32_t p, int32_t status = 0) {
        ModelState m;
        std::memset(&m, 0, sizeof m);
        m.optimizer = &s.o;
        m.param_count = p;
        m.optimizer_status = status;
        ses.assign(p + 1, -5.0);
        m.std_errors = ses.data();
        // Estimates of 1: a variance is negligible beside them when its
        // root is at most 1e-16.
        estimates.assign(p + 1, 1.0);
        m.estimates = estimates.data();
        return m;
    }
    std::unique_ptr<Instance> instance;
    std::vector<double> ses, estimates;
};

struct CheckCase {
    std::vector<double> covariance;  // packed, order 2
    uint8_t checked, not_pd;
    double se0, se1;
};

TEST_F(PostFitTest, CovarianceCheckTable) {
    const double tiny = 1e-16;
    const CheckCase cases[] = {
        {{4.0, 1.0, 9.0}, 1, 0, 2.0, 3.0},
        // A zero variance: not positive definite without eigenvalues.
        {{0.0, 0.0, 9.0}, 1, 1, 0.0, 3.0},
        {{-1e-200, 0.0, 9.0}, 1, 1, 0.0, 3.0},
        // A clearly negative variance: missing, and not positive definite.
        {{-1.0, 0.0, 9.0}, 1, 1, MISSING_INVALID, 3.0},
        // The eigenvalues are those of the covariance scaled to unit
        // diagonal: a variance of 1e-16 is a standard error of 1e-8, no
        // sign of a singular matrix.
        {{tiny, 0.0, 1.0}, 1, 0, 1e-8, 1.0},
        {{tiny, 0.5e-8, 1.0}, 1, 0, 1e-8, 1.0},
        // Correlation 1 - 2^-53: smallest eigenvalue 2^-53, above 1e-16;
        // correlation 1, and one that rounding put above 1.
        {{1.0, std::nextafter(1.0, 0.0), 1.0}, 1, 0, 1.0, 1.0},
        {{tiny, 1e-8, 1.0}, 1, 1, 1e-8, 1.0},
        {{4.0, std::nextafter(6.0, 7.0), 9.0}, 1, 1, 2.0, 3.0},
        // A missing off-diagonal element never reaches the eigensolver.
        {{4.0, MISSING_INVALID, 9.0}, 1, 1, 2.0, 3.0},
        // Singular: eigenvalues 0 and 13.
        {{4.0, 6.0, 9.0}, 1, 1, 2.0, 3.0},
    };
    for_each_case(cases, [&](const CheckCase& c) {
        ScriptedOptimizer s(c.covariance, 2);
        ModelState m = model(s, 2);
        EXPECT_EQ(with_traps([&] { return eng_finish_fit(instance.get(), &m); }), 0);
        EXPECT_EQ(m.fit_failed, 0);
        EXPECT_EQ(m.covariance_failed, 0);
        EXPECT_EQ(m.covariance_checked, c.checked);
        EXPECT_EQ(m.not_positive_definite, c.not_pd);
        EXPECT_EQ(m.any_problem, c.not_pd);
        EXPECT_TRUE(NearRel(ses[0], c.se0, 1e-15, 0.0));
        EXPECT_TRUE(NearRel(ses[1], c.se1, 1e-15, 0.0));
        for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(SameBits(m.covariance[i], c.covariance[i]));
        EXPECT_EQ(s.modes, (std::vector<int32_t>{2, 1}));
        EXPECT_EQ(s.options.covariance_request, 8);
        EXPECT_EQ(s.flags.mode, 2);
        EXPECT_EQ(s.flags.step, 1e-6);  // no Hessian callback installed
    });
}

// Covariances of three estimates as the units of the first one's column
// change: a column multiplied by f divides its coefficient by f, and the
// coefficient's row and column of the covariance with it, from f = 1e-6 to
// 1e8. The verdict stays the one at f = 1 and the first standard error
// scales by 1/f to rounding; the others do not move. A singular covariance
// stays refused at every scale, whether two columns are collinear or three
// dependent with no two of them collinear.
TEST_F(PostFitTest, VerdictDoesNotDependOnUnits) {
    struct UnitCase {
        const char* name;
        std::vector<double> covariance;  // packed lower triangle by rows, order 3
        uint8_t not_pd;
    };
    const UnitCase cases[] = {
        {"positive definite", {0.25, 0.5, 9.0, 0.125, -2.0, 1.0}, 0},
        {"two columns collinear", {4.0, 6.0, 9.0, 1.0, 0.5, 2.0}, 1},
        {"three columns dependent", {1.0, 0.5, 1.0, -0.5, 0.5, 1.0}, 1},
        {"indefinite", {1.0, 0.75, 1.0, 0.75, -0.75, 1.0}, 1},
        {"zero variance", {0.0, 0.0, 9.0, 0.0, 1.0, 2.0}, 1},
    };
    const double factors[] = {1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    // The standard errors and the verdict with the first column in units
    // multiplied by f.
    auto finish = [&](const UnitCase& c, double f, std::vector<double>* se) {
        const double unit[3] = {1.0 / f, 1.0, 1.0};
        std::vector<double> scaled(6);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j <= i; ++j)
                scaled[qx_packed_index(i, j)] = c.covariance[qx_packed_index(i, j)] * unit[i] * unit[j];
        ScriptedOptimizer s(scaled, 3);
        ModelState m = model(s, 3);
        with_traps([&] { return eng_finish_fit(instance.get(), &m); });
        EXPECT_EQ(m.covariance_checked, 1);
        se->assign(ses.begin(), ses.begin() + 3);
        return m.not_positive_definite;
    };
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> base, se;
        EXPECT_EQ(finish(c, 1.0, &base), c.not_pd);
        for (double f : factors) {
            SCOPED_TRACE(f);
            EXPECT_EQ(finish(c, f, &se), c.not_pd);
            EXPECT_TRUE(NearRel(se[0] * f, base[0], 1e-15, 0.0)) << se[0] * f << " vs " << base[0];
            EXPECT_TRUE(SameBits(se[1], base[1]));
            EXPECT_TRUE(SameBits(se[2], base[2]));
        }
    }
}

// A normal model's two coefficients and its variance with the response in
// units 2^k: the coefficients follow 2^k, the variance 2^2k, and the
// covariance element (i, j) the product of its two parameters' units. The
// standard errors are those at k = 0 carried over bit for bit and the
// verdict the same at every k, from units near 1e-66 to units near 1e66
// (before: from 2^-133 down, near 1e-40, the variance's variance
// fell below 1.49e-154, its standard error was 0 and the covariance called
// not positive definite; from 2^-257 down the coefficients' too). A
// variance whose root is at most 1e-16 of its estimate is the rounding of
// zero in every unit.
TEST_F(PostFitTest, ZeroVarianceIsJudgedBesideItsEstimate) {
    const std::vector<double> estimates = {1.5, -0.75, 2.0};
    const int power[3] = {1, 1, 2};
    struct Case {
        const char* name;
        std::vector<double> covariance;  // packed, order 3, in units 2^0
        uint8_t not_pd;
        std::vector<double> se;  // at 2^0; 0 for a negligible variance
    };
    const Case cases[] = {
        {"positive definite", {0.04, 0.01, 0.09, 0.002, -0.003, 0.2}, 0, {0.2, 0.3, std::sqrt(0.2)}},
        // The variance's standard error 1.1e-16 of it (uncorrelated, a
        // positive definite covariance), and 0.9e-16: the rounding of zero.
        {"a variance just above the rounding", {0.04, 0.01, 0.09, 0.0, 0.0, 4.84e-32}, 0,
         {0.2, 0.3, std::sqrt(4.84e-32)}},
        {"a negligible variance", {0.04, 0.01, 0.09, 0.0, 0.0, 3.24e-32}, 1, {0.2, 0.3, 0.0}},
        {"a negative variance beside it", {0.04, 0.01, 0.09, 0.0, 0.0, -3.24e-32}, 1, {0.2, 0.3, 0.0}},
        {"a clearly negative variance", {0.04, 0.01, 0.09, 0.0, 0.0, -1e-30}, 1, {0.2, 0.3, MISSING_INVALID}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int k : {-220, -200, -133, -100, -40, 0, 40, 100, 133, 200, 220}) {
            SCOPED_TRACE(k);
            std::vector<double> cov(6);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j <= i; ++j)
                    cov[qx_packed_index(i, j)] = std::ldexp(c.covariance[qx_packed_index(i, j)], k * (power[i] + power[j]));
            ScriptedOptimizer s(cov, 3);
            ModelState m = model(s, 3);
            for (int i = 0; i < 3; ++i) this->estimates[i] = std::ldexp(estimates[i], k * power[i]);
            with_traps([&] { return eng_finish_fit(instance.get(), &m); });
            EXPECT_EQ(m.covariance_checked, 1);
            EXPECT_EQ(m.not_positive_definite, c.not_pd);
            for (int i = 0; i < 3; ++i) {
                const double want = qx_is_missing(c.se[i]) ? MISSING_INVALID : std::ldexp(c.se[i], k * power[i]);
                EXPECT_TRUE(SameBits(ses[i], want)) << i << ": " << ses[i] << " vs " << want;
            }
        }
    }
}

// The standard error of one estimate: 0 only for a variance whose root is
// at most 1e-16 of the estimate, whatever its size; missing for a missing
// or clearly negative one.
TEST(StandardError, NegligibleBesideTheEstimate) {
    struct Case {
        double variance, estimate, se;
    };
    const Case cases[] = {
        {4.0, 1.0, 2.0},
        {1e-34, 1.0, 0.0},
        {1e-34, -1.0, 0.0},
        {1e-30, 1.0, std::sqrt(1e-30)},
        // Beside an estimate of 0 only a variance of 0 is negligible.
        {1e-34, 0.0, std::sqrt(1e-34)},
        {0.0, 0.0, 0.0},
        {-1e-40, 1.0, 0.0},
        {-1e-40, 1e-30, MISSING_INVALID},
        // A normal variance near 1e-80 with a standard error near 1e-81
        // (before: 0), and an estimate whose square would overflow.
        {1e-162, 1e-80, std::sqrt(1e-162)},
        {1e280, 1e300, 0.0},
        {MISSING_INVALID, 1.0, MISSING_INVALID},
    };
    FpTrapScope traps;
    for (const Case& c : cases)
        EXPECT_TRUE(SameBits(eng_standard_error(c.variance, c.estimate), c.se)) << c.variance << " " << c.estimate;
}

TEST_F(PostFitTest, FailedRunSetsOnlyFitFailed) {
    for (int32_t status : {11, 100, -1}) {
        ScriptedOptimizer s({4.0, 1.0, 9.0}, 2);
        ModelState m = model(s, 2, status);
        eng_finish_fit(instance.get(), &m);
        EXPECT_EQ(m.fit_failed, 1);
        EXPECT_EQ(m.any_problem, 1);
        EXPECT_EQ(s.calls, 0);
        EXPECT_EQ(m.covariance, nullptr);
        // The errors of a failed fit are unknown, not zero.
        for (int32_t i = 0; i < 2; ++i) EXPECT_TRUE(SameBits(m.std_errors[i], MISSING_INVALID)) << i;
    }
}

TEST_F(PostFitTest, EitherCovarianceRequestFailing) {
    for (int fail : {1, 2}) {
        ScriptedOptimizer s({4.0, 1.0, 9.0}, 2);
        s.fail_call = fail;
        ModelState m = model(s, 2, 101);
        eng_finish_fit(instance.get(), &m);
        EXPECT_EQ(m.covariance_failed, 1) << fail;
        EXPECT_EQ(m.covariance_checked, 0);
        EXPECT_EQ(m.not_positive_definite, 0);
        EXPECT_EQ(m.any_problem, 0);
        EXPECT_TRUE(SameBits(ses[0], MISSING_INVALID));
        EXPECT_TRUE(SameBits(ses[1], MISSING_INVALID));
    }
}

TEST_F(PostFitTest, NoParametersIsCheckedAndPositiveDefinite) {
    ScriptedOptimizer s({}, 0);
    ModelState m = model(s, 0, -12);
    eng_finish_fit(instance.get(), &m);
    EXPECT_EQ(m.covariance_failed, 0);
    EXPECT_EQ(m.covariance_checked, 1);
    EXPECT_EQ(m.not_positive_definite, 0);
    EXPECT_EQ(m.any_problem, 0);
}

TEST_F(PostFitTest, MeasuresAndFlag) {
    struct Case { double gradient, relative; uint8_t flag; uint8_t g, r, any; };
    const Case cases[] = {
        {1e-16, 0.001 * 1024.0, 0, 0, 0, 0},
        {std::nextafter(1e-16, 1.0), std::nextafter(0.001 * 1024.0, 2.0), 0, 1, 1, 0},
        {MISSING_INVALID, MISSING_INVALID, 1, 0, 0, 1},
    };
    for_each_case(cases, [&](const Case& c) {
        ScriptedOptimizer s({4.0, 1.0, 9.0}, 2);
        s.iteration.gradient_measure = c.gradient;
        s.iteration.relative_measure = c.relative;
        s.flags.flag = c.flag;
        ModelState m = model(s, 2);
        with_traps([&] { return eng_finish_fit(instance.get(), &m); });
        EXPECT_EQ(m.gradient_check, c.g);
        EXPECT_EQ(m.relative_check, c.r);
        EXPECT_EQ(m.optimizer_flag, c.flag);
        EXPECT_EQ(m.any_problem, c.any);
        ASSERT_NE(m.final_gradient, nullptr);
        EXPECT_EQ(m.final_gradient[1], 0.5);
    });
}

}  // namespace
