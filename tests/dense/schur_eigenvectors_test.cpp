// Schur-form eigenvectors against reference LAPACK: T and Q from dgees, then
// dtrevc3('R', 'A') and dtrevc3('R', 'B'); residuals A V - V Lambda with the
// complex pairs, normalisation, and the stated cases.
#include "dense/schur_eigenvectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "tests/dense/block_test_util.h"
#include "tests/dense/ref_lapack_vectors.h"

namespace {

using cplx = std::complex<double>;

struct SchurForm {
    int n;
    std::vector<double> a, t, q;  // n x n, leading dimension n
};

SchurForm schur_of_random(int n, unsigned seed) {
    SchurForm s{n, blocktest::random_mat(n, n, seed).a, {}, std::vector<double>(static_cast<size_t>(n) * n)};
    s.t = s.a;
    int sdim = 0, info = 0, lwork = -1;
    std::vector<double> wr(n), wi(n);
    std::vector<int> bwork(n);
    double query = 0.0;
    dgees_("V", "N", nullptr, &n, s.t.data(), &n, &sdim, wr.data(), wi.data(), s.q.data(), &n, &query, &lwork,
           bwork.data(), &info, 1, 1);
    lwork = static_cast<int>(query);
    std::vector<double> work(lwork);
    dgees_("V", "N", nullptr, &n, s.t.data(), &n, &sdim, wr.data(), wi.data(), s.q.data(), &n, work.data(), &lwork,
           bwork.data(), &info, 1, 1);
    EXPECT_EQ(info, 0);
    return s;
}

size_t work_size(int ldv, bool back) {
    return back ? 192 * static_cast<size_t>(ldv) + 96 / 2 : 2 * static_cast<size_t>(ldv);
}

// Ours with vr (ldv = n + 1) preloaded with Q when back-transforming; checks
// the work bounds and the spare row.
std::vector<double> ours(const std::vector<double>& t, int n, bool back, const std::vector<double>* q) {
    const int ldv = n + 1;
    std::vector<double> vr(static_cast<size_t>(ldv) * n, -777.0);
    if (back)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) vr[i + static_cast<size_t>(j) * ldv] = (*q)[i + static_cast<size_t>(j) * n];
    if (back)
        for (int j = 0; j < n; ++j) vr[n + static_cast<size_t>(j) * ldv] = 0.0;  // Q's spare row
    const size_t lwork = work_size(ldv, back);
    std::vector<double> work(lwork + 4, -777.0);
    with_traps([&] { dla_schur_right_eigenvectors(ldv, n, t.data(), static_cast<int64_t>(n), back ? 1 : 0, vr.data(), work.data()); });
    for (size_t i = lwork; i < work.size(); ++i) EXPECT_EQ(work[i], -777.0) << "work overrun";
    std::vector<double> v(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j) {
        EXPECT_EQ(vr[n + static_cast<size_t>(j) * ldv], 0.0) << "row n of column " << j;
        for (int i = 0; i < n; ++i) v[i + static_cast<size_t>(j) * n] = vr[i + static_cast<size_t>(j) * ldv];
    }
    return v;
}

std::vector<double> dtrevc3(const SchurForm& s, bool back) {
    int n = s.n, m = 0, info = 0, lwork = -1, one = 1;
    std::vector<double> vr = back ? s.q : std::vector<double>(static_cast<size_t>(n) * n), vl(1);
    double query = 0.0;
    const char* howmny = back ? "B" : "A";
    dtrevc3_("R", howmny, nullptr, &n, s.t.data(), &n, vl.data(), &one, vr.data(), &n, &n, &m, &query, &lwork, &info, 1, 1);
    lwork = static_cast<int>(query);
    std::vector<double> work(lwork);
    dtrevc3_("R", howmny, nullptr, &n, s.t.data(), &n, vl.data(), &one, vr.data(), &n, &n, &m, work.data(), &lwork,
             &info, 1, 1);
    EXPECT_EQ(info, 0);
    return vr;
}

// Eigenvalues of the standardised T: a pair at (k-1, k) is wr +- i wi.
std::vector<cplx> eigenvalues(const std::vector<double>& t, int n) {
    std::vector<cplx> w(n);
    for (int k = n - 1; k >= 0; --k) {
        if (k > 0 && t[k + static_cast<size_t>(k - 1) * n] != 0.0) {
            const double wr = t[k + static_cast<size_t>(k) * n];
            const double wi = std::sqrt(std::fabs(t[k + static_cast<size_t>(k - 1) * n])) *
                              std::sqrt(std::fabs(t[k - 1 + static_cast<size_t>(k) * n]));
            w[k - 1] = cplx(wr, wi);
            w[k] = cplx(wr, -wi);
            --k;
        } else {
            w[k] = t[k + static_cast<size_t>(k) * n];
        }
    }
    return w;
}

// max_k ||M v_k - lambda_k v_k|| / (||M|| ||v_k|| n eps) over the (complex)
// eigenvectors stored in v.
double residual_ratio(const std::vector<double>& mat, const std::vector<double>& v, const std::vector<cplx>& w, int n) {
    double mnorm = 0.0;
    for (double x : mat) mnorm = std::fmax(mnorm, std::fabs(x));
    double worst = 0.0;
    for (int k = 0; k < n; ++k) {
        std::vector<cplx> x(n);
        const bool first_of_pair = w[k].imag() > 0.0;
        const bool second_of_pair = w[k].imag() < 0.0;
        for (int i = 0; i < n; ++i) {
            if (first_of_pair) {
                x[i] = cplx(v[i + static_cast<size_t>(k) * n], v[i + static_cast<size_t>(k + 1) * n]);
            } else if (second_of_pair) {
                x[i] = cplx(v[i + static_cast<size_t>(k - 1) * n], -v[i + static_cast<size_t>(k) * n]);
            } else {
                x[i] = v[i + static_cast<size_t>(k) * n];
            }
        }
        double rnorm = 0.0, xnorm = 0.0;
        for (int i = 0; i < n; ++i) {
            cplx s = 0.0;
            for (int l = 0; l < n; ++l) s += mat[i + static_cast<size_t>(l) * n] * x[l];
            rnorm = std::fmax(rnorm, std::abs(s - w[k] * x[i]));
            xnorm = std::fmax(xnorm, std::abs(x[i]));
        }
        worst = std::fmax(worst, rnorm / (mnorm * xnorm * n * 0x1p-52));
    }
    return worst;
}

// Normalisation: real vectors have a largest magnitude of 1, pairs a largest
// |re| + |im| of 1.
void expect_normalised(const std::vector<double>& v, const std::vector<cplx>& w, int n) {
    for (int k = 0; k < n; ++k) {
        double top = 0.0;
        if (w[k].imag() > 0.0) {
            for (int i = 0; i < n; ++i)
                top = std::fmax(top, std::fabs(v[i + static_cast<size_t>(k) * n]) + std::fabs(v[i + static_cast<size_t>(k + 1) * n]));
        } else if (w[k].imag() == 0.0) {
            for (int i = 0; i < n; ++i) top = std::fmax(top, std::fabs(v[i + static_cast<size_t>(k) * n]));
        } else {
            continue;
        }
        EXPECT_NEAR(top, 1.0, 4e-16) << "column " << k;
    }
}

// The same vectors as dtrevc3 up to sign (a real factor: the two start
// vectors of a pair differ by one).
void expect_same_up_to_sign(const std::vector<double>& v, const std::vector<double>& ref, const std::vector<cplx>& w,
                            int n, double tol) {
    for (int k = 0; k < n; ++k) {
        const int c0 = w[k].imag() < 0.0 ? k - 1 : k;
        const int cols = w[k].imag() == 0.0 ? 1 : 2;
        if (w[k].imag() < 0.0) continue;
        double dot = 0.0;
        for (int c = c0; c < c0 + cols; ++c)
            for (int i = 0; i < n; ++i) dot += v[i + static_cast<size_t>(c) * n] * ref[i + static_cast<size_t>(c) * n];
        const double sign = dot < 0.0 ? -1.0 : 1.0;
        for (int c = c0; c < c0 + cols; ++c)
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(v[i + static_cast<size_t>(c) * n], sign * ref[i + static_cast<size_t>(c) * n], tol) << c << " " << i;
    }
}

}  // namespace

TEST(SchurEigenvectors, MatchDtrevc3) {
    double worst = 0.0;
    for (int n : {1, 2, 3, 5, 30, 97, 200, 250}) {
        SCOPED_TRACE(testing::Message() << "n=" << n);
        SchurForm s = schur_of_random(n, 11 + n);
        const std::vector<cplx> w = eigenvalues(s.t, n);
        // Eigenvectors of T.
        std::vector<double> v = ours(s.t, n, false, nullptr);
        const double rt = residual_ratio(s.t, v, w, n);
        EXPECT_LE(rt, 50.0);
        expect_normalised(v, w, n);
        expect_same_up_to_sign(v, dtrevc3(s, false), w, n, 1e-9);
        // Eigenvectors of A = Q T Q'.
        std::vector<double> vb = ours(s.t, n, true, &s.q);
        const double ra = residual_ratio(s.a, vb, w, n);
        EXPECT_LE(ra, 50.0);
        expect_normalised(vb, w, n);
        expect_same_up_to_sign(vb, dtrevc3(s, true), w, n, 1e-9);
        worst = std::fmax(worst, std::fmax(rt, ra));
        // With Q = I the back-transformation changes nothing.
        std::vector<double> eye(static_cast<size_t>(n) * n, 0.0);
        for (int i = 0; i < n; ++i) eye[i + static_cast<size_t>(i) * n] = 1.0;
        std::vector<double> vi = ours(s.t, n, true, &eye);
        for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(vi[i], v[i]) << i;
    }
    std::printf("worst residual ratio: %.3g\n", worst);
}

TEST(SchurEigenvectors, StatedCases) {
    // n = 1.
    std::vector<double> one = {4.0};
    EXPECT_EQ(ours(one, 1, false, nullptr)[0], 1.0);
    std::vector<double> q1 = {-3.0};
    EXPECT_EQ(ours(one, 1, true, &q1)[0], -1.0);
    // A diagonal T gives the identity.
    std::vector<double> diag = {3.0, 0.0, 0.0, 0.0, -1.0, 0.0, 0.0, 0.0, 2.0};
    std::vector<double> v = ours(diag, 3, false, nullptr);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(v[i + 3 * j], i == j ? 1.0 : 0.0);
    // [[a, -1], [4, a]]: wi = 2, start re = (1, 0), im = (0, -2); normalised
    // column 0 = (0.5, 0), column 1 = (0, -1).
    std::vector<double> pair = {0.3, 4.0, -1.0, 0.3};
    v = ours(pair, 2, false, nullptr);
    EXPECT_EQ(v[0], 0.5);
    EXPECT_EQ(v[1], 0.0);
    EXPECT_EQ(v[2], 0.0);
    EXPECT_EQ(v[3], -1.0);
    // [[1, 1e150], [0, 1 + 1e-10]]: the second vector's solve is scaled by
    // 1e-150 (the unit entry with it): (1, r) with r about 1e-160.
    std::vector<double> big = {1.0, 0.0, 1e150, 1.0 + 1e-10};
    v = ours(big, 2, false, nullptr);
    EXPECT_EQ(v[2], 1.0);
    EXPECT_GT(v[3], 0.5e-160);
    EXPECT_LT(v[3], 2e-160);
}

// Updates that would overflow: the solution of row 1 (about 1e10 after the
// solver's scaling) times T(0, 1) = 1e300 exceeds the double range. The
// solution is scaled down by its size first, as DTREVC3 does, and the vector
// comes out finite and equal to dtrevc3's.
TEST(SchurEigenvectors, UpdateThatWouldOverflow) {
    SchurForm s{3, {}, {1.0, 0.0, 0.0, 1e300, 1.0 + 1e-10, 0.0, 0.0, 1e150, 1.0 + 2e-10}, {}};
    std::vector<double> v = ours(s.t, 3, false, nullptr);
    for (double x : v) EXPECT_TRUE(std::isfinite(x));
    const std::vector<cplx> w = eigenvalues(s.t, 3);
    expect_same_up_to_sign(v, dtrevc3(s, false), w, 3, 1e-12);
}
