// Recursive QR panels and the blocked QR with triangular factor, against
// reference LAPACK dgeqrt3 and dgeqrt, plus QR = A and Q'Q = I.
#include "dense/qr_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/bits.h"
#include "common/table.h"
#include "dense/block_reflector_factor.h"
#include "dense/qr_factor_t.h"
#include "tests/dense/block_test_util.h"
#include "tests/dense/ref_lapack_block.h"

using blocktest::Mat;

namespace {

constexpr double kEps = 2.220446049250314e-16;
constexpr double kSentinel = 777.0;

struct Factored {
    Mat a, t;
};

Factored ours_panel(const Mat& a0, int flag) {
    Factored f{a0, Mat(a0.n, a0.n, kSentinel)};
    std::vector<double> work(static_cast<size_t>(a0.n) * a0.n);
    dla_qr_panel_recursive(a0.m, a0.n, flag, f.a.data(), a0.m, f.t.data(), a0.n, work.data());
    return f;
}

Factored ref_panel(const Mat& a0) {
    Factored f{a0, Mat(a0.n, a0.n)};
    int info = 0;
    dgeqrt3_(&a0.m, &a0.n, f.a.data(), &a0.m, f.t.data(), &a0.n, &info);
    return f;
}

// Both factorisations use the same reflector convention, so R, V and T agree
// up to rounding. Entries are O(1) for these well-conditioned random panels;
// 10 * m * eps (a normwise m * eps bound with a margin of ten) is well above
// the observed 1e-16 .. 2e-15.
void expect_same_factorisation(const Factored& ours, const Factored& ref, int m, int n, int kt) {
    const double tol = 10.0 * m * kEps;
    EXPECT_LE(blocktest::max_diff(ours.a, ref.a, m, n), tol);
    EXPECT_LE(blocktest::max_diff_upper(ours.t, ref.t, kt), tol);
}

}  // namespace

TEST(QrPanel, SplitIsHalfRoundedToFourTiesUp) {
    struct Case {
        int k, left;
    };
    static const Case kCases[] = {{5, 4},   {8, 4},   {11, 4},  {12, 8},  {19, 8},  {20, 12}, {28, 16},
                                  {32, 16}, {48, 24}, {64, 32}, {96, 48}, {17, 8},  {33, 16}};
    for_each_case(kCases, [](const Case& c) { EXPECT_EQ(dla_recursive_split(c.k), c.left); });
}

TEST(QrPanel, MatchesDgeqrt3AndFactorsA) {
    struct Case {
        int m, n;
    };
    static const Case kCases[] = {{1, 1},  {6, 1},   {2, 2},   {5, 2},   {3, 3},   {9, 3},   {4, 4},
                                  {10, 4}, {5, 5},   {9, 5},   {8, 8},   {12, 12}, {30, 12}, {40, 17},
                                  {64, 32}, {100, 48}, {70, 64}, {150, 33}};
    for_each_case(kCases, [](const Case& c) {
        SCOPED_TRACE(::testing::Message() << "m=" << c.m << " n=" << c.n);
        const Mat a0 = blocktest::random_mat(c.m, c.n, 100 + c.m * 7 + c.n);
        const Factored ours = ours_panel(a0, 1);
        expect_same_factorisation(ours, ref_panel(a0), c.m, c.n, c.n);
        const Mat q = blocktest::explicit_q(blocktest::explicit_v(ours.a, c.n), ours.t, c.n);
        EXPECT_LE(blocktest::orthogonality_error(q), 10.0 * c.m * kEps);
        EXPECT_LE(blocktest::reconstruction_error(q, ours.a, a0), 10.0 * c.m * kEps);
        for (int j = 0; j < c.n; ++j)
            for (int i = j + 1; i < c.n; ++i) EXPECT_EQ(ours.t(i, j), kSentinel) << "T(" << i << "," << j << ")";
    });
}

TEST(QrPanel, SingleEntryHasZeroTauAndKeepsA) {
    Mat a0(1, 1);
    a0(0, 0) = -3.5;
    const Factored f = ours_panel(a0, 1);
    EXPECT_TRUE(SameBits(f.t(0, 0), 0.0));
    EXPECT_TRUE(SameBits(f.a(0, 0), -3.5));
}

// Flag 0 leaves exactly the coupling blocks along the chain of right parts
// unwritten; everything else matches the flag-1 factorisation bit for bit.
TEST(QrPanel, FlagZeroSkipsOnlyTheRightChainCouplings) {
    struct Block {
        int r0, r1, c0, c1;  // rows r0..r1-1, columns c0..c1-1 of T left unwritten
    };
    struct Case {
        int m, n;
        Block skipped[2];
        int nskipped;
    };
    static const Case kCases[] = {
        {7, 2, {{0, 1, 1, 2}, {}}, 1},               // n = 2: T(0, 1)
        {7, 3, {{0, 2, 2, 3}, {}}, 1},               // n = 3: T(0..1, 2)
        {7, 4, {{0, 2, 2, 4}, {}}, 1},               // n = 4: T(0..1, 2..3)
        {20, 8, {{0, 4, 4, 8}, {4, 6, 6, 8}}, 2},    // 4 + (2 + 2)
        {20, 12, {{0, 8, 8, 12}, {8, 10, 10, 12}}, 2},
    };
    for_each_case(kCases, [](const Case& c) {
        const Mat a0 = blocktest::random_mat(c.m, c.n, 5 + c.n);
        const Factored full = ours_panel(a0, 1);
        const Factored part = ours_panel(a0, 0);
        for (int j = 0; j < c.n; ++j)
            for (int i = 0; i < c.n; ++i) {
                bool skipped = false;
                for (int b = 0; b < c.nskipped; ++b) {
                    const Block& s = c.skipped[b];
                    skipped = skipped || (i >= s.r0 && i < s.r1 && j >= s.c0 && j < s.c1);
                }
                if (i > j || skipped) {
                    EXPECT_EQ(part.t(i, j), kSentinel) << "T(" << i << "," << j << ")";
                } else {
                    EXPECT_TRUE(SameBits(part.t(i, j), full.t(i, j))) << "T(" << i << "," << j << ")";
                }
            }
        for (size_t p = 0; p < a0.a.size(); ++p) EXPECT_TRUE(SameBits(part.a.a[p], full.a.a[p]));
    });
}

// A column that is already zero below its diagonal gives tau = 0, and every
// coupling entry that multiplies by it comes out zero.
TEST(QrPanel, ZeroSubColumnGivesIdentityReflector) {
    for (int n : {2, 3, 4, 9}) {
        SCOPED_TRACE(n);
        Mat a0 = blocktest::random_mat(12, n, 40 + n);
        for (int i = 1; i < 12; ++i) a0(i, 0) = 0.0;
        const Factored f = ours_panel(a0, 1);
        EXPECT_EQ(f.t(0, 0), 0.0);
        for (int j = 1; j < n; ++j) EXPECT_EQ(f.t(0, j), 0.0) << j;
        EXPECT_EQ(f.a(0, 0), a0(0, 0));
        expect_same_factorisation(f, ref_panel(a0), 12, n, n);
    }
}

TEST(QrFactorT, MatchesDgeqrt) {
    struct Case {
        int m, n, nb;
    };
    static const Case kCases[] = {{10, 10, 4}, {50, 30, 8}, {30, 50, 8}, {64, 64, 64}, {17, 32, 32},
                                  {100, 40, 32}, {3, 7, 32}, {40, 40, 12}, {9, 9, 1}};
    for_each_case(kCases, [](const Case& c) {
        SCOPED_TRACE(::testing::Message() << "m=" << c.m << " n=" << c.n << " nb=" << c.nb);
        const int k = std::min(c.m, c.n);
        const Mat a0 = blocktest::random_mat(c.m, c.n, 300 + c.m + c.n * 3 + c.nb);
        Mat ours = a0;
        Mat t(c.nb, k, kSentinel);
        std::vector<double> work(static_cast<size_t>(c.nb) * c.n);
        dla_qr_factor_t(c.m, c.n, c.nb, ours.data(), c.m, t.data(), work.data());

        // dgeqrt needs nb <= min(m, n); with nb above it both make one block.
        const int rnb = std::min(c.nb, k);
        Mat ref = a0;
        Mat rt(rnb, k);
        std::vector<double> rwork(static_cast<size_t>(rnb) * c.n);
        int info = 0;
        dgeqrt_(&c.m, &c.n, &rnb, ref.data(), &c.m, rt.data(), &rnb, rwork.data(), &info);
        ASSERT_EQ(info, 0);

        const double tol = 10.0 * c.m * kEps;
        EXPECT_LE(blocktest::max_diff(ours, ref, c.m, c.n), tol);
        // t holds the last block's factor; dgeqrt keeps it at column i_last.
        const int ilast = ((k - 1) / c.nb) * c.nb;
        const int ib = k - ilast;
        double dt = 0.0;
        for (int j = 0; j < ib; ++j)
            for (int i = 0; i <= j; ++i) dt = std::max(dt, std::fabs(t(i, j) - rt(i, ilast + j)));
        EXPECT_LE(dt, tol);
        for (int j = 0; j < k; ++j)
            for (int i = j + 1; i < c.nb; ++i) EXPECT_EQ(t(i, j), kSentinel);
    });
}

TEST(QrFactorT, EmptySizesWriteNothing) {
    double a[4] = {1, 2, 3, 4};
    double t[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
    dla_qr_factor_t(0, 2, 2, a, 1, t, nullptr);
    dla_qr_factor_t(2, 0, 2, a, 2, t, nullptr);
    EXPECT_EQ(a[0], 1.0);
    EXPECT_EQ(a[3], 4.0);
    for (double x : t) EXPECT_EQ(x, kSentinel);
}
