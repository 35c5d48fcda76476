// Divide and conquer on tridiagonal matrices against reference LAPACK's
// dstedc('I'): eigenvalues within 20 n eps ||T||, residual and orthogonality
// ratios within 50; the split, tears and merges of the recursion; and no
// failure on hard matrices where dstedc converges.
#include "dense/tridiag_dc_solve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "dense/tridiag_dc_driver.h"
#include "qxvela/codes.h"
#include "tests/dense/eigen_check.h"
#include "tests/dense/matrix_families.h"
#include "tests/dense/ref_lapack_vectors.h"

namespace {

constexpr double kSentinel = -777.0;

struct Solved {
    int result = -1;
    std::vector<double> d, e, z;  // z: n x n, leading dimension n
};

// dla_tridiag_dc_solve in the trapping mode, Q the identity with a spare row,
// exactly 4n + n^2 doubles and 5n + 3 ints of scratch.
Solved solve(const TridiagonalMatrix& t) {
    const int n = static_cast<int>(t.d.size()), ldq = n + 1;
    Solved s{-1, t.d, t.e, {}};
    s.e.push_back(kSentinel);
    std::vector<double> q(static_cast<size_t>(ldq) * n, 0.0);
    for (int i = 0; i < n; ++i) q[static_cast<size_t>(i) * ldq + i] = 1.0;
    for (int j = 0; j < n; ++j) q[static_cast<size_t>(j) * ldq + n] = kSentinel;
    const size_t lwork = 4 * static_cast<size_t>(n) + static_cast<size_t>(n) * n;
    std::vector<double> work(lwork + 2, kSentinel);
    std::vector<int> iwork(5 * static_cast<size_t>(n) + 3 + 2, -7);
    s.result = with_traps([&] { return dla_tridiag_dc_solve(n, s.d.data(), s.e.data(), q.data(), ldq, work.data(), iwork.data()); });
    EXPECT_EQ(work[lwork], kSentinel);
    EXPECT_EQ(iwork[5 * n + 3], -7);
    EXPECT_EQ(s.e.back(), kSentinel);
    s.e.pop_back();
    s.z.resize(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j) {
        EXPECT_EQ(q[static_cast<size_t>(j) * ldq + n], kSentinel);
        for (int i = 0; i < n; ++i) s.z[static_cast<size_t>(j) * n + i] = q[static_cast<size_t>(j) * ldq + i];
    }
    return s;
}

// The driver: Z n x n, work 4n + n^2, iwork 5n + 3.
Solved drive(const TridiagonalMatrix& t) {
    const int n = static_cast<int>(t.d.size());
    Solved s{-1, t.d, t.e, std::vector<double>(static_cast<size_t>(n) * n + 1, kSentinel)};
    const size_t lwork = 4 * static_cast<size_t>(n) + static_cast<size_t>(n) * n;
    std::vector<double> work(lwork + 2, kSentinel);
    std::vector<int> iwork(5 * static_cast<size_t>(n) + 3 + 2, -7);
    s.result = with_traps([&] { return dla_tridiag_dc_driver(n, s.d.data(), s.e.data(), s.z.data(), work.data(), iwork.data()); });
    EXPECT_EQ(work[lwork], kSentinel);
    EXPECT_EQ(iwork[5 * n + 3], -7);
    EXPECT_EQ(s.z.back(), kSentinel);
    s.z.pop_back();
    return s;
}

// dstedc('I')'s eigenvalues; *info (when given) receives its info, else it
// must be 0.
std::vector<double> dstedc_values(const TridiagonalMatrix& t, int* info_out = nullptr) {
    int n = static_cast<int>(t.d.size()), info = 0, lwork = 1 + 4 * n + n * n, liwork = 3 + 5 * n;
    std::vector<double> d = t.d, e = t.e, z(static_cast<size_t>(n) * n), work(lwork);
    e.push_back(0.0);
    std::vector<int> iwork(liwork);
    dstedc_("I", &n, d.data(), e.data(), z.data(), &n, work.data(), &lwork, iwork.data(), &liwork, &info, 1);
    if (info_out != nullptr) {
        *info_out = info;
    } else {
        EXPECT_EQ(info, 0);
    }
    return d;
}

// Worst of the residual and orthogonality ratios; checks eigenvalues too.
double expect_accurate(const TridiagonalMatrix& t, const Solved& s) {
    const int n = static_cast<int>(t.d.size());
    EXPECT_EQ(s.result, LA_OK);
    if (s.result != LA_OK) return 0.0;
    const std::vector<double> ref = dstedc_values(t);
    EXPECT_TRUE(EigenvaluesMatch(s.d.data(), ref.data(), n, tridiag_max_abs(t)));
    const std::vector<double> a = tridiag_dense(t);
    EXPECT_TRUE(EigenvectorsAccurate(a, n, s.d.data(), s.z.data(), n, n));
    return std::fmax(EigenResidualRatio(a, n, s.d.data(), s.z.data(), n, n), OrthogonalityRatio(s.z.data(), n, n, n));
}

// dla_tridiag_dc_solve's order comes from merging its runs; deflation by
// rotation can leave neighbours equal to working accuracy a unit or two
// out of order (the drivers sort at the end). Checks that, then sorts.
Solved sorted_after_check(Solved s, double norm) {
    const int n = static_cast<int>(s.d.size());
    for (int i = 1; i < n; ++i) EXPECT_GE(s.d[i], s.d[i - 1] - 4 * 0x1p-52 * norm) << i;
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return s.d[a] < s.d[b]; });
    Solved r = s;
    for (int j = 0; j < n; ++j) {
        r.d[j] = s.d[order[j]];
        for (int i = 0; i < n; ++i) r.z[static_cast<size_t>(j) * n + i] = s.z[static_cast<size_t>(order[j]) * n + i];
    }
    return r;
}

// The unreduced block dla_tridiag_dc_solve expects: norm 1.
TridiagonalMatrix normalised(TridiagonalMatrix t) {
    const double m = tridiag_max_abs(t);
    if (m > 0.0) {
        for (double& x : t.d) x /= m;
        for (double& x : t.e) x /= m;
    }
    return t;
}

}  // namespace

TEST(TridiagDcSolve, MatchesDstedcOnEveryFamily) {
    double worst = 0.0;
    for (MatrixFamily f : kAllFamilies) {
        if (f == MatrixFamily::zero) continue;  // not a unit-norm block
        for (int n : {26, 27, 51, 64, 100, 301}) {
            SCOPED_TRACE(testing::Message() << family_name(f) << " n=" << n);
            TridiagonalMatrix t = normalised(tridiag_family(f, n, 1.0, 31));
            worst = std::fmax(worst, expect_accurate(t, sorted_after_check(solve(t), 1.0)));
        }
    }
    std::printf("worst residual/orthogonality ratio: %.3g\n", worst);
}

// Tears at the ends of the leaves: n = 26 has leaves 13 + 13 (one tear at row
// 13), n = 51 leaves 12, 13, 13, 13 (tears at rows 12, 25 and 38). Each tear's
// coupling comes back as 2 |e|, the rho of its merge.
TEST(TridiagDcSolve, TearsHoldTwiceTheirCoupling) {
    struct Case {
        int n;
        std::vector<int> tears;
    };
    for (const Case& c : {Case{26, {13}}, Case{51, {12, 25, 38}}, Case{25, {}}}) {
        TridiagonalMatrix t = normalised(tridiag_family(MatrixFamily::random_indefinite, c.n, 1.0, 3));
        Solved s = solve(t);
        ASSERT_EQ(s.result, LA_OK);
        for (int k : c.tears) EXPECT_TRUE(SameBits(s.e[k - 1], 2.0 * std::fabs(t.e[k - 1]))) << c.n << " " << k;
        expect_accurate(t, sorted_after_check(s, 1.0));
    }
}

// A zero coupling at a tear: nothing to merge there, the halves' eigenpairs
// are only interleaved. A persymmetric matrix (1-2-1) gives the two halves
// the same eigenvalues, which deflate by rotation.
TEST(TridiagDcSolve, ZeroCouplingAndCommonEigenvalues) {
    TridiagonalMatrix t = normalised(tridiag_family(MatrixFamily::random_indefinite, 26, 1.0, 5));
    t.e[12] = 0.0;
    expect_accurate(t, sorted_after_check(solve(t), 1.0));
    for (int n : {26, 52, 100}) {
        TridiagonalMatrix p = normalised(tridiag_family(MatrixFamily::toeplitz_121, n, 1.0, 1));
        expect_accurate(p, sorted_after_check(solve(p), 1.0));
    }
}

TEST(TridiagDcDriver, SplitsScalesAndSorts) {
    double worst = 0.0;
    for (MatrixFamily f : kAllFamilies)
        for (int n : {26, 60, 200})
            for (double scale : {1.0, 1e-300, 1e300}) {
                SCOPED_TRACE(testing::Message() << family_name(f) << " n=" << n << " scale=" << scale);
                TridiagonalMatrix t = tridiag_family(f, n, scale, 11);
                // Blocks of every kind: one row, up to 25 rows, above 25.
                if (n == 200 && !is_tridiagonal_family(f)) t.e[0] = t.e[20] = t.e[46] = t.e[47] = 0.0;
                worst = std::fmax(worst, expect_accurate(t, drive(t)));
            }
    std::printf("worst residual/orthogonality ratio: %.3g\n", worst);
    // The zero matrix of order 30 does not split (0 > 0 is false): one block
    // of norm 0, eigenvalues +0 and the identity.
    TridiagonalMatrix zero{std::vector<double>(30, 0.0), std::vector<double>(29, 0.0)};
    Solved s = drive(zero);
    ASSERT_EQ(s.result, LA_OK);
    for (int j = 0; j < 30; ++j) {
        EXPECT_TRUE(SameBits(s.d[j], 0.0));
        for (int i = 0; i < 30; ++i) EXPECT_EQ(s.z[j * 30 + i], i == j ? 1.0 : 0.0);
    }
}

// A block whose largest entry is subnormal: 1/orgnrm would overflow (a trap
// in this mode), so the block is first lifted by an exact power of two.
TEST(TridiagDcDriver, SubnormalBlock) {
    TridiagonalMatrix t = tridiag_family(MatrixFamily::random_indefinite, 40, 1.0, 7);
    TridiagonalMatrix tiny = t;
    for (double& x : tiny.d) x *= 1e-310;
    for (double& x : tiny.e) x *= 1e-310;
    Solved s = drive(tiny);
    ASSERT_EQ(s.result, LA_OK);
    // Against the unscaled problem: the eigenvalues scaled, the vectors the
    // same up to the rounding of the subnormal input.
    const std::vector<double> ref = dstedc_values(t);
    for (int i = 0; i < 40; ++i) EXPECT_NEAR(s.d[i] / 1e-310, ref[i], 1e-5) << i;
    EXPECT_LE(OrthogonalityRatio(s.z.data(), 40, 40, 40), 50.0);
}

// Hard matrices: glued Wilkinson matrices of several glues and blocks,
// clusters and the classic families, up to order 2000. Rounding that
// differs between BLAS kernels sends the merges down different paths here
// (close pairs that deflate or not, roots a unit from a pole), and wherever
// dstedc converges ours must too: a failure must come back as
// LA_NO_CONVERGENCE, never as a trap, and only on a matrix on which dstedc
// fails as well; every other run must be accurate.
TEST(TridiagDcDriver, NoFailureWhereDstedcConverges) {
    std::vector<std::pair<std::string, TridiagonalMatrix>> cases;
    for (int n : {100, 500, 1000, 2000}) {
        for (double delta : {1e-14, 1e-12, 1e-10, 1e-8, 1e-6, 1e-4})
            for (int block : {11, 21, 41}) {
                char name[64];
                std::snprintf(name, sizeof name, "glued W+%d delta %g n %d", block, delta, n);
                cases.emplace_back(name, glued_wilkinson(n, block, delta));
            }
        for (MatrixFamily f : {MatrixFamily::wilkinson, MatrixFamily::clement, MatrixFamily::toeplitz_121,
                               MatrixFamily::random_indefinite, MatrixFamily::clustered_arithmetic})
            cases.emplace_back(std::string(family_name(f)) + " n " + std::to_string(n), tridiag_family(f, n, 1.0, 3));
    }
    int failures = 0;
    double worst = 0.0;
    for (const auto& [name, t] : cases) {
        SCOPED_TRACE(name);
        const int n = static_cast<int>(t.d.size());
        Solved s = drive(t);
        if (s.result != LA_OK) {
            EXPECT_EQ(s.result, LA_NO_CONVERGENCE);
            ++failures;
            int info = 0;
            dstedc_values(t, &info);
            EXPECT_NE(info, 0) << "no convergence where dstedc converges";
            continue;
        }
        if (n <= 1000) worst = std::fmax(worst, expect_accurate(t, s));
    }
    std::printf("divide and conquer on hard matrices: %d failures in %zu runs; worst ratio (n <= 1000) %.3g\n",
                failures, cases.size(), worst);
}
