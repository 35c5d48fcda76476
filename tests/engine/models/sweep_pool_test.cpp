// Row tasks on the host's worker pool: the task counts by order, the row
// split, bit-identical results to the inline update, and a trap in a task.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "common/fp_trap_scope.h"
#include "common/table.h"
#include "common/trap_probe.h"
#include "engine/models/sweep.h"
#include "host/worker_pool.h"
#include "qxvela/codes.h"
#include "sweep_host.h"

namespace {

TEST(SweepTaskCount, ByOrderAndForce) {
    struct Case { int32_t order, requested; uint8_t force; int32_t expected; };
    const Case cases[] = {
        {199, 8, 0, 0}, {200, 8, 0, 2}, {399, 8, 0, 2}, {400, 8, 0, 4},
        {999, 8, 0, 4}, {1000, 8, 0, 8}, {1000, 0, 0, 0}, {10, 3, 1, 3},
        {5000, 0, 1, 0}, {10, -2, 1, 0},
    };
    for_each_case(cases, [](const Case& c) {
        EXPECT_EQ(eng_sweep_task_count(c.order, c.requested, c.force), c.expected);
    });
}

TEST(SweepSplit, RangesCoverTheRowsWithAboutEqualElements) {
    struct Case { int32_t tasks, order; };
    const Case cases[] = {{2, 200}, {4, 999}, {7, 1000}, {50, 10}, {3, 0}, {1, 5}};
    for_each_case(cases, [](const Case& c) {
        std::vector<SweepTask> t(c.tasks);
        eng_sweep_split_rows(t.data(), c.tasks, c.order);
        int32_t next = 0;
        for (const SweepTask& task : t) {
            EXPECT_EQ(task.first_row, next);
            EXPECT_GE(task.end_row, task.first_row);
            next = task.end_row;
        }
        EXPECT_EQ(next, c.order);
        if (c.order >= 200) {
            // Elements r + 1 per row: within 2 % of an equal share.
            const double share = 0.5 * c.order * (c.order + 1.0) / c.tasks;
            for (const SweepTask& task : t) {
                const double e = 0.5 * (double(task.end_row) * (task.end_row + 1) -
                                         double(task.first_row) * (task.first_row + 1));
                EXPECT_NEAR(e / share, 1.0, 0.02);
            }
        }
    });
    // The first tasks take more rows.
    std::vector<SweepTask> t(4);
    eng_sweep_split_rows(t.data(), 4, 400);
    EXPECT_EQ(t[0].end_row, 200);
    EXPECT_GT(t[0].end_row - t[0].first_row, t[3].end_row - t[3].first_row);
}

class SweepPoolTest : public SweepHostTest {
protected:
    std::vector<double> random_matrix(int32_t n, uint64_t seed) {
        std::mt19937_64 gen(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<double> a(qx_packed_size(n));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) a[qx_packed_index(i, j)] = i == j ? n + u(gen) : u(gen);
        return a;
    }
    SweepHandle* create(std::vector<double>& a, int32_t n, int32_t requested, uint8_t force) {
        SweepParams p{};
        p.order = n;
        p.requested_workers = requested;
        p.matrix = a.data();
        p.pool = pool;
        p.force_workers = force;
        return eng_sweep_create(&p, nullptr);
    }
    // Sweeps the listed pivots; returns the task count used.
    int32_t sweep(std::vector<double>& a, int32_t n, int32_t requested, uint8_t force,
                  const std::vector<int32_t>& pivots) {
        SweepHandle* h = create(a, n, requested, force);
        EXPECT_NE(h, nullptr);
        if (!h) return -1;
        const int32_t tasks = h->context->task_count;
        with_traps([&] {
            for (int32_t k : pivots) EXPECT_EQ(eng_sweep_pivot(h, k), 0);
            return 0;
        });
        eng_sweep_free(h);
        return tasks;
    }
};

TEST_F(SweepPoolTest, TasksGiveTheInlineBits) {
    struct Case { int32_t order, requested; uint8_t force; int32_t tasks; };
    const Case cases[] = {
        {199, 4, 1, 4}, {200, 4, 0, 2}, {399, 4, 0, 2}, {400, 4, 0, 4},
        {999, 4, 0, 4}, {1000, 3, 0, 3}, {300, 200, 1, 200}, {150, 0, 1, 0},
    };
    for_each_case(cases, [&](const Case& c) {
        const int32_t n = c.order;
        // Every pivot at the smaller orders; at the larger a spread of them,
        // in and out of order, some twice.
        std::vector<int32_t> pivots;
        if (n <= 400) for (int32_t k = 0; k < n; ++k) pivots.push_back(k);
        else pivots = {0, 1, n / 2, n - 1, 7, n / 2, 3, n / 3, n - 2};
        auto tasked = random_matrix(n, 11 + n);
        auto inline_ = tasked;
        EXPECT_EQ(sweep(tasked, n, c.requested, c.force, pivots), c.tasks);
        EXPECT_EQ(sweep(inline_, n, 0, 1, pivots), 0);
        EXPECT_EQ(std::memcmp(tasked.data(), inline_.data(), tasked.size() * sizeof(double)), 0);
    });
}

TEST_F(SweepPoolTest, MoreTasksThanRows) {
    auto tasked = random_matrix(10, 3);
    auto inline_ = tasked;
    std::vector<int32_t> pivots = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(sweep(tasked, 10, 40, 1, pivots), 40);
    EXPECT_EQ(sweep(inline_, 10, 0, 1, pivots), 0);
    EXPECT_EQ(std::memcmp(tasked.data(), inline_.data(), tasked.size() * sizeof(double)), 0);
}

// Binds services to the calling thread for the life of the object.
struct BoundServices {
    explicit BoundServices(QxServices* services) : previous(eng_bind_services(services)) {}
    ~BoundServices() { eng_bind_services(previous); }
    QxServices* previous;
};

void pivot_zero(void* handle) { eng_sweep_pivot(static_cast<SweepHandle*>(handle), 0); }

// Row 1's update for pivot 0 overflows (1e200 x 1e200) in the first of two
// tasks, on a pool thread. The task's own handler takes the trap there; the
// pivot fails, raising the condition on the calling thread; and the same
// pool threads, back in the trapping mode, sweep the next matrix to the
// inline bits and take the next trap alike. The calling thread has its
// services bound, as an instance's run has, and the process-wide pointer is
// none: the tasks reach the host through the sweep's own.
TEST_F(SweepPoolTest, ATrapInARowTaskFailsThePivotAndReachesTheCaller) {
    QX_SKIP_WITHOUT_HARDWARE_TRAPS();
    constexpr int32_t n = 6;  // rows 0-3 and 4-5
    std::vector<double> bad(qx_packed_size(n), 0.0);
    for (int32_t i = 0; i < n; ++i) bad[qx_packed_index(i, i)] = 1.0;
    bad[qx_packed_index(1, 0)] = 1e200;
    const std::vector<double> good = random_matrix(n, 5);
    const std::vector<int32_t> all = {0, 1, 2, 3, 4, 5};
    std::vector<double> good_inline = good;
    ASSERT_EQ(sweep(good_inline, n, 0, 1, all), 0);

    const int64_t pool_threads = qxhost_worker_pool_threads();
    eng_set_services(nullptr);
    const BoundServices bound(services);
    std::vector<double> a = bad;
    SweepHandle* h = create(a, n, 2, 1);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->context->task_count, 2);
    ASSERT_EQ(h->context->tasks[0].end_row, 4);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // No handler here: the raise is continued and the pivot fails.
        a = bad;
        ASSERT_EQ(eng_sweep_reuse(h, n, a.data(), nullptr, 0), 0);
        EXPECT_EQ(with_traps([&] { return eng_sweep_pivot(h, 0); }), 1);
        // A handler here takes the task's condition.
        a = bad;
        ASSERT_EQ(eng_sweep_reuse(h, n, a.data(), nullptr, 0), 0);
        TrapProbe probe{};
        probe.resume = true;
        EXPECT_EQ(trap_probe_guarded(services, &probe, pivot_zero, h), 1);
        EXPECT_EQ(probe.calls, 1);
        EXPECT_EQ(probe.code, EXCEPTION_FLT_OVERFLOW);
        // The same threads sweep a sound matrix as the inline update does.
        std::vector<double> g = good;
        ASSERT_EQ(eng_sweep_reuse(h, n, g.data(), nullptr, 0), 0);
        with_traps([&] {
            for (int32_t k : all) EXPECT_EQ(eng_sweep_pivot(h, k), 0);
            return 0;
        });
        EXPECT_EQ(std::memcmp(g.data(), good_inline.data(), g.size() * sizeof(double)), 0);
    }
    EXPECT_EQ(h->context->task_count, 2);  // the pool served every round
    eng_sweep_free(h);
    EXPECT_EQ(qxhost_worker_pool_threads(), pool_threads);
}

}  // namespace
