// Basis extension and block orthonormalisation: orthonormality to n eps, the
// random replacements reproduced from dla_random_uniform_vector with the same
// seed, the restart limit, the drop and shift of vanishing block columns.
#include "sparse/basis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/bits.h"
#include "qxvela/codes.h"
#include "qxvela/dense_shared.h"

namespace {

constexpr double kEps = 2.220446049250314e-16;

std::vector<double> random_cols(int n, int k, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> q(static_cast<size_t>(n) * k);
    for (double& x : q) x = u(rng);
    return q;
}

// max |Q'Q - I| over the first k columns.
double orthogonality(const std::vector<double>& q, int n, int k, int ld) {
    double r = 0.0;
    for (int a = 0; a < k; ++a)
        for (int b = 0; b < k; ++b) {
            double s = 0.0;
            for (int i = 0; i < n; ++i) s += q[i + static_cast<size_t>(a) * ld] * q[i + static_cast<size_t>(b) * ld];
            r = std::fmax(r, std::fabs(s - (a == b ? 1.0 : 0.0)));
        }
    return r;
}

}  // namespace

TEST(BasisExtendRandom, OrthonormalAndOnlyNormalisesTheFirst) {
    const int n = 40, k = 12;
    std::vector<double> q = random_cols(n, k, 1);
    const std::vector<double> q0 = q;
    int seed[4] = {1, 2, 3, 5};
    std::vector<double> work(k);
    ASSERT_EQ(spk_basis_extend_random(0, k - 1, q.data(), seed, n, work.data()), LA_OK);
    EXPECT_LE(orthogonality(q, n, k, n), 10.0 * n * kEps);
    double nrm = 0.0;
    for (int i = 0; i < n; ++i) nrm += q0[i] * q0[i];
    for (int i = 0; i < n; ++i) EXPECT_NEAR(q[i], q0[i] / std::sqrt(nrm), 4 * kEps);
    EXPECT_EQ(seed[0], 1) << "no draw was needed";
}

// A zero first column and a column that is an exact combination of earlier
// ones are replaced by the generator's numbers from the caller's seed.
TEST(BasisExtendRandom, DependentColumnsAreReplacedReproducibly) {
    const int n = 6;
    std::vector<double> q(static_cast<size_t>(n) * 3, 0.0);
    int seed[4] = {1, 1, 1, 1};
    std::vector<double> work(3);
    ASSERT_EQ(spk_basis_extend_random(0, 0, q.data(), seed, n, work.data()), LA_OK);
    int ref_seed[4] = {1, 1, 1, 1};
    std::vector<double> r(n);
    dla_random_uniform_vector(n, ref_seed, r.data());
    double nrm = 0.0;
    for (double v : r) nrm += v * v;
    for (int i = 0; i < n; ++i) EXPECT_NEAR(q[i], r[i] / std::sqrt(nrm), 4 * kEps);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(seed[c], ref_seed[c]);

    // Column 1 := 3 * column 0: rejected in its first pass, replaced.
    for (int i = 0; i < n; ++i) q[i + n] = 3.0 * q[i];
    ASSERT_EQ(spk_basis_extend_random(1, 1, q.data(), seed, n, work.data()), LA_OK);
    EXPECT_LE(orthogonality(q, n, 2, n), 10.0 * n * kEps);
    std::vector<double> again(static_cast<size_t>(n) * 3, 0.0);
    int seed2[4] = {1, 1, 1, 1};
    ASSERT_EQ(spk_basis_extend_random(0, 0, again.data(), seed2, n, work.data()), LA_OK);
    for (int i = 0; i < n; ++i) again[i + n] = 3.0 * again[i];
    ASSERT_EQ(spk_basis_extend_random(1, 1, again.data(), seed2, n, work.data()), LA_OK);
    for (int i = 0; i < 2 * n; ++i) EXPECT_TRUE(SameBits(again[i], q[i]));
}

// Three columns in two dimensions: the third position draws ten random
// columns, all dependent, and gives up.
TEST(BasisExtendRandom, RestartLimitAfterTenDraws) {
    std::vector<double> q = {1.0, 0.0, 0.0, 1.0, 0.5, 0.5};
    int seed[4] = {7, 8, 9, 11}, ref[4] = {7, 8, 9, 11};
    std::vector<double> work(2), tmp(2);
    EXPECT_EQ(spk_basis_extend_random(2, 2, q.data(), seed, 2, work.data()), LA_RESTART_LIMIT);
    for (int d = 0; d < 10; ++d) dla_random_uniform_vector(2, ref, tmp.data());
    for (int c = 0; c < 4; ++c) EXPECT_EQ(seed[c], ref[c]);
    // No rows: nothing can be made orthonormal, and BLAS is never handed a
    // leading dimension of 0 (it would complain on its output); an empty range
    // succeeds.
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(spk_basis_extend_random(1, 1, q.data(), seed, 0, work.data()), LA_RESTART_LIMIT);
    EXPECT_EQ(spk_block_orthonormalize(2, q.data(), 1, 1, q.data(), 0, work.data()), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr() + ::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(spk_basis_extend_random(2, 1, q.data(), seed, 0, work.data()), LA_OK);
}

// A column of norm about 1e200, already orthogonal to the basis, would square
// to infinity and be accepted with that infinite estimate; it is normalised,
// not scaled to zero.
TEST(BasisExtendRandom, HugeColumnIsNotZeroed) {
    std::vector<double> q = {1.0, 0.0, 0.0, 0.0, 1e200, 1e200};
    int seed[4] = {1, 1, 1, 1};
    std::vector<double> work(1);
    ASSERT_EQ(spk_basis_extend_random(1, 1, q.data(), seed, 3, work.data()), LA_OK);
    EXPECT_TRUE(SameBits(q[3], 0.0));
    EXPECT_NEAR(q[4], std::sqrt(0.5), 4 * kEps);
    EXPECT_NEAR(q[5], std::sqrt(0.5), 4 * kEps);
    EXPECT_EQ(seed[0], 1) << "no draw was needed";
}

TEST(BlockOrthonormalize, AgainstBasisAndEachOther) {
    const int n = 30, m = 5, k = 6, ldy = 32;
    std::vector<double> v = random_cols(n, m, 3);
    int seed[4] = {1, 2, 3, 4};
    std::vector<double> work(16);
    ASSERT_EQ(spk_basis_extend_random(0, m - 1, v.data(), seed, n, work.data()), LA_OK);
    std::vector<double> y(static_cast<size_t>(ldy) * k);
    const std::vector<double> r = random_cols(n, k, 4);
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < n; ++i) y[i + static_cast<size_t>(j) * ldy] = r[i + static_cast<size_t>(j) * n];
    // Column 2 in the span of V: dropped, the later ones move left. The drop
    // test is on the absolute norm left after the projections, which is a
    // few units of the column's norm in the last place and so depends on the
    // BLAS kernel's rounding near the limit: the column is kept short
    // enough (norm about 2e-3) for what is left to fall below it on any kernel.
    for (int i = 0; i < n; ++i) y[i + 2 * ldy] = 1e-3 * (2.0 * v[i] - v[i + 3 * n]);
    const std::vector<double> y0 = y;
    ASSERT_EQ(spk_block_orthonormalize(k, y.data(), ldy, m, v.data(), n, work.data()), k - 1);
    EXPECT_LE(orthogonality(y, n, k - 1, ldy), 10.0 * n * kEps);
    for (int j = 0; j < k - 1; ++j)
        for (int b = 0; b < m; ++b) {
            double s = 0.0;
            for (int i = 0; i < n; ++i) s += y[i + static_cast<size_t>(j) * ldy] * v[i + static_cast<size_t>(b) * n];
            EXPECT_LE(std::fabs(s), 10.0 * n * kEps);
        }
    // Column 2 now comes from column 3: orthonormalised from it.
    double dot = 0.0;
    for (int i = 0; i < n; ++i) dot += y[i + 2 * ldy] * y0[i + 3 * ldy];
    EXPECT_GT(std::fabs(dot), 0.1);
}

TEST(BlockOrthonormalize, NoBasisTinyColumnsAndEmptyBlocks) {
    const int n = 8, k = 3;
    std::vector<double> y = random_cols(n, k, 5);
    for (int i = 0; i < n; ++i) y[i] = 1e-17;  // norm about 2.8e-17: dropped at once
    std::vector<double> work(4);
    ASSERT_EQ(spk_block_orthonormalize(k, y.data(), n, 0, nullptr, n, work.data()), 2);
    EXPECT_LE(orthogonality(y, n, 2, n), 10.0 * n * kEps);
    std::vector<double> keep = {1.0, 2.0};
    EXPECT_EQ(spk_block_orthonormalize(0, keep.data(), 2, 0, nullptr, 2, work.data()), 0);
    EXPECT_EQ(spk_block_orthonormalize(-2, keep.data(), 2, 0, nullptr, 2, work.data()), -2);
    EXPECT_EQ(keep[0], 1.0);
}
