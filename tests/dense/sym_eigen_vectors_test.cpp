// The eigen driver with eigenvectors (jobz 'V') against reference LAPACK's
// dsyevd('V', 'L'): eigenvalues within 20 n eps ||A||, residual and
// orthogonality ratios within 50, on every matrix family and scaled copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "dense/sym_eigen.h"
#include "dense/sym_eigen_vectors.h"
#include "qxvela/codes.h"
#include "tests/dense/eigen_check.h"
#include "tests/dense/matrix_families.h"
#include "tests/dense/ref_lapack_calls.h"

namespace {

constexpr double kSentinel = -777.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct VectorRun {
    int result;
    std::vector<double> w, v;  // v: n x n, leading dimension n
};

// dla_sym_eigen('V') in the trapping mode, A with lda = n + 2 whose strict
// upper triangle and spare rows hold NaNs, exactly the documented work and
// iwork; checks that nothing is written past them.
VectorRun run_vectors(const std::vector<double>& full, int n) {
    const int lda = n + 2;
    std::vector<double> a(static_cast<size_t>(lda) * n, kNaN);
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) a[static_cast<size_t>(j) * lda + i] = full[static_cast<size_t>(j) * n + i];
    const size_t lwork = dla_sym_eigen_vectors_work(n);
    std::vector<double> work(lwork + 4, kSentinel);
    std::vector<int> iwork(5 * static_cast<size_t>(n) + 3 + 4, -7);
    VectorRun r{0, std::vector<double>(n + 1, kSentinel), std::vector<double>(static_cast<size_t>(n) * n)};
    r.result = with_traps([&] { return dla_sym_eigen('V', n, a.data(), lda, r.w.data(), work.data(), iwork.data()); });
    for (size_t k = lwork; k < work.size(); ++k) EXPECT_EQ(work[k], kSentinel) << "work overrun";
    for (size_t k = 5 * static_cast<size_t>(n) + 3; k < iwork.size(); ++k) EXPECT_EQ(iwork[k], -7) << "iwork overrun";
    EXPECT_EQ(r.w[n], kSentinel);
    r.w.resize(n);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) r.v[static_cast<size_t>(j) * n + i] = a[static_cast<size_t>(j) * lda + i];
        for (int i = n; i < lda; ++i) EXPECT_TRUE(std::isnan(a[static_cast<size_t>(j) * lda + i])) << "spare row written";
    }
    return r;
}

// Residual and orthogonality of ours, eigenvalues against dsyevd; returns the
// worst of the two ratios.
double expect_matches_dsyevd(const std::vector<double>& a, int n) {
    VectorRun r = run_vectors(a, n);
    EXPECT_EQ(r.result, LA_OK);
    if (r.result != LA_OK) return 0.0;
    std::vector<double> ref_w;
    dsyevd_reference("V", a, n, ref_w);
    EXPECT_TRUE(EigenvaluesMatch(r.w.data(), ref_w.data(), n, max_abs_lower(a, n, n)));
    EXPECT_TRUE(EigenvectorsAccurate(a, n, r.w.data(), r.v.data(), n, n));
    return std::fmax(EigenResidualRatio(a, n, r.w.data(), r.v.data(), n, n), OrthogonalityRatio(r.v.data(), n, n, n));
}

}  // namespace

TEST(SymEigenVectors, SmallOrdersMatchDsyevdOnEveryFamily) {
    double worst = 0.0;
    for (MatrixFamily f : kAllFamilies)
        for (int n : {2, 3, 4, 5, 10, 17, 24, 25})
            for (double scale : {1.0, 1e-300, 1e-20, 1e-16, 1e150, 1e160, 1e300}) {
                SCOPED_TRACE(testing::Message() << family_name(f) << " n=" << n << " scale=" << scale);
                worst = std::fmax(worst, expect_matches_dsyevd(dense_family(f, n, scale, 29), n));
            }
    std::printf("worst residual/orthogonality ratio, orders 2-25: %.3g\n", worst);
}

// The eigenvalues of the vector road and of the eigenvalues-only road agree:
// the negligible-coupling tests of both stay relative at every scale.
TEST(SymEigenVectors, AgreesWithTheEigenvaluesOnlyRoad) {
    for (double scale : {1.0, 1e-17, 1e-30, 1e-200}) {
        std::vector<double> a = {1.0 * scale, 0.3 * scale, 0.3 * scale, 1.0 * scale};
        std::vector<double> wv(2), wn(2), an = a, work(64);
        VectorRun r = run_vectors(a, 2);
        ASSERT_EQ(r.result, LA_OK);
        ASSERT_EQ(dla_sym_eigen('N', 2, an.data(), 2, wn.data(), work.data(), nullptr), LA_OK);
        for (int i = 0; i < 2; ++i) EXPECT_NEAR(r.w[i], wn[i], 4e-16 * scale) << scale;
        EXPECT_NEAR(r.w[0], 0.7 * scale, 4e-16 * scale);
        EXPECT_NEAR(r.w[1], 1.3 * scale, 4e-16 * scale);
    }
}

TEST(SymEigenVectors, IdentityAndEqualEigenvalues) {
    for (int n : {3, 25}) {
        VectorRun r = run_vectors(dense_family(MatrixFamily::identity, n), n);
        ASSERT_EQ(r.result, LA_OK);
        for (int j = 0; j < n; ++j) {
            EXPECT_EQ(r.w[j], 1.0);
            for (int i = 0; i < n; ++i) EXPECT_EQ(r.v[static_cast<size_t>(j) * n + i], i == j ? 1.0 : 0.0);
        }
    }
}

TEST(SymEigenVectors, AllOrdersMatchDsyevdOnEveryFamily) {
    double worst = 0.0;
    for (MatrixFamily f : kAllFamilies)
        for (int n : {26, 27, 50, 51, 64, 65, 100, 129, 200})
            for (double scale : {1.0, 1e-300, 1e-20, 1e150, 1e300}) {
                SCOPED_TRACE(testing::Message() << family_name(f) << " n=" << n << " scale=" << scale);
                worst = std::fmax(worst, expect_matches_dsyevd(dense_family(f, n, scale, 29), n));
            }
    std::printf("worst residual/orthogonality ratio, orders 26-200: %.3g\n", worst);
}

// Hard matrices at large orders: glued Wilkinson and clustered spectra.
TEST(SymEigenVectors, LargeOrdersOnHardFamilies) {
    struct Case {
        MatrixFamily f;
        int n;
    };
    const Case cases[] = {{MatrixFamily::glued_wilkinson_1e14, 1000}, {MatrixFamily::glued_wilkinson_1e8, 1000},
                          {MatrixFamily::clustered_arithmetic, 1000}, {MatrixFamily::clustered_geometric, 1000},
                          {MatrixFamily::random_indefinite, 1000},     {MatrixFamily::glued_wilkinson_1e14, 2000},
                          {MatrixFamily::clustered_arithmetic, 2000}, {MatrixFamily::random_indefinite, 2000}};
    double worst = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << family_name(c.f) << " n=" << c.n);
        worst = std::fmax(worst, expect_matches_dsyevd(dense_family(c.f, c.n, 1.0, 29), c.n));
    }
    std::printf("worst residual/orthogonality ratio, orders 1000-2000: %.3g\n", worst);
}
