// The evaluated start of a model with a Pearson scale (normal, gamma,
// inverse Gaussian): one objective job on real workers at the start with the
// scale at 1, whose Pearson statistic per unit of frequency starts the scale
// (its reciprocal for the gamma's shape); 1 when that statistic is missing
// or not positive or no evaluation succeeded; and the move to the
// intercept-only start when the first evaluation has no objective. The
// workers run the sum-of-squares kernel, whose Pearson sum is known.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/fp_trap_scope.h"
#include "engine/fit/irls.h"
#include "engine/models/bind_family_link.h"
#include "engine/workers/row_distribution.h"
#include "engine/workers/worker_fixture.h"
#include "qxvela/codes.h"

namespace {

constexpr int32_t kC = 2;  // design: intercept and x

class StartEvaluation : public WorkerTest {
protected:
    // Rows y, m, exclusion, 1, x with frequencies in the last column.
    void load(const std::vector<double>& y, const std::vector<double>& x, const std::vector<double>& f) {
        qxhost_set_int64(services, u"host.cpucount", 2);
        ASSERT_NE(create(2), nullptr);
        std::vector<std::vector<double>> rows;
        for (size_t i = 0; i < y.size(); ++i) rows.push_back({y[i], 0.0, 0.0, 1.0, x[i], f[i]});
        fill(rows, kC, kFirstX + kC);
        ASSERT_EQ(eng_distribute_rows(instance), 0);
        double sf = 0, sfy = 0, sfyy = 0;
        for (size_t i = 0; i < y.size(); ++i) {
            sf += f[i];
            sfy += f[i] * y[i];
            sfyy += f[i] * y[i] * y[i];
        }
        instance->total_frequency = instance->sum_f = sf;
        instance->sum_fy = sfy;
        instance->sum_fyy = sfyy;
    }
    // The model at start beta with its scale estimated, bound to its family.
    ModelState* scaled_model(int32_t family, int32_t link, const std::vector<double>& beta) {
        std::vector<double> start = beta;
        start.push_back(-1.0);
        ModelState* m = model(kC, start);
        m->family = family;
        m->link = link;
        m->fixed_scale = -1.0;
        m->epsilon = 1e-8;
        m->start_shift = 0.25;
        m->array_length = kC + 1;
        m->aliasing_length = kC + 2;
        aliasing.assign(static_cast<size_t>(kC + 2), '\0');
        std::memset(aliasing.data(), '1', kC);
        m->aliasing = aliasing.data();
        m->estimable_count = kC;
        bounds.assign(2 * static_cast<size_t>(kC + 1), 0.0);
        m->lower_bounds = bounds.data();
        m->upper_bounds = bounds.data() + kC + 1;
        EXPECT_EQ(eng_bind_family_link(m), 0);
        EXPECT_EQ(m->has_scale, 1);
        use_test_kernels();
        return m;
    }
    // Pearson sum per unit of frequency of the sum-of-squares kernel at beta.
    double pearson(const std::vector<double>& beta) {
        double sum = 0, total = 0;
        for (const auto& row : data) {
            const double r = row[kY] - (row[kFirstX] * beta[0] + row[kFirstX + 1] * beta[1]);
            sum += row[kFirstX + kC] * r * r;
            total += row[kFirstX + kC];
        }
        return sum / total;
    }
    int32_t start(ModelState* m) {
        return with_traps([&] { return eng_set_starting_values(instance, m->estimates); });
    }
    std::vector<char> aliasing;
    std::vector<double> bounds;
};

const std::vector<double> kY6 = {1.0, 3.5, 2.0, 6.0, 4.5, 8.0};
const std::vector<double> kX6 = {0.0, 1.0, 2.0, 3.0, 4.0, 5.0};
const std::vector<double> kF6 = {1.0, 2.0, 1.0, 3.0, 1.0, 2.0};

TEST_F(StartEvaluation, PearsonScaleStartsPerFamily) {
    const struct {
        int32_t family, link;
        bool reciprocal;  // the gamma's scale parameter is its shape
    } cases[] = {
        {FAMILY_NORMAL, LINK_IDENTITY, false},
        {FAMILY_GAMMA, LINK_LOG, true},
        {FAMILY_INVERSE_GAUSSIAN, LINK_LOG, false},
    };
    const std::vector<double> beta = {0.5, 1.25};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        load(kY6, kX6, kF6);
        ModelState* m = scaled_model(c.family, c.link, beta);
        ASSERT_EQ(start(m), 0);
        EXPECT_EQ(m->param_count, kC + 1);
        EXPECT_EQ(m->estimates[0], beta[0]);
        EXPECT_EQ(m->estimates[1], beta[1]);
        const double p = pearson(beta);
        EXPECT_NEAR(m->estimates[kC], c.reciprocal ? 1.0 / p : p, 1e-14 * p);
        EXPECT_EQ(m->optimizer, nullptr);  // released after the evaluation
        ASSERT_EQ(eng_destroy_instance(&handle), 0);
    }
}

TEST_F(StartEvaluation, PearsonNotPositiveOrNoEvaluationStartsTheScaleAtOne) {
    // An exact fit: every residual and so the Pearson sum is 0.
    std::vector<double> exact(kX6.size());
    for (size_t i = 0; i < kX6.size(); ++i) exact[i] = 0.5 + 1.25 * kX6[i];
    load(exact, kX6, kF6);
    ModelState* m = scaled_model(FAMILY_NORMAL, LINK_IDENTITY, {0.5, 1.25});
    ASSERT_EQ(start(m), 0);
    EXPECT_EQ(m->estimates[kC], 1.0);
    ASSERT_EQ(eng_destroy_instance(&handle), 0);

    // No evaluation succeeds, neither at the start nor at the intercept-only
    // start after it.
    load(kY6, kX6, kF6);
    m = scaled_model(FAMILY_NORMAL, LINK_IDENTITY, {0.5, 1.25});
    script.answer_worker = 1;
    script.answer = 1;
    ASSERT_EQ(start(m), 0);
    EXPECT_EQ(m->estimates[kC], 1.0);
    ASSERT_EQ(eng_destroy_instance(&handle), 0);

    // Every evaluation runs and sums its Pearson statistic, but the objective
    // comes out missing at both starts: the statistic of a failed evaluation
    // does not start the scale.
    script = KernelScript{};
    load(kY6, kX6, kF6);
    m = scaled_model(FAMILY_NORMAL, LINK_IDENTITY, {0.5, 1.25});
    script.missing_objective = true;
    ASSERT_EQ(start(m), 0);
    EXPECT_EQ(m->estimates[kC], 1.0);
}

TEST_F(StartEvaluation, MissingObjectiveMovesToTheInterceptOnlyStart) {
    load(kY6, kX6, kF6);
    ModelState* m = scaled_model(FAMILY_NORMAL, LINK_IDENTITY, {0.5, 1.25});
    script.answer_worker = 0;
    script.answer = 1;
    script.answer_jobs = 1;  // only the first evaluation fails
    ASSERT_EQ(start(m), 0);
    double sf = 0, sfy = 0;
    for (size_t i = 0; i < kY6.size(); ++i) {
        sf += kF6[i];
        sfy += kF6[i] * kY6[i];
    }
    const std::vector<double> intercept_only = {sfy / sf, 0.0};
    EXPECT_DOUBLE_EQ(m->estimates[0], intercept_only[0]);
    EXPECT_EQ(m->estimates[1], 0.0);
    const double p = pearson(intercept_only);
    EXPECT_NEAR(m->estimates[kC], p, 1e-14 * p);
    EXPECT_EQ(script.answer_jobs, 0);
}

}  // namespace
