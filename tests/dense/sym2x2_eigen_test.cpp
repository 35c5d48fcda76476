// The 2 x 2 eigensystem against reference LAPACK's DLAEV2, bit for bit.
#include "dense/sym2x2_eigen.h"

#include <gtest/gtest.h>

#include <random>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "tests/dense/ref_lapack_vectors.h"

namespace {

void expect_as_dlaev2(double a, double b, double c) {
    SCOPED_TRACE(testing::Message() << "a=" << a << " b=" << b << " c=" << c);
    double r1, r2, cs, sn;
    dlaev2_(&a, &b, &c, &r1, &r2, &cs, &sn);
    double o1, o2, ocs, osn;
    with_traps([&] { dla_sym2x2_eigensystem(a, b, c, &o1, &o2, &ocs, &osn); });
    EXPECT_TRUE(SameBits(o1, r1));
    EXPECT_TRUE(SameBits(o2, r2));
    EXPECT_TRUE(SameBits(ocs, cs));
    EXPECT_TRUE(SameBits(osn, sn));
    double e1, e2;
    dla_sym2x2_eigenvalues(a, b, c, &e1, &e2);
    EXPECT_TRUE(SameBits(e1, r1));
    EXPECT_TRUE(SameBits(e2, r2));
}

}  // namespace

TEST(Sym2x2Eigen, MatchesDlaev2Bitwise) {
    // Every branch: trace negative, positive, zero; |a - c| above, below and
    // equal to |2b|; b = 0; a = c.
    const double cases[][3] = {{2, 1, 2},    {1, 0, 3},   {-3, 0.5, -1}, {1, 2, -1}, {0, 1, 0},   {0, 0, 0},
                               {5, 0, 5},    {1, 1, 3},   {3, 1, 1},     {-1, 1, -3}, {1e-300, 1e-300, -1e-300},
                               {1e150, 1e150, 1e150}, {2, -1, 2}, {-2, 0, 4}, {4, 0, -2}};
    for (const auto& k : cases) expect_as_dlaev2(k[0], k[1], k[2]);
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < 2000; ++i) expect_as_dlaev2(u(rng), u(rng), u(rng));
}
