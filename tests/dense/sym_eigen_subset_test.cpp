// The expert eigen driver against reference LAPACK's dsyevx ('A', 'V', 'I',
// abstol 0) and, for the k largest magnitudes, against sorted |lambda| from
// dsyevd: eigenvalues within 20 n eps ||A||, residual and orthogonality
// ratios within 50, and the result orders of the selection.
#include "dense/sym_eigen_subset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "common/fp_trap_scope.h"
#include "dense/la_constants.h"
#include "qxvela/codes.h"
#include "tests/dense/eigen_check.h"
#include "tests/dense/matrix_families.h"
#include "tests/dense/ref_lapack_calls.h"
#include "tests/dense/ref_lapack_vectors.h"

namespace {

constexpr double kSentinel = -777.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct SubsetRun {
    int result = -1, m = -1;
    std::vector<double> w, z;  // z: n x m, leading dimension n
    std::vector<int> iwork;
};

// Ours in the trapping mode: A with lda = n + 1 and a NaN strict upper
// triangle, z with a spare row, exactly the documented work and iwork.
SubsetRun ours(char jobz, char range, const std::vector<double>& full, int n, double vl, double vu, int il, int iu) {
    const int lda = n + 1, ldz = n + 1;
    std::vector<double> a(static_cast<size_t>(lda) * n, kNaN);
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) a[static_cast<size_t>(j) * lda + i] = full[static_cast<size_t>(j) * n + i];
    SubsetRun r;
    r.w.assign(n + 1, kSentinel);
    std::vector<double> z(static_cast<size_t>(ldz) * n + 1, kSentinel);
    const size_t lwork = dla_sym_eigen_subset_work(jobz, n, n);
    const size_t liwork = std::max(4 * n, 2 * n + 6);
    std::vector<double> work(lwork + 2, kSentinel);
    r.iwork.assign(liwork + 2, -7);
    r.result = with_traps([&] {
        return dla_sym_eigen_subset(jobz, range, n, a.data(), lda, vl, vu, il, iu, &r.m, r.w.data(), z.data(), ldz,
                                    work.data(), r.iwork.data());
    });
    EXPECT_EQ(work[lwork], kSentinel) << "work overrun";
    EXPECT_EQ(r.iwork[liwork], -7) << "iwork overrun";
    EXPECT_EQ(r.w[n], kSentinel);
    EXPECT_EQ(z.back(), kSentinel);
    r.w.resize(std::max(r.m, 0));
    if (jobz == 'V' && r.m > 0) {
        r.z.resize(static_cast<size_t>(n) * r.m);
        for (int j = 0; j < r.m; ++j) {
            for (int i = 0; i < n; ++i) r.z[static_cast<size_t>(j) * n + i] = z[static_cast<size_t>(j) * ldz + i];
            EXPECT_EQ(z[static_cast<size_t>(j) * ldz + n], kSentinel) << "spare row of z";
        }
    }
    return r;
}

std::vector<double> dsyevx_values(char range, std::vector<double> a, int n, double vl, double vu, int il, int iu) {
    int m = 0, info = 0, lwork = 8 * n, ldz = n;
    std::vector<double> w(n), z(static_cast<size_t>(n) * n), work(lwork);
    std::vector<int> iwork(5 * n), ifail(n);
    const double abstol = 0.0;
    const char rg[2] = {range, 0};
    dsyevx_("N", rg, "L", &n, a.data(), &n, &vl, &vu, &il, &iu, &abstol, &m, w.data(), z.data(), &ldz, work.data(),
            &lwork, iwork.data(), ifail.data(), &info, 1, 1, 1);
    EXPECT_EQ(info, 0);
    w.resize(m);
    return w;
}

// Ours on scale * A against dsyevx on A, its eigenvalues times scale:
// dsyevx's own results on matrices near the underflow limit lose digits (its
// bisection tolerances are absolute there), so the scaled copies are checked
// against the unscaled oracle.
void expect_scaled_matches_dsyevx(const std::vector<double>& a1, int n, double scale, char jobz, char range, double vl,
                                  double vu, int il, int iu) {
    SCOPED_TRACE(testing::Message() << "n=" << n << " scale=" << scale << " " << jobz << range << " vl=" << vl
                                    << " vu=" << vu << " il=" << il << " iu=" << iu);
    std::vector<double> a = a1;
    for (double& x : a) x *= scale;
    SubsetRun r = ours(jobz, range, a, n, vl * scale, vu * scale, il, iu);
    ASSERT_EQ(r.result, LA_OK);
    // dsyevx's 'A' is ours with il = 1, iu = n.
    std::vector<double> ref = dsyevx_values(range, a1, n, vl, vu, il, iu);
    for (double& x : ref) x *= scale;
    ASSERT_EQ(r.m, static_cast<int>(ref.size()));
    const double norm = max_abs_lower(a, n, n);
    ASSERT_TRUE(EigenvaluesMatch(r.w.data(), ref.data(), r.m, n, norm));
    if (jobz == 'V') {
        ASSERT_TRUE(EigenvectorsAccurate(a, n, r.w.data(), r.z.data(), n, r.m));
    }
}

void expect_matches_dsyevx(MatrixFamily f, int n, double scale, char jobz, char range, double vl, double vu, int il,
                           int iu) {
    SCOPED_TRACE(family_name(f));
    expect_scaled_matches_dsyevx(dense_family(f, n, 1.0, 37), n, scale, jobz, range, vl, vu, il, iu);
}

// A point between two eigenvalues near position i of the ascending spectrum,
// at least 1e-6 of the norm from both; NaN when there is none.
double gap_point(const std::vector<double>& all, int i) {
    const int n = static_cast<int>(all.size());
    const double norm = std::max(std::fabs(all[0]), std::fabs(all[n - 1]));
    for (int d = 0; d < n; ++d)
        for (int j : {i + d, i - d})
            if (j >= 0 && j + 1 < n && all[j + 1] - all[j] > 2e-6 * norm) return 0.5 * (all[j] + all[j + 1]);
    return kNaN;
}

}  // namespace

TEST(SymEigenSubset, MatchesDsyevx) {
    for (MatrixFamily f : kAllFamilies)
        for (int n : {2, 5, 30, 100})
            for (char jobz : {'V', 'N'})
                for (double scale : {1.0, 1e-300, 1e300}) {
                    // The graded matrix times 1e-300 underflows to zeros (a
                    // different matrix, with a zero eigenvalue of high
                    // multiplicity that an index range cannot split).
                    if (f == MatrixFamily::graded && scale < 1.0) continue;
                    expect_matches_dsyevx(f, n, scale, jobz, 'A', 0, 0, 1, n);
                    expect_matches_dsyevx(f, n, scale, jobz, 'I', 0, 0, 1, std::max(1, n / 3));
                    expect_matches_dsyevx(f, n, scale, jobz, 'I', n - n / 4, n, n - n / 4, n);
                    // A value interval in the middle of the spectrum, its
                    // ends away from every eigenvalue.
                    std::vector<double> all;
                    dsyevd_reference("N", dense_family(f, n, 1.0, 37), n, all);
                    const double lo = gap_point(all, n / 3), hi = gap_point(all, (2 * n) / 3);
                    if (std::isnan(lo) || std::isnan(hi) || !(lo < hi)) continue;
                    expect_matches_dsyevx(f, n, scale, jobz, 'V', lo, hi, 1, 1);
                }
}

namespace {

// Q diag(lambda) Q' times scale, with Q orthonormalised (Gram-Schmidt twice)
// from a random matrix chosen by seed: one unreduced block. Plain loops, so
// the input is the same under every BLAS kernel; the lower triangle is
// mirrored into the upper one.
std::vector<double> with_spectrum(const std::vector<double>& lambda, uint64_t seed = 3, double scale = 1.0) {
    const int n = static_cast<int>(lambda.size());
    std::vector<double> q = dense_family(MatrixFamily::random_indefinite, n, 1.0, seed), a(static_cast<size_t>(n) * n, 0.0);
    for (int pass = 0; pass < 2; ++pass)
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < j; ++k) {
                double s = 0.0;
                for (int i = 0; i < n; ++i) s += q[k * n + i] * q[j * n + i];
                for (int i = 0; i < n; ++i) q[j * n + i] -= s * q[k * n + i];
            }
            double s = 0.0;
            for (int i = 0; i < n; ++i) s += q[j * n + i] * q[j * n + i];
            for (int i = 0; i < n; ++i) q[j * n + i] /= std::sqrt(s);
        }
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) {
            double s = 0.0;
            for (int k = 0; k < n; ++k) s += q[k * n + i] * lambda[k] * q[k * n + j];
            a[j * n + i] = a[i * n + j] = s * scale;
        }
    return a;
}

void expect_values(const SubsetRun& r, const std::vector<double>& expected, double tol) {
    ASSERT_EQ(r.result, LA_OK);
    ASSERT_EQ(r.m, static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(r.w[i], expected[i], tol) << i;
}

}  // namespace

// The result orders of the k-largest-magnitude selection.
TEST(SymEigenSubset, LargestMagnitudeOrders) {
    const double tol = 1e-12;
    std::vector<double> positive = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::vector<double> negative = {-10, -9, -8, -7, -6, -5, -4, -3, -2, -1};
    std::vector<double> mixed = {-10, -5, 1, 2, 3, 4, 6, 7, 8, 9.5};
    // One block, the largest win: ascending.
    expect_values(ours('N', 'L', with_spectrum(positive), 10, 0, 0, 0, 3), {8, 9, 10}, tol);
    // One block, the smallest win: ascending, so descending magnitude.
    expect_values(ours('N', 'L', with_spectrum(negative), 10, 0, 0, 0, 3), {-10, -9, -8}, tol);
    // Neither: the merge from both ends, in ascending magnitude.
    expect_values(ours('N', 'L', with_spectrum(mixed), 10, 0, 0, 0, 3), {8, 9.5, -10}, tol);
    // With vectors always ascending magnitude.
    for (const auto* spec : {&positive, &negative, &mixed}) {
        std::vector<double> a = with_spectrum(*spec);
        SubsetRun r = ours('V', 'L', a, 10, 0, 0, 0, 3);
        ASSERT_EQ(r.result, LA_OK);
        ASSERT_EQ(r.m, 3);
        for (int i = 0; i + 1 < 3; ++i) EXPECT_LE(std::fabs(r.w[i]), std::fabs(r.w[i + 1]));
        EXPECT_TRUE(EigenvectorsAccurate(a, 10, r.w.data(), r.z.data(), 10, 3));
    }
    // k = 1 on order 3 or more: the most negative eigenvalue wins.
    expect_values(ours('N', 'L', with_spectrum({-5, 1, 2, 3, 4}), 5, 0, 0, 0, 1), {-5}, tol);
    expect_values(ours('V', 'L', with_spectrum({-5, 1, 2, 3, 4}), 5, 0, 0, 0, 1), {-5}, tol);
    // k > (n - 1) / 2: all n, ascending without vectors, by magnitude with.
    expect_values(ours('N', 'L', with_spectrum({-5, 1, 2, 3, 4}), 5, 0, 0, 0, 3), {-5, 1, 2, 3, 4}, tol);
    expect_values(ours('V', 'L', with_spectrum({-5, 1, 2, 3, 4}), 5, 0, 0, 0, 3), {1, 2, 3, 4, -5}, tol);
    expect_values(ours('N', 'L', with_spectrum({-3, 2}), 2, 0, 0, 0, 1), {-3, 2}, tol);
    // k < 1 and n < 1: nothing.
    SubsetRun none = ours('V', 'L', with_spectrum({1, 2, 3}), 3, 0, 0, 0, 0);
    EXPECT_EQ(none.result, LA_OK);
    EXPECT_EQ(none.m, 0);
}

// Against the k largest |lambda| of dsyevd, over the families and several
// blocks (the diagonal and glued families split).
TEST(SymEigenSubset, LargestMagnitudeMatchesSortedDsyevd) {
    for (MatrixFamily f : kAllFamilies)
        for (int n : {3, 10, 31, 100})
            for (int k : {1, 2, 5, (n - 1) / 2})
                for (char jobz : {'N', 'V'}) {
                    // Above (n - 1) / 2 every eigenvalue comes back (tested above).
                    if (k < 1 || k > (n - 1) / 2) continue;
                    SCOPED_TRACE(testing::Message() << family_name(f) << " n=" << n << " k=" << k << " " << jobz);
                    const std::vector<double> a = dense_family(f, n, 1.0, 41);
                    SubsetRun r = ours(jobz, 'L', a, n, 0, 0, 0, k);
                    ASSERT_EQ(r.result, LA_OK);
                    ASSERT_EQ(r.m, k);
                    std::vector<double> all;
                    dsyevd_reference("N", a, n, all);
                    std::stable_sort(all.begin(), all.end(), [](double x, double y) { return std::fabs(x) > std::fabs(y); });
                    std::vector<double> got = r.w, want(all.begin(), all.begin() + k);
                    auto by_mag = [](double x, double y) { return std::fabs(x) < std::fabs(y); };
                    std::sort(got.begin(), got.end(), by_mag);
                    std::sort(want.begin(), want.end(), by_mag);
                    const double tol = 20.0 * n * 0x1p-53 * max_abs_lower(a, n, n);
                    for (int i = 0; i < k; ++i) EXPECT_NEAR(std::fabs(got[i]), std::fabs(want[i]), tol) << i;
                    if (jobz == 'V') {
                        for (int i = 0; i + 1 < k; ++i) EXPECT_LE(std::fabs(r.w[i]), std::fabs(r.w[i + 1]));
                        EXPECT_TRUE(EigenvectorsAccurate(a, n, r.w.data(), r.z.data(), n, k));
                    }
                }
}

TEST(SymEigenSubset, ZeroMatrixAndEmptyInterval) {
    const int n = 6;
    SubsetRun r = ours('V', 'A', std::vector<double>(n * n, 0.0), n, 0, 0, 1, n);
    ASSERT_EQ(r.result, LA_OK);
    ASSERT_EQ(r.m, n);
    for (int j = 0; j < n; ++j) {
        EXPECT_EQ(r.w[j], 0.0);
        double s = 0.0;
        for (int i = 0; i < n; ++i) s += r.z[j * n + i] * r.z[j * n + i];
        EXPECT_EQ(s, 1.0);  // unit vectors
    }
    std::vector<double> a = dense_family(MatrixFamily::toeplitz_121, 8, 1.0, 1);
    SubsetRun e = ours('V', 'V', a, 8, 10.0, 11.0, 1, 1);
    EXPECT_EQ(e.result, LA_OK);
    EXPECT_EQ(e.m, 0);
    SubsetRun o = ours('V', 'V', {2.0}, 1, 2.0, 3.0, 1, 1);  // vl >= a(0,0)
    EXPECT_EQ(o.m, 0);
    o = ours('V', 'I', {2.0}, 1, 2.0, 3.0, 1, 1);
    EXPECT_EQ(o.m, 1);
    EXPECT_EQ(o.w[0], 2.0);
    EXPECT_EQ(o.z[0], 1.0);
}

// A scaled matrix with a value interval: the interval is scaled with it.
TEST(SymEigenSubset, ScaledMatrixKeepsItsInterval) {
    const std::vector<double> lambda = {-4, -2, 1, 3, 5, 7};
    for (double scale : {1e-20, 1e-300, 1e100, 1e300}) {
        std::vector<double> a = with_spectrum(lambda);
        for (double& x : a) x *= scale;
        for (char jobz : {'N', 'V'}) {
            SubsetRun r = ours(jobz, 'V', a, 6, 0.0, 4.0 * scale, 1, 1);
            ASSERT_EQ(r.result, LA_OK) << scale;
            ASSERT_EQ(r.m, 2) << scale;
            EXPECT_NEAR(r.w[0] / scale, 1.0, 1e-12);
            EXPECT_NEAR(r.w[1] / scale, 3.0, 1e-12);
        }
    }
}

TEST(SymEigenSubset, NonFiniteInputFindsNothing) {
    std::vector<double> a = dense_family(MatrixFamily::random_indefinite, 5, 1.0, 2);
    a[7] = kNaN;
    SubsetRun r = ours('V', 'A', a, 5, 0, 0, 1, 5);
    EXPECT_EQ(r.result, LA_NO_CONVERGENCE);
    EXPECT_EQ(r.m, 0);
}

// Order 2000 takes the one-stage reduction, 2001 (jobz 'N') the band one.
TEST(SymEigenSubset, LargeOrders) {
    for (int n : {2000, 2001}) {
        const std::vector<double> a = dense_family(MatrixFamily::random_indefinite, n, 1.0, 5);
        std::vector<double> all;
        dsyevd_reference("N", a, n, all);
        for (char jobz : {'N', 'V'}) {
            SCOPED_TRACE(testing::Message() << n << " " << jobz);
            SubsetRun r = ours(jobz, 'I', a, n, 0, 0, n - 9, n);
            ASSERT_EQ(r.result, LA_OK);
            ASSERT_EQ(r.m, 10);
            EXPECT_TRUE(EigenvaluesMatch(r.w.data(), all.data() + n - 10, 10, n, max_abs_lower(a, n, n)));
            if (jobz == 'V') {
                EXPECT_TRUE(EigenvectorsAccurate(a, n, r.w.data(), r.z.data(), n, 10));
            }
        }
    }
}

// Clusters of numerically equal eigenvalues, A = Q diag(lambda) Q' with a
// random orthogonal Q, against dsyevx on the unscaled matrix. Which matrices
// fail depends on the last bits of the reduction; these failed with the
// kernel OpenBLAS picks on an AVX-512 processor:
// - the two largest of a cluster (LA_NOT_ALL_FOUND): the index search put
//   its lower end exactly on the widened Gershgorin bound of a small block
//   below it, and that block's eigenvalues went uncounted;
// - every eigenpair, or an interval holding the cluster, far below norm 1
//   (LA_NO_CONVERGENCE): the bisection left couplings at the rounding level
//   of the reduction unsplit, and inverse iteration, whose stopping test is
//   absolute, never accepted the last vector of a small block of the
//   cluster. With the reference's split the same happens on other matrices
//   (the last four rows); every eigenpair now comes from the QL/QR
//   iteration, and inverse iteration tries such a vector again at norm 1.
TEST(SymEigenSubset, ClustersOfEqualEigenvaluesMatchDsyevx) {
    enum Spectrum { near_one, ones_and_a_two, ones };
    struct Case {
        Spectrum spectrum;
        int n;
        double scale;
        char range;  // 'A' every eigenpair, 'I' the two largest, 'V' (0.5, 1.5]
        uint64_t seed;
    };
    const Case cases[] = {
        {near_one, 25, 1e-290, 'I', 35},       {near_one, 65, 1e290, 'I', 6},
        {ones_and_a_two, 25, 1.0, 'I', 16},    {ones_and_a_two, 65, 1e-290, 'A', 28},
        {ones_and_a_two, 65, 1e-290, 'V', 28}, {ones, 65, 1e-290, 'A', 5},
        {near_one, 200, 1e-290, 'A', 6},       {ones, 65, 1e-290, 'A', 4},
        {ones, 65, 1e-290, 'V', 4},            {ones_and_a_two, 25, 1e-290, 'A', 5},
        {ones_and_a_two, 25, 1e-290, 'V', 5},
    };
    const char* names[] = {"all within 1e-15 of 1", "n - 1 ones and a 2", "n ones"};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << names[c.spectrum] << " seed " << c.seed);
        std::vector<double> lambda(c.n, 1.0);
        std::mt19937_64 rng(c.seed);
        if (c.spectrum == near_one)
            for (double& x : lambda) x = 1.0 + 1e-15 * std::uniform_real_distribution<double>()(rng);
        if (c.spectrum == ones_and_a_two) lambda[c.n - 1] = 2.0;
        const std::vector<double> a1 = with_spectrum(lambda, 100 + c.seed);
        for (char jobz : {'V', 'N'}) {
            if (c.range == 'I') {
                expect_scaled_matches_dsyevx(a1, c.n, c.scale, jobz, 'I', 0, 0, c.n - 1, c.n);
            } else if (c.range == 'V') {
                expect_scaled_matches_dsyevx(a1, c.n, c.scale, jobz, 'V', 0.5, 1.5, 1, 1);
            } else {
                expect_scaled_matches_dsyevx(a1, c.n, c.scale, jobz, 'A', 0, 0, 1, c.n);
            }
        }
    }
}
