// Householder tridiagonalisation against the similarity it claims, Q' A Q = T
// with Q from dorgtr, against the spectrum of reference LAPACK's dsytrd('L'),
// and bit for bit against dsytrd where both take the same unblocked steps.
#include "dense/sym_tridiagonalize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "dense/la_constants.h"
#include "tests/dense/eigen_check.h"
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

// ||Q'AQ - T||_F / (n ||A|| eps), ||A|| the largest entry, with Q formed
// from the reduction's reflectors (held in r.a with leading dimension lda,
// LAPACK's layout) by dorgtr; *orthogonality receives ||Q'Q - I||_F / (n eps).
double similarity_ratio(const std::vector<double>& a, int n, const Reduction& r, int lda, double* orthogonality) {
    std::vector<double> q(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) q[static_cast<size_t>(j) * n + i] = r.a[static_cast<size_t>(j) * lda + i];
    int lwork = 64 * n, info = 0;
    std::vector<double> work(lwork), tau(r.tau.begin(), r.tau.begin() + (n > 1 ? n - 1 : 0));
    tau.push_back(0.0);
    dorgtr_("L", &n, q.data(), &n, tau.data(), work.data(), &lwork, &info, 1);
    EXPECT_EQ(info, 0);
    *orthogonality = OrthogonalityRatio(q.data(), n, n, n);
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
    const double norm = max_abs_lower(a, n, n);
    return norm > 0.0 ? std::sqrt(frob) / (n * norm * LA_EPS) : std::sqrt(frob);
}

// The eigenvalues of the tridiagonal matrix (d, e) of a reduction, by dsterf.
std::vector<double> tridiagonal_eigenvalues(const Reduction& r, int n) {
    std::vector<double> d(r.d.begin(), r.d.begin() + n), e(r.e.begin(), r.e.begin() + (n > 1 ? n - 1 : 0));
    e.push_back(0.0);
    int info = 0;
    dsterf_(&n, d.data(), e.data(), &info);
    EXPECT_EQ(info, 0);
    return d;
}

}  // namespace

TEST(SymTridiagonalize, PanelWidthTable) {
    const int orders[] = {1, 3599, 3600, 5000, 5001, 13999, 14000, 19999, 20000};
    const int widths[] = {32, 32, 48, 48, 64, 64, 80, 80, 96};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(dla_tridiagonalize_panel_width(orders[k]), widths[k]) << orders[k];
}

// Two valid reductions need not agree entry by entry: the blocking and the
// BLAS kernel change the rounding of every reflector, and d and e differ by
// more than any bound on their entries (by 2.7e-13 at n = 64 under one
// kernel). Ours is held to what a reduction promises, with LAPACK's
// test-suite thresholds: Q'AQ = T and Q'Q = I within 50 n eps (Q formed from
// our reflectors by dorgtr), and T has the spectrum of dsytrd's within
// 20 n eps ||A||.
TEST(SymTridiagonalize, MatchesDsytrd) {
    for (MatrixFamily f : {MatrixFamily::random_indefinite, MatrixFamily::random_psd, MatrixFamily::glued_wilkinson_1e8,
                     MatrixFamily::graded, MatrixFamily::covariance_like}) {
        for (int n : {2, 3, 17, 31, 32, 33, 64, 65, 100, 160}) {
            SCOPED_TRACE(testing::Message() << family_name(f) << " n=" << n);
            std::vector<double> a = dense_family(f, n, 1.0, 5);
            Reduction r = ours(a, n, n + 3);
            Reduction ref = reference(a, n);
            double orthogonality = 0.0;
            EXPECT_LE(similarity_ratio(a, n, r, n + 3, &orthogonality), 50.0);
            EXPECT_LE(orthogonality, 50.0);
            const std::vector<double> w = tridiagonal_eigenvalues(r, n), ref_w = tridiagonal_eigenvalues(ref, n);
            EXPECT_TRUE(EigenvaluesMatch(w.data(), ref_w.data(), n, max_abs_lower(a, n, n)));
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
        double orthogonality = 0.0;
        EXPECT_LE(similarity_ratio(a, n, ours(a, n, n), n, &orthogonality), 50.0);
        EXPECT_LE(orthogonality, 50.0);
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
