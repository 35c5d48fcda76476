// Householder tridiagonalisation against reference LAPACK's dsytrd('L') and
// against the similarity it claims: Q' A Q = T with Q from dorgtr.
#include "dense/sym_tridiagonalize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "dense/la_constants.h"
#include "tests/dense/matrix_families.h"
#include "tests/dense/ref_lapack.h"

namespace {

constexpr double kSentinel = -777.0;

struct Reduction {
    std::vector<double> a, d, e, tau;
};

// Our reduction of the full symmetric a (leading dimension lda >= n), with
// NaNs in the strict upper triangle and sentinels behind every array.
Reduction ours(const std::vector<double>& full, int n, int lda) {
    Reduction r;
    r.a.assign(static_cast<size_t>(lda) * n, kSentinel);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            r.a[static_cast<size_t>(j) * lda + i] =
                i < j ? std::numeric_limits<double>::quiet_NaN() : full[static_cast<size_t>(j) * n + i];
    r.d.assign(n + 1, kSentinel);
    r.e.assign(n, kSentinel);
    r.tau.assign(n, kSentinel);
    const size_t wsize = static_cast<size_t>(n) * dla_tridiagonalize_panel_width(n);
    std::vector<double> w(wsize + 8, kSentinel);
    with_traps([&] {
        dla_sym_tridiagonalize(n, r.a.data(), lda, r.d.data(), r.e.data(), r.tau.data(), w.data());
        return 0;
    });
    for (size_t k = wsize; k < w.size(); ++k) EXPECT_EQ(w[k], kSentinel) << "work overrun";
    EXPECT_EQ(r.d[n], kSentinel);
    if (n > 0) {
        EXPECT_EQ(r.e[n - 1], kSentinel);
        EXPECT_EQ(r.tau[n - 1], kSentinel);
    }
    return r;
}

Reduction reference(const std::vector<double>& full, int n) {
    Reduction r{full, std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
    int lwork = -1, info = 0;
    double query = 0;
    dsytrd_("L", &n, r.a.data(), &n, r.d.data(), r.e.data(), r.tau.data(), &query, &lwork, &info, 1);
    lwork = static_cast<int>(query);
    std::vector<double> work(lwork);
    dsytrd_("L", &n, r.a.data(), &n, r.d.data(), r.e.data(), r.tau.data(), work.data(), &lwork, &info, 1);
    EXPECT_EQ(info, 0);
    return r;
}

}  // namespace

TEST(SymTridiagonalize, PanelWidthTable) {
    const int orders[] = {1, 3599, 3600, 5000, 5001, 13999, 14000, 19999, 20000};
    const int widths[] = {32, 32, 48, 48, 64, 64, 80, 80, 96};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(dla_tridiagonalize_panel_width(orders[k]), widths[k]) << orders[k];
}

TEST(SymTridiagonalize, MatchesDsytrd) {
    for (MatrixFamily f : {MatrixFamily::random_indefinite, MatrixFamily::random_psd, MatrixFamily::glued_wilkinson_1e8,
                     MatrixFamily::graded, MatrixFamily::covariance_like}) {
        for (int n : {2, 3, 17, 31, 32, 33, 64, 65, 100, 160}) {
            SCOPED_TRACE(testing::Message() << family_name(f) << " n=" << n);
            std::vector<double> a = dense_family(f, n, 1.0, 5);
            Reduction r = ours(a, n, n + 3);
            Reduction ref = reference(a, n);
            const double norm = max_abs_lower(a, n, n);
            // Blocking differs from LAPACK's (no crossover), so d and e agree to
            // rounding: 20 n eps ||A||. tau lies in [1, 2] and is as accurate
            // relative to 1 as e is relative to ||A||.
            const double tol = 20.0 * n * LA_EPS;
            for (int i = 0; i < n; ++i) ASSERT_NEAR(r.d[i], ref.d[i], tol * norm) << "d " << i;
            for (int i = 0; i + 1 < n; ++i) {
                ASSERT_NEAR(std::fabs(r.e[i]), std::fabs(ref.e[i]), tol * norm) << "e " << i;
                if (std::fabs(ref.e[i]) > 1e-8 * norm) {
                    ASSERT_NEAR(r.tau[i], ref.tau[i], 1e3 * tol) << "tau " << i;
                }
            }
            // Diagonal and subdiagonal of A hold d and e.
            for (int i = 0; i < n; ++i) ASSERT_TRUE(SameBits(r.a[static_cast<size_t>(i) * (n + 3) + i], r.d[i]));
            for (int i = 0; i + 1 < n; ++i)
                ASSERT_TRUE(SameBits(r.a[static_cast<size_t>(i) * (n + 3) + i + 1], r.e[i]));
        }
    }
}

// Without panels (n <= 32) the steps are DSYTD2's, so the results agree with
// reference LAPACK bit for bit on the same BLAS.
TEST(SymTridiagonalize, UnblockedOrdersEqualDsytrdBitwise) {
    for (int n : {2, 3, 8, 25, 32}) {
        SCOPED_TRACE(n);
        std::vector<double> a = dense_family(MatrixFamily::random_indefinite, n, 1.0, 9);
        Reduction r = ours(a, n, n);
        Reduction ref = reference(a, n);
        for (int i = 0; i < n; ++i) ASSERT_TRUE(SameBits(r.d[i], ref.d[i])) << i;
        for (int i = 0; i + 1 < n; ++i) {
            ASSERT_TRUE(SameBits(r.e[i], ref.e[i])) << i;
            ASSERT_TRUE(SameBits(r.tau[i], ref.tau[i])) << i;
        }
    }
}

TEST(SymTridiagonalize, SimilarityHolds) {
    for (int n : {33, 65, 97}) {
        SCOPED_TRACE(n);
        std::vector<double> a = dense_family(MatrixFamily::random_indefinite, n, 1.0, 13);
        Reduction r = ours(a, n, n);
        // Q from our reflectors through dorgtr (the layouts are the same).
        std::vector<double> q = r.a;
        int lwork = 64 * n, info = 0;
        std::vector<double> work(lwork);
        dorgtr_("L", &n, q.data(), &n, r.tau.data(), work.data(), &lwork, &info, 1);
        ASSERT_EQ(info, 0);
        auto Q = [&](int i, int j) { return q[static_cast<size_t>(j) * n + i]; };
        auto A = [&](int i, int j) { return a[static_cast<size_t>(j) * n + i]; };
        std::vector<double> aq(static_cast<size_t>(n) * n, 0.0);
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                for (int i = 0; i < n; ++i) aq[static_cast<size_t>(j) * n + i] += A(i, k) * Q(k, j);
        double frob = 0.0;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                double t = 0.0;
                for (int k = 0; k < n; ++k) t += Q(k, i) * aq[static_cast<size_t>(j) * n + k];
                double want = i == j ? r.d[i] : (i == j + 1 ? r.e[j] : (j == i + 1 ? r.e[i] : 0.0));
                frob += (t - want) * (t - want);
            }
        // LAPACK's test-suite threshold: ||Q'AQ - T||_F / (n ||A|| eps) <= 50.
        EXPECT_LE(std::sqrt(frob) / (n * max_abs_lower(a, n, n) * LA_EPS), 50.0);
    }
}

TEST(SymTridiagonalize, SmallOrdersAndTridiagonalInput) {
    // n <= 0 writes nothing; n = 1 only d(0).
    double a1[1] = {4.5}, d1[2] = {kSentinel, kSentinel}, e1[1] = {kSentinel}, t1[1] = {kSentinel}, w1[1] = {kSentinel};
    dla_sym_tridiagonalize(0, a1, 1, d1, e1, t1, w1);
    EXPECT_EQ(d1[0], kSentinel);
    dla_sym_tridiagonalize(1, a1, 1, d1, e1, t1, w1);
    EXPECT_EQ(d1[0], 4.5);
    EXPECT_EQ(d1[1], kSentinel);
    EXPECT_EQ(e1[0], kSentinel);
    EXPECT_EQ(t1[0], kSentinel);
    EXPECT_EQ(w1[0], kSentinel);

    // n = 2: the reflector has order 1, tau 0, A unchanged.
    std::vector<double> a2 = {1.0, -3.0, 0.0, 2.0};
    Reduction r2 = ours(a2, 2, 2);
    EXPECT_EQ(r2.tau[0], 0.0);
    EXPECT_EQ(r2.e[0], -3.0);
    EXPECT_EQ(r2.d[0], 1.0);
    EXPECT_EQ(r2.d[1], 2.0);

    // Already tridiagonal (n = 70 runs two panels): every tau 0, d and e exact.
    for (int n : {20, 70}) {
        TridiagonalMatrix t = tridiag_family(MatrixFamily::random_indefinite, n, 1.0, 4);
        std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
        for (int i = 0; i < n; ++i) a[static_cast<size_t>(i) * n + i] = t.d[i];
        for (int i = 0; i + 1 < n; ++i) a[static_cast<size_t>(i) * n + i + 1] = a[static_cast<size_t>(i + 1) * n + i] = t.e[i];
        Reduction r = ours(a, n, n);
        for (int i = 0; i < n; ++i) EXPECT_TRUE(SameBits(r.d[i], t.d[i])) << i;
        for (int i = 0; i + 1 < n; ++i) {
            EXPECT_TRUE(SameBits(r.e[i], t.e[i])) << i;
            EXPECT_EQ(r.tau[i], 0.0) << i;
        }
    }
}
