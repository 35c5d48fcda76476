// Small reflectors against reference LAPACK's dlarfx, which writes out
// orders up to ten with the same sums: bit for bit at the order left after
// trimming v's trailing zeros; longer ones against the explicit product H c.
#include "dense/small_reflector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "tests/dense/block_test_util.h"
#include "tests/dense/ref_lapack_vectors.h"

namespace {

std::vector<double> random_values(int count, unsigned seed) { return blocktest::random_mat(count, 1, seed).a; }

std::vector<double> ours(char side, int m, int n, const std::vector<double>& v, double tau, std::vector<double> c, int ldc) {
    const char sd[2] = {side, 0};
    with_traps([&] { dla_small_reflector_apply(sd, m, n, v.data(), tau, c.data(), ldc); });
    return c;
}

std::vector<double> dlarfx(char side, int m, int n, const std::vector<double>& v, double tau, std::vector<double> c, int ldc) {
    std::vector<double> work(std::max(m, n));
    const char sd[2] = {side, 0};
    dlarfx_(sd, &m, &n, v.data(), &tau, c.data(), &ldc, work.data(), 1);
    return c;
}

}  // namespace

TEST(SmallReflector, MatchesDlarfxBitwise) {
    for (char side : {'L', 'R'})
        for (int order = 1; order <= 10; ++order)
            for (int trailing_zeros : {0, 1, 2}) {
                if (trailing_zeros >= order) continue;
                SCOPED_TRACE(testing::Message() << side << " order " << order << " zeros " << trailing_zeros);
                const int other = 7, m = side == 'L' ? order : other, n = side == 'L' ? other : order, ldc = m + 2;
                std::vector<double> v = random_values(order, 10 * order + trailing_zeros);
                v[0] = 1.0;
                for (int i = 0; i < trailing_zeros; ++i) v[order - 1 - i] = 0.0;
                const double tau = 1.3;
                std::vector<double> c = random_values(ldc * n, order + 100);
                std::vector<double> got = ours(side, m, n, v, tau, c, ldc);
                // dlarfx on the trimmed order: the rows (left) or columns
                // (right) past it are not touched.
                const int k = order - trailing_zeros;
                std::vector<double> ref = dlarfx(side, side == 'L' ? k : m, side == 'L' ? n : k, v, tau, c, ldc);
                for (size_t i = 0; i < c.size(); ++i) ASSERT_TRUE(SameBits(got[i], ref[i])) << i;
            }
}

// Past four entries (after trimming) the same formulas run in a loop: the
// true H c, here against the explicit product.
TEST(SmallReflector, LongReflectorIsTheTrueProduct) {
    for (char side : {'L', 'R'}) {
        const int order = 13, other = 5, m = side == 'L' ? order : other, n = side == 'L' ? other : order;
        std::vector<double> v = random_values(order, 3);
        v[0] = 1.0;
        const double tau = 0.7;
        std::vector<double> c = random_values(m * n, 4);
        std::vector<double> got = ours(side, m, n, v, tau, c, m);
        // H = I - tau v v', explicit.
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) {
                double s = 0.0;
                if (side == 'L') {
                    for (int p = 0; p < m; ++p) s += ((p == i ? 1.0 : 0.0) - tau * v[i] * v[p]) * c[p + j * m];
                } else {
                    for (int p = 0; p < n; ++p) s += c[i + p * m] * ((p == j ? 1.0 : 0.0) - tau * v[p] * v[j]);
                }
                EXPECT_NEAR(got[i + j * m], s, 1e-14) << side << " " << i << " " << j;
            }
    }
}

TEST(SmallReflector, StatedCases) {
    std::vector<double> c = random_values(3 * 4, 9);
    // v = (1, 0, 0) from the left acts as order 1: row 0 scaled by 1 - tau.
    std::vector<double> got = ours('L', 3, 4, {1.0, 0.0, 0.0}, 0.25, c, 3);
    for (int j = 0; j < 4; ++j) {
        EXPECT_TRUE(SameBits(got[3 * j], (1.0 - 0.25) * c[3 * j]));
        EXPECT_TRUE(SameBits(got[3 * j + 1], c[3 * j + 1]));
        EXPECT_TRUE(SameBits(got[3 * j + 2], c[3 * j + 2]));
    }
    // v = (1, 1), tau = 1 maps (x0, x1) to (-x1, -x0) (small integers, so
    // that x0 - (x0 + x1) is exact).
    for (size_t i = 0; i < c.size(); ++i) c[i] = static_cast<double>(static_cast<int>(c[i] * 100.0));
    got = ours('L', 2, 6, {1.0, 1.0}, 1.0, c, 2);
    for (int j = 0; j < 6; ++j) {
        EXPECT_EQ(got[2 * j], -c[2 * j + 1]);
        EXPECT_EQ(got[2 * j + 1], -c[2 * j]);
    }
    // Side "R", n = 2, v = (1, 0): column 0 scaled by 1 - tau.
    got = ours('R', 6, 2, {1.0, 0.0}, 0.5, c, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(SameBits(got[i], 0.5 * c[i]));
        EXPECT_TRUE(SameBits(got[6 + i], c[6 + i]));
    }
    // An all-zero v leaves c as it was.
    got = ours('L', 3, 4, {0.0, 0.0, 0.0}, 2.0, c, 3);
    for (size_t i = 0; i < c.size(); ++i) EXPECT_TRUE(SameBits(got[i], c[i]));
}
