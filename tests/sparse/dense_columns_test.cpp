// Column-scaled copies and list-driven column combinations against plain
// loops (the grouping of four columns changes nothing; DAXPY order is the
// list order).
#include "sparse/dense_columns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "common/bits.h"

// Each column count is checked bit for bit against a[i + j*lda] * s[j], with out packed at stride
// m rather than lda, and the two trailing slots hold 7.0 to expose writes past m x n.
TEST(DenseScaleColumns, PackedProductPerElement) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int n : {1, 4, 5, 9}) {
        const int m = 3, lda = 5;
        std::vector<double> a(static_cast<size_t>(lda) * n), s(n), out(static_cast<size_t>(m) * n + 2, 7.0);
        std::mt19937_64 rng(n);
        std::uniform_real_distribution<double> u(-3, 3);
        for (double& x : a) x = u(rng);
        for (double& x : s) x = u(rng);
        // With s[0] = 0.0 the first column gives inf * 0 = NaN, -2 * 0 = -0.0 and NaN * 0 = NaN,
        // so SameBits demands the plain product's signs and NaNs exactly.
        a[0] = inf;
        a[1] = -2.0;
        a[2] = nan;
        s[0] = 0.0;
        if (n > 4) s[4] = -0.0;
        spk_dense_scale_columns(m, n, a.data(), lda, s.data(), out.data());
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) EXPECT_TRUE(SameBits(out[i + j * m], a[i + j * lda] * s[j])) << i << "," << j;
        EXPECT_EQ(out[static_cast<size_t>(m) * n], 7.0) << "packed: nothing beyond m x n";
    }
}

// The weights are indexed by column, not by list position, so x[2] applies twice and x[1] and x[3]
// never; y starts at 99 to show it is overwritten.
TEST(DenseCombineColumns, ListOrderDaxpy) {
    const int m = 20, lda = 23, ncols = 4;
    std::vector<double> a(static_cast<size_t>(lda) * ncols), x = {0.5, -1.25, 3.0, 7.0};
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> u(-1, 1);
    for (double& v : a) v = u(rng);
    const std::vector<int> list = {2, 0, 2};
    std::vector<double> y(m, 99.0);
    spk_dense_combine_columns(m, a.data(), lda, 3, list.data(), x.data(), y.data());
    for (int i = 0; i < m; ++i) {
        // The first term is a plain product, and each later one is added in list order.
        double e = x[2] * a[i + 2 * lda];
        e = x[0] * a[i] + e;
        e = x[2] * a[i + 2 * lda] + e;
        EXPECT_NEAR(y[i], e, 1e-15);
    }
    // One column: exactly the scaled copy, -0.0 kept.
    a[0] = 0.0;
    std::vector<double> one(m, 5.0);
    const std::vector<int> first = {0};
    const double neg[] = {-1.0};
    // Adding to a cleared y would give 0.0 + -0.0 = +0.0, so -0.0 in one[0] shows the single
    // column is copied scaled.
    spk_dense_combine_columns(m, a.data(), lda, 1, first.data(), neg, one.data());
    EXPECT_TRUE(SameBits(one[0], -0.0));
    for (int i = 1; i < m; ++i) EXPECT_TRUE(SameBits(one[i], -a[i]));
    // No columns (or a negative count) clear y.
    for (int nk : {0, -3}) {
        std::vector<double> cleared(m, 5.0);
        spk_dense_combine_columns(m, a.data(), lda, nk, list.data(), x.data(), cleared.data());
        for (double v : cleared) EXPECT_TRUE(SameBits(v, 0.0));
    }
}
