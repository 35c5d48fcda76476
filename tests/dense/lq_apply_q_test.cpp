// Q of an LQ factorisation applied to a matrix, against dormlq, and the
// minimum-norm solve against dgels on underdetermined systems.
#include "dense/lq_apply_q.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/bits.h"
#include "common/table.h"
#include "dense/lq_factor.h"
#include "tests/dense/block_test_util.h"
#include "tests/dense/qr_oracle.h"

using blocktest::Mat;

namespace {

constexpr double kEps = 2.220446049250314e-16;

struct Factored {
    Mat a;
    std::vector<double> tau;
};

// LQ of a random k x len matrix: k reflectors of length len.
Factored factor(int k, int len, unsigned seed) {
    Factored f{blocktest::random_mat(k, len, seed), std::vector<double>(k)};
    std::vector<double> work(96 * static_cast<size_t>(std::max(k, 96)));
    dla_lq_factor(k, len, f.a.data(), k, f.tau.data(), work.data());
    return f;
}

Mat ours_apply(char side, char trans, const Factored& f, int k, const Mat& c0) {
    Mat c = c0;
    Mat a = f.a;
    const int ldwork = side == 'L' ? c.n : c.m;
    std::vector<double> work(static_cast<size_t>(ldwork) * 96 + 96 * 96 + std::max(c.m, c.n));
    dla_lq_apply_q(side, trans, c.m, c.n, k, a.data(), a.m, f.tau.data(), c.data(), c.m, work.data());
    for (size_t p = 0; p < a.a.size(); ++p) EXPECT_TRUE(SameBits(a.a[p], f.a.a[p])) << "A restored";
    return c;
}

}  // namespace

// k = 63 runs one reflector at a time, 64 one block, 320 five blocks of 64,
// 321 four blocks of 96 (the last of 33, first when running backwards).
TEST(LqApplyQ, MatchesDormlq) {
    struct Case {
        int k, len, other;
    };
    static const Case kCases[] = {{1, 5, 3}, {5, 9, 4}, {63, 70, 6}, {64, 70, 5}, {100, 130, 7}, {320, 330, 3}, {321, 330, 4}};
    for_each_case(kCases, [](const Case& c) {
        const Factored f = factor(c.k, c.len, 700 + c.k);
        for (char side : {'L', 'R'})
            for (char trans : {'N', 'T'}) {
                SCOPED_TRACE(::testing::Message() << "k=" << c.k << " " << side << trans);
                const int m = side == 'L' ? c.len : c.other, n = side == 'L' ? c.other : c.len;
                const Mat c0 = blocktest::random_mat(m, n, 701 + c.k);
                const Mat ours = ours_apply(side, trans, f, c.k, c0);
                Mat ref = c0;
                qroracle::ormlq(side, trans, c.k, f.a, f.tau, ref);
                EXPECT_LE(blocktest::max_diff(ours, ref, m, n), 10.0 * c.len * kEps);
                const Mat back = ours_apply(side, trans == 'N' ? 'T' : 'N', f, c.k, ours);
                EXPECT_LE(blocktest::max_diff(back, c0, m, n), 10.0 * c.len * kEps);
            }
    });
}

// The one-at-a-time path (63 reflectors) and the blocked path (64) agree on
// the same 63 reflectors: k = 64 with a zero tau for the last one applies
// the identity there.
TEST(LqApplyQ, OneAtATimeAgreesWithBlocked) {
    Factored f = factor(64, 80, 3);
    f.tau[63] = 0.0;
    const Mat c0 = blocktest::random_mat(80, 5, 4);
    const Mat one = ours_apply('L', 'T', f, 63, c0);
    const Mat blocked = ours_apply('L', 'T', f, 64, c0);
    EXPECT_LE(blocktest::max_diff(one, blocked, 80, 5), 1000.0 * kEps);
}

// On the right with c = I and trans 'N' the result is the explicit Q, whose
// rows give L Q = A; k = 0 changes nothing.
TEST(LqApplyQ, IdentityGivesQAndEmptyKChangesNothing) {
    const int n = 12;
    const Mat a0 = blocktest::random_mat(n, n, 8);
    Factored f{a0, std::vector<double>(n)};
    std::vector<double> work(96 * 96);
    dla_lq_factor(n, n, f.a.data(), n, f.tau.data(), work.data());
    Mat eye(n, n);
    for (int i = 0; i < n; ++i) eye(i, i) = 1.0;
    const Mat q = ours_apply('R', 'N', f, n, eye);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int l = 0; l <= i; ++l) s += f.a(i, l) * q(l, j);
            EXPECT_NEAR(s, a0(i, j), 50 * kEps);
        }
    const Mat same = ours_apply('L', 'N', f, 0, eye);
    for (size_t p = 0; p < eye.a.size(); ++p) EXPECT_TRUE(SameBits(same.a[p], eye.a[p]));
}

// Transposition other than 'N' acts as 'T' on both sides (the blocks and
// their order then agree).
TEST(LqApplyQ, LowerCaseTransIsTranspose) {
    const Factored f = factor(70, 80, 5);
    const Mat c0 = blocktest::random_mat(6, 80, 6);
    const Mat lower = ours_apply('R', 't', f, 70, c0);
    const Mat upper = ours_apply('R', 'T', f, 70, c0);
    for (size_t p = 0; p < c0.a.size(); ++p) EXPECT_TRUE(SameBits(lower.a[p], upper.a[p]));
}

TEST(LqMinNormSolve, MatchesDgels) {
    struct Case {
        int m, n, nrhs;
    };
    static const Case kCases[] = {{1, 2, 1}, {3, 10, 2}, {20, 50, 3}, {70, 90, 2}, {8, 8, 2}, {100, 400, 1}, {330, 340, 2}};
    for_each_case(kCases, [](const Case& c) {
        SCOPED_TRACE(::testing::Message() << "m=" << c.m << " n=" << c.n);
        const Mat a0 = blocktest::random_mat(c.m, c.n, 800 + c.m);
        Mat b0 = blocktest::random_mat(c.n, c.nrhs, 801 + c.n);
        Factored f{a0, std::vector<double>(c.m)};
        std::vector<double> work(96 * static_cast<size_t>(std::max(c.m, 96)) + 96 * static_cast<size_t>(c.nrhs) + 96 * 96);
        dla_lq_factor(c.m, c.n, f.a.data(), c.m, f.tau.data(), work.data());
        Mat b = b0;
        // Rows m..n-1 are ignored on entry.
        for (int j = 0; j < c.nrhs; ++j)
            for (int i = c.m; i < c.n; ++i) b(i, j) = 1e3 + i;
        ASSERT_EQ(dla_lq_min_norm_solve(c.m, c.n, f.a.data(), c.m, f.tau.data(), c.nrhs, b.data(), c.n, work.data()), 0);
        Mat rb = b0;
        ASSERT_EQ(qroracle::gels(a0, rb), 0);
        EXPECT_LE(blocktest::max_diff(b, rb, c.n, c.nrhs), 1e3 * c.n * kEps * std::max(1.0, blocktest::max_abs(rb)));
    });
}

TEST(LqMinNormSolve, SmallExampleAndEdges) {
    // [3 4] x = 25: the minimum-norm solution is (3, 4).
    double a[2] = {3.0, 4.0}, tau[1], b[2] = {25.0, -7.0};
    std::vector<double> work(96 * 96 + 200);
    dla_lq_factor(1, 2, a, 1, tau, work.data());
    ASSERT_EQ(dla_lq_min_norm_solve(1, 2, a, 1, tau, 1, b, 2, work.data()), 0);
    EXPECT_NEAR(b[0], 3.0, 8 * kEps);
    EXPECT_NEAR(b[1], 4.0, 8 * kEps);

    // A zero diagonal element of L: code 5 with B as it was.
    double z[4] = {1.0, 0.0, 2.0, 0.0}, ztau[2] = {0.0, 0.0}, zb[4] = {1.0, 2.0, 3.0, 4.0};
    EXPECT_EQ(dla_lq_min_norm_solve(2, 2, z, 2, ztau, 2, zb, 2, work.data()), 5);
    EXPECT_EQ(zb[0], 1.0);
    EXPECT_EQ(zb[3], 4.0);

    // m = 0 gives B = 0; nrhs = 0 leaves B alone.
    double e[3] = {5.0, 6.0, 7.0};
    EXPECT_EQ(dla_lq_min_norm_solve(0, 3, nullptr, 1, nullptr, 1, e, 3, work.data()), 0);
    for (double x : e) EXPECT_TRUE(SameBits(x, 0.0));
    double keep[2] = {8.0, 9.0};
    EXPECT_EQ(dla_lq_min_norm_solve(1, 2, a, 1, tau, 0, keep, 2, work.data()), 0);
    EXPECT_EQ(keep[0], 8.0);
}
