// The symmetric low-rank and product kernels against BLAS: dsyr then dscal,
// dger into a cleared matrix, two dgemv with the diagonal in between.
#include "dense/low_rank_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "qxvela/blas.h"
#include "tests/dense/block_test_util.h"

// Fortran binding of BLAS dsyr. The trailing size_t is the hidden length of the uplo string.
extern "C" void dsyr_(const char* uplo, const int* n, const double* alpha, const double* x, const int* incx, double* a,
                      const int* lda, size_t);

namespace {

// A count x 1 random matrix, returned as its flat storage vector.
std::vector<double> random_values(int count, unsigned seed) { return blocktest::random_mat(count, 1, seed).a; }

}  // namespace

TEST(LowRankKernels, Rank1DowndateMatchesDsyrAndDscal) {
    for (int n : {1, 3, 4, 5, 9, 30}) {
        // lda = n + 2 adds two padding rows per column. These, like the strict upper triangle,
        // must come out bit-identical.
        const int lda = n + 2;
        const double alpha = 0.75;
        std::vector<double> v = random_values(n, n), a = random_values(lda * n, 100 + n);
        std::vector<double> rv = v, ra = a;
        with_traps([&] { dla_sym_rank1_scale_downdate(n, alpha, v.data(), a.data(), lda); });
        // The reference does A := A - alpha v v' on the lower triangle, then v := alpha v. The
        // kernel must therefore update with the unscaled v and scale it afterwards: alpha = 0.75
        // subtracts 0.75 v v' and leaves 0.75 v.
        const double malpha = -alpha;
        const int one = 1;
        dsyr_("L", &n, &malpha, rv.data(), &one, ra.data(), &lda, 1);
        qx_blas::dscal(n, alpha, rv.data(), 1);
        for (int j = 0; j < n; ++j) {
            EXPECT_TRUE(SameBits(v[j], rv[j]));
            for (int i = 0; i < lda; ++i) {
                const size_t p = i + static_cast<size_t>(j) * lda;
                // Inside the lower triangle, rounding may differ from dsyr by a few ulps, so a
                // relative bound of 4e-16 (|ref| + 1) is used. Every other entry must be untouched
                // bit for bit.
                if (i >= j && i < n) {
                    EXPECT_NEAR(a[p], ra[p], 4e-16 * (std::fabs(ra[p]) + 1.0)) << i << " " << j;
                } else {
                    EXPECT_TRUE(SameBits(a[p], ra[p])) << "outside the lower triangle " << i << " " << j;
                }
            }
        }
    }
}

TEST(LowRankKernels, Rank1DowndateEdgeCases) {
    // alpha = 0: the matrix is unchanged (each update subtracts a zero), v becomes zeros.
    std::vector<double> v = random_values(5, 1), a = random_values(25, 2), a0 = a;
    dla_sym_rank1_scale_downdate(5, 0.0, v.data(), a.data(), 5);
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], a0[i]);
    for (double x : v) EXPECT_EQ(x, 0.0);
    // n = 0 writes nothing.
    double z = 3.0, w = 4.0;
    dla_sym_rank1_scale_downdate(0, 2.0, &z, &w, 1);
    EXPECT_EQ(z, 3.0);
    EXPECT_EQ(w, 4.0);
}

TEST(LowRankKernels, OuterProductMatchesDger) {
    for (int m : {1, 3, 8})
        for (int n : {1, 4, 5, 9}) {
            std::vector<double> x = random_values(m, m), y = random_values(n, 50 + n);
            // c starts at -777 so an unwritten entry shows. ref starts at zero, so dger with alpha
            // 1 yields exactly x_i y_j. That is why the tolerance is 0: each entry is a single
            // product.
            std::vector<double> c(static_cast<size_t>(m) * n, -777.0), ref(static_cast<size_t>(m) * n, 0.0);
            with_traps([&] { dla_outer_product(m, n, x.data(), y.data(), c.data()); });
            qx_blas::dger(m, n, 1.0, x.data(), 1, y.data(), 1, ref.data(), m);
            for (size_t i = 0; i < c.size(); ++i) EXPECT_NEAR(c[i], ref[i], 0.0) << m << " " << n << " " << i;
        }
    double c = -5.0;
    const double one = 1.0;
    // A zero dimension must leave c alone even though only single values lie behind the pointers.
    dla_outer_product(0, 3, &one, &one, &c);
    dla_outer_product(3, 0, &one, &one, &c);
    EXPECT_EQ(c, -5.0);
}

TEST(LowRankKernels, ApplyAdatMatchesTwoDgemv) {
    for (int m : {1, 5, 17})
        for (int n : {1, 7, 8, 9, 16, 23}) {
            // lda = m + 1 checks that the leading dimension is honoured. y has one slot past m,
            // checked afterwards for stray writes.
            const int lda = m + 1;
            std::vector<double> a = random_values(lda * n, 7 * m + n), d = random_values(n, n), x = random_values(m, m);
            std::vector<double> y(m + 1, -777.0), t(n), ref(m);
            with_traps([&] { dla_apply_adat(m, n, a.data(), lda, d.data(), x.data(), y.data()); });
            EXPECT_EQ(y[m], -777.0);
            // Reference: t = A' x, then t_j *= d_j, then y = A t, which gives A diag(d) A' x
            // without forming the product matrix. The tolerance is 1e-14 (m + n), e.g. 4e-13 for m
            // = 17, n = 23.
            qx_blas::dgemv("T", m, n, 1.0, a.data(), lda, x.data(), 1, 0.0, t.data(), 1);
            for (int j = 0; j < n; ++j) t[j] *= d[j];
            qx_blas::dgemv("N", m, n, 1.0, a.data(), lda, t.data(), 1, 0.0, ref.data(), 1);
            for (int i = 0; i < m; ++i) EXPECT_NEAR(y[i], ref[i], 1e-14 * (m + n)) << m << " " << n << " " << i;
        }
}

// n = 0: A diag(d) A' is the zero matrix, so y becomes zeros (it used to be
// left as it was); m = 0 writes nothing.
TEST(LowRankKernels, ApplyAdatEmptyShapes) {
    // y starts nonzero, so for n = 0 the kernel must write +0.0 (SameBits rejects -0.0). For m = 0
    // the values must stay.
    std::vector<double> y = {5.0, -2.0, 7.0};
    const double a = 1.0, d = 1.0, x[3] = {1.0, 2.0, 3.0};
    dla_apply_adat(3, 0, &a, 3, &d, x, y.data());
    for (double v : y) EXPECT_TRUE(SameBits(v, 0.0));
    y = {5.0, -2.0, 7.0};
    dla_apply_adat(0, 4, &a, 1, &d, x, y.data());
    EXPECT_EQ(y, (std::vector<double>{5.0, -2.0, 7.0}));
}

// n = 9: the block of columns 0-7 overwrites y (whatever it held, NaN
// included), column 8 is added singly afterwards, in that order.
TEST(LowRankKernels, ApplyAdatBlockThenSingleColumn) {
    const int m = 4, n = 9;
    std::vector<double> a = random_values(m * n, 3), d = random_values(n, 4), x = random_values(m, 5);
    // y starts as NaN. Accumulating into y instead of overwriting it with the first block would
    // carry the NaN through and fail SameBits.
    std::vector<double> y(m, std::nan(""));
    with_traps([&] { dla_apply_adat(m, n, a.data(), m, d.data(), x.data(), y.data()); });
    // An independent transcription of the stated order.
    double s[9];
    // s_c = (column c . x) * d_c, summed over rows in order from 0.0.
    for (int c = 0; c < n; ++c) {
        double t = 0.0;
        for (int r = 0; r < m; ++r) t += a[r + c * m] * x[r];
        s[c] = t * d[c];
    }
    // Per row, columns 0-7 are added left to right starting from the column-0 product, then column
    // 8's product is added in front. Any other association can change the bits.
    for (int r = 0; r < m; ++r) {
        double u = a[r] * s[0];
        for (int c = 1; c < 8; ++c) u = u + a[r + c * m] * s[c];
        const double expected = a[r + 8 * m] * s[8] + u;
        EXPECT_TRUE(SameBits(y[r], expected)) << r;
    }
}
