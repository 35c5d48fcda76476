// Row-wise block reflectors against reference LAPACK dlarfb ('F', 'R') and
// dlarft ('F', 'R'), and the written-out factor of up to four reflectors
// against a plain transcription of its formulas.
#include "dense/row_block_reflector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "common/bits.h"
#include "common/table.h"
#include "dense/lq_factor.h"
#include "qxvela/blas.h"
#include "tests/dense/block_test_util.h"
#include "tests/dense/ref_lapack_block.h"

using blocktest::Mat;

namespace {

constexpr double kEps = 2.220446049250314e-16;
constexpr double kSentinel = 777.0;

// k row-wise reflectors of length len from an LQ panel of a random k x len
// matrix (L left of the diagonal), with their tau and T.
struct Rows {
    Mat v, t;
    std::vector<double> tau;
};

Rows make_rows(int k, int len, unsigned seed) {
    Rows r{blocktest::random_mat(k, len, seed), Mat(k, k), std::vector<double>(k)};
    dla_lq_panel_recursive(k, len, 1, r.v.data(), k, r.t.data(), k);
    for (int j = 0; j < k; ++j) r.tau[j] = r.t(j, j);
    return r;
}

// The reflectors with their unit diagonal and zeros to the left written in,
// as dlarfb reads them.
Mat explicit_rows(const Mat& v) {
    Mat e = v;
    for (int i = 0; i < v.m; ++i) {
        for (int j = 0; j < i; ++j) e(i, j) = 0.0;
        e(i, i) = 1.0;
    }
    return e;
}

void ref_apply(char side, char trans, const Rows& r, Mat& c) {
    const int k = r.v.m;
    const Mat v = explicit_rows(r.v);
    const int ldwork = side == 'L' ? c.n : c.m;
    std::vector<double> work(static_cast<size_t>(std::max(1, ldwork)) * k);
    const char direct = 'F', storev = 'R';
    dlarfb_(&side, &trans, &direct, &storev, &c.m, &c.n, &k, v.data(), &k, r.t.data(), &k, c.data(), &c.m, work.data(),
            &ldwork, 1, 1, 1, 1);
}

Mat ours_apply(char side, char trans, const Rows& r, const Mat& c0) {
    Mat c = c0;
    std::vector<double> work(static_cast<size_t>(std::max(c.m, c.n)) * r.v.m + 1);
    dla_row_block_reflector_apply(side, trans, c.m, c.n, r.v.m, r.v.data(), r.v.m, r.t.data(), r.v.m, c.data(), c.m,
                                  work.data());
    return c;
}

}  // namespace

TEST(RowBlockReflector, ApplyMatchesDlarfb) {
    struct Case {
        int m, n, k;
    };
    static const Case kCases[] = {{6, 5, 1}, {7, 4, 3}, {9, 9, 4}, {20, 13, 8}, {13, 20, 8}, {40, 35, 17}, {5, 5, 5}};
    for_each_case(kCases, [](const Case& c) {
        for (char side : {'L', 'R'})
            for (char trans : {'N', 'T'}) {
                SCOPED_TRACE(::testing::Message() << "m=" << c.m << " n=" << c.n << " k=" << c.k << " " << side << trans);
                const Rows r = make_rows(c.k, side == 'L' ? c.m : c.n, 400 + c.k + c.m);
                const Mat c0 = blocktest::random_mat(c.m, c.n, 401 + c.n);
                const Mat ours = ours_apply(side, trans, r, c0);
                Mat ref = c0;
                ref_apply(side, trans, r, ref);
                EXPECT_LE(blocktest::max_diff(ours, ref, c.m, c.n), 10.0 * std::max(c.m, c.n) * kEps);
                // H is orthogonal: the transpose undoes it.
                const Mat back = ours_apply(side, trans == 'N' ? 'T' : 'N', r, ours);
                EXPECT_LE(blocktest::max_diff(back, c0, c.m, c.n), 10.0 * std::max(c.m, c.n) * kEps);
            }
    });
}

// Options are compared exactly: 'l' is the right side, and a transposition
// other than 'T' means H on both sides, also where it reaches DTRMM (which
// alone would read 't' as a transpose).
TEST(RowBlockReflector, LowerCaseOptions) {
    const Rows r = make_rows(3, 8, 9);
    const Mat c0 = blocktest::random_mat(8, 8, 10);
    auto same = [](const Mat& x, const Mat& y) {
        for (size_t p = 0; p < x.a.size(); ++p)
            if (bits_of(x.a[p]) != bits_of(y.a[p])) return false;
        return true;
    };
    EXPECT_TRUE(same(ours_apply('L', 'n', r, c0), ours_apply('L', 'N', r, c0)));
    EXPECT_TRUE(same(ours_apply('L', 't', r, c0), ours_apply('L', 'N', r, c0)));
    EXPECT_TRUE(same(ours_apply('R', 't', r, c0), ours_apply('R', 'N', r, c0)));
    EXPECT_TRUE(same(ours_apply('l', 'T', r, c0), ours_apply('R', 'T', r, c0)));
    EXPECT_FALSE(same(ours_apply('R', 'T', r, c0), ours_apply('R', 'N', r, c0)));
}

TEST(RowBlockReflector, ZeroBordersAreTrimmed) {
    const Rows r = make_rows(3, 8, 19);
    // c zero in the rows (left) or columns (right) V covers: c and work untouched.
    for (char side : {'L', 'R'}) {
        Mat c(8, 8);
        if (side == 'L') {
            for (int j = 0; j < 8; ++j) c(0, j) = 0.0;
        }
        std::vector<double> work(64, kSentinel);
        dla_row_block_reflector_apply(side, 'N', 8, 8, 3, r.v.data(), 3, r.t.data(), 3, c.data(), 8, work.data());
        for (double x : c.a) EXPECT_TRUE(SameBits(x, 0.0));
        for (double x : work) EXPECT_EQ(x, kSentinel);
    }
    // V zero beyond column k-1: only the first k rows (left) or columns (right) change.
    Rows s = make_rows(3, 8, 29);
    for (int i = 0; i < 3; ++i)
        for (int j = 3; j < 8; ++j) s.v(i, j) = 0.0;
    const Mat c0 = blocktest::random_mat(8, 8, 30);
    const Mat left = ours_apply('L', 'T', s, c0);
    const Mat right = ours_apply('R', 'T', s, c0);
    for (int j = 0; j < 8; ++j)
        for (int i = 3; i < 8; ++i) {
            EXPECT_TRUE(SameBits(left(i, j), c0(i, j)));
            EXPECT_TRUE(SameBits(right(j, i), c0(j, i)));
        }
}

TEST(RowBlockReflectorT, MatchesDlarftAndSplits) {
    static const int kCases[][2] = {{1, 1}, {2, 2}, {2, 6}, {3, 3}, {3, 9}, {4, 4}, {4, 11},
                                    {5, 9}, {8, 8}, {12, 30}, {17, 40}, {33, 50}, {64, 64}};
    for (const auto& c : kCases) {
        const int k = c[0], n = c[1];
        SCOPED_TRACE(::testing::Message() << "k=" << k << " n=" << n);
        const Rows r = make_rows(k, n, 500 + k + n);
        Mat t(k, k, kSentinel);
        dla_row_block_reflector_t_recursive(n, k, r.v.data(), k, r.tau.data(), t.data(), k);
        const Mat v = explicit_rows(r.v);
        Mat rt(k, k);
        dlarft_("F", "R", &n, &k, v.data(), &k, r.tau.data(), rt.data(), &k, 1, 1);
        EXPECT_LE(blocktest::max_diff_upper(t, rt, k), 10.0 * n * kEps);
        for (int j = 0; j < k; ++j)
            for (int i = j + 1; i < k; ++i) EXPECT_EQ(t(i, j), kSentinel);
        if (k <= 4) {
            Mat small(k, k, kSentinel);
            dla_row_block_reflector_t_small(n, k, r.v.data(), k, r.tau.data(), small.data(), k);
            for (size_t p = 0; p < t.a.size(); ++p) EXPECT_TRUE(SameBits(small.a[p], t.a[p]));
        }
    }
}

namespace {

// The written-out factor of up to four row-wise reflectors, transcribed
// directly from its formulas: p(a, b) = V(a, b) + sum over l > b of
// V(a, l) V(b, l), by DDOT for neighbours and otherwise one running sum,
// columns ascending, that starts from the terms at the unit elements.
Mat transcribed_small_t(int n, int k, const Mat& v, const std::vector<double>& tau) {
    auto V = [&](int i, int j) { return v(i, j); };
    // One running sum, columns ascending, from the given start.
    auto p_run = [&](int a, int b, int from, double s) {
        for (int l = from; l < n; ++l) s += V(a, l) * V(b, l);
        return s;
    };
    auto p_dot = [&](int a, int b) {
        return n > b + 1 ? V(a, b) + qx_blas::ddot(n - b - 1, &v.a[a + static_cast<size_t>(b + 1) * k], k,
                                                    &v.a[b + static_cast<size_t>(b + 1) * k], k)
                         : V(a, b);
    };
    Mat t(k, k, kSentinel);
    t(0, 0) = tau[0];
    if (k == 1) return t;
    t(1, 1) = tau[1];
    t(0, 1) = tau[1] == 0.0 ? 0.0 : (-t(0, 0) * t(1, 1)) * p_dot(0, 1);
    if (k == 2) return t;
    t(2, 2) = tau[2];
    if (k == 3) {
        if (tau[2] == 0.0) {
            t(0, 2) = t(1, 2) = 0.0;
            return t;
        }
        const double p02 = p_run(0, 2, 3, V(0, 2)), p12 = p_run(1, 2, 3, V(1, 2));
        const double a = -(p12 * tau[2]);
        t(0, 2) = a * t(0, 1) + (-(tau[2] * p02)) * t(0, 0);
        t(1, 2) = a * t(1, 1);
        return t;
    }
    t(3, 3) = tau[3];
    t(2, 3) = tau[3] == 0.0 ? 0.0 : (-t(2, 2) * t(3, 3)) * p_dot(2, 3);
    const double p02 = p_run(0, 2, 4, V(0, 2) + V(0, 3) * V(2, 3));
    const double p12 = p_run(1, 2, 4, V(1, 2) + V(1, 3) * V(2, 3));
    const double p03 = p_run(0, 3, 4, V(0, 3)), p13 = p_run(1, 3, 4, V(1, 3));
    const double g0 = -(t(0, 0) * p02 + t(0, 1) * p12), g1 = -(t(1, 1) * p12);
    t(0, 2) = g0 * t(2, 2);
    t(1, 2) = g1 * t(2, 2);
    t(1, 3) = g1 * t(2, 3) + (-(t(1, 1) * p13)) * t(3, 3);
    t(0, 3) = g0 * t(2, 3) + (-(t(0, 0) * p03 + t(0, 1) * p13)) * t(3, 3);
    return t;
}

}  // namespace

// Bit for bit, including a zero tau_1 (T(0, 1) = 0 without DDOT) and, for
// four reflectors, a zero tau_2 that goes through the general formulas.
TEST(RowBlockReflectorT, SmallFactorIsItsFormulasBitForBit) {
    for (int k = 1; k <= 4; ++k)
        for (int n : {k, k + 1, 9}) {
            for (int zero_tau : {-1, 1, 2}) {
                if (zero_tau >= k) continue;
                SCOPED_TRACE(::testing::Message() << "k=" << k << " n=" << n << " zero tau " << zero_tau);
                Rows r = make_rows(k, n, 600 + 10 * k + n);
                if (zero_tau >= 0) r.tau[zero_tau] = 0.0;
                Mat t(k, k, kSentinel);
                dla_row_block_reflector_t_small(n, k, r.v.data(), k, r.tau.data(), t.data(), k);
                const Mat expect = transcribed_small_t(n, k, r.v, r.tau);
                for (size_t p = 0; p < t.a.size(); ++p) EXPECT_TRUE(SameBits(t.a[p], expect.a[p])) << p;
            }
        }
}
