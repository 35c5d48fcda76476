// Tridiagonal QL/QR with eigenvectors against reference LAPACK's
// dsteqr('I'): eigenvalues within 20 n eps ||T||, residual and orthogonality
// ratios within 50, and the eigenvectors of well-separated eigenvalues equal
// to dsteqr's up to sign.
#include "dense/tridiag_ql_vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "dense/la_constants.h"
#include "dense/tridiag_dc_driver.h"
#include "qxvela/codes.h"
#include "tests/dense/eigen_check.h"
#include "tests/dense/matrix_families.h"
#include "tests/dense/ref_lapack_vectors.h"

namespace {

constexpr double kSentinel = -777.0;

struct Solution {
    int result;
    std::vector<double> d, e, z;
};

// Ours in the trapping mode, Z with a spare row (ldz = n + 1) and exactly
// 2n - 1 doubles of work; checks nothing is written past either.
Solution ours(const TridiagonalMatrix& t, int budget = -1) {
    const int n = static_cast<int>(t.d.size());
    const int ldz = n + 1;
    Solution s{0, t.d, t.e, std::vector<double>(static_cast<size_t>(ldz) * n + 1, kSentinel)};
    s.e.push_back(kSentinel);
    std::vector<double> work(2 * static_cast<size_t>(n) + 1, kSentinel);
    s.result = with_traps([&] {
        return budget < 0 ? dla_tridiag_ql_vectors(n, s.d.data(), s.e.data(), s.z.data(), ldz, work.data())
                          : dla_tridiag_ql_vectors_budget(n, s.d.data(), s.e.data(), s.z.data(), ldz, work.data(), budget);
    });
    EXPECT_EQ(s.e.back(), kSentinel);
    s.e.pop_back();
    EXPECT_EQ(s.z.back(), kSentinel);
    if (n > 0) {
        EXPECT_EQ(work[2 * n - 1], kSentinel);
    }
    for (int j = 0; j < n; ++j) EXPECT_EQ(s.z[static_cast<size_t>(j) * ldz + n], kSentinel) << "spare row";
    // Pack Z to leading dimension n.
    std::vector<double> packed(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) packed[static_cast<size_t>(j) * n + i] = s.z[static_cast<size_t>(j) * ldz + i];
    s.z = packed;
    return s;
}

Solution dsteqr(const TridiagonalMatrix& t) {
    int n = static_cast<int>(t.d.size()), info = 0;
    Solution s{0, t.d, t.e, std::vector<double>(static_cast<size_t>(n) * n)};
    s.e.push_back(0.0);
    std::vector<double> work(2 * static_cast<size_t>(n) + 2);
    dsteqr_("I", &n, s.d.data(), s.e.data(), s.z.data(), &n, work.data(), &info, 1);
    s.result = info;
    return s;
}

// |<z_j, u_j>| = 1 within 1e-10 wherever eigenvalue j is separated from its
// neighbours by at least 1e-3 ||T|| (elsewhere the vectors are not unique).
void expect_same_vectors_up_to_sign(const Solution& s, const Solution& ref, int n, double norm) {
    for (int j = 0; j < n; ++j) {
        double gap = INFINITY;
        if (j > 0) gap = std::min(gap, ref.d[j] - ref.d[j - 1]);
        if (j + 1 < n) gap = std::min(gap, ref.d[j + 1] - ref.d[j]);
        if (!(gap >= 1e-3 * norm)) continue;
        double dot = 0.0;
        for (int i = 0; i < n; ++i) dot += s.z[static_cast<size_t>(j) * n + i] * ref.z[static_cast<size_t>(j) * n + i];
        EXPECT_NEAR(std::fabs(dot), 1.0, 1e-10) << "column " << j;
    }
}

// Returns the worse of the residual and orthogonality ratios.
double expect_matches_dsteqr(const TridiagonalMatrix& t) {
    const int n = static_cast<int>(t.d.size());
    Solution s = ours(t);
    EXPECT_EQ(s.result, 0);
    Solution ref = dsteqr(t);
    EXPECT_EQ(ref.result, 0);
    const double norm = tridiag_max_abs(t);
    EXPECT_TRUE(EigenvaluesMatch(s.d.data(), ref.d.data(), n, norm));
    const std::vector<double> a = tridiag_dense(t);
    EXPECT_TRUE(EigenvectorsAccurate(a, n, s.d.data(), s.z.data(), n, n));
    expect_same_vectors_up_to_sign(s, ref, n, norm);
    return std::fmax(EigenResidualRatio(a, n, s.d.data(), s.z.data(), n, n), OrthogonalityRatio(s.z.data(), n, n, n));
}

}  // namespace

TEST(TridiagQlVectors, MatchesDsteqrOnEveryFamily) {
    double worst = 0.0;
    for (MatrixFamily f : kAllFamilies)
        for (int n : {1, 2, 3, 4, 5, 10, 21, 25, 26, 40, 64})
            for (double scale : {1.0, 1e-300, 1e-20, 1e-16, 1e150, 1e200, 1e300}) {
                SCOPED_TRACE(testing::Message() << family_name(f) << " n=" << n << " scale=" << scale);
                worst = std::fmax(worst, expect_matches_dsteqr(tridiag_family(f, n, scale, 19)));
            }
    std::printf("worst residual/orthogonality ratio: %.3g\n", worst);
}

// The 2 x 2 solved directly: rt1 = 3, rt2 = 1 with cosine and sine 1/sqrt(2);
// after the sort d = (1, 3), Z = [(-1, 1), (1, 1)] / sqrt(2).
TEST(TridiagQlVectors, TwoByTwoExactValues) {
    Solution s = ours({{2.0, 2.0}, {1.0}});
    ASSERT_EQ(s.result, 0);
    EXPECT_EQ(s.d, (std::vector<double>{1.0, 3.0}));
    // 1/sqrt(2) as the formula evaluates it: 1 / sqrt(1 + 1).
    const double r = 0.7071067811865475;
    double z[4];
    double two[2] = {2.0, 2.0}, one[1] = {1.0}, work[3];
    dla_tridiag_ql_vectors(2, two, one, z, 2, work);
    EXPECT_TRUE(SameBits(work[0], r));  // the saved cosine
    EXPECT_TRUE(SameBits(work[2], r));  // and sine
    const double expected[4] = {-r, r, r, r};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameBits(s.z[i], expected[i])) << i;
    EXPECT_TRUE(SameBits(s.e[0], 0.0));
}

TEST(TridiagQlVectors, DiagonalGivesThePermutationOfTheSort) {
    Solution s = ours({{3.0, -1.0, 2.0, -1.0}, {0.0, 0.0, 0.0}});
    ASSERT_EQ(s.result, 0);
    EXPECT_EQ(s.d, (std::vector<double>{-1.0, -1.0, 2.0, 3.0}));
    // Selection: i=0 takes the first -1 (row 1), i=1 the other -1 (row 3,
    // which now also holds the old row 0's value 3), i=2 takes 2 (row 2).
    const int row_of_column[4] = {1, 3, 2, 0};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(s.z[static_cast<size_t>(j) * 4 + i], i == row_of_column[j] ? 1.0 : 0.0);
}

TEST(TridiagQlVectors, SortIsNotStable) {
    // d = (2, 2, 1) with no coupling ends as (1, 2, 2): the first and last
    // columns exchange, the middle one stays.
    Solution s = ours({{2.0, 2.0, 1.0}, {0.0, 0.0}});
    EXPECT_EQ(s.d, (std::vector<double>{1.0, 2.0, 2.0}));
    const double expected[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(s.z[i], expected[i]) << i;
}

TEST(TridiagQlVectors, QrDirectionWhenTheTopIsLarger) {
    // |d(0)| > |d(n-1)|: the block is worked from the bottom by QR.
    TridiagonalMatrix t{{100.0, 3.0, 2.0, 1.0, 0.5, 0.25}, {1.0, 0.5, 0.7, 0.3, 0.2}};
    expect_matches_dsteqr(t);
    std::reverse(t.d.begin(), t.d.end());
    std::reverse(t.e.begin(), t.e.end());
    expect_matches_dsteqr(t);
}

// A tiny but well-scaled block: the negligible-coupling test must stay
// relative. With an absolute floor near 3e-33 on e^2 the coupling 3e-17 was
// dropped and both eigenvalues came out as 1e-16 (dsteqr: 7e-17, 1.3e-16).
TEST(TridiagQlVectors, TinyCouplingOfATinyBlockIsNotDropped) {
    TridiagonalMatrix t{{1e-16, 1e-16}, {3e-17}};
    Solution s = ours(t);
    ASSERT_EQ(s.result, 0);
    Solution ref = dsteqr(t);
    EXPECT_NEAR(s.d[0], 7e-17, 1e-31);
    EXPECT_NEAR(s.d[1], 1.3e-16, 1e-31);
    EXPECT_TRUE(EigenvaluesMatch(s.d.data(), ref.d.data(), 2, 1e-16));
    // Longer blocks of the same scale, worked by sweeps.
    for (double scale : {1e-16, 1e-18, 1e-100}) {
        TridiagonalMatrix b = tridiag_family(MatrixFamily::random_indefinite, 12, scale, 4);
        SCOPED_TRACE(scale);
        expect_matches_dsteqr(b);
    }
}

// A block above the ceiling is scaled down to a third of LA_RMAX: scaled to
// LA_RMAX itself, e = 1e200 * (LA_RMAX / 1e200) rounds to 2^512, one unit
// above LA_RMAX, and its square overflows (a trap in this mode).
TEST(TridiagQlVectors, HugeEntriesConvergeWithoutOverflow) {
    expect_matches_dsteqr({{0.0, 0.0}, {1e200}});
    for (double scale : {1e200, 1e300, 1e307}) {
        TridiagonalMatrix t = tridiag_family(MatrixFamily::toeplitz_121, 20, scale, 1);
        SCOPED_TRACE(scale);
        expect_matches_dsteqr(t);
    }
}

TEST(TridiagQlVectors, EmptyAndOne) {
    double d[1] = {4.5}, e[1] = {kSentinel}, z[1] = {kSentinel}, work[1] = {kSentinel};
    EXPECT_EQ(dla_tridiag_ql_vectors(0, d, e, z, 1, work), 0);
    EXPECT_EQ(dla_tridiag_ql_vectors(-3, d, e, z, 1, work), 0);
    EXPECT_EQ(z[0], kSentinel);
    EXPECT_EQ(dla_tridiag_ql_vectors(1, d, e, z, 1, work), 0);
    EXPECT_EQ(z[0], 1.0);
    EXPECT_EQ(d[0], 4.5);
    EXPECT_EQ(e[0], kSentinel);
}

// A spent budget returns the count of nonzero couplings -- a raw count, which
// can equal an LA_* code -- with d unsorted.
TEST(TridiagQlVectors, SpentBudgetReturnsTheRawCount) {
    TridiagonalMatrix t = tridiag_family(MatrixFamily::random_indefinite, 12, 1.0, 9);
    Solution none = ours(t, 0);
    EXPECT_EQ(none.result, 0);  // no budget at all: Z = I, nothing else
    EXPECT_EQ(none.d, t.d);
    Solution one = ours(t, 1);
    int nonzero = 0;
    for (double x : one.e) nonzero += x != 0.0;
    EXPECT_GT(one.result, 0);
    EXPECT_EQ(one.result, nonzero);
    EXPECT_FALSE(std::is_sorted(one.d.begin(), one.d.end()));
    // Twelve rows with no coupling converged after one sweep leave ten or
    // eleven nonzero entries: the count collides with LA_NO_CONVERGENCE or
    // LA_RESTART_LIMIT, and the driver passes it on unchanged below order 26.
    EXPECT_GE(one.result, LA_NO_CONVERGENCE);
    std::vector<double> d = t.d, e = t.e, z(144), work(64);
    std::vector<int> iwork(64);
    Solution full = ours(t);
    ASSERT_EQ(full.result, 0);
    EXPECT_EQ(with_traps([&] { return dla_tridiag_dc_driver(12, d.data(), e.data(), z.data(), work.data(), iwork.data()); }), 0);
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(SameBits(d[i], full.d[i]));
    for (int i = 0; i < 144; ++i) EXPECT_TRUE(SameBits(z[i], full.z[i]));
}
