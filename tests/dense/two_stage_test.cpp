// Two-stage tridiagonal reduction against reference LAPACK's two stages
// (dsytrd_sy2sb then dsytrd_sb2st, same band width) and against the
// eigenvalues of dsyevd.
#include "dense/sym_tridiagonalize_2stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "common/table.h"
#include "dense/sym_eigen.h"
#include "dense/tridiag_eigenvalues.h"
#include "qxvela/codes.h"
#include "tests/dense/eigen_check.h"
#include "tests/dense/matrix_families.h"
#include "tests/dense/block_test_util.h"
#include "tests/dense/ref_lapack.h"
#include "tests/dense/ref_lapack_block.h"

using blocktest::Mat;

namespace {

constexpr double kEps = 2.220446049250314e-16;

TridiagonalMatrix ours(Mat a, int nb) {
    const int n = a.n;
    TridiagonalMatrix r{std::vector<double>(n), std::vector<double>(n > 1 ? n - 1 : 1)};
    // Only the lower triangle may be read: poison the strict upper one.
    for (int j = 1; j < n; ++j)
        for (int i = 0; i < j; ++i) a(i, j) = 1e300;
    std::vector<double> work(static_cast<size_t>(n) * (3 * std::max(nb, 1) + 1));
    dla_sym_tridiagonalize_2stage(n, a.data(), n, nb, r.d.data(), r.e.data(), work.data());
    return r;
}

TridiagonalMatrix reference(Mat a, int kd) {
    const int n = a.n;
    const int ldab = kd + 1;
    std::vector<double> ab(static_cast<size_t>(ldab) * n), tau(n);
    int info = 0, lwork = -1;
    double q = 0;
    dsytrd_sy2sb_("L", &n, &kd, a.data(), &n, ab.data(), &ldab, tau.data(), &q, &lwork, &info, 1);
    lwork = static_cast<int>(q);
    std::vector<double> work(std::max(lwork, 1));
    dsytrd_sy2sb_("L", &n, &kd, a.data(), &n, ab.data(), &ldab, tau.data(), work.data(), &lwork, &info, 1);
    EXPECT_EQ(info, 0);
    TridiagonalMatrix r{std::vector<double>(n), std::vector<double>(std::max(n - 1, 1))};
    double qh = 0, qw = 0;
    int lhous = -1;
    lwork = -1;
    dsytrd_sb2st_("N", "N", "L", &n, &kd, ab.data(), &ldab, r.d.data(), r.e.data(), &qh, &lhous, &qw, &lwork,
                  &info, 1, 1, 1);
    lhous = std::max(static_cast<int>(qh), 1);
    lwork = std::max(static_cast<int>(qw), 1);
    std::vector<double> hous(lhous), w2(lwork);
    dsytrd_sb2st_("N", "N", "L", &n, &kd, ab.data(), &ldab, r.d.data(), r.e.data(), hous.data(), &lhous,
                  w2.data(), &lwork, &info, 1, 1, 1);
    EXPECT_EQ(info, 0);
    return r;
}

std::vector<double> eigenvalues_of(TridiagonalMatrix t) {
    const int n = static_cast<int>(t.d.size());
    int info = 0;
    dsterf_(&n, t.d.data(), t.e.data(), &info);
    EXPECT_EQ(info, 0);
    return t.d;
}

std::vector<double> dsyevd_eigenvalues(Mat a) {
    const int n = a.n;
    std::vector<double> w(n);
    int info = 0, lwork = -1, liwork = -1, qi = 0;
    double q = 0;
    dsyevd_("N", "L", &n, a.data(), &n, w.data(), &q, &lwork, &qi, &liwork, &info, 1, 1);
    lwork = static_cast<int>(q);
    liwork = std::max(qi, 1);
    std::vector<double> work(lwork);
    std::vector<int> iwork(liwork);
    dsyevd_("N", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1);
    EXPECT_EQ(info, 0);
    return w;
}

}  // namespace

// The same band width makes both reductions apply the same reflectors, so d
// and |e| agree to rounding. The entries of a tridiagonal reduction are
// forward-sensitive towards the end of the matrix (they are fixed by A and
// the first column of Q, like a Lanczos recurrence): observed differences grow
// from 1e-15 at n = 10 to 1.4e-11 at n = 150, so d and e get 1e-8 * max|lambda|,
// which still catches any wrong or missing reflector (an O(1) change). The
// strict check is on the eigenvalues: both reductions are backward stable, so
// by Weyl's theorem 10 * n * eps * max|lambda| bounds their differences.
TEST(TwoStage, MatchesLapackTwoStageAndDsyevd) {
    struct Case {
        int n, nb;
    };
    static const Case kCases[] = {{1, 1},  {2, 1},   {2, 2},   {3, 1},   {3, 3},   {5, 5},    {6, 2},   {10, 3},
                                  {27, 8}, {33, 4},  {40, 40}, {64, 16}, {100, 32}, {131, 32}, {150, 48}};
    for_each_case(kCases, [](const Case& c) {
        SCOPED_TRACE(::testing::Message() << "n=" << c.n << " nb=" << c.nb);
        const Mat a = blocktest::random_symmetric(c.n, 1000 + c.n * 3 + c.nb);
        const TridiagonalMatrix t = ours(a, c.nb);
        const TridiagonalMatrix r = reference(a, c.nb);
        std::vector<double> lam = dsyevd_eigenvalues(a);
        const double scale = std::max(std::fabs(lam.front()), std::fabs(lam.back()));
        const double tol_entries = 1e-8 * scale;
        for (int i = 0; i < c.n; ++i) EXPECT_NEAR(t.d[i], r.d[i], tol_entries) << "d" << i;
        for (int i = 0; i + 1 < c.n; ++i) EXPECT_NEAR(std::fabs(t.e[i]), std::fabs(r.e[i]), tol_entries) << "e" << i;
        const double tol = 10.0 * c.n * kEps * scale;
        const std::vector<double> mine = eigenvalues_of(t);
        for (int i = 0; i < c.n; ++i) EXPECT_NEAR(mine[i], lam[i], tol) << "lambda" << i;
    });
}

// An already tridiagonal matrix gives only identity reflectors: d and e come
// back exactly.
TEST(TwoStage, TridiagonalInputIsUnchanged) {
    for (int nb : {1, 3, 8}) {
        SCOPED_TRACE(nb);
        const int n = 29;
        Mat a = blocktest::random_symmetric(n, 5);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                if (std::abs(i - j) > 1) a(i, j) = 0.0;
        const TridiagonalMatrix t = ours(a, nb);
        for (int i = 0; i < n; ++i) EXPECT_TRUE(SameBits(t.d[i], a(i, i))) << i;
        for (int i = 0; i + 1 < n; ++i) EXPECT_TRUE(SameBits(t.e[i], a(i + 1, i))) << i;
    }
}

// A band width outside 1 .. n is outside the contract, but must neither stop
// the process nor loop: it is taken as the nearest width inside.
TEST(TwoStage, BandWidthOutsideTheOrderIsTakenAsTheNearestInside) {
    const int n = 12;
    const Mat a = blocktest::random_symmetric(n, 77);
    const TridiagonalMatrix widest = ours(a, n);
    const TridiagonalMatrix narrowest = ours(a, 1);
    struct Case {
        int nb;
        const TridiagonalMatrix* expected;
    };
    const Case cases[] = {{n + 1, &widest}, {3 * n, &widest}, {0, &narrowest}, {-4, &narrowest}};
    for_each_case(cases, [&](const Case& c) {
        SCOPED_TRACE(c.nb);
        const TridiagonalMatrix t = ours(a, c.nb);
        for (int i = 0; i < n; ++i) EXPECT_TRUE(SameBits(t.d[i], c.expected->d[i])) << i;
        for (int i = 0; i + 1 < n; ++i) EXPECT_TRUE(SameBits(t.e[i], c.expected->e[i])) << i;
    });
}

// The one slow test: the eigen driver's band path at the smallest order that
// takes it (n = 2001, band width 32, last panel of 17 rows), in the trapping
// mode with exactly the documented work n * (3 * 32 + 2), against dsyevd and
// against the one-stage path (jobz 'n').
TEST(TwoStage, DriverAtOrder2001MatchesDsyevdAndOneStage) {
    const int n = 2001;
    const std::vector<double> full = dense_family(MatrixFamily::random_indefinite, n, 1.0, 41);
    const size_t need = static_cast<size_t>(n) * (3 * 32 + 2);
    auto run = [&](char jobz) {
        std::vector<double> a = full, w(n), work(need + 8, 777.0);
        const int rc = with_traps([&] { return dla_sym_eigen(jobz, n, a.data(), n, w.data(), work.data(), nullptr); });
        EXPECT_EQ(rc, LA_OK);
        for (size_t k = need; k < work.size(); ++k) EXPECT_EQ(work[k], 777.0) << "work overrun";
        return w;
    };
    const std::vector<double> band = run('N');
    const std::vector<double> one = run('n');
    Mat a(n, n);
    a.a = full;
    const std::vector<double> ref = dsyevd_eigenvalues(a);
    const double norm = max_abs_lower(full, n, n);
    EXPECT_TRUE(EigenvaluesMatch(band.data(), ref.data(), n, norm));
    EXPECT_TRUE(EigenvaluesMatch(band.data(), one.data(), n, norm));
}

namespace {

// The driver's band path at each width of its table (32 below order 2400, 48
// up to 4480, 64 above), with exactly the documented work n (3 kd + 2) in the
// trapping mode. The width shows in the work the driver touches: it writes
// past the n (3 kd' + 2) doubles that the width kd' of the order below would
// use, up to its last double, and nothing beyond. (Its eigenvalues are not
// compared bit for bit with a separate band reduction: some BLAS kernels
// round differently when the same arrays lie at other addresses.) Its
// eigenvalues agree with reference LAPACK's two stages at that width within
// 10 n eps max|lambda| (Weyl, both reductions being backward stable).
TEST(TwoStage, DriverUsesItsBandWidthAt2400And4481) {
    const struct {
        int n, kd;
    } cases[] = {{2400, 48}, {4481, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        const int n = c.n;
        ASSERT_EQ(dla_sym_eigen_band_width(n), c.kd);
        const int below = c.kd == 48 ? 32 : 48;
        ASSERT_EQ(dla_sym_eigen_band_width(n - 1), below);
        Mat a(n, n);
        a.a = dense_family(MatrixFamily::random_indefinite, n, 1.0, 43 + n);
        const size_t need = static_cast<size_t>(n) * (3 * c.kd + 2);
        const size_t need_below = static_cast<size_t>(n) * (3 * below + 2);
        std::vector<double> work(need + 8, 777.0), w(n), copy = a.a;
        ASSERT_EQ(with_traps([&] { return dla_sym_eigen('N', n, copy.data(), n, w.data(), work.data(), nullptr); }),
                  LA_OK);
        for (size_t k = need; k < work.size(); ++k) ASSERT_EQ(work[k], 777.0) << "work overrun";
        size_t past_below = 0;
        for (size_t k = need_below; k < need; ++k) past_below += work[k] != 777.0;
        EXPECT_GT(past_below, 0u) << "nothing written past the work of band width " << below;
        EXPECT_NE(work[need - 1], 777.0) << "the last double of the work of band width " << c.kd << " unused";

        const std::vector<double> ref = eigenvalues_of(reference(a, c.kd));
        const double scale = std::max(std::fabs(ref.front()), std::fabs(ref.back()));
        const double tol = 10.0 * n * kEps * scale;
        for (int i = 0; i < n; ++i) ASSERT_NEAR(w[i], ref[i], tol) << "lambda" << i;
    }
}

}  // namespace
