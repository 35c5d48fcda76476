// Single pivots: the tolerance edge, negative and missing remaining
// diagonals, and sweeping twice.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "common/table.h"
#include "engine/models/sweep.h"
#include "qxvela/missing.h"
#include "sweep_host.h"

namespace {

// Fixture for single-pivot tests. It builds sweep handles on the host fixture's pool and pivots
// them with traps on.
class SweepPivotTest : public SweepHostTest {
protected:
    // Points the sweep at the caller's own storage, because copy_matrix stays 0 from
    // value-initialisation. Pivots therefore rewrite `a` in place, and `a` must stay alive and
    // unresized until eng_sweep_free. Returns null when creation fails.
    SweepHandle* make(std::vector<double>& a, int32_t order, double tolerance, int32_t requested = 0,
                      uint8_t force = 0) {
        SweepParams p{};
        p.order = order;
        p.requested_workers = requested;
        p.matrix = a.data();
        p.tolerance = tolerance;
        p.pool = pool;
        p.force_workers = force;
        return eng_sweep_create(&p, nullptr);
    }
    int32_t pivot(SweepHandle* h, int32_t k) {
        return with_traps([&] { return eng_sweep_pivot(h, k); });
    }
};

TEST_F(SweepPivotTest, RemainingDiagonalAgainstThreshold) {
    // [[2, 2], [2, d]] with tolerance 0.5: after pivot 0 the remaining
    // diagonal is d - 2 against the threshold d / 2. At d = 4 they are equal
    // (aliased); one unit in the last place of d either way decides.
    struct Case { double d; char expected; };
    // Matrices are packed lower triangles {a00, a10, a11}. For d = 4, pivot 0 leaves 4 - 2*2/2 = 2
    // against 0.5*4 = 2. That case expects '0', so a remaining diagonal equal to the threshold is
    // not swept. The next double above 4 gives a remainder just over its threshold and is swept.
    const Case cases[] = {
        {4.0, '0'},
        {std::nextafter(4.0, 5.0), '1'},
        {std::nextafter(4.0, 3.0), '0'},
        {1.0, '0'},  // negative remaining diagonal: never swept
    };
    for_each_case(cases, [&](const Case& c) {
        std::vector<double> a = {2.0, 2.0, c.d};
        SweepHandle* h = make(a, 2, 0.5);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(pivot(h, 0), 0);
        EXPECT_EQ(pivot(h, 1), 0);
        // Pivot 0 always sweeps, because its diagonal 2 is positive; status holds '1' for swept
        // and '0' for unswept.
        EXPECT_EQ(h->context->status[0], '1');
        EXPECT_EQ(h->context->status[1], c.expected);
        eng_sweep_free(h);
    });
}

// With tolerance 0, a missing, zero or negative diagonal is not an error: the pivot returns 0,
// leaves the status at '0' and writes nothing.
TEST_F(SweepPivotTest, MissingOrZeroDiagonalStaysUnswept) {
    for (double d : {MISSING_INVALID, 0.0, -1.0}) {
        std::vector<double> a = {d, 1.0, 3.0};
        const auto before = a;
        SweepHandle* h = make(a, 2, 0.0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(pivot(h, 0), 0);
        EXPECT_EQ(h->context->status[0], '0');
        // Compares bits rather than values, so an element that == would not find equal to itself
        // still passes.
        for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(SameBits(a[i], before[i]));
        eng_sweep_free(h);
    }
}

// A second sweep of the same pivot undoes the first, in any order. Diagonals in [11, 13] against
// off-diagonals in [-1, 1] keep every pivot far above zero.
TEST_F(SweepPivotTest, SweepingTwiceRestoresTheMatrix) {
    const int32_t n = 12;
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> a(qx_packed_size(n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) a[qx_packed_index(i, j)] = i == j ? n + u(gen) : u(gen);
    const auto original = a;
    SweepHandle* h = make(a, n, 0.0);
    ASSERT_NE(h, nullptr);
    for (int k : {3, 0, 7}) EXPECT_EQ(pivot(h, k), 0);
    for (int k : {7, 3, 0}) EXPECT_EQ(pivot(h, k), 0);
    // After each pivot is swept and then swept back, every status returns to '0'.
    EXPECT_EQ(std::string(h->context->status, n), std::string(n, '0'));
    // Three sweeps and their inverses on a well-conditioned matrix (diagonal
    // dominance ratio about 1): a few ulps of the largest element.
    for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(NearRel(a[i], original[i], 1e-13, n)) << i;
    eng_sweep_free(h);
}

// EXPECT_STREQ reads up to a terminator, so these checks show the status string is terminated and
// lengthened to the new order by reuse.
TEST_F(SweepPivotTest, OwnStatusStringIsTerminatedAndGrowsOnReuse) {
    std::vector<double> a = {4.0, 1.0, 3.0};
    SweepHandle* h = make(a, 2, 0.0);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->context->status, "00");
    std::vector<double> b(qx_packed_size(5), 0.0);
    for (int i = 0; i < 5; ++i) b[qx_packed_index(i, i)] = 1.0 + i;
    ASSERT_EQ(eng_sweep_reuse(h, 5, b.data(), nullptr, 0), 0);
    EXPECT_STREQ(h->context->status, "00000");
    for (int k = 0; k < 5; ++k) EXPECT_EQ(pivot(h, k), 0);
    EXPECT_STREQ(h->context->status, "11111");
    // On a diagonal matrix each pivot only replaces its diagonal d by 1/d, one division each, so
    // exact equality holds; for example 3 becomes 1/3.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(b[qx_packed_index(i, i)], 1.0 / (1.0 + i));
    eng_sweep_free(h);
}

// With copy_matrix set, pivots work on a private copy. Pivot 0 on diagonal 4 leaves 1/4 there, and
// the caller's vector keeps its values.
TEST_F(SweepPivotTest, CopyMatrixLeavesTheCallersMatrixAlone) {
    std::vector<double> a = {4.0, 1.0, 3.0};
    const auto before = a;
    SweepParams p{};
    p.order = 2;
    p.matrix = a.data();
    p.pool = pool;
    p.copy_matrix = 1;
    SweepHandle* h = eng_sweep_create(&p, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(pivot(h, 0), 0);
    EXPECT_EQ(a, before);
    EXPECT_EQ(h->context->matrix[0], 0.25);
    // Reuse grows the private copy too.
    std::vector<double> b(qx_packed_size(4), 1.0);
    ASSERT_EQ(eng_sweep_reuse(h, 4, b.data(), nullptr, 0), 0);
    EXPECT_NE(h->context->matrix, b.data());
    eng_sweep_free(h);
}

// With no pool in the params, create makes one of its own, counted by qxhost_counts, and free
// destroys it. An unset tolerance becomes SWEEP_DEFAULT_TOLERANCE.
TEST_F(SweepPivotTest, OwnPoolIsDestroyedWithTheSweep) {
    std::vector<double> a = {4.0, 1.0, 3.0};
    const int64_t pools_before = qxhost_counts(services).pools;
    SweepParams p{};
    p.order = 2;
    p.matrix = a.data();
    SweepHandle* h = eng_sweep_create(&p, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(qxhost_counts(services).pools, pools_before + 1);
    EXPECT_EQ(h->context->params.tolerance, SWEEP_DEFAULT_TOLERANCE);
    eng_sweep_free(h);
    EXPECT_EQ(qxhost_counts(services).pools, pools_before);
}

// Fails the k-th allocation of create for k from 1 to 6. Whether create returns null or a handle,
// the pool's live block count must come back to its starting value.
TEST_F(SweepPivotTest, EveryFailedAllocationLeavesNothingBehind) {
    std::vector<double> a(qx_packed_size(250), 0.0);
    for (int i = 0; i < 250; ++i) a[qx_packed_index(i, i)] = 1.0;
    const int64_t blocks = qxhost_pool_live_blocks(pool);
    for (int k = 1; k <= 6; ++k) {
        qxhost_fail_allocation(services, k);
        SweepHandle* h = make(a, 250, 0.0);
        // The failure is armed only around create, so free and the next round allocate normally.
        qxhost_fail_allocation(services, 0);
        if (h) eng_sweep_free(h);
        EXPECT_EQ(qxhost_pool_live_blocks(pool), blocks) << k;
    }
}

}  // namespace
