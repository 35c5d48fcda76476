// Blocked QR, least squares and QR with right-hand sides against reference
// LAPACK dgeqrf, dgels and dormqr.
#include "dense/qr_factor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/bits.h"
#include "common/table.h"
#include "tests/dense/block_test_util.h"
#include "tests/dense/qr_oracle.h"

using blocktest::Mat;

namespace {

constexpr double kEps = 2.220446049250314e-16;
constexpr double kSentinel = 777.0;

std::vector<double> work_for(int m, int n, int nrhs) {
    const size_t nb = 96;
    return std::vector<double>(nb * nb + nb * static_cast<size_t>(std::max({n, nrhs, 48})) + static_cast<size_t>(m));
}

// Entries of a factored random matrix are O(sqrt(m)) at most; 10 m eps times
// the largest entry bounds the rounding difference between two panel widths
// with a margin (observed differences are below 1e-14 relative).
double factor_tol(const Mat& ref, int m) { return 10.0 * m * kEps * std::max(1.0, blocktest::max_abs(ref)); }

struct Sizes {
    int m, n;
};

}  // namespace

TEST(QrFactor, MatchesDgeqrf) {
    static const Sizes kCases[] = {{1, 1},   {1, 6},   {6, 1},    {5, 3},    {3, 5},   {33, 33},
                                   {100, 37}, {37, 100}, {200, 150}, {130, 64}, {65, 200}, {300, 300}};
    for_each_case(kCases, [](const Sizes& c) {
        SCOPED_TRACE(::testing::Message() << "m=" << c.m << " n=" << c.n);
        const int k = std::min(c.m, c.n);
        const Mat a0 = blocktest::random_mat(c.m, c.n, 11 + c.m * 3 + c.n);
        Mat ours = a0;
        std::vector<double> tau(k + 1, kSentinel), work = work_for(c.m, c.n, 0);
        dla_qr_factor(c.m, c.n, ours.data(), c.m, tau.data(), work.data());
        Mat ref = a0;
        const std::vector<double> rtau = qroracle::geqrf(ref);
        EXPECT_LE(blocktest::max_diff(ours, ref, c.m, c.n), factor_tol(ref, c.m));
        for (int j = 0; j < k; ++j) EXPECT_NEAR(tau[j], rtau[j], 10.0 * c.m * kEps) << j;
        EXPECT_EQ(tau[k], kSentinel);
    });
}

TEST(QrFactor, EmptySizesTouchNothing) {
    double a[2] = {1.5, 2.5}, tau[1] = {kSentinel};
    dla_qr_factor(0, 2, a, 1, tau, nullptr);
    dla_qr_factor(2, 0, a, 2, tau, nullptr);
    EXPECT_EQ(a[0], 1.5);
    EXPECT_EQ(a[1], 2.5);
    EXPECT_EQ(tau[0], kSentinel);
}

// From min(m, n) = 1400 on the panels are 96 wide, the width of
// dla_qr_factor_with_rhs, so the two agree bit for bit; at 1399 they are 32
// wide and the rounding differs.
TEST(QrFactor, PanelWidthSwitchesAt1400) {
    for (int n : {1399, 1400}) {
        SCOPED_TRACE(n);
        const Mat a0 = blocktest::random_mat(n, n, 7);
        Mat blocked = a0, with_rhs = a0;
        std::vector<double> tau(n), tau2(n), work = work_for(n, n, 0);
        dla_qr_factor(n, n, blocked.data(), n, tau.data(), work.data());
        dla_qr_factor_with_rhs(n, n, with_rhs.data(), n, 0, nullptr, tau2.data(), work.data());
        bool same = true;
        for (size_t p = 0; p < a0.a.size(); ++p) same = same && bits_of(blocked.a[p]) == bits_of(with_rhs.a[p]);
        EXPECT_EQ(same, n == 1400);
        Mat ref = a0;
        qroracle::geqrf(ref);
        EXPECT_LE(blocktest::max_diff(blocked, ref, n, n), factor_tol(ref, n));
    }
}

// B := Q'B panel by panel gives what dgeqrf followed by dormqr('L', 'T')
// gives; with fewer rows than columns only min(m, n) reflectors are formed.
TEST(QrFactorWithRhs, MatchesDgeqrfAndDormqr) {
    struct Case {
        int m, n, nrhs;
    };
    static const Case kCases[] = {{10, 4, 2}, {200, 150, 3}, {300, 200, 1}, {120, 96, 5}, {40, 60, 2}, {97, 97, 4}};
    for_each_case(kCases, [](const Case& c) {
        SCOPED_TRACE(::testing::Message() << "m=" << c.m << " n=" << c.n << " nrhs=" << c.nrhs);
        const int k = std::min(c.m, c.n);
        const Mat a0 = blocktest::random_mat(c.m, c.n, 21 + c.m);
        const Mat b0 = blocktest::random_mat(c.m, c.nrhs, 22 + c.n);
        Mat a = a0, b = b0;
        std::vector<double> tau(k), work = work_for(c.m, c.n, c.nrhs);
        dla_qr_factor_with_rhs(c.m, c.n, a.data(), c.m, c.nrhs, b.data(), tau.data(), work.data());
        Mat ra = a0, rb = b0;
        const std::vector<double> rtau = qroracle::geqrf(ra);
        qroracle::ormqr('L', 'T', k, ra, rtau, rb);
        EXPECT_LE(blocktest::max_diff(a, ra, c.m, c.n), factor_tol(ra, c.m));
        EXPECT_LE(blocktest::max_diff(b, rb, c.m, c.nrhs), factor_tol(rb, c.m));
    });
}

TEST(QrFactorWithRhs, NoRightHandSidesLeavesBAlone) {
    const Mat a0 = blocktest::random_mat(20, 10, 3);
    Mat a = a0;
    double b[1] = {kSentinel};
    std::vector<double> tau(10), work = work_for(20, 10, 0);
    dla_qr_factor_with_rhs(20, 10, a.data(), 20, 0, b, tau.data(), work.data());
    EXPECT_EQ(b[0], kSentinel);
}

namespace {

struct LsCase {
    int m, n, nrhs;
};

// Least squares on a random full-rank system, both ways (factored here, and
// from dla_qr_factor's output), against dgels; X agrees to a bound that grows
// with the condition of these random matrices (below 1e3), and the rows below
// n hold the residual part of Q'B, whose column norms dgels leaves in place too.
void check_least_squares(const LsCase& c, int factored) {
    SCOPED_TRACE(::testing::Message() << "m=" << c.m << " n=" << c.n << " nrhs=" << c.nrhs << " factored=" << factored);
    const Mat a0 = blocktest::random_mat(c.m, c.n, 31 + c.m + c.n);
    const Mat b0 = blocktest::random_mat(c.m, c.nrhs, 32 + c.m);
    Mat a = a0, b = b0;
    std::vector<double> tau(c.n + 1, kSentinel), work(16 + 4 * static_cast<size_t>(std::max(c.n, c.nrhs)));
    if (factored != 0) {
        std::vector<double> fwork = work_for(c.m, c.n, 0);
        dla_qr_factor(c.m, c.n, a.data(), c.m, tau.data(), fwork.data());
    }
    const Mat factored_a = a;
    ASSERT_EQ(dla_qr_least_squares(factored, c.m, c.n, a.data(), c.m, tau.data(), c.nrhs, b.data(), c.m, work.data()), 0);
    if (factored == 0) {
        EXPECT_EQ(tau[0], kSentinel);
    } else {
        for (size_t p = 0; p < a.a.size(); ++p) EXPECT_TRUE(SameBits(a.a[p], factored_a.a[p]));
    }
    Mat rb = b0;
    ASSERT_EQ(qroracle::gels(a0, rb), 0);
    const double tol = 1e3 * c.m * kEps * std::max(1.0, blocktest::max_abs(rb));
    EXPECT_LE(blocktest::max_diff(b, rb, c.n, c.nrhs), tol);
    for (int j = 0; j < c.nrhs; ++j) {
        double ours = 0.0, ref = 0.0;
        for (int i = c.n; i < c.m; ++i) {
            ours += b(i, j) * b(i, j);
            ref += rb(i, j) * rb(i, j);
        }
        EXPECT_NEAR(std::sqrt(ours), std::sqrt(ref), tol) << j;
    }
}

}  // namespace

TEST(QrLeastSquares, MatchesDgelsBothWays) {
    static const LsCase kCases[] = {{10, 3, 2}, {50, 20, 3}, {200, 61, 1}, {7, 7, 2}, {9, 1, 1}, {60, 4, 5}, {60, 5, 2}};
    for (int factored : {0, 1})
        for_each_case(kCases, [&](const LsCase& c) { check_least_squares(c, factored); });
}

TEST(QrLeastSquares, EmptyAndNoRightHandSides) {
    std::vector<double> work(64);
    double b[3] = {1.0, 2.0, 3.0};
    double a[3] = {1.0, 2.0, 3.0};
    EXPECT_EQ(dla_qr_least_squares(0, 3, 0, a, 3, nullptr, 1, b, 3, work.data()), 0);
    EXPECT_EQ(b[0], 1.0);
    EXPECT_EQ(b[2], 3.0);
    Mat a0 = blocktest::random_mat(6, 2, 5);
    EXPECT_EQ(dla_qr_least_squares(0, 6, 2, a0.data(), 6, nullptr, 0, nullptr, 6, work.data()), 0);
}

// An exactly zero column gives an exactly zero diagonal of R: code 5, and B
// holds Q'B as dgeqrf and dormqr give it.
TEST(QrLeastSquares, ZeroDiagonalReturnsSingularWithQtB) {
    Mat a0 = blocktest::random_mat(12, 6, 9);
    for (int i = 0; i < 12; ++i) a0(i, 2) = 0.0;
    const Mat b0 = blocktest::random_mat(12, 2, 10);
    Mat a = a0, b = b0;
    std::vector<double> work(64);
    EXPECT_EQ(dla_qr_least_squares(0, 12, 6, a.data(), 12, nullptr, 2, b.data(), 12, work.data()), 5);
    EXPECT_EQ(a(2, 2), 0.0);
    Mat ra = a0, rb = b0;
    const std::vector<double> rtau = qroracle::geqrf(ra);
    qroracle::ormqr('L', 'T', 6, ra, rtau, rb);
    EXPECT_LE(blocktest::max_diff(b, rb, 12, 2), 100.0 * kEps);
}

// Fewer rows than columns is outside this solver: it refuses at once instead
// of running the panels past the last row.
TEST(QrLeastSquares, FewerRowsThanColumnsRefusedUntouched) {
    const Mat a0 = blocktest::random_mat(3, 5, 1);
    Mat a = a0;
    double b[5] = {1, 2, 3, 4, 5};
    std::vector<double> tau(5, kSentinel), work(64, kSentinel);
    EXPECT_EQ(dla_qr_least_squares(0, 3, 5, a.data(), 3, tau.data(), 1, b, 5, work.data()), 5);
    for (size_t p = 0; p < a.a.size(); ++p) EXPECT_TRUE(SameBits(a.a[p], a0.a[p]));
    EXPECT_EQ(b[4], 5.0);
    EXPECT_EQ(work[0], kSentinel);
}
