// Block reflector application against reference LAPACK dlarfb ('F', 'C'),
// with the trimming, layout and option-letter cases.
#include "dense/block_reflector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/bits.h"
#include "common/table.h"
#include "dense/qr_panel.h"
#include "tests/dense/block_test_util.h"
#include "tests/dense/ref_lapack_block.h"

using blocktest::Mat;

namespace {

constexpr double kEps = 2.220446049250314e-16;

// k reflectors of order mv with their T, from a QR panel of a random matrix.
struct Reflectors {
    Mat v, t;
};

Reflectors make_reflectors(int mv, int k, unsigned seed) {
    Reflectors r{blocktest::random_mat(mv, k, seed), Mat(k, k)};
    std::vector<double> work(static_cast<size_t>(k) * k);
    dla_qr_panel_recursive(mv, k, 1, r.v.data(), mv, r.t.data(), k, work.data());
    return r;
}

Mat ours_apply(char side, char trans, const Reflectors& r, const Mat& c0) {
    Mat c = c0;
    const int k = r.t.n;
    std::vector<double> work(static_cast<size_t>(k) * std::max(c.m, c.n));
    dla_block_reflector_apply(side, trans, c.m, c.n, k, r.v.data(), r.v.m, r.t.data(), k, c.data(), c.m,
                              work.data());
    return c;
}

Mat ref_apply(char side, char trans, const Reflectors& r, const Mat& c0) {
    Mat c = c0;
    const int k = r.t.n;
    const int ldwork = side == 'L' ? c.n : c.m;
    std::vector<double> work(static_cast<size_t>(ldwork) * k);
    const char direct = 'F', storev = 'C';
    dlarfb_(&side, &trans, &direct, &storev, &c.m, &c.n, &k, r.v.data(), &r.v.m, r.t.data(), &k, c.data(), &c.m,
            work.data(), &ldwork, 1, 1, 1, 1);
    return c;
}

// Orthogonal updates of O(1) entries: rounding differences grow like k * eps
// per product; 10 * (m + n) * eps bounds them with a margin of ten.
double tolerance(const Mat& c) { return 10.0 * (c.m + c.n) * kEps; }

}  // namespace

TEST(BlockReflectorApply, MatchesDlarfb) {
    struct Case {
        char side, trans;
        int m, n, k;
    };
    static const Case kCases[] = {
        {'L', 'N', 20, 7, 5},  {'L', 'T', 20, 7, 5},  {'R', 'N', 9, 30, 8},  {'R', 'T', 9, 30, 8},
        {'L', 'T', 64, 40, 32}, {'R', 'N', 33, 64, 32}, {'L', 'N', 6, 6, 6},  {'R', 'T', 5, 6, 6},
        {'L', 'T', 1, 3, 1},   {'R', 'N', 4, 1, 1},   {'L', 'N', 100, 3, 48}, {'R', 'T', 3, 100, 48},
    };
    for_each_case(kCases, [](const Case& c) {
        SCOPED_TRACE(::testing::Message() << c.side << c.trans << " m=" << c.m << " n=" << c.n << " k=" << c.k);
        const int mv = c.side == 'L' ? c.m : c.n;
        const Reflectors r = make_reflectors(mv, c.k, 17 + c.m + c.n + c.k);
        const Mat c0 = blocktest::random_mat(c.m, c.n, 31 + c.k);
        const Mat ours = ours_apply(c.side, c.trans, r, c0);
        EXPECT_LE(blocktest::max_diff(ours, ref_apply(c.side, c.trans, r, c0), c.m, c.n), tolerance(c0));
        // H' undoes H.
        const Mat back = ours_apply(c.side, c.trans == 'T' ? 'N' : 'T', r, ours);
        EXPECT_LE(blocktest::max_diff(back, c0, c.m, c.n), tolerance(c0));
    });
}

// Lower-case letters: 'l' is the right side, 't' is no transpose (the
// letter is settled before it reaches BLAS, which would read 't' as 'T').
TEST(BlockReflectorApply, LowerCaseOptionsSelectTheOtherCase) {
    const Reflectors r = make_reflectors(12, 4, 5);
    const Mat c0 = blocktest::random_mat(12, 12, 6);
    const Mat right = ours_apply('R', 'T', r, c0);
    const Mat lower_side = ours_apply('l', 'T', r, c0);
    const Mat lower_trans = ours_apply('L', 't', r, c0);
    const Mat left_none = ours_apply('L', 'N', r, c0);
    for (size_t p = 0; p < c0.a.size(); ++p) {
        EXPECT_TRUE(SameBits(lower_side.a[p], right.a[p]));
        EXPECT_TRUE(SameBits(lower_trans.a[p], left_none.a[p]));
    }
}

// From 5000 columns on the left side works in the transposed layout; both
// layouts give the product up to rounding.
TEST(BlockReflectorApply, WideLayoutSwitchAt5000Columns) {
    const int m = 24, k = 8;
    const Reflectors r = make_reflectors(m, k, 77);
    for (int n : {4999, 5000}) {
        SCOPED_TRACE(n);
        const Mat c0 = blocktest::random_mat(m, n, 78);
        for (char trans : {'N', 'T'}) {
            const Mat ours = ours_apply('L', trans, r, c0);
            EXPECT_LE(blocktest::max_diff(ours, ref_apply('L', trans, r, c0), m, n), 10.0 * (m + k) * kEps);
        }
    }
}

// Trimming: zero rows at the bottom of V and the zero border of c are cut off
// and never written (a -0.0 left there would turn into +0.0 otherwise).
TEST(BlockReflectorApply, TrimmedBorderIsNotTouched) {
    const int m = 15, n = 10, k = 4;
    Reflectors r = make_reflectors(m, k, 9);
    for (int i = 10; i < m; ++i)
        for (int j = 0; j < k; ++j) r.v(i, j) = 0.0;
    Mat c0 = blocktest::random_mat(m, n, 10);
    for (int j = 6; j < n; ++j)
        for (int i = 0; i < m; ++i) c0(i, j) = -0.0;
    const Mat left = ours_apply('L', 'T', r, c0);
    for (int j = 6; j < n; ++j)
        for (int i = 0; i < m; ++i) EXPECT_TRUE(SameBits(left(i, j), -0.0));
    for (int i = 10; i < m; ++i)
        for (int j = 0; j < 6; ++j) EXPECT_TRUE(SameBits(left(i, j), c0(i, j)));
    EXPECT_LE(blocktest::max_diff(left, ref_apply('L', 'T', r, c0), m, n), tolerance(c0));

    // Right side: zero rows at the bottom of c stay as they are.
    Mat cr = blocktest::random_mat(n, m, 11);
    for (int i = 7; i < n; ++i)
        for (int j = 0; j < m; ++j) cr(i, j) = -0.0;
    const Mat right = ours_apply('R', 'N', r, cr);
    for (int i = 7; i < n; ++i)
        for (int j = 0; j < m; ++j) EXPECT_TRUE(SameBits(right(i, j), -0.0));
    for (int j = 10; j < m; ++j)
        for (int i = 0; i < 7; ++i) EXPECT_TRUE(SameBits(right(i, j), cr(i, j)));
    EXPECT_LE(blocktest::max_diff(right, ref_apply('R', 'N', r, cr), n, m), tolerance(cr));
}

// The left side scans for the last nonzero column only when the bottom right
// corner of c is zero; the work columns it uses show how many columns it took.
TEST(BlockReflectorApply, ColumnScanOnlyWhenCornerIsZero) {
    const int m = 8, n = 5, k = 3;
    const Reflectors r = make_reflectors(m, k, 12);
    struct Case {
        double corner;
        int columns_used;
    };
    static const Case kCases[] = {{2.0, 5}, {0.0, 3}, {-0.0, 3}};
    for_each_case(kCases, [&](const Case& cs) {
        Mat c = blocktest::random_mat(m, n, 13);
        for (int i = 0; i < m; ++i) c(i, 3) = c(i, 4) = 0.0;
        c(m - 1, 4) = cs.corner;
        std::vector<double> work(static_cast<size_t>(k) * n, 555.0);
        dla_block_reflector_apply('L', 'N', m, n, k, r.v.data(), m, r.t.data(), k, c.data(), m, work.data());
        for (int p = 0; p < k * n; ++p) EXPECT_EQ(work[p] == 555.0, p >= k * cs.columns_used) << p;
    });
}

// V whose rows below k are all zero: only the top k rows (left) of c change.
TEST(BlockReflectorApply, ZeroV2TouchesOnlyTopRows) {
    const int m = 10, n = 6, k = 4;
    Reflectors r = make_reflectors(m, k, 21);
    for (int i = k; i < m; ++i)
        for (int j = 0; j < k; ++j) r.v(i, j) = 0.0;
    const Mat c0 = blocktest::random_mat(m, n, 22);
    const Mat out = ours_apply('L', 'T', r, c0);
    for (int i = k; i < m; ++i)
        for (int j = 0; j < n; ++j) EXPECT_TRUE(SameBits(out(i, j), c0(i, j)));
    EXPECT_LE(blocktest::max_diff(out, ref_apply('L', 'T', r, c0), m, n), tolerance(c0));
}

// An all-zero c returns before the work array is touched.
TEST(BlockReflectorApply, ZeroMatrixLeavesWorkUntouched) {
    const Reflectors r = make_reflectors(7, 3, 23);
    for (char side : {'L', 'R'}) {
        Mat c(7, 7);
        std::vector<double> work(64, 555.0);
        dla_block_reflector_apply(side, 'T', 7, 7, 3, r.v.data(), 7, r.t.data(), 3, c.data(), 7, work.data());
        for (double w : work) EXPECT_EQ(w, 555.0);
        for (double x : c.a) EXPECT_TRUE(SameBits(x, 0.0));
    }
}
