// TridiagonalMatrix eigenvalues against reference LAPACK's dsterf, plus the sort.
#include "dense/tridiag_eigenvalues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "common/table.h"
#include "dense/la_constants.h"
#include "dense/sort_ascending.h"
#include "tests/dense/eigen_check.h"
#include "tests/dense/matrix_families.h"
#include "tests/dense/ref_lapack.h"

namespace {

std::vector<double> dsterf_values(TridiagonalMatrix t) {
    int n = static_cast<int>(t.d.size()), info = 0;
    t.e.push_back(0.0);
    dsterf_(&n, t.d.data(), t.e.data(), &info);
    EXPECT_EQ(info, 0);
    return t.d;
}

}  // namespace

TEST(TridiagEigenvalues, MatchesDsterfOnEveryFamily) {
    for (MatrixFamily f : kAllFamilies) {
        for (int n : {1, 2, 3, 25, 26, 31, 64, 100, 301}) {
            for (double scale : {1.0, 1e-300, 1e-20, 1e150, 1e160, 1e300}) {
                SCOPED_TRACE(testing::Message() << family_name(f) << " n=" << n << " scale=" << scale);
                TridiagonalMatrix t = tridiag_family(f, n, scale, 17);
                std::vector<double> ref = dsterf_values(t);
                std::vector<double> d = t.d, e = t.e;
                e.push_back(12345.0);  // one past the end: never touched
                int r = with_traps([&] { return dla_tridiag_eigenvalues(n, d.data(), e.data()); });
                ASSERT_EQ(r, 0);
                ASSERT_TRUE(EigenvaluesMatch(d.data(), ref.data(), n, tridiag_max_abs(t)));
                // e now holds squares and zeros.
                for (int i = 0; i + 1 < n; ++i) ASSERT_GE(e[i], 0.0);
                ASSERT_EQ(e[n - 1], 12345.0);
            }
        }
    }
}

TEST(TridiagEigenvalues, ClosedFormSpectra) {
    for (MatrixFamily f : {MatrixFamily::toeplitz_121, MatrixFamily::clement}) {
        for (int n : {2, 7, 50, 200}) {
            SCOPED_TRACE(testing::Message() << family_name(f) << " n=" << n);
            TridiagonalMatrix t = tridiag_family(f, n);
            std::vector<double> exact = known_eigenvalues(f, n);
            ASSERT_EQ(dla_tridiag_eigenvalues(n, t.d.data(), t.e.data()), 0);
            // The spectra are well conditioned: a few hundred ulps of the norm.
            ASSERT_TRUE(EigenvaluesMatch(t.d.data(), exact.data(), n, n));
        }
    }
}

TEST(TridiagEigenvalues, StatedSmallCases) {
    double d0[1] = {5.0}, e0[1] = {9.0};
    EXPECT_EQ(dla_tridiag_eigenvalues(0, d0, e0), 0);
    EXPECT_EQ(dla_tridiag_eigenvalues(-3, d0, e0), 0);
    EXPECT_EQ(d0[0], 5.0);
    EXPECT_EQ(dla_tridiag_eigenvalues(1, d0, e0), 0);
    EXPECT_EQ(d0[0], 5.0);
    EXPECT_EQ(e0[0], 9.0);

    double d[2] = {1.0, 1.0}, e[1] = {1.0};
    EXPECT_EQ(dla_tridiag_eigenvalues(2, d, e), 0);
    EXPECT_EQ(d[0], 0.0);
    EXPECT_EQ(d[1], 2.0);

    // All couplings zero: blocks of one row, d sorted, e zero.
    double dd[5] = {3.0, -1.0, 2.0, -7.0, 0.5}, ee[4] = {0.0, -0.0, 0.0, 0.0};
    EXPECT_EQ(dla_tridiag_eigenvalues(5, dd, ee), 0);
    const double sorted[5] = {-7.0, -1.0, 0.5, 2.0, 3.0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(dd[i], sorted[i]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ee[i], 0.0);

    // |d(l)| = |d(m)| takes QL; the result must still match the 2 x 2 formula.
    double dq[3] = {-2.0, 0.0, 2.0}, eq[2] = {1.0, 1.0};
    EXPECT_EQ(dla_tridiag_eigenvalues(3, dq, eq), 0);
    EXPECT_NEAR(dq[0], -std::sqrt(6.0), 4 * LA_ULP);
    EXPECT_NEAR(dq[1], 0.0, 4 * LA_ULP);
    EXPECT_NEAR(dq[2], std::sqrt(6.0), 4 * LA_ULP);
}

TEST(TridiagEigenvalues, ExtremeBlockNormsAreScaledAndUnscaled) {
    // Scaling by a power of ten is not exact, but eigenvalues are homogeneous:
    // lambda(s T) = s lambda(T) up to the usual tolerance.
    TridiagonalMatrix base = tridiag_family(MatrixFamily::random_indefinite, 40, 1.0, 3);
    std::vector<double> ref = dsterf_values(base);
    for (double s : {1e-17, 1e-200, 1e153, 4.5e153, 1e200, 1e307}) {
        SCOPED_TRACE(s);
        TridiagonalMatrix t = tridiag_family(MatrixFamily::random_indefinite, 40, s, 3);
        ASSERT_EQ(with_traps([&] { return dla_tridiag_eigenvalues(40, t.d.data(), t.e.data()); }), 0);
        for (double& x : t.d) x /= s;
        ASSERT_TRUE(EigenvaluesMatch(t.d.data(), ref.data(), 40, tridiag_max_abs(base)));
    }
}

TEST(TridiagEigenvalues, NanSpendsTheBudgetAndReportsCount) {
    // Masked mode only: a NaN makes every convergence test fail, so the budget
    // of 30n iterations runs out and the count of nonzero couplings comes back.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> d = {1.0, 2.0, 3.0, 4.0, 5.0}, e = {1.0, nan, 1.0, 1.0};
    int r = dla_tridiag_eigenvalues(5, d.data(), e.data());
    EXPECT_GT(r, 0);
    EXPECT_LE(r, 4);
}

TEST(SortAscending, AgreesWithStdSort) {
    std::mt19937_64 rng(21);
    for (int n : {2, 3, 7, 8, 9, 40, 41, 100, 1000, 4099}) {
        for (int kind = 0; kind < 5; ++kind) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " kind=" << kind);
            std::vector<double> d(n);
            for (int i = 0; i < n; ++i) {
                switch (kind) {
                    case 0: d[i] = std::uniform_real_distribution<double>(-1, 1)(rng); break;
                    case 1: d[i] = n - i; break;                                  // descending
                    case 2: d[i] = static_cast<double>(rng() % 3); break;         // many equal values
                    case 3: d[i] = i % 2 ? i : n - i; break;                      // organ pipe
                    default: d[i] = i < n - 1 ? i : -1.0; break;                  // sorted but the last
                }
            }
            std::vector<double> ref = d;
            std::sort(ref.begin(), ref.end());
            with_traps([&] { dla_sort_ascending(n, d.data()); return 0; });
            for (int i = 0; i < n; ++i) ASSERT_EQ(d[i], ref[i]) << i;
        }
    }
}

TEST(SortAscending, AscendingInputIsLeftUntouched) {
    // Signed zeros compare equal, so any exchange among them would show in the bits.
    std::vector<double> d = {-3.0, -0.0, 0.0, -0.0, 0.0, 0.0, -0.0, 1.0, 2.0, 2.0, 5.0};
    std::vector<double> before = d;
    dla_sort_ascending(static_cast<int>(d.size()), d.data());
    for (size_t i = 0; i < d.size(); ++i) EXPECT_TRUE(SameBits(d[i], before[i])) << i;
}

TEST(SortAscending, NanInMaskedModeKeepsAllValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> d = {3, nan, 1, 2, nan, 9, 8, 7, 6, 5, 4, -1, nan, 0, 10, 11, 12, 13, 14, 15};
    dla_sort_ascending(static_cast<int>(d.size()), d.data());
    int nans = 0;
    double sum = 0;
    for (double x : d) {
        if (std::isnan(x))
            ++nans;
        else
            sum += x;
    }
    EXPECT_EQ(nans, 3);
    EXPECT_EQ(sum, 3 + 1 + 2 + 9 + 8 + 7 + 6 + 5 + 4 - 1 + 0 + 10 + 11 + 12 + 13 + 14 + 15);
}

// When the budget runs out exactly as the last block converges, the count of
// nonzero couplings is 0: that is success, and d must still come back sorted.
TEST(TridiagEigenvalues, BudgetSpentOnTheLastIterationStillSorts) {
    // Two blocks split by a zero coupling; the first has the larger values, so
    // an unsorted d would show.
    const std::vector<double> d0 = {10.0, 11.0, 12.5, 13.0, 1.0, 2.0, 3.0, 4.5};
    const std::vector<double> e0 = {0.5, 0.25, 0.75, 0.0, 0.5, 0.3, 0.6};
    auto solve = [&](int budget, std::vector<double>& d) {
        d = d0;
        std::vector<double> e = e0;
        return dla_tridiag_eigenvalues_budget(8, d.data(), e.data(), budget);
    };
    std::vector<double> d;
    // The total number of iterations needed: the smallest budget that succeeds.
    int needed = 1;
    while (needed < 240 && solve(needed, d) != 0) ++needed;
    ASSERT_GT(needed, 1);
    ASSERT_LT(needed, 240);
    std::vector<double> unlimited;
    ASSERT_EQ(solve(240, unlimited), 0);
    ASSERT_EQ(solve(needed, d), 0);
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(SameBits(d[i], unlimited[i])) << i;
    EXPECT_TRUE(std::is_sorted(d.begin(), d.end()));
    // One iteration less fails with a positive count, d left unsorted.
    EXPECT_GT(solve(needed - 1, d), 0);
}
