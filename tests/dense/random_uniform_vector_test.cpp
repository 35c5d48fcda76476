// Random uniform vectors against reference LAPACK's dlarnv(2, ...), bit for
// bit in the values and in the final seed.
#include "dense/random_uniform_vector.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "tests/dense/ref_lapack_vectors.h"

namespace {

using Seed = std::array<int, 4>;

// Pairs the values with the seed as the call leaves it, so the advanced seed is compared along
// with the values.
struct Draw {
    std::vector<double> x;
    Seed seed;
};

Draw ours(int n, Seed seed) {
    // One guard element set to -5.0 sits past the n values and catches writes beyond n. For n <= 0
    // the vector still has one element, so x.data() is valid.
    Draw d{std::vector<double>(n > 0 ? n + 1 : 1, -5.0), seed};
    with_traps([&] { dla_random_uniform_vector(n, d.seed.data(), d.x.data()); });
    EXPECT_EQ(d.x.back(), -5.0) << "written past n";
    d.x.pop_back();
    return d;
}

Draw dlarnv(int n, Seed seed) {
    // The reference gets exactly n entries, or none when n <= 0.
    Draw d{std::vector<double>(n > 0 ? n : 0), seed};
    // In dlarnv, idist 2 selects the uniform distribution on (-1, 1).
    const int idist = 2;
    dlarnv_(&idist, d.seed.data(), &n, d.x.data());
    return d;
}

void expect_same(const Draw& a, const Draw& b) {
    // The seed is asserted first, so a wrong seed advance is reported before any value mismatch.
    ASSERT_EQ(a.seed, b.seed);
    ASSERT_EQ(a.x.size(), b.x.size());
    for (size_t i = 0; i < a.x.size(); ++i) ASSERT_TRUE(SameBits(a.x[i], b.x[i])) << "element " << i;
}

}  // namespace

TEST(RandomUniformVector, StatedValues) {
    Draw d = ours(1, {1, 1, 1, 1});
    EXPECT_NEAR(d.x[0], -0.131682844785324, 1e-15);
    EXPECT_EQ(d.seed, (Seed{1778, 1284, 961, 2549}));
    // u = (x + 1) / 2 = 0.434158577607338.
    EXPECT_NEAR(0.5 * (d.x[0] + 1.0), 0.434158577607338, 1e-15);
}

TEST(RandomUniformVector, MatchesDlarnvBitwise) {
    std::mt19937 rng(11);
    // These sizes sit on both sides of the 64- and 128-number block boundaries.
    for (int n : {1, 2, 63, 64, 65, 127, 128, 129, 1000}) {
        for (int trial = 0; trial < 20; ++trial) {
            Seed s{static_cast<int>(rng() % 4096), static_cast<int>(rng() % 4096), static_cast<int>(rng() % 4096),
                   static_cast<int>(rng() % 4096) | 1};
            SCOPED_TRACE(testing::Message() << "n=" << n << " seed " << s[0] << "," << s[1] << "," << s[2] << "," << s[3]);
            expect_same(ours(n, s), dlarnv(n, s));
        }
    }
    // This case and the next use the extreme seeds all-ones and all-4095.
    expect_same(ours(200, {1, 1, 1, 1}), dlarnv(200, {1, 1, 1, 1}));
    expect_same(ours(70, {4095, 4095, 4095, 4095}), dlarnv(70, {4095, 4095, 4095, 4095}));
}

TEST(RandomUniformVector, BlocksContinueFromTheAdvancedSeed) {
    Draw whole = ours(128, {3, 5, 7, 9});
    Draw first = ours(64, {3, 5, 7, 9});
    // Continuing from first's advanced seed must reproduce the second half of the 128-number draw.
    Draw second = ours(64, first.seed);
    EXPECT_EQ(second.seed, whole.seed);
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(SameBits(first.x[i], whole.x[i]));
        ASSERT_TRUE(SameBits(second.x[i], whole.x[64 + i]));
    }
    // The 65th number is the first of a block on the advanced seed.
    Draw n65 = ours(65, {3, 5, 7, 9});
    // A single draw from first.seed must match the 65th number of a 65-number call, and both must
    // leave the seed the same.
    Draw one = ours(1, first.seed);
    EXPECT_TRUE(SameBits(n65.x[64], one.x[0]));
    EXPECT_EQ(n65.seed, one.seed);
}

TEST(RandomUniformVector, EmptyChangesNothing) {
    Seed s{1, 2, 3, 5};
    double x = -5.0;
    dla_random_uniform_vector(0, s.data(), &x);
    // A negative n must be treated like zero, leaving both the seed and x unchanged.
    dla_random_uniform_vector(-3, s.data(), &x);
    EXPECT_EQ(s, (Seed{1, 2, 3, 5}));
    EXPECT_EQ(x, -5.0);
}
