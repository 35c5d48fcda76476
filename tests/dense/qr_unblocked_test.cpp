// Column-at-a-time QR against dgeqr2, and the narrow block reflector against
// dlarfb ('L', 'T', 'F', 'C') and against applying its reflectors one by one.
#include "dense/qr_unblocked.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/bits.h"
#include "common/table.h"
#include "dense/narrow_block_reflector.h"
#include "dense/qr_panel.h"
#include "dense/reflectors.h"
#include "tests/dense/block_test_util.h"
#include "tests/dense/ref_lapack_block.h"
#include "tests/dense/ref_lapack_qr.h"

using blocktest::Mat;

namespace {

constexpr double kEps = 2.220446049250314e-16;

}  // namespace

TEST(QrUnblocked, MatchesDgeqr2) {
    struct Case {
        int m, n;
    };
    static const Case kCases[] = {{1, 1}, {1, 5}, {5, 1}, {5, 5}, {8, 3}, {3, 8}, {40, 25}, {25, 40}};
    for_each_case(kCases, [](const Case& c) {
        SCOPED_TRACE(::testing::Message() << "m=" << c.m << " n=" << c.n);
        const int k = std::min(c.m, c.n);
        const Mat a0 = blocktest::random_mat(c.m, c.n, 50 + c.m * 5 + c.n);
        Mat ours = a0, ref = a0;
        std::vector<double> tau(k), rtau(k), work(c.n), rwork(c.n);
        dla_qr_unblocked(c.m, c.n, ours.data(), c.m, tau.data(), work.data());
        int info = 0;
        dgeqr2_(&c.m, &c.n, ref.data(), &c.m, rtau.data(), rwork.data(), &info);
        EXPECT_LE(blocktest::max_diff(ours, ref, c.m, c.n), 10.0 * c.m * kEps);
        for (int j = 0; j < k; ++j) EXPECT_NEAR(tau[j], rtau[j], 10.0 * c.m * kEps);
        // The last reflector of a square matrix has one element: tau 0.
        if (c.m <= c.n) {
            EXPECT_TRUE(SameBits(tau[k - 1], 0.0));
        }
    });
}

TEST(QrUnblocked, SingleRowKeepsA) {
    double a[3] = {2.0, -1.0, 4.0}, tau = 9.0, work[2];
    dla_qr_unblocked(1, 3, a, 1, &tau, work);
    EXPECT_TRUE(SameBits(tau, 0.0));
    EXPECT_EQ(a[0], 2.0);
    EXPECT_EQ(a[1], -1.0);
    EXPECT_EQ(a[2], 4.0);
}

// A column that is zero below its diagonal gives tau = 0, and the step skips
// the columns on its right entirely: the work array of the application is
// never written and the right column keeps its bits (an infinity included).
TEST(QrUnblocked, ZeroTauSkipsTheUpdate) {
    Mat a(3, 2);
    a(0, 0) = 3.0;
    a(0, 1) = std::numeric_limits<double>::infinity();
    a(1, 1) = 1.0;
    a(2, 1) = 2.0;
    double tau[2], work[1] = {777.0};
    dla_qr_unblocked(3, 2, a.data(), 3, tau, work);
    EXPECT_EQ(tau[0], 0.0);
    EXPECT_EQ(work[0], 777.0);
    EXPECT_EQ(a(0, 0), 3.0);
    EXPECT_EQ(a(0, 1), std::numeric_limits<double>::infinity());
    EXPECT_NE(tau[1], 0.0);
}

namespace {

// A k-reflector block from the QR panel of a random m x k matrix: R above the
// diagonal of v, T in t.
struct Block {
    Mat v, t;
};

Block make_block(int m, int k, unsigned seed) {
    Block b{blocktest::random_mat(m, k, seed), Mat(k, k)};
    dla_qr_panel_small(m, k, 1, b.v.data(), m, b.t.data(), k);
    return b;
}

}  // namespace

TEST(NarrowBlockReflector, MatchesDlarfbAndRestoresV) {
    struct Case {
        int m, n, k;
    };
    static const Case kCases[] = {{1, 3, 1}, {5, 1, 1}, {6, 4, 2}, {9, 7, 3}, {4, 5, 4}, {30, 11, 4}, {17, 3, 3}, {50, 40, 2}};
    for_each_case(kCases, [](const Case& c) {
        SCOPED_TRACE(::testing::Message() << "m=" << c.m << " n=" << c.n << " k=" << c.k);
        Block b = make_block(c.m, c.k, 70 + c.m + c.k);
        // The unit triangle of V holds R and a NaN: neither may reach c.
        if (c.k > 1) b.v(0, 1) = std::numeric_limits<double>::quiet_NaN();
        const Mat v0 = b.v;
        const Mat c0 = blocktest::random_mat(c.m, c.n, 80 + c.n);
        Mat ours = c0, ref = c0;
        std::vector<double> work(static_cast<size_t>(c.k) * c.n), rwork(static_cast<size_t>(c.k) * c.n);
        dla_narrow_block_reflector_apply(c.m, c.n, c.k, b.v.data(), c.m, b.t.data(), c.k, ours.data(), c.m, work.data());
        for (size_t p = 0; p < v0.a.size(); ++p) EXPECT_TRUE(SameBits(b.v.a[p], v0.a[p])) << p;
        Mat vexp = blocktest::explicit_v(v0, c.k);
        dlarfb_("L", "T", "F", "C", &c.m, &c.n, &c.k, vexp.data(), &c.m, b.t.data(), &c.k, ref.data(), &c.m, rwork.data(),
                &c.n, 1, 1, 1, 1);
        EXPECT_LE(blocktest::max_diff(ours, ref, c.m, c.n), 10.0 * c.m * kEps);

        // The same as H(0), then H(1), ..., then H(k-1), each H(j) = I - T(j, j) v_j v_j'.
        Mat seq = c0;
        std::vector<double> w1(c.n);
        for (int j = 0; j < c.k; ++j)
            dla_reflector_apply("L", c.m - j, c.n, &vexp(j, j), 1, b.t(j, j), &seq(j, 0), c.m, w1.data());
        EXPECT_LE(blocktest::max_diff(ours, seq, c.m, c.n), 10.0 * c.m * kEps);
    });
}

TEST(NarrowBlockReflector, SingleReflectorIsTheWrittenOutFormula) {
    const int m = 7, n = 3;
    Block b = make_block(m, 1, 5);
    const Mat c0 = blocktest::random_mat(m, n, 6);
    Mat ours = c0;
    std::vector<double> work(n);
    dla_narrow_block_reflector_apply(m, n, 1, b.v.data(), m, b.t.data(), 1, ours.data(), m, work.data());
    for (int j = 0; j < n; ++j) {
        double s = c0(0, j);
        for (int i = 1; i < m; ++i) s += b.v(i, 0) * c0(i, j);
        const double w = b.t(0, 0) * s;
        EXPECT_NEAR(ours(0, j), c0(0, j) - w, 4 * kEps);
        for (int i = 1; i < m; ++i) EXPECT_NEAR(ours(i, j), c0(i, j) - b.v(i, 0) * w, 4 * kEps);
    }
}

TEST(NarrowBlockReflector, ZeroTAndEmptyCLeaveCAlone) {
    Block b = make_block(8, 3, 12);
    const Mat v0 = b.v;
    const Mat c0 = blocktest::random_mat(8, 4, 13);
    Mat c = c0;
    Mat zero_t(3, 3);
    std::vector<double> work(12);
    dla_narrow_block_reflector_apply(8, 4, 3, b.v.data(), 8, zero_t.data(), 3, c.data(), 8, work.data());
    for (size_t p = 0; p < c.a.size(); ++p) EXPECT_TRUE(SameBits(c.a[p], c0.a[p]));
    dla_narrow_block_reflector_apply(8, 0, 3, b.v.data(), 8, b.t.data(), 3, c.data(), 8, work.data());
    for (size_t p = 0; p < v0.a.size(); ++p) EXPECT_TRUE(SameBits(b.v.a[p], v0.a[p]));
}
