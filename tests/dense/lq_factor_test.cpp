// LQ factorisation and its recursive panels against reference LAPACK dgelqf
// and dgelqt3, plus L Q = A.
#include "dense/lq_factor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/bits.h"
#include "common/table.h"
#include "dense/reflectors.h"
#include "tests/dense/block_test_util.h"
#include "tests/dense/qr_oracle.h"

using blocktest::Mat;
using blocktest::transpose;

namespace {

constexpr double kEps = 2.220446049250314e-16;
// Marks entries that must not be written: unwritten T entries and the tau slot past k.
constexpr double kSentinel = 777.0;

// 10 n eps scaled by the reference's largest entry, never below 10 n eps. For n = 100 it is at
// least 2.2e-13.
double factor_tol(const Mat& ref, int n) { return 10.0 * n * kEps * std::max(1.0, blocktest::max_abs(ref)); }

// A factored panel and its triangular block factor T (m x m).
struct Panel {
    Mat a, t;
};

// T starts full of kSentinel so entries the recursion leaves unwritten can be detected. flag 1 is
// compared with dgelqt3's full T.
Panel ours_panel(const Mat& a0, int flag) {
    Panel p{a0, Mat(a0.m, a0.m, kSentinel)};
    dla_lq_panel_recursive(a0.m, a0.n, flag, p.a.data(), a0.m, p.t.data(), a0.m);
    return p;
}

}  // namespace

TEST(LqPanel, MatchesDgelqt3AndFactorsA) {
    struct Case {
        int m, n;
    };
    static const Case kCases[] = {{1, 1}, {1, 6}, {2, 2}, {2, 5}, {3, 3}, {3, 7}, {4, 4}, {4, 9},
                                  {5, 9}, {8, 8}, {8, 20}, {12, 30}, {33, 40}, {64, 70}, {96, 100}};
    for_each_case(kCases, [](const Case& c) {
        SCOPED_TRACE(::testing::Message() << "m=" << c.m << " n=" << c.n);
        const Mat a0 = blocktest::random_mat(c.m, c.n, 200 + c.m * 7 + c.n);
        const Panel ours = ours_panel(a0, 1);
        // The Fortran oracle takes dimensions by pointer. Only the upper triangle of T is
        // compared.
        Mat ref = a0, rt(c.m, c.m);
        int info = 0;
        dgelqt3_(&c.m, &c.n, ref.data(), &c.m, rt.data(), &c.m, &info);
        EXPECT_LE(blocktest::max_diff(ours.a, ref, c.m, c.n), 10.0 * c.n * kEps);
        EXPECT_LE(blocktest::max_diff_upper(ours.t, rt, c.m), 10.0 * c.n * kEps);
        // Q' = I - V' T' V from the row-wise reflectors; L Q = A row by row.
        const Mat v = blocktest::explicit_v(transpose(ours.a), c.m);
        const Mat q = blocktest::explicit_q(v, ours.t, c.m);  // Q' (n x n)
        EXPECT_LE(blocktest::orthogonality_error(q), 10.0 * c.n * kEps);
        EXPECT_LE(blocktest::reconstruction_error(q, transpose(ours.a), transpose(a0)), 10.0 * c.n * kEps);
    });
}

// Flag 0 leaves exactly the coupling blocks along the chain of lower parts
// unwritten, which shows the split: 5 = 4 + 1, 8 = 4 + 4 (4 = 2 + 2 below),
// 12 = 8 + 4; the base cases write T(0, 1) and T(2, 3) whatever the flag when
// a later row needs them.
TEST(LqPanel, FlagZeroSkipsOnlyTheLowerChainCouplings) {
    struct Block {
        int r0, r1, c0, c1;
    };
    struct Case {
        int m, n;
        Block skipped[2];
        int nskipped;
    };
    // Each block covers rows [r0, r1) by columns [c0, c1) of T. For m = 8, rows 0-3 against
    // columns 4-7 and rows 4-5 against columns 6-7 stay at the sentinel.
    static const Case kCases[] = {
        {2, 7, {{0, 1, 1, 2}, {}}, 1},
        {3, 7, {{0, 2, 2, 3}, {}}, 1},
        {4, 7, {{0, 2, 2, 4}, {}}, 1},
        {5, 9, {{0, 4, 4, 5}, {}}, 1},
        {8, 20, {{0, 4, 4, 8}, {4, 6, 6, 8}}, 2},
        {12, 20, {{0, 8, 8, 12}, {8, 10, 10, 12}}, 2},
    };
    for_each_case(kCases, [](const Case& c) {
        const Mat a0 = blocktest::random_mat(c.m, c.n, 5 + c.m);
        const Panel full = ours_panel(a0, 1);
        const Panel part = ours_panel(a0, 0);
        // Only i <= j is examined. Every entry outside the skipped blocks must equal the flag-1
        // value bit for bit.
        for (int j = 0; j < c.m; ++j)
            for (int i = 0; i <= j; ++i) {
                bool skipped = false;
                for (int b = 0; b < c.nskipped; ++b) {
                    const Block& s = c.skipped[b];
                    skipped = skipped || (i >= s.r0 && i < s.r1 && j >= s.c0 && j < s.c1);
                }
                if (skipped) {
                    EXPECT_EQ(part.t(i, j), kSentinel) << "T(" << i << "," << j << ")";
                } else {
                    EXPECT_TRUE(SameBits(part.t(i, j), full.t(i, j))) << "T(" << i << "," << j << ")";
                }
            }
        // The factored panel itself must not depend on the flag.
        for (size_t p = 0; p < a0.a.size(); ++p) EXPECT_TRUE(SameBits(part.a.a[p], full.a.a[p]));
    });
}

TEST(LqFactor, MatchesDgelqf) {
    struct Case {
        int m, n;
    };
    static const Case kCases[] = {{1, 1}, {1, 5}, {5, 1}, {5, 5}, {3, 10}, {10, 3}, {33, 100}, {100, 33},
                                  {100, 100}, {70, 200}, {512, 520}, {513, 513}, {1024, 1030}, {1025, 1025}};
    for_each_case(kCases, [](const Case& c) {
        SCOPED_TRACE(::testing::Message() << "m=" << c.m << " n=" << c.n);
        // k = min(m, n) reflectors are produced. tau has one extra slot that must keep the
        // sentinel.
        const int k = std::min(c.m, c.n);
        const Mat a0 = blocktest::random_mat(c.m, c.n, 300 + c.m + 3 * c.n);
        Mat ours = a0;
        // work is 96 max(m, 96) doubles: 9,216 for any m up to 96, and 98,400 for m = 1025.
        std::vector<double> tau(k + 1, kSentinel), work(96 * static_cast<size_t>(std::max(c.m, 96)));
        dla_lq_factor(c.m, c.n, ours.data(), c.m, tau.data(), work.data());
        Mat ref = a0;
        const std::vector<double> rtau = qroracle::gelqf(ref);
        EXPECT_LE(blocktest::max_diff(ours, ref, c.m, c.n), factor_tol(ref, c.n));
        for (int j = 0; j < k; ++j) EXPECT_NEAR(tau[j], rtau[j], 10.0 * c.n * kEps) << j;
        EXPECT_EQ(tau[k], kSentinel);
        // When n <= m, the last reflector acts on columns k-1..n-1, a single entry, so its tau
        // must be exactly +0.
        if (c.n <= c.m) {
            EXPECT_TRUE(SameBits(tau[k - 1], 0.0));
        }
    });
}

// Zero m or n writes nothing, accepts a null work, and leaves tau at its sentinel.
TEST(LqFactor, EmptySizesAndSingleEntry) {
    double a[2] = {1.5, 2.5}, tau[1] = {kSentinel};
    dla_lq_factor(0, 2, a, 1, tau, nullptr);
    dla_lq_factor(2, 0, a, 2, tau, nullptr);
    EXPECT_EQ(tau[0], kSentinel);
    std::vector<double> work(96 * 96);
    // A 1 x 1 matrix has a reflector of length 1: tau = +0 and the entry keeps its value.
    dla_lq_factor(1, 1, a, 1, tau, work.data());
    EXPECT_TRUE(SameBits(tau[0], 0.0));
    EXPECT_EQ(a[0], 1.5);
}

// A row that is zero right of its diagonal after the earlier reflectors gives
// tau = 0 and zero coupling entries against it.
TEST(LqFactor, ZeroRowTailGivesIdentityReflector) {
    // T(0, 0) holds row 0's tau. The diagonal entry keeps its value and sign, since an identity
    // reflector does not flip it.
    Mat a0 = blocktest::random_mat(4, 9, 77);
    for (int j = 1; j < 9; ++j) a0(0, j) = 0.0;
    const Panel p = ours_panel(a0, 1);
    EXPECT_EQ(p.t(0, 0), 0.0);
    for (int j = 1; j < 4; ++j) EXPECT_EQ(p.t(0, j), 0.0) << j;
    EXPECT_EQ(p.a(0, 0), a0(0, 0));
}

// The factorisation agrees with one that generates each reflector from its
// row and applies it to the rows below, one at a time.
TEST(LqFactor, AgreesWithRowByRowReflectors) {
    const int m = 40, n = 50;
    const Mat a0 = blocktest::random_mat(m, n, 99);
    Mat ours = a0, seq = a0;
    std::vector<double> tau(m), stau(m), work(96 * 96), w1(m);
    dla_lq_factor(m, n, ours.data(), m, tau.data(), work.data());
    // Reference, one row at a time. Generate reflector i from row i, whose entries lie m apart.
    // Put 1 at its head so the stored tail forms the full vector. Apply it from the right to rows
    // i+1..m-1. Restore the diagonal entry, which holds L(i, i).
    for (int i = 0; i < m; ++i) {
        dla_reflector_generate_strided(n - i, &seq(i, i), m, &stau[i]);
        const double saved = seq(i, i);
        seq(i, i) = 1.0;
        dla_reflector_apply("R", m - i - 1, n - i, &seq(i, i), m, stau[i], &seq(i + 1, i), m, w1.data());
        seq(i, i) = saved;
    }
    EXPECT_LE(blocktest::max_diff(ours, seq, m, n), 10.0 * n * kEps);
    for (int i = 0; i < m; ++i) EXPECT_NEAR(tau[i], stau[i], 10.0 * n * kEps);
}
