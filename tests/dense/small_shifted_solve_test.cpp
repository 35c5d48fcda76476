// The small shifted solver against reference LAPACK's dlaln2 (ltrans false,
// ca 1, d1 = d2 = 1; the 2 x 2 blocks with equal diagonal entries, the only
// ones the Schur-form eigenvectors pass), and the stated cases.
#include "dense/small_shifted_solve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "dense/la_constants.h"
#include "tests/dense/ref_lapack_vectors.h"

namespace {

struct Solve {
    double x[4] = {-9, -9, -9, -9};  // 2 x 2, leading dimension 2
    double scale = -9;
};

Solve ours(int na, int realshift, double smin, const double* a, const double* b, double wr, double wi) {
    Solve s;
    with_traps([&] { dla_small_shifted_solve(na, realshift, smin, a, 2, b, 2, wr, wi, s.x, 2, &s.scale); });
    return s;
}

Solve dlaln2(int na, int realshift, double smin, const double* a, const double* b, double wr, double wi) {
    Solve s;
    const int ltrans = 0, nw = realshift == 1 ? 1 : 2, lda = 2, ldb = 2, ldx = 2;
    const double ca = 1.0, d1 = 1.0, d2 = 1.0;
    double xnorm = 0.0;
    int info = 0;
    dlaln2_(&ltrans, &na, &nw, &smin, &ca, a, &lda, &d1, &d2, b, &ldb, &wr, &wi, s.x, &ldx, &s.scale, &xnorm, &info);
    return s;
}

}  // namespace

// Moderate data, no scaling on either side: the same solution to rounding
// (the elimination associates a few terms differently, and LAPACK's complex
// division is not Smith's).
TEST(SmallShiftedSolve, MatchesDlaln2) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (int trial = 0; trial < 4000; ++trial) {
        const int na = 1 + trial % 2, realshift = (trial / 2) % 2 ? 1 : 0;
        double a[4] = {u(rng), u(rng), u(rng), 0.0};
        a[3] = a[0];  // equal diagonal entries, as in a standardised block
        const double b[4] = {u(rng), u(rng), u(rng), u(rng)};
        const double wr = u(rng), wi = realshift == 1 ? 0.0 : std::fabs(u(rng)) + 0.1;
        const double smin = 1e-12;
        Solve s = ours(na, realshift, smin, a, b, wr, wi);
        Solve r = dlaln2(na, realshift, smin, a, b, wr, wi);
        ASSERT_EQ(s.scale, 1.0);
        ASSERT_EQ(r.scale, 1.0);
        const int rows = na, cols = realshift == 1 ? 1 : 2;
        double xmax = 0.0;
        for (int j = 0; j < cols; ++j)
            for (int i = 0; i < rows; ++i) xmax = std::fmax(xmax, std::fabs(r.x[i + 2 * j]));
        for (int j = 0; j < cols; ++j)
            for (int i = 0; i < rows; ++i)
                EXPECT_NEAR(s.x[i + 2 * j], r.x[i + 2 * j], 1e-10 * xmax) << trial << " (" << i << "," << j << ")";
    }
}

TEST(SmallShiftedSolve, StatedCases) {
    double a[4] = {3.0, 0, 0, 0}, b[4] = {4.0, 0, 0, 0};
    Solve s = ours(1, 1, 1e-20, a, b, 1.0, 0.0);
    EXPECT_EQ(s.x[0], 2.0);
    EXPECT_EQ(s.scale, 1.0);
    // a - wr = 0: the pivot is raised to smin.
    a[0] = 1.0;
    b[0] = 1.0;
    s = ours(1, 1, 1e-3, a, b, 1.0, 0.0);
    EXPECT_NEAR(s.x[0], 1000.0, 1e-12);
    EXPECT_EQ(s.scale, 1.0);
    // A right-hand side too large for the small pivot: scaled by 1/|b|.
    a[0] = 1e-10;
    b[0] = 1e150;
    s = ours(1, 1, 1e-20, a, b, 0.0, 0.0);
    EXPECT_TRUE(SameBits(s.scale, 1.0 / 1e150));
    EXPECT_NEAR(s.x[0], 1e10, 1e-5);
    // Complex shift: (1) / (1 - (1 + i)) = i, with a negative zero real part.
    a[0] = 1.0;
    const double bc[4] = {1.0, 0.0, 0.0, 0.0};
    s = ours(1, 0, 1e-20, a, bc, 1.0, 1.0);
    EXPECT_TRUE(SameBits(s.x[0], -0.0));
    EXPECT_TRUE(SameBits(s.x[2], 1.0));
    EXPECT_EQ(s.scale, 1.0);
}

// a(1, 1) is never read: both diagonal entries come from a(0, 0) (exact for
// the standardised blocks this solver serves).
TEST(SmallShiftedSolve, SecondDiagonalEntryIsNotRead) {
    const double a1[4] = {2.0, 3.0, 1.0, 5.0}, a2[4] = {2.0, 3.0, 1.0, -777.0};
    const double b[4] = {1.0, -2.0, 0.5, 0.25};
    for (int realshift : {1, 0}) {
        Solve s1 = ours(2, realshift, 1e-20, a1, b, 0.5, 0.75), s2 = ours(2, realshift, 1e-20, a2, b, 0.5, 0.75);
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameBits(s1.x[i], s2.x[i])) << realshift << " " << i;
    }
}

// Every coefficient below smin: x = b / smin, scaled by 1 / max|b| when
// smin < 1 and that maximum exceeds LA_RMAX smin.
TEST(SmallShiftedSolve, AllCoefficientsBelowSmin) {
    const double a[4] = {1e-30, 1e-31, 2e-31, 1e-30};
    const double b[4] = {3.0, -6.0, 1.5, 0.5};
    Solve s = ours(2, 1, 1e-20, a, b, 0.0, 0.0);
    EXPECT_EQ(s.scale, 1.0);
    EXPECT_TRUE(SameBits(s.x[0], 3.0 * (1.0 / 1e-20)));
    EXPECT_TRUE(SameBits(s.x[1], -6.0 * (1.0 / 1e-20)));
    const double big[4] = {1e150, -3e150, 1e140, 2e140};
    s = ours(2, 0, 1e-20, a, big, 0.0, 1e-31);
    EXPECT_TRUE(SameBits(s.scale, 1.0 / (3e150 + 2e140)));
    EXPECT_TRUE(SameBits(s.x[1], -3e150 * (s.scale / 1e-20)));
}
