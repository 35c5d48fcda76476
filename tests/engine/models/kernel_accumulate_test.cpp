// The shared accumulation of staged rows: the sums have the bits of a plain
// row-by-row transcription of the documented updates (each product rounded
// before its sum, rows in order) and agree with the vector kernels' path to
// rounding; what the adds flag is raised once after the block, with every
// row of the block added; rows wider than the stack area take a pool block.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "common/host_pool_fixture.h"
#include "common/table.h"
#include "common/trap_probe.h"
#include "engine/models/kernel_accumulate.h"
#include "qxvela/codes.h"
#include "qxvela/fpmode.h"
#include "qxvela/missing.h"
#include "specfun/specfun.h"

namespace {

// One staged row as a kernel would write it.
struct Staged {
    std::vector<double> x;
    double a = 0.0, b = 0.0;
    std::vector<double> extras;  // per extra e: g, s, h_0 .. h_e
};

// z + x*a with the product rounded on its own, whatever the compiler's
// contraction settings.
double add_product(double z, double x, double a) {
    volatile double product = x * a;
    return product + z;
}

// The documented updates, row by row, written out.
void transcribe(const std::vector<Staged>& rows, int32_t q, int32_t extras, double* g, double* h) {
    for (const Staged& r : rows) {
        if (g) {
            if (r.a != 0.0)
                for (int32_t j = 0; j < q; ++j) g[j] = add_product(g[j], r.x[j], r.a);
            for (int32_t e = 0; e < extras; ++e) g[q + e] += r.extras[eng_kernel_extra_offset(e)];
        }
        if (!h) continue;
        for (int32_t e = 0; e < extras; ++e) {
            const double* t = &r.extras[eng_kernel_extra_offset(e)];
            double* row = h + (q + e) * (q + e + 1) / 2;
            if (t[1] != 0.0)
                for (int32_t j = 0; j < q; ++j) row[j] = add_product(row[j], r.x[j], t[1]);
            for (int32_t k = 0; k <= e; ++k) row[q + k] += t[2 + k];
        }
        bool missing = qx_is_missing(r.b) || r.b == 0.0;
        for (double v : r.x) missing = missing || qx_is_missing(v);
        if (missing) continue;
        for (int32_t i = 0; i < q; ++i) {
            if (r.x[i] == 0.0) continue;
            volatile double w = r.b * r.x[i];
            if (w == 0.0) continue;
            for (int32_t j = 0; j <= i; ++j) h[i * (i + 1) / 2 + j] = add_product(h[i * (i + 1) / 2 + j], r.x[j], w);
        }
    }
}

// The same updates through the vector kernels, one call per vector, as the
// kernels made them before the shared accumulation.
void through_vector_kernels(const std::vector<Staged>& rows, int32_t q, int32_t extras, double* g, double* h) {
    FpTrapScope traps;
    for (const Staged& r : rows) {
        if (g) {
            sf_vec_axpy(g, g, r.x.data(), q, r.a);
            for (int32_t e = 0; e < extras; ++e) g[q + e] += r.extras[eng_kernel_extra_offset(e)];
        }
        if (!h) continue;
        for (int32_t e = 0; e < extras; ++e) {
            const double* t = &r.extras[eng_kernel_extra_offset(e)];
            double* row = h + (q + e) * (q + e + 1) / 2;
            sf_vec_axpy(row, row, r.x.data(), q, t[1]);
            for (int32_t k = 0; k <= e; ++k) row[q + k] += t[2 + k];
        }
        sf_packed_rank1_update(r.x.data(), q, r.b, h);
    }
}

// Rows of random values with the special cases mixed in: zero design values,
// zero and missing multipliers, a missing design value, a product b*x that
// underflows to 0. Without the special cases every row takes the whole
// Hessian update, and a block is added element by element.
std::vector<Staged> make_rows(int32_t q, int32_t extras, int32_t n, uint64_t seed, bool special = true) {
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> normal;
    std::vector<Staged> rows(n);
    for (int32_t i = 0; i < n; ++i) {
        Staged& r = rows[i];
        for (int32_t j = 0; j < q; ++j) r.x.push_back(special && i % 5 == 1 && j % 3 == 0 ? 0.0 : normal(gen));
        r.a = special && i % 7 == 3 ? 0.0 : normal(gen);
        r.b = special && i % 11 == 4 ? 0.0 : -std::fabs(normal(gen));
        for (int32_t e = 0; e < extras; ++e)
            for (int32_t k = 0; k < e + 3; ++k) r.extras.push_back(special && i % 6 == 2 && k == 1 ? 0.0 : normal(gen));
    }
    if (special && n > 20 && q > 0) {
        rows[13].b = MISSING_INVALID;
        rows[17].x[0] = 1e-300;
        rows[17].b = 1e-300;  // b * x[0] underflows to 0: that Hessian row is skipped
    }
    return rows;
}

void stage(KernelBlock* block, const std::vector<Staged>& rows, int32_t extras) {
    FpTrapScope traps;
    for (const Staged& s : rows) {
        KernelRow r = eng_kernel_block_row(block);
        for (size_t j = 0; j < s.x.size(); ++j) r.x[j] = s.x[j];
        *r.a = s.a;
        *r.b = s.b;
        for (int32_t e = 0; e < extras; ++e)
            for (int32_t k = 0; k < e + 3; ++k) eng_kernel_extra(r, e)[k] = s.extras[eng_kernel_extra_offset(e) + k];
    }
    eng_kernel_block_close(block);
}

void expect_agreement(const std::vector<double>& ours, const std::vector<double>& plain,
                      const std::vector<double>& vector_path) {
    ASSERT_EQ(ours.size(), plain.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_TRUE(SameBits(ours[i], plain[i])) << "element " << i << ": " << ours[i] << " vs " << plain[i];
        // BLAS may fuse the multiply and the add: the vector path can differ
        // in the last bits of each update.
        const double scale = std::fmax(std::fabs(vector_path[i]), 1.0);
        EXPECT_LE(std::fabs(ours[i] - vector_path[i]), 1e-13 * scale) << "element " << i;
    }
}

class KernelAccumulate : public HostPoolTest {
protected:
    KernelAccumulate() : HostPoolTest("kernel accumulate test") {}
};

TEST_F(KernelAccumulate, SumsHaveTheBitsOfThePlainRowByRowUpdates) {
    struct Case {
        int32_t q, extras, rows;
        bool gradient, hessian;
    };
    // Up to 64 rows per block: 150 rows take three blocks; 13 + 2 extras is
    // the widest GLM-like row; 300 columns leave 13 rows per block.
    const Case cases[] = {
        {0, 0, 10, true, true},   {1, 0, 30, true, true},    {2, 1, 30, true, true},   {3, 0, 150, true, true},
        {13, 1, 150, true, true}, {13, 2, 150, true, true},  {13, 1, 150, true, false}, {12, 1, 150, false, true},
        {300, 1, 40, true, true}, {5, KERNEL_MAX_EXTRAS, 70, true, true},
        // Widths with an accumulation of their own (every run length from 1
        // to 16 and so every narrower form after the four-wide ones), and the
        // first one past them.
        {4, 0, 150, true, true},  {5, 0, 150, true, true},   {6, 0, 150, true, true},  {6, 1, 150, true, true},
        {7, 0, 150, true, true},  {8, 0, 150, true, true},   {9, 1, 150, true, true},  {10, 0, 150, true, true},
        {11, 0, 150, true, true}, {14, 0, 150, true, true},  {15, 1, 150, true, true}, {16, 0, 150, true, true},
        {16, 1, 150, true, true}, {17, 1, 150, true, true},
    };
    // Blocks with the special rows go row by row; without them, element by
    // element, two or (where the processor has them) four doubles at a time.
    std::vector<int32_t> widths = {0};
    if (eng_kernel_wide_adds()) widths.push_back(1);
    for (const bool special : {true, false}) {
        for (const int32_t wide : widths) {
            SCOPED_TRACE(testing::Message() << (special ? "special rows" : "plain rows") << ", wide " << wide);
            for_each_case(cases, [&](const Case& c) {
                const int32_t p = c.q + c.extras;
                const std::vector<Staged> rows = make_rows(c.q, c.extras, c.rows, 7 + c.q, special);
                std::vector<double> g(p, 0.5), h(static_cast<size_t>(p) * (p + 1) / 2, -0.25);
                std::vector<double> g_plain = g, h_plain = h, g_vector = g, h_vector = h;
                double area[KERNEL_BLOCK_AREA];
                KernelBlock block;
                ASSERT_EQ(eng_kernel_block_open(&block, area, nullptr, c.q, c.extras, c.gradient ? g.data() : nullptr,
                                                c.hessian ? h.data() : nullptr),
                          0);
                block.wide = wide;
                stage(&block, rows, c.extras);
                transcribe(rows, c.q, c.extras, c.gradient ? g_plain.data() : nullptr,
                           c.hessian ? h_plain.data() : nullptr);
                through_vector_kernels(rows, c.q, c.extras, c.gradient ? g_vector.data() : nullptr,
                                       c.hessian ? h_vector.data() : nullptr);
                expect_agreement(g, g_plain, g_vector);
                expect_agreement(h, h_plain, h_vector);
            });
        }
    }
}

TEST_F(KernelAccumulate, RowsWiderThanTheStackAreaTakeAPoolBlock) {
    const int32_t q = KERNEL_BLOCK_AREA;  // stride q + 2 does not fit
    const std::vector<Staged> rows = make_rows(q, 0, 3, 99);
    std::vector<double> g(q, 0.0), g_plain(q, 0.0), g_vector(q, 0.0);
    double area[KERNEL_BLOCK_AREA];
    KernelBlock block;
    EXPECT_EQ(eng_kernel_block_open(&block, area, nullptr, q, 0, g.data(), nullptr), 1);
    ASSERT_EQ(eng_kernel_block_open(&block, area, pool, q, 0, g.data(), nullptr), 0);
    EXPECT_EQ(block.capacity, 1);
    stage(&block, rows, 0);
    transcribe(rows, q, 0, g_plain.data(), nullptr);
    through_vector_kernels(rows, q, 0, g_vector.data(), nullptr);
    expect_agreement(g, g_plain, g_vector);
    EXPECT_EQ(eng_kernel_block_open(&block, area, pool, 1, KERNEL_MAX_EXTRAS + 1, g.data(), nullptr), 1);
    EXPECT_EQ(eng_kernel_block_open(&block, area, pool, -1, 0, g.data(), nullptr), 1);
}

// Stages three rows of q = 2 (no extras, gradient only) and closes the
// block, under the probe's handler.
struct ThreeRows {
    KernelBlock* block;
    const double (*rows)[3];
};

void stage_three_and_close(void* arg) {
    auto* t = static_cast<ThreeRows*>(arg);
    for (int i = 0; i < 3; ++i) {
        KernelRow r = eng_kernel_block_row(t->block);
        r.x[0] = t->rows[i][0];
        r.x[1] = t->rows[i][1];
        *r.a = t->rows[i][2];
        *r.b = 0.0;
    }
    eng_kernel_block_close(t->block);
}

TEST_F(KernelAccumulate, WhatTheAddsFlagIsRaisedAfterTheWholeBlock) {
    if (qx_running_on_valgrind()) GTEST_SKIP() << "Valgrind does not model unmasked FP exceptions";
    // Rows (x0, x1, a) onto g = (DBL_MAX, 1). Row 0 of the first case
    // overflows g0 and the two rows after it are still added (g1 = 1 + 2 + 3);
    // in the second an invalid add follows the overflow, and overflow is
    // raised; the third is invalid alone.
    struct Case {
        double rows[3][3];
        uint32_t code;
        double g0, g1;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{{1.0, 0.0, DBL_MAX}, {0.0, 1.0, 2.0}, {0.0, 1.0, 3.0}}, EXCEPTION_FLT_OVERFLOW, inf, 6.0},
        {{{1.0, 0.0, DBL_MAX}, {1.0, 1.0, -inf}, {0.0, 1.0, 3.0}}, EXCEPTION_FLT_OVERFLOW, nan, -inf},
        {{{1.0, 1.0, inf}, {-1.0, 0.0, inf}, {0.0, 1.0, 3.0}}, EXCEPTION_FLT_INVALID_OPERATION, nan, nan},
    };
    auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    for_each_case(cases, [&](const Case& c) {
        for (bool resume : {true, false}) {
            std::vector<double> g = {DBL_MAX, 1.0};
            double area[KERNEL_BLOCK_AREA];
            KernelBlock block;
            ASSERT_EQ(eng_kernel_block_open(&block, area, nullptr, 2, 0, g.data(), nullptr), 0);
            TrapProbe probe{};
            probe.resume = resume;
            ThreeRows three{&block, c.rows};
            EXPECT_EQ(trap_probe_guarded(services, &probe, stage_three_and_close, &three), resume ? 1 : 0);
            EXPECT_EQ(probe.calls, 1);
            EXPECT_EQ(probe.code, c.code);
            EXPECT_TRUE(same(g[0], c.g0)) << g[0];
            EXPECT_TRUE(same(g[1], c.g1)) << g[1];
        }
    });
}

// A row with a design value that is not finite skips the Hessian rows of
// its zero design values, as the plain update does: (inf, 0, 1) with b = 1
// adds inf to the first element and its diagonal, and nothing (not
// inf * 0) to the second row, so no invalid operation is raised. The same
// row among finite ones, at every place of a wider design, and with the
// adds two or four doubles at a time: the block is then added row by row.
struct InfiniteRow {
    KernelBlock* block;
    std::vector<double> x;
    int32_t finite_rows;  // finite rows staged before it
};

void stage_infinite_row_and_close(void* arg) {
    auto* t = static_cast<InfiniteRow*>(arg);
    const int32_t q = static_cast<int32_t>(t->x.size());
    for (int32_t i = 0; i < t->finite_rows; ++i) {
        KernelRow r = eng_kernel_block_row(t->block);
        for (int32_t j = 0; j < q; ++j) r.x[j] = 1.0;
        *r.a = 0.0;
        *r.b = 1.0;
    }
    KernelRow r = eng_kernel_block_row(t->block);
    for (int32_t j = 0; j < q; ++j) r.x[j] = t->x[j];
    *r.a = 0.0;
    *r.b = 1.0;
    eng_kernel_block_close(t->block);
}

TEST_F(KernelAccumulate, InfiniteDesignValueKeepsTheZeroSkips) {
    if (qx_running_on_valgrind()) GTEST_SKIP() << "Valgrind does not model unmasked FP exceptions";
    const double inf = std::numeric_limits<double>::infinity();
    {
        std::vector<double> h(6, 0.0);
        double area[KERNEL_BLOCK_AREA];
        KernelBlock block;
        ASSERT_EQ(eng_kernel_block_open(&block, area, nullptr, 3, 0, nullptr, h.data()), 0);
        TrapProbe probe{};
        probe.resume = true;
        InfiniteRow row{&block, {inf, 0.0, 1.0}, 0};
        EXPECT_EQ(trap_probe_guarded(services, &probe, stage_infinite_row_and_close, &row), 0);
        EXPECT_EQ(probe.calls, 0);
        // Packed lower triangle: (0,0), (1,0), (1,1), (2,0), (2,1), (2,2).
        const std::vector<double> expected = {inf, 0.0, 0.0, inf, 0.0, 1.0};
        for (size_t i = 0; i < h.size(); ++i)
            EXPECT_TRUE(SameBits(h[i], expected[i])) << "element " << i << ": " << h[i];
    }
    // Widths 5 to 9, the infinite value at each place but the last and a 0
    // at the next place: the Hessian row of the 0 is skipped, so its element
    // in the infinite value's column keeps the finite rows' sum.
    std::vector<int32_t> widths = {0};
    if (eng_kernel_wide_adds()) widths.push_back(1);
    for (const int32_t wide : widths) {
        for (int32_t q = 5; q <= 9; ++q) {
            for (int32_t at = 0; at + 1 < q; ++at) {
                SCOPED_TRACE(testing::Message() << "wide " << wide << ", q " << q << ", inf at " << at);
                const int32_t zero = at + 1;
                std::vector<double> x(q, 1.0);
                x[at] = inf;
                x[zero] = 0.0;
                std::vector<double> h(static_cast<size_t>(q) * (q + 1) / 2, 0.0);
                double area[KERNEL_BLOCK_AREA];
                KernelBlock block;
                ASSERT_EQ(eng_kernel_block_open(&block, area, nullptr, q, 0, nullptr, h.data()), 0);
                block.wide = wide;
                TrapProbe probe{};
                probe.resume = true;
                InfiniteRow row{&block, x, 3};
                EXPECT_EQ(trap_probe_guarded(services, &probe, stage_infinite_row_and_close, &row), 0);
                EXPECT_EQ(probe.calls, 0);
                EXPECT_EQ(h[static_cast<size_t>(zero) * (zero + 1) / 2 + at], 3.0);
                EXPECT_EQ(h[static_cast<size_t>(at) * (at + 1) / 2 + at], inf);
            }
        }
    }
}

TEST_F(KernelAccumulate, CleanBlockLeavesTheCallersMode) {
    if (qx_running_on_valgrind()) GTEST_SKIP() << "Valgrind does not model unmasked FP exceptions";
    std::vector<double> g = {1.0, 2.0};
    double area[KERNEL_BLOCK_AREA];
    KernelBlock block;
    ASSERT_EQ(eng_kernel_block_open(&block, area, nullptr, 2, 0, g.data(), nullptr), 0);
    const double rows[3][3] = {{1.0, 1.0, 0.5}, {2.0, 0.0, 0.25}, {0.0, 4.0, 0.125}};
    struct Call {
        ThreeRows three;
        uint32_t after;
    } call{{&block, rows}, 0};
    TrapProbe probe{};
    probe.resume = true;
    EXPECT_EQ(trap_probe_guarded(services, &probe,
                                 [](void* arg) {
                                     auto* c = static_cast<Call*>(arg);
                                     stage_three_and_close(&c->three);
                                     c->after = qx_mxcsr_read();
                                 },
                                 &call),
              0);
    EXPECT_EQ(probe.calls, 0);
    EXPECT_EQ(call.after & QX_MXCSR_MASKS, QX_MXCSR_TRAPPING & QX_MXCSR_MASKS);
    EXPECT_EQ(g[0], 2.0);
    EXPECT_EQ(g[1], 3.0);
}

}  // namespace
