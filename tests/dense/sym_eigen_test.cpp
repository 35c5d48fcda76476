// The symmetric eigen driver (eigenvalues) against reference LAPACK's
// dsyevd('N', 'L') on every matrix family, in the library's trapping mode.
#include "dense/sym_eigen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "dense/la_constants.h"
#include "qxvela/codes.h"
#include "tests/dense/eigen_check.h"
#include "tests/dense/matrix_families.h"
#include "tests/dense/ref_lapack_calls.h"

namespace {

constexpr double kSentinel = -777.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Work of the one-stage eigenvalues path: 2n + 32n below order 3600.
size_t one_stage_work(int n) { return 34 * static_cast<size_t>(n); }

// Lower triangle of the full symmetric matrix in an lda x n array whose
// strict upper triangle and spare rows hold NaNs: they must never be read.
std::vector<double> with_garbage(const std::vector<double>& full, int n, int lda) {
    std::vector<double> a(static_cast<size_t>(lda) * n, kNaN);
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) a[static_cast<size_t>(j) * lda + i] = full[static_cast<size_t>(j) * n + i];
    return a;
}

struct EigenRun {
    int result;
    std::vector<double> w;
};

// dla_sym_eigen in the trapping mode with exactly the documented work; checks
// that nothing past w(n-1) or the work is written.
EigenRun run_ours(char jobz, const std::vector<double>& full, int n, int lda = -1) {
    if (lda < 0) lda = n + 2;
    std::vector<double> a = with_garbage(full, n, lda);
    EigenRun r{0, std::vector<double>(n + 1, kSentinel)};
    std::vector<double> work(one_stage_work(n) + 8, kSentinel);
    r.result = with_traps([&] { return dla_sym_eigen(jobz, n, a.data(), lda, r.w.data(), work.data(), nullptr); });
    for (size_t k = one_stage_work(n); k < work.size(); ++k) EXPECT_EQ(work[k], kSentinel) << "work overrun";
    EXPECT_EQ(r.w[n], kSentinel);
    r.w.resize(n);
    return r;
}

std::vector<double> dsyevd_values(const std::vector<double>& a, int n) {
    std::vector<double> w;
    dsyevd_reference("N", a, n, w);
    return w;
}

void expect_matches_dsyevd(MatrixFamily f, int n, double scale) {
    SCOPED_TRACE(testing::Message() << family_name(f) << " n=" << n << " scale=" << scale);
    std::vector<double> a = dense_family(f, n, scale, 23);
    EigenRun r = run_ours('N', a, n);
    ASSERT_EQ(r.result, LA_OK);
    std::vector<double> ref = dsyevd_values(a, n);
    ASSERT_TRUE(EigenvaluesMatch(r.w.data(), ref.data(), n, max_abs_lower(a, n, n)));
}

}  // namespace

TEST(SymEigen, MatchesDsyevdOnEveryFamily) {
    for (MatrixFamily f : kAllFamilies)
        for (int n : {2, 3, 25, 26, 31, 32, 33, 51, 64, 65, 100})
            for (double scale : {1.0, 1e-300, 1e-20, 1e150, 1e160, 1e300}) expect_matches_dsyevd(f, n, scale);
}

TEST(SymEigen, MatchesDsyevdAtLargerOrders) {
    for (MatrixFamily f : kAllFamilies)
        for (int n : {511, 512, 513}) expect_matches_dsyevd(f, n, n == 512 ? 1e300 : 1.0);
    expect_matches_dsyevd(MatrixFamily::random_indefinite, 2000, 1.0);
}

TEST(SymEigen, KnownSpectra) {
    for (MatrixFamily f : {MatrixFamily::toeplitz_121, MatrixFamily::clement, MatrixFamily::identity, MatrixFamily::clustered_arithmetic}) {
        for (int n : {5, 40, 129}) {
            SCOPED_TRACE(testing::Message() << family_name(f) << " n=" << n);
            std::vector<double> a = dense_family(f, n, 1.0, 3);
            EigenRun r = run_ours('N', a, n);
            ASSERT_EQ(r.result, LA_OK);
            std::vector<double> exact = known_eigenvalues(f, n, 1.0, 3);
            ASSERT_TRUE(EigenvaluesMatch(r.w.data(), exact.data(), n, max_abs_lower(a, n, n)));
        }
    }
}

// The engine's positive-definiteness decision, w(0) <= 1e-16, must come out
// as LAPACK's wherever the smallest eigenvalue is clearly on one side.
TEST(SymEigen, DefinitenessDecisionAgreesWithLapack) {
    struct Case {
        MatrixFamily f;
        int n;
        double shift;  // added to the diagonal
        bool positive_definite;
    };
    const Case cases[] = {
        {MatrixFamily::covariance_like, 30, 1e-10, true},  {MatrixFamily::covariance_like, 30, -1e-10, false},
        {MatrixFamily::rank_deficient_psd, 40, 0.0, false}, {MatrixFamily::random_psd, 40, 1e-6, true},
        {MatrixFamily::random_indefinite, 40, 0.0, false}, {MatrixFamily::covariance_like, 120, 1e-12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << family_name(c.f) << " shift=" << c.shift);
        std::vector<double> a = dense_family(c.f, c.n, 1.0, 31);
        for (int i = 0; i < c.n; ++i) a[static_cast<size_t>(i) * c.n + i] += c.shift;
        EigenRun r = run_ours('N', a, c.n);
        std::vector<double> ref = dsyevd_values(a, c.n);
        EXPECT_EQ(!(r.w[0] <= 1e-16), c.positive_definite) << r.w[0];
        EXPECT_EQ(!(ref[0] <= 1e-16), c.positive_definite) << ref[0];
    }
}

TEST(SymEigen, EmptyOneAndZero) {
    double a[4] = {1e-300, kNaN, kNaN, kNaN}, w[2] = {kSentinel, kSentinel};
    EXPECT_EQ(dla_sym_eigen('N', 0, a, 1, w, nullptr, nullptr), LA_OK);
    EXPECT_EQ(dla_sym_eigen('N', -4, a, 1, w, nullptr, nullptr), LA_OK);
    EXPECT_EQ(w[0], kSentinel);
    // Order 1: no scaling, whatever the size.
    for (double x : {1e-300, -2.5, 1e300}) {
        a[0] = x;
        EXPECT_EQ(with_traps([&] { return dla_sym_eigen('N', 1, a, 1, w, nullptr, nullptr); }), LA_OK);
        EXPECT_TRUE(SameBits(w[0], x));
        EXPECT_EQ(w[1], kSentinel);
    }
    a[0] = 7.0;
    EXPECT_EQ(dla_sym_eigen('V', 1, a, 1, w, nullptr, nullptr), LA_OK);
    EXPECT_EQ(w[0], 7.0);
    EXPECT_EQ(a[0], 1.0);

    // The zero matrix: zeros, no work used; with 'V' the whole identity even
    // over a garbage upper triangle.
    const int n = 5;
    std::vector<double> z = with_garbage(std::vector<double>(n * n, 0.0), n, n);
    std::vector<double> wz(n, kSentinel);
    EXPECT_EQ(with_traps([&] { return dla_sym_eigen('N', n, z.data(), n, wz.data(), nullptr, nullptr); }), LA_OK);
    for (double x : wz) EXPECT_TRUE(SameBits(x, 0.0));
    EXPECT_EQ(dla_sym_eigen('V', n, z.data(), n, wz.data(), nullptr, nullptr), LA_OK);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) EXPECT_TRUE(SameBits(z[static_cast<size_t>(j) * n + i], i == j ? 1.0 : 0.0));
}

TEST(SymEigen, ScalingThresholds) {
    // A diagonal matrix reduces with tau = 0 and no arithmetic, so unscaled
    // eigenvalues come back exactly: the largest entry equal to a threshold
    // is not scaled.
    for (double top : {LA_EPS, LA_RMAX}) {
        std::vector<double> a = {top, 0.0, 0.0, 0.0, -0.5 * top, 0.0, 0.0, 0.0, 0.25 * top};
        EigenRun r = run_ours('N', a, 3);
        ASSERT_EQ(r.result, LA_OK);
        EXPECT_TRUE(SameBits(r.w[0], -0.5 * top));
        EXPECT_TRUE(SameBits(r.w[1], 0.25 * top));
        EXPECT_TRUE(SameBits(r.w[2], top));
    }
    // Just outside, the matrix is scaled to the threshold and back. (Entries
    // near the overflow limit are avoided: the eigenvalues themselves, up to
    // about n times the largest entry, would not be representable.)
    for (double top : {std::nextafter(LA_EPS, 0.0), std::nextafter(LA_RMAX, 1e300), 1e-310, 1e306}) {
        SCOPED_TRACE(top);
        std::vector<double> a = dense_family(MatrixFamily::random_indefinite, 20, 1.0, 8);
        double m = max_abs_lower(a, 20, 20);
        for (double& x : a) x = x / m * top;
        EigenRun r = run_ours('N', a, 20);
        ASSERT_EQ(r.result, LA_OK);
        std::vector<double> unit = a;
        for (double& x : unit) x /= top;
        std::vector<double> ref = dsyevd_values(unit, 20);
        for (double& x : r.w) x /= top;
        EXPECT_TRUE(EigenvaluesMatch(r.w.data(), ref.data(), 20, 1.0));
    }
}

TEST(SymEigen, NonFiniteInputFailsWithoutTouchingW) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {kNaN, inf, -inf}) {
        for (int pos : {0, 7}) {  // diagonal (0,0) or an entry below it
            std::vector<double> a = dense_family(MatrixFamily::random_indefinite, 4, 1.0, 2);
            a[pos] = bad;
            EigenRun r = run_ours('N', a, 4);
            EXPECT_EQ(r.result, LA_NO_CONVERGENCE);
            for (double x : r.w) EXPECT_EQ(x, kSentinel);
        }
    }
    double one[1] = {kNaN}, w[1] = {kSentinel};
    EXPECT_EQ(with_traps([&] { return dla_sym_eigen('N', 1, one, 1, w, nullptr, nullptr); }), LA_NO_CONVERGENCE);
    EXPECT_EQ(w[0], kSentinel);
}

TEST(SymEigen, OtherJobCharactersTakeTheOneStagePath) {
    // Below the band threshold every eigenvalues-only request runs the same
    // code, so the results are identical to the bit.
    std::vector<double> a = dense_family(MatrixFamily::random_indefinite, 90, 1.0, 6);
    EigenRun upper = run_ours('N', a, 90);
    for (char jobz : {'n', 'X', 'v'}) {
        EigenRun other = run_ours(jobz, a, 90);
        ASSERT_EQ(other.result, LA_OK);
        for (int i = 0; i < 90; ++i) ASSERT_TRUE(SameBits(other.w[i], upper.w[i])) << jobz << " " << i;
    }
}

TEST(SymEigen, BandWidthTable) {
    const int orders[] = {2001, 2399, 2400, 4480, 4481, 6000};
    const int widths[] = {32, 32, 48, 48, 64, 64};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(dla_sym_eigen_band_width(orders[k]), widths[k]) << orders[k];
}

// Above order 2000 only an upper-case 'N' may take the band reduction; a
// lower-case 'n' stays on the one-stage path and its 34n work.
TEST(SymEigen, LowerCaseJobAboveTheBandThresholdMatchesDsyevd) {
    const int n = 2500;
    std::vector<double> a = dense_family(MatrixFamily::random_indefinite, n, 1.0, 41);
    EigenRun r = run_ours('n', a, n);
    ASSERT_EQ(r.result, LA_OK);
    std::vector<double> ref = dsyevd_values(a, n);
    EXPECT_TRUE(EigenvaluesMatch(r.w.data(), ref.data(), n, max_abs_lower(a, n, n)));
}
