// Eigenpair checks against LAPACK dsyev and dgeev on the densified matrix
// (ratios of order 1), analytic pairs of the 1-D Laplacian, and the edge
// cases: exact pairs, zero matrix, no pairs, no rows, perturbed and NaN
// vectors, and a complex pair read once.
#include "sparse/eigen_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/sparse/csc_test_util.h"

extern "C" {
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
            const int* lwork, int* info, size_t, size_t);
void dgeev_(const char* jobvl, const char* jobvr, const int* n, double* a, const int* lda, double* wr, double* wi,
            double* vl, const int* ldvl, double* vr, const int* ldvr, double* work, const int* lwork, int* info, size_t,
            size_t);
}

using spktest::Csc;

namespace {

// The 1-D Laplacian (2 on the diagonal, -1 beside it) with both triangles.
Csc laplacian(int n) {
    Csc a;
    a.m = a.n = n;
    for (int j = 0; j < n; ++j) {
        if (j > 0) {
            a.i.push_back(j - 1);
            a.x.push_back(-1.0);
        }
        a.i.push_back(j);
        a.x.push_back(2.0);
        if (j + 1 < n) {
            a.i.push_back(j + 1);
            a.x.push_back(-1.0);
        }
        a.p.push_back(static_cast<int>(a.i.size()));
    }
    return a;
}

struct Ratios {
    double residual = -1, orth = -1;
};

Ratios symmetric(const Csc& a, int k, const std::vector<double>& lambda, const std::vector<double>& x) {
    Ratios r;
    std::vector<double> w(std::max(1, std::max(a.n * k, k * k)));
    spk_eigen_check_symmetric(a.n, k, a.p.data(), a.i.data(), a.x.data(), lambda.data(), x.data(), &r.residual, &r.orth,
                              w.data());
    return r;
}

}  // namespace

TEST(EigenCheckSymmetric, LaplacianPairsAndDsyev) {
    const int n = 30;
    const Csc a = laplacian(n);
    std::vector<double> lambda(n), x(static_cast<size_t>(n) * n);
    const double pi = 3.141592653589793;
    for (int k = 0; k < n; ++k) {
        lambda[k] = 2.0 - 2.0 * std::cos((k + 1) * pi / (n + 1));
        for (int j = 0; j < n; ++j) x[j + static_cast<size_t>(k) * n] = std::sqrt(2.0 / (n + 1)) * std::sin((j + 1) * (k + 1) * pi / (n + 1));
    }
    const Ratios analytic = symmetric(a, n, lambda, x);
    EXPECT_LT(analytic.residual, 10.0);
    EXPECT_LT(analytic.orth, 10.0);

    // A random symmetric sparse matrix through dsyev.
    Csc r = spktest::random_csc(n, n, 5, {0.2, false, 0.0, 0.0});
    std::vector<double> d = r.dense();
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < j; ++i) d[i + static_cast<size_t>(j) * n] = d[j + static_cast<size_t>(i) * n];
    Csc s;
    s.m = s.n = n;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i)
            if (d[i + static_cast<size_t>(j) * n] != 0.0) {
                s.i.push_back(i);
                s.x.push_back(d[i + static_cast<size_t>(j) * n]);
            }
        s.p.push_back(static_cast<int>(s.i.size()));
    }
    std::vector<double> w(n), work(10 * n);
    const int lwork = 10 * n;
    int info = 0;
    dsyev_("V", "L", &n, d.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
    ASSERT_EQ(info, 0);
    const Ratios lapack = symmetric(s, n, w, d);
    EXPECT_LT(lapack.residual, 10.0);
    EXPECT_LT(lapack.orth, 10.0);

    // One vector perturbed by 1e-8: ratios far above 1.
    d[3] += 1e-8;
    const Ratios bad = symmetric(s, n, w, d);
    EXPECT_GT(bad.residual, 1e3);
    EXPECT_GT(bad.orth, 1e3);
}

TEST(EigenCheckSymmetric, EdgeCases) {
    // Diagonal matrix with exact pairs: 0.0 and 0.0.
    Csc diag;
    diag.m = diag.n = 3;
    diag.p = {0, 1, 2, 3};
    diag.i = {0, 1, 2};
    diag.x = {1.0, -2.0, 5.0};
    const std::vector<double> eye = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    Ratios r = symmetric(diag, 3, {1.0, -2.0, 5.0}, eye);
    EXPECT_EQ(r.residual, 0.0);
    EXPECT_EQ(r.orth, 0.0);
    // k = 1: |x'x - 1| / (eps n).
    r = symmetric(diag, 1, {1.0}, {2.0, 0.0, 0.0});
    EXPECT_EQ(r.orth, 3.0 / (1.110223024625157e-16 * 3.0));
    // A zero matrix: 1e20 whatever X holds; k = 0: 0.0 and 0.0 (1e20 for the
    // residual of a zero matrix).
    Csc zero = diag;
    zero.x = {0.0, 0.0, 0.0};
    EXPECT_EQ(symmetric(zero, 3, {1, 2, 3}, eye).residual, 1e20);
    r = symmetric(diag, 0, {}, {});
    EXPECT_EQ(r.residual, 0.0);
    EXPECT_EQ(r.orth, 0.0);
    EXPECT_EQ(symmetric(zero, 0, {}, {}).residual, 1e20);
    // No rows: 1e20, and BLAS is never called (it would complain on its output).
    Csc none;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    r = symmetric(none, 2, {1, 2}, {});
    const std::string err = ::testing::internal::GetCapturedStderr() + ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.residual, 1e20);
    EXPECT_EQ(r.orth, 1e20);
    EXPECT_EQ(err, "");
    // A NaN in X is not hidden by a later maximum.
    std::vector<double> x = eye;
    x[0] = std::numeric_limits<double>::quiet_NaN();
    r = symmetric(diag, 3, {1.0, -2.0, 5.0}, x);
    EXPECT_TRUE(std::isnan(r.residual));
    EXPECT_TRUE(std::isnan(r.orth));
}

TEST(EigenCheckGeneral, DgeevPairsAndEdges) {
    const int n = 25;
    const Csc a = spktest::random_csc(n, n, 77, {0.25, true, 0.0, 0.0});
    std::vector<double> d = a.dense(), wr(n), wi(n), vr(static_cast<size_t>(n) * (n + 1)), work(8 * n);
    const int lwork = 8 * n, one = 1;
    int info = 0;
    double vl = 0;
    dgeev_("N", "V", &n, d.data(), &n, wr.data(), wi.data(), &vl, &one, vr.data(), &n, work.data(), &lwork, &info, 1, 1);
    ASSERT_EQ(info, 0);
    bool has_pair = false;
    for (int k = 0; k < n; ++k) has_pair = has_pair || wi[k] != 0.0;
    ASSERT_TRUE(has_pair);
    std::vector<double> ws(2 * n);
    double res = -1;
    spk_eigen_check_general(n, n, a.p.data(), a.i.data(), a.x.data(), wr.data(), wi.data(), vr.data(), &res, ws.data());
    EXPECT_LT(res, 10.0);

    // [[1, -2], [2, 1]]: eigenvalues 1 +- 2i, one pair; the second entry is
    // never read (NaN there changes nothing).
    Csc rot;
    rot.m = rot.n = 2;
    rot.p = {0, 2, 4};
    rot.i = {0, 1, 0, 1};
    rot.x = {1.0, 2.0, -2.0, 1.0};
    const double h = std::sqrt(0.5);
    const std::vector<double> x = {h, 0.0, 0.0, -h};  // (1, -i)/sqrt(2)
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> pr = {1.0, nan}, pi = {2.0, nan};
    std::vector<double> w2(4);
    spk_eigen_check_general(2, 2, rot.p.data(), rot.i.data(), rot.x.data(), pr.data(), pi.data(), x.data(), &res, w2.data());
    EXPECT_EQ(res, 0.0);
    // n = 0: 1e20 without BLAS.
    spk_eigen_check_general(0, 0, rot.p.data(), nullptr, nullptr, nullptr, nullptr, nullptr, &res, nullptr);
    EXPECT_EQ(res, 1e20);
}
